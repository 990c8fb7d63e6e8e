// The adb terminal on the host's interpreter and the fake adb: typed lines,
// both output channels, the wireless shell's command lines, and nothing left
// running once the dialog is gone.
#include "deviceprofile.h"
#include "simphone.h"
#include "stallprobe.h"
#include "terminaldialog.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

const QString kEnter = QString::fromUtf8("进入无线adb shell");
const QString kLeave = QString::fromUtf8("退出无线adb shell");
const QString kPhoneIp = QStringLiteral("127.0.0.2");
const QString kAddress = QStringLiteral("127.0.0.2:2407");
// adb and the phone's shell are Python and chroot: slow on a busy machine.
constexpr int kWait = 30000;

// The process group of a process, or 0 when it is gone.
qint64 groupOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // A zombie has ended; only its parent has not read its status yet.
    if (fields.value(0) == "Z")
        return 0;
    return fields.value(2).toLongLong();
}

// Every live process of the group.
QList<qint64> membersOf(qint64 group)
{
    QList<qint64> members;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && groupOf(pid) == group)
            members << pid;
    }
    return members;
}

int indexOfCall(const QList<QStringList> &calls, const QStringList &args, int from = 0)
{
    for (int i = from; i < calls.size(); ++i) {
        if (calls.at(i) == args)
            return i;
    }
    return -1;
}

} // namespace

class TestTerminalDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedLinesAndOutput();
    void wirelessShellRoad();
    void failedConnectKeepsLinesOnHost_data();
    void failedConnectKeepsLinesOnHost();
    void closingInTheShell();
    void nothingLeftAfterDestruction();
    void outputKeepsLastLines();
    void badLineKeepsTerminal_data();
    void badLineKeepsTerminal();
    void longLineIsBounded();
    void errorLineComesWhole();
    void inputHasFocusWhenOpened();

private:
    void type(const QString &line);
    QString output() const { return m_dialog->findChild<QTextBrowser *>()->toPlainText(); }
    QPushButton *shellButton() const { return m_dialog->findChild<QPushButton *>(QStringLiteral("pb_inAdbShell")); }
    // Asks the interpreter for a number it prints.
    void askNumber(const QString &command, const QString &tag, qint64 &number);
    void makeListeningPhone();

    QTemporaryDir m_work;
    std::unique_ptr<SimPhone> m_phone;
    DeviceProfile m_device;
    std::unique_ptr<TerminalDialog> m_dialog;
    int m_phoneCount = 0;
};

void TestTerminalDialog::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
}

void TestTerminalDialog::init()
{
    m_device = DeviceProfile();
    m_device.ip = kPhoneIp;
    m_dialog = std::make_unique<TerminalDialog>();
    m_dialog->m_device = &m_device;
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestTerminalDialog::cleanup()
{
    m_dialog.reset();
    m_phone.reset();
}

void TestTerminalDialog::type(const QString &line)
{
    auto *input = m_dialog->findChild<QLineEdit *>(QStringLiteral("le_Input"));
    input->setText(line);
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(input->text().isEmpty());
}

void TestTerminalDialog::askNumber(const QString &command, const QString &tag, qint64 &number)
{
    type(QStringLiteral("echo %1=$(%2)").arg(tag, command));
    const QRegularExpression pattern(QStringLiteral("%1=(\\d+)").arg(tag));
    QTRY_VERIFY_WITH_TIMEOUT(pattern.match(output()).hasMatch(), kWait);
    number = pattern.match(output()).captured(1).toLongLong();
}

// A phone whose adb listens on the Wi-Fi port, as after the device choice.
void TestTerminalDialog::makeListeningPhone()
{
    m_phone = std::make_unique<SimPhone>(m_work.filePath(QStringLiteral("phone%1").arg(++m_phoneCount)),
                                         QStringList{"--serial", "A9", "--model", "Mi10", "--wifi-ip", kPhoneIp});
    QVERIFY(m_phone->isCreated());
    QProcess adb;
    adb.start(QStringLiteral("adb"), {"-s", "A9", "tcpip", "2407"});
    QVERIFY(adb.waitForFinished(30000));
    QCOMPARE(adb.exitCode(), 0);
}

void TestTerminalDialog::typedLinesAndOutput()
{
    type(QStringLiteral("echo hi"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("cmd:~$ echo hi\nhi")), kWait);
    // Error output comes as it is, its line feed kept.
    type(QStringLiteral("echo oops >&2"));
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("cmd:~$ echo oops >&2\noops\n")), kWait);
    // Markup in the output is shown as text.
    type(QStringLiteral("echo '<b>bold</b>'"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("<b>bold</b>")), kWait);
    // An empty line is passed on as a line feed alone.
    type(QString());
    type(QStringLiteral("echo after"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("cmd:~$ \ncmd:~$ echo after\nafter")), kWait);
}

void TestTerminalDialog::wirelessShellRoad()
{
    makeListeningPhone();
    const int mark = SimPhone::adbCalls().size();
    QTest::mouseClick(shellButton(), Qt::LeftButton);
    QCOMPARE(shellButton()->text(), kLeave);
    QVERIFY(output().contains(QString::fromUtf8("adb shell:~$ 已连接devices设备，进入adb shell，使用退出按钮断开")));

    // Typed lines now reach the phone's shell.
    type(QStringLiteral("getprop ro.product.model"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("adb shell:~$ getprop ro.product.model\nMi10")), kWait);

    QTest::mouseClick(shellButton(), Qt::LeftButton);
    QCOMPARE(shellButton()->text(), kEnter);
    QVERIFY(output().endsWith(QString::fromUtf8("cmd:~$ 已退出adb shell\n")));
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("disconnected 127.0.0.2:2407")), kWait);
    type(QStringLiteral("echo back on the host"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("cmd:~$ echo back on the host\nback on the host")),
                             kWait);

    const QList<QStringList> calls = SimPhone::adbCalls().mid(mark);
    const int connect = indexOfCall(calls, {"connect", kAddress});
    const int shell = indexOfCall(calls, {"-s", kAddress, "shell"}, connect);
    const int disconnect = indexOfCall(calls, {"disconnect", kAddress}, shell);
    QVERIFY2(connect >= 0 && shell > connect && disconnect > shell,
             qPrintable(QStringLiteral("%1 %2 %3").arg(connect).arg(shell).arg(disconnect)));
    // The adb of the search path, by its name.
    QVERIFY(output().contains(QStringLiteral("cmd:~$ adb connect %1").arg(kAddress)));
}

void TestTerminalDialog::failedConnectKeepsLinesOnHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no phone there") << QStringLiteral("127.0.0.3");
    QTest::newRow("not an address") << QStringLiteral("127.0.0.2;touch typed-by-address");
}

void TestTerminalDialog::failedConnectKeepsLinesOnHost()
{
    QFETCH(QString, address);
    makeListeningPhone();
    m_device.ip = address;
    const int mark = SimPhone::adbCalls().size();
    QTest::mouseClick(shellButton(), Qt::LeftButton);
    QCOMPARE(shellButton()->text(), kEnter);
    QVERIFY(output().contains(QString::fromUtf8("连接设备失败")));
    type(QStringLiteral("echo on the host"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("cmd:~$ echo on the host\non the host")), kWait);
    for (const QStringList &call : SimPhone::adbCalls().mid(mark))
        QVERIFY2(!call.contains(QStringLiteral("shell")), qPrintable(call.join(' ')));
    QVERIFY(!QFile::exists(QStringLiteral("typed-by-address")));
}

void TestTerminalDialog::closingInTheShell()
{
    makeListeningPhone();
    QTest::mouseClick(shellButton(), Qt::LeftButton);
    QCOMPARE(shellButton()->text(), kLeave);
    const int mark = SimPhone::adbCalls().size();
    QVERIFY(!m_dialog->close());
    QVERIFY(m_dialog->isHidden());
    QCOMPARE(shellButton()->text(), kEnter);
    QVERIFY(output().isEmpty());
    // The interpreter runs the disconnect line in its own time.
    QTRY_VERIFY_WITH_TIMEOUT(indexOfCall(SimPhone::adbCalls().mid(mark), {"disconnect", kAddress}) >= 0, kWait);

    // Shown again, it is on the host.
    m_dialog->show();
    type(QStringLiteral("echo again"));
    // The disconnect's own output may still come in between.
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("\nagain")), kWait);
    QVERIFY(output().contains(QStringLiteral("cmd:~$ echo again\n")));
}

void TestTerminalDialog::nothingLeftAfterDestruction()
{
    makeListeningPhone();
    qint64 group = 0;
    askNumber(QStringLiteral("echo $$"), QStringLiteral("shell"), group);
    QCOMPARE(groupOf(group), group);
    QVERIFY(group != groupOf(QCoreApplication::applicationPid()));
    // A command still running on the host, and the phone's shell over adb.
    type(QStringLiteral("sleep 300 &"));
    QTest::mouseClick(shellButton(), Qt::LeftButton);
    QCOMPARE(shellButton()->text(), kLeave);
    QTRY_VERIFY_WITH_TIMEOUT(membersOf(group).size() >= 3, kWait);

    m_dialog.reset();
    QTRY_COMPARE_WITH_TIMEOUT(membersOf(group), QList<qint64>(), kWait);
}

void TestTerminalDialog::outputKeepsLastLines()
{
    type(QStringLiteral("seq 1 25000"));
    auto *pane = m_dialog->findChild<QTextBrowser *>();
    QTRY_COMPARE_WITH_TIMEOUT(pane->document()->lastBlock().text(), QStringLiteral("25000"), kWait);
    QVERIFY(pane->document()->blockCount() <= 10000);
    QVERIFY(pane->document()->blockCount() > 9000);
    QCOMPARE(pane->document()->firstBlock().text().toInt() + pane->document()->blockCount() - 1, 25000);
}

void TestTerminalDialog::badLineKeepsTerminal_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("unterminated quote") << QStringLiteral("echo it's") << QStringLiteral("Syntax error");
    QTest::newRow("unclosed subshell") << QStringLiteral("echo first; (") << QStringLiteral("Syntax error");
    QTest::newRow("unset parameter") << QStringLiteral("echo ${nothing?is unset}")
                                     << QStringLiteral("nothing: is unset");
    QTest::newRow("read-only variable") << QStringLiteral("readonly fixed=1; fixed=2")
                                        << QStringLiteral("read only");
}

void TestTerminalDialog::badLineKeepsTerminal()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    type(QStringLiteral("cd /tmp"));
    type(line);
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(error), kWait);
    // The same interpreter goes on: its folder is the one it was in.
    type(QStringLiteral("echo still in $(pwd)"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("\nstill in /tmp")), kWait);
}

// 100 MB without a line feed: the terminal keeps taking output and typed
// lines, and the line it shows is its last 10,000 characters.
void TestTerminalDialog::longLineIsBounded()
{
    // Well inside the test function's own five minutes.
    constexpr int kLongWait = 240000;
    auto *pane = m_dialog->findChild<QTextBrowser *>();
    StallProbe probe;
    probe.start();
    type(QStringLiteral("head -c 100000000 /dev/zero | tr '\\0' a; echo b"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("ab")), kLongWait);
    // Far above the few milliseconds one read takes; far below the
    // seconds a paragraph of 100 MB takes to lay out.
    QVERIFY2(probe.stop() < 3000, qPrintable(QString::number(probe.longestMs())));
    const QString line = pane->document()->lastBlock().text();
    QCOMPARE(line.size(), 10000);
    QCOMPARE(line.count(QLatin1Char('a')), 9999);
    type(QStringLiteral("echo after"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("cmd:~$ echo after\nafter")), kWait);
}

void TestTerminalDialog::errorLineComesWhole()
{
    // The second half is written only once the first has been shown.
    type(QStringLiteral("printf 'half' >&2; while [ ! -e go ]; do sleep 0.05; done; printf ' and half\\n' >&2"));
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("\nhalf")), kWait);
    QFile go(QStringLiteral("go"));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QTRY_VERIFY_WITH_TIMEOUT(output().endsWith(QStringLiteral("\nhalf and half\n")), kWait);
    QVERIFY(go.remove());
}

void TestTerminalDialog::inputHasFocusWhenOpened()
{
    auto *input = m_dialog->findChild<QLineEdit *>(QStringLiteral("le_Input"));
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QTRY_VERIFY(input->hasFocus());
    // Opened again after the tester had clicked into the output.
    m_dialog->findChild<QTextBrowser *>()->setFocus();
    QVERIFY(!input->hasFocus());
    QVERIFY(!m_dialog->close());
    m_dialog->show();
    // What a window manager does with a window that is shown; the
    // off-screen platform leaves it to the test.
    QApplication::setActiveWindow(m_dialog.get());
    QTRY_VERIFY(input->hasFocus());
}

QTEST_MAIN(TestTerminalDialog)
#include "tst_terminaldialog.moc"
