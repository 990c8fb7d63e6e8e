// Auto-test runs of the real window against the fake adb and a simulated
// phone running the real service: desktop steps pressing the session
// buttons, phone steps tapped by the service, and the ways a run ends.
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "promptrecorder.h"
#include "simphone.h"
#include "timelabel.h"
#include "toolbox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// Runs a helper that checks as it goes and leaves the test once it failed.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

namespace {

const QString kStart = QString::fromUtf8("开始");
const QString kStop = QString::fromUtf8("停止");
const QString kPause = QString::fromUtf8("暂停");
const QString kResume = QString::fromUtf8("恢复");
const QString kAutoTest = QString::fromUtf8("自动测试");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
// Python, chroot and a service per test: slow on a busy machine.
constexpr int kSampleWait = 60000;
constexpr int kRunWait = 120000;

UTIL_PARA_OPERATE desktopStep(const QString &time, int command)
{
    UTIL_PARA_OPERATE step;
    step.object = 1;
    step.time = time;
    step.pcCommand = command;
    return step;
}

UTIL_PARA_OPERATE phoneStep(const QString &time, double x, double y, int orientation)
{
    UTIL_PARA_OPERATE step;
    step.time = time;
    step.x = x;
    step.y = y;
    step.orientation = orientation;
    return step;
}

QString actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

int workbookCount()
{
    int count = 0;
    QDirIterator it(QStringLiteral("data"), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

} // namespace

class TestAutoTestRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAndStopTwiceWithAutomaticSaves();
    void tapsInDevicePixels();
    void desktopStepsFollowTheSession();
    void labelStepPauses();
    void emptyScriptStopsAndSaves();
    void stopFromToolBoxMidWait();
    void runThatCannotConnect();
    void recordButtonNeedsUsb();
    // Last: the window it closes is the last one.
    void closingTheWindowEndsTheRun();

private:
    void openWindowWithPhone(const QString &entry = QStringLiteral("Mi10(USB)"), const QStringList &options = {});
    // Acts once from inside the run, when the session runs and has a sample.
    void onceRunning(QTimer &poll, const std::function<void()> &action);
    void choose(const QString &entry);
    ToolBox *openToolBox();
    // Runs the script from the tool box as a tester does.
    void runScript(const QVector<UTIL_PARA_OPERATE> &steps, int loops);
    void waitForRunEnd();
    void startSession();
    QPushButton *button(const char *name) const { return m_window->findChild<QPushButton *>(QLatin1String(name)); }
    QPushButton *autoTestButton() const { return m_toolBox->findChild<QPushButton *>(QStringLiteral("autoTest")); }
    QStringList taps() const;

    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<SimPhone> m_phone;
    std::unique_ptr<MainWindow> m_window;
    ToolBox *m_toolBox = nullptr;
    int m_phoneCount = 0;
};

void TestAutoTestRunner::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(SimPhone::installClient());
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
}

void TestAutoTestRunner::init()
{
    QDir(SimPhone::home()).removeRecursively();
    QFile(QStringLiteral("log.txt")).resize(0);
    m_prompts = std::make_unique<PromptRecorder>();
}

void TestAutoTestRunner::cleanup()
{
    m_window.reset();
    m_toolBox = nullptr;
    m_phone.reset();
    m_prompts.reset();
}

// A live phone with a 1080 x 2340 screen, chosen by its entry.
void TestAutoTestRunner::openWindowWithPhone(const QString &entry, const QStringList &options)
{
    m_phone = std::make_unique<SimPhone>(m_work.filePath(QStringLiteral("phone%1").arg(++m_phoneCount)),
                                         QStringList{"--serial", "A9", "--model", "Mi10"} + options);
    QVERIFY(m_phone->isCreated());
    QFile size(m_phone->root() + QStringLiteral("/.sim/wm/size"));
    QVERIFY(size.open(QIODevice::WriteOnly | QIODevice::Truncate));
    size.write("1080x2340\n");
    size.close();
    m_phone->startLive();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(m_window->findChild<QComboBox *>(QStringLiteral("comboBoxDevices"))->count(), 2, 10000);
    choose(entry);
    QVERIFY(MainWindowProbe::currentDevice(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::serviceRunning(m_window.get()), kSampleWait);
}

// A run goes on inside the event processing of the test's waits, so what
// the tester does during a run is done from a timer.
void TestAutoTestRunner::onceRunning(QTimer &poll, const std::function<void()> &action)
{
    connect(&poll, &QTimer::timeout, this, [this, &poll, action] {
        if (button("buttonStart")->text() != kStop || MainWindowProbe::sampleCount(m_window.get()) < 1)
            return;
        poll.stop();
        action();
    });
    poll.start(10);
}

void TestAutoTestRunner::choose(const QString &entry)
{
    auto *box = m_window->findChild<QComboBox *>(QStringLiteral("comboBoxDevices"));
    const int index = box->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(index, 0)).center());
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), entry, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kSampleWait);
}

ToolBox *TestAutoTestRunner::openToolBox()
{
    QTest::mouseClick(button("buttonTool"), Qt::LeftButton);
    m_toolBox = m_window->findChild<ToolBox *>();
    if (m_toolBox && !QTest::qWaitForWindowExposed(m_toolBox))
        return nullptr;
    return m_toolBox;
}

void TestAutoTestRunner::runScript(const QVector<UTIL_PARA_OPERATE> &steps, int loops)
{
    QVERIFY(openToolBox());
    for (const UTIL_PARA_OPERATE &step : steps)
        m_toolBox->insertOperationRow(step, m_toolBox->operations().size());
    m_toolBox->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(loops);
    QTest::mouseClick(autoTestButton(), Qt::LeftButton);
}

void TestAutoTestRunner::waitForRunEnd()
{
    QTRY_VERIFY_WITH_TIMEOUT(!MainWindowProbe::autoTestActive(m_window.get()), kRunWait);
    QCOMPARE(autoTestButton()->text(), kAutoTest);
}

void TestAutoTestRunner::startSession()
{
    QTest::mouseClick(button("buttonStart"), Qt::LeftButton);
    QCOMPARE(button("buttonStart")->text(), kStop);
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
}

// The phone's "input" calls: one line of blank-joined arguments each.
QStringList TestAutoTestRunner::taps() const
{
    QFile log(m_phone->root() + QStringLiteral("/.sim/calls/input.log"));
    QStringList calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : log.readAll().split('\n')) {
        QList<QByteArray> args = line.split('\0');
        args.removeAll(QByteArray());
        QStringList words;
        for (const QByteArray &arg : args)
            words << QString::fromUtf8(arg);
        if (!words.isEmpty())
            calls << words.join(' ');
    }
    return calls;
}

void TestAutoTestRunner::startAndStopTwiceWithAutomaticSaves()
{
    STEP(openWindowWithPhone());
    const int saved = workbookCount();
    // The session's state through the run, as the tester sees it.
    QElapsedTimer clock;
    QVector<qint64> changes;
    QString last = kStart;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (button("buttonStart")->text() == last)
            return;
        last = button("buttonStart")->text();
        changes << clock.elapsed();
        // Each session has a sample to save, however slow the phone's first one is.
        if (last == kStop)
            MainWindowProbe::feed(m_window.get(), UTIL_DATA_TOTAL());
    });
    watch.start(5);
    clock.start();
    STEP(runScript({desktopStep("00:00:01.000", 1), desktopStep("00:00:03.500", 2)}, 2));
    waitForRunEnd();
    watch.stop();

    QCOMPARE(changes.size(), 4);
    QVERIFY2(changes.at(0) >= 1000, qPrintable(QString::number(changes.at(0))));
    QVERIFY2(changes.at(1) - changes.at(0) >= 2000, qPrintable(QString::number(changes.at(1) - changes.at(0))));
    QVERIFY2(changes.at(3) - changes.at(2) >= 2000, qPrintable(QString::number(changes.at(3) - changes.at(2))));
    // Both stops saved at once, without a question.
    QCOMPARE(workbookCount(), saved + 2);
    QCOMPARE(m_prompts->texts(), QStringList());
    QCOMPARE(actionLog().count(QStringLiteral("Action:start Msg:successful")), 2);
    QCOMPARE(button("buttonStart")->text(), kStart);
}

void TestAutoTestRunner::tapsInDevicePixels()
{
    STEP(openWindowWithPhone());
    // What the phone's "wm size" reports.
    MainWindowProbe::currentDevice(m_window.get())->screenSize = QSize(1080, 2340);
    STEP(runScript({phoneStep("00:00:00.100", 0.5, 0.25, 0), phoneStep("00:00:00.200", 0.5, 0.25, 1)}, 1));
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(taps(),
                              QStringList({"tap 540.000000 585.000000", "tap 1170.000000 270.000000"}), 10000);

    // With the screen size unknown a tap is skipped, never sent off the screen.
    MainWindowProbe::currentDevice(m_window.get())->screenSize = QSize(-1, -1);
    STEP(runScript({phoneStep("00:00:00.100", 0.5, 0.25, 0), desktopStep("00:00:00.600", 0)}, 1));
    waitForRunEnd();
    QVERIFY(actionLog().contains(QStringLiteral("tap skipped")));
    QCOMPARE(taps().size(), 2);
}

void TestAutoTestRunner::desktopStepsFollowTheSession()
{
    STEP(openWindowWithPhone());
    STEP(startSession());
    QTest::mouseClick(button("buttonSuspend"), Qt::LeftButton);
    QCOMPARE(button("buttonSuspend")->text(), kResume);

    // Paused: a pause step does nothing, a start step resumes; running, a
    // start step does nothing.
    bool resumedDuringRun = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        resumedDuringRun = resumedDuringRun
            || (button("buttonSuspend")->text() == kPause && button("buttonStart")->text() == kStop);
    });
    watch.start(5);
    STEP(runScript({desktopStep("00:00:00.100", 3), desktopStep("00:00:00.200", 1), desktopStep("00:00:00.300", 1),
               desktopStep("00:00:01.000", 0)},
              1));
    waitForRunEnd();
    QVERIFY(resumedDuringRun);
    const QString log = actionLog();
    QCOMPARE(log.count(QStringLiteral("Action:suspend Msg:ORDER_PAUSE")), 1);
    QCOMPARE(log.count(QStringLiteral("Action:restore Msg:ORDER_SAMPLE")), 1);
    QCOMPARE(log.count(QStringLiteral("Action:add label")), 0);
    QCOMPARE(log.count(QStringLiteral("Action:start Msg:successful")), 1);
    // The end of the run stops the session.
    QCOMPARE(button("buttonStart")->text(), kStart);
}

void TestAutoTestRunner::labelStepPauses()
{
    STEP(openWindowWithPhone());
    STEP(startSession());
    STEP(runScript({desktopStep("00:00:00.100", 3), desktopStep("00:00:00.500", 0)}, 1));
    waitForRunEnd();
    const QVector<TimeLabel *> &labels = MainWindowProbe::timeLabels(m_window.get());
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.last()->m_text, QStringLiteral("label2"));
    QCOMPARE(actionLog().count(QStringLiteral("Action:suspend Msg:ORDER_PAUSE")), 1);
}

void TestAutoTestRunner::emptyScriptStopsAndSaves()
{
    STEP(openWindowWithPhone());
    STEP(startSession());
    const int saved = workbookCount();
    STEP(runScript({}, 3));
    waitForRunEnd();
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(workbookCount(), saved + 1);
    QCOMPARE(m_prompts->texts(), QStringList());
}

void TestAutoTestRunner::stopFromToolBoxMidWait()
{
    STEP(openWindowWithPhone());
    bool refusalKeptStop = false;
    QStringList askedAtStop;
    QTimer poll;
    onceRunning(poll, [&] {
        // A second run is refused while this one goes on; its stop button stays.
        QVector<UTIL_PARA_OPERATE> other{desktopStep("00:00:00.100", 2)};
        emit m_toolBox->autoTest(other, 1);
        refusalKeptStop = actionLog().contains(QStringLiteral("refused: a run is still active"))
            && autoTestButton()->text() == kStop && button("buttonStart")->text() == kStop;
        m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
        QTest::mouseClick(autoTestButton(), Qt::LeftButton);
        askedAtStop = m_prompts->texts();
    });
    // The second step would start the session again if it were ever dispatched.
    STEP(runScript({desktopStep("00:00:00.100", 1), desktopStep("00:00:20.000", 1)}, 1));
    waitForRunEnd();
    QVERIFY(refusalKeptStop);
    QCOMPARE(askedAtStop, QStringList{kSaveQuestion});
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(actionLog().count(QStringLiteral("Action:start Msg:successful")), 1);
}

void TestAutoTestRunner::closingTheWindowEndsTheRun()
{
    STEP(openWindowWithPhone());
    bool closed = false;
    QTimer poll;
    onceRunning(poll, [&] {
        m_prompts->plan(QString::fromUtf8("是否要退出Quor"), QMessageBox::Yes);
        closed = m_window->close();
    });
    QElapsedTimer clock;
    clock.start();
    STEP(runScript({desktopStep("00:00:00.100", 1), desktopStep("00:05:00.000", 2)}, 1));
    waitForRunEnd();
    QVERIFY(closed);
    // Not five minutes: the run ends at its next slice.
    QVERIFY2(clock.elapsed() < kRunWait, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(actionLog().contains(QStringLiteral("Action:close Msg:ORDER_CLOSE")));
}

void TestAutoTestRunner::runThatCannotConnect()
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    STEP(runScript({desktopStep("00:00:00.100", 1)}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(autoTestButton()->text(), kAutoTest, kRunWait);
    QVERIFY(!MainWindowProbe::autoTestActive(m_window.get()));
    QCOMPARE(button("buttonStart")->text(), kStart);

    // The record button without a device.
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("record")), Qt::LeftButton);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("当前无设备连接！")});
}

void TestAutoTestRunner::recordButtonNeedsUsb()
{
    STEP(openWindowWithPhone(QStringLiteral("Mi10(WIFI)"), {"--wifi-ip", "127.0.0.2"}));
    m_prompts->clear();
    QVERIFY(openToolBox());
    const int mark = SimPhone::adbCalls().size();
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("record")), Qt::LeftButton);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("请使用USB连接设备，录制完成后可断开连接！")});
    QCOMPARE(SimPhone::adbCalls().size(), mark);
}

QTEST_MAIN(TestAutoTestRunner)
#include "tst_autotestrunner.moc"
