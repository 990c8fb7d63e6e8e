#include "adbprocess.h"
#include "mirrorsim.h"
#include "server.h"

#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kChatterPrefix = QStringLiteral("AdbProcess::out:INFO: the component has something to say");

// The component's adb shell among the server's processes.
AdbProcess *componentShell(const Server &server)
{
    for (AdbProcess *process : server.findChildren<AdbProcess *>()) {
        if (process->isRunning() && process->arguments().contains(QStringLiteral("app_process")))
            return process;
    }
    return nullptr;
}

// The lines the component printed so far, read from the numbered lines of
// the output's kept tail; a line cut short by the end of the output counts.
int printedLines(const AdbProcess &shell)
{
    static const QRegularExpression numbered(QStringLiteral(", line (\\d+)\n"));
    const QString tail = shell.standardOutputText();
    QRegularExpressionMatch last;
    for (auto it = numbered.globalMatch(tail); it.hasNext();)
        last = it.next();
    if (!last.hasMatch())
        return 0;
    const bool cutLine = !tail.mid(last.capturedEnd()).trimmed().isEmpty();
    return last.captured(1).toInt() + (cutLine ? 1 : 0);
}

} // namespace

// What the mirroring component prints reaches the log only in a bounded
// amount, however much of it there is.
class TestServerOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void distinctChatterIsBoundedInTheLog();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<MirrorSim> m_sim;
};

void TestServerOutput::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_sim = std::make_unique<MirrorSim>(m_folder.path());
    QVERIFY(m_sim->isCreated());
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

void TestServerOutput::cleanup()
{
    m_sim->stopPhone();
    m_sim->removeTunnels();
}

// A component that prints new lines without end: a minute's share of them
// is logged, the rest counted, and every line is either logged or counted.
void TestServerOutput::distinctChatterIsBoundedInTheLog()
{
    const int bound = Server::kComponentLogLinesPerMinute;
    m_sim->setRules({m_sim->mirrorRule(QStringLiteral("chatty-distinct"))});
    MessageLog messages;
    Server server;
    QSignalSpy connected(&server, QOverload<bool, const QString &, const QSize &>::of(&Server::connectToResult));
    QSignalSpy stopped(&server, &Server::onServerStop);
    connect(&server, &Server::serverStartResult, &server, [&server](bool success) {
        if (success)
            server.connectTo();
    });
    const auto stop = qScopeGuard([&server] { server.stop(); });
    ServerLaunchOptions options;
    options.serial = m_sim->serial();
    QVERIFY(server.start(options));
    // The component starts printing once it is connected.
    QTRY_VERIFY_WITH_TIMEOUT(componentShell(server) && printedLines(*componentShell(server)) > 0, 30000);
    const QPointer<AdbProcess> shell = componentShell(server);
    QTRY_VERIFY_WITH_TIMEOUT(printedLines(*shell) > 100 * bound, 60000);

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    QVERIFY(shell);
    const int printed = printedLines(*shell);
    const QStringList logged = messages.texts(QtInfoMsg, kChatterPrefix);
    // A minute's window ends with the count of what it left out, and the
    // end of the output ends the last one.
    static const QRegularExpression leftOutLine(QStringLiteral("^(\\d+) lines of the component's output left out$"));
    int leftOut = 0;
    int windows = 0;
    for (const QString &text : messages.texts(QtInfoMsg, QString())) {
        const QRegularExpressionMatch match = leftOutLine.match(text);
        if (match.hasMatch()) {
            leftOut += match.captured(1).toInt();
            ++windows;
        }
    }
    QVERIFY2(windows >= 1, "nothing was told left out");
    // Only a window that filled up leaves lines out.
    QVERIFY(logged.size() >= windows * bound && logged.size() < (windows + 1) * bound);
    QCOMPARE(logged.size() + leftOut, printed);
    qint64 loggedChars = 0;
    for (const QString &text : logged)
        loggedChars += text.size();
    QVERIFY(loggedChars < windows * bound * 100);
}

QTEST_GUILESS_MAIN(TestServerOutput)
#include "tst_serveroutput.moc"
