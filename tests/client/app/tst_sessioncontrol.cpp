// The session's controls without a window, against a link that stands in
// for the phone: the desktop steps of a run against the session's states,
// the steps that need a phone, and the questions only a tester is asked.
#include "autotestrunner.h"
#include "config.h"
#include "devicemanage.h"
#include "deviceroadprobe.h"
#include "displayview.h"
#include "promptrecorder.h"
#include "samplingsession.h"
#include "sessioncontrol.h"
#include "sessionfiles.h"
#include "standinlink.h"
#include "util_data_total.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using State = SamplingSession::State;

// What stepsNeedThePhone does to the phone that init set up: forget it, make its screen size
// invalid, cut the link and its answers, or leave it as it is.
enum Phone { NoPhone, NoScreenSize, SilentService, PhoneReady };

// The prompts are compared whole with what the recorder collected, so a changed character in the
// client's wording fails the rows that expect it.
const QString kChooseDevice = QString::fromUtf8("请选择设备！");
const QString kNoService = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");
const QString kStopRun = QString::fromUtf8("正在自动测试中,是否终止!");
const QString kStopRunFirst = QString::fromUtf8("正在自动测试中,请先停止!");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
// Looked for as a part of the log text, so whatever else the log puts on the line does not matter.
const QString kPhoneGone = QStringLiteral("Action:auto test Msg:ended: the phone cannot be reached");

// Setting object to 1 is what makes this a desktop step; phoneStep leaves that field at its
// default. The command is the number listed in desktopSteps_data.
UTIL_PARA_OPERATE desktopStep(int command)
{
    UTIL_PARA_OPERATE step;
    step.object = 1;
    step.pcCommand = command;
    return step;
}

// The position is a fraction of the screen, not pixels. The two fractions differ, so a mix-up of
// the axes would show in the order sent.
UTIL_PARA_OPERATE phoneStep()
{
    UTIL_PARA_OPERATE step;
    step.x = 0.5;
    step.y = 0.25;
    return step;
}

// Reads the whole log from the current directory. A log that does not exist yet gives an empty
// string, which lets a caller take its length as a starting mark before anything was written.
QString actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

// Counts in the subfolders too, and gives 0 when there is no data folder. The loop counts an entry
// before stepping onto it, which comes to the same total.
int savedWorkbooks()
{
    int count = 0;
    QDirIterator it(QStringLiteral("data"), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++count;
    return count;
}

// Text that is not JSON, or lacks OPERATE or the axis, gives 0.0 and no error, so the expected
// values must not be zero.
double tapped(const QString &order, const char *axis)
{
    const QJsonObject operate =
        QJsonDocument::fromJson(order.toUtf8()).object().value(QStringLiteral("OPERATE")).toObject();
    return operate.value(QLatin1String(axis)).toDouble();
}

} // namespace

// Test columns carry their values in QVariant, which needs these types declared. The macro has to
// stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Phone)
Q_DECLARE_METATYPE(UTIL_PARA_OPERATE)

class TestSessionControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test calls the slot once for each row of the _data slot of the same name, with init and
    // cleanup around every row, so no row inherits another's session or run.
    void desktopSteps_data();
    void desktopSteps();
    void stepsNeedThePhone_data();
    void stepsNeedThePhone();
    void testerIsAskedAboutTheRun_data();
    void testerIsAskedAboutTheRun();

private:
    // Reaches the state as a tester would, with one sample taken in; the
    // orders sent on the way are forgotten.
    void reach(State state);
    // A run whose only step is a day away.
    void startRun();

    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<StandInLink> m_link;
    std::unique_ptr<SamplingSession> m_session;
    std::unique_ptr<DeviceRoad> m_road;
    std::unique_ptr<AutoTestRunner> m_runner;
    std::unique_ptr<DeviceManage> m_mirrors;
    std::unique_ptr<QWidget> m_window;
    // Made anew by init for each row with the window as its last argument. Cleanup does not reset
    // the pointer, so it is good only between the two.
    SessionControl *m_control = nullptr;
};

// The data folder and log.txt are relative paths. Unless the current directory is moved here
// first, init would delete a data folder wherever the test was started.
void TestSessionControl::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
}

// Wired as the main window wires them, with the phone A9 chosen and its
// screen size read.
void TestSessionControl::init()
{
    // Workbooks of the row before would otherwise be counted by savedWorkbooks.
    QDir(QStringLiteral("data")).removeRecursively();
    // Config is one shared instance, so its save path outlives a row and has to be set again.
    Config::getInstance()->setSavePath(QString());
    m_prompts = std::make_unique<PromptRecorder>();
    m_link = std::make_unique<StandInLink>();
    m_session = std::make_unique<SamplingSession>(*m_link);
    m_road = std::make_unique<DeviceRoad>(*m_link);
    m_runner = std::make_unique<AutoTestRunner>();
    m_mirrors = std::make_unique<DeviceManage>();
    m_window = std::make_unique<QWidget>();
    DeviceRoadProbe::enter(*m_road, DeviceRoad::Idle, false, true);
    // currentDevice() is dereferenced, so the road must have been given its device by the call
    // above.
    m_road->currentDevice()->screenSize = QSize(1080, 2400);
    auto *view = new DisplayView(m_window.get());
    view->setItems(m_session->command(), *m_road->currentDevice());
    auto *files = new SessionFiles(*m_session, *view, m_window.get());
    // Samples reach the view only through these connections: the session announces each one, the
    // view draws it, and the frame times the view reports go back to the files to be written.
    connect(m_session.get(), &SamplingSession::cleared, view, &DisplayView::reset);
    connect(m_session.get(), &SamplingSession::sampleAdded, view, &DisplayView::addData);
    connect(view, &DisplayView::SIG_FrameCoordinate, files, &SessionFiles::writeFrameTimes);
    m_control = new SessionControl(*m_session, *m_road, *m_runner, *files, *view, *m_mirrors, m_window.get());
}

void TestSessionControl::cleanup()
{
    // The window goes first, because the objects built on it were handed references to the
    // session, the road, the runner and the mirrors. The session and the road go before the link
    // they were built on.
    m_window.reset();
    m_mirrors.reset();
    m_runner.reset();
    m_road.reset();
    m_session.reset();
    m_link.reset();
    m_prompts.reset();
}

void TestSessionControl::reach(State state)
{
    UTIL_DATA_TOTAL sample;
    sample.time = QStringLiteral("t1");
    reachState(*m_session, *m_link, state, sample);
}

// The time of the step keeps it from coming due during a test, so the run stays under way and the
// only step carried out is the one the test passes to runStep.
void TestSessionControl::startRun()
{
    UTIL_PARA_OPERATE farStep = desktopStep(0);
    farStep.time = QStringLiteral("23:59:59.999");
    // A failure here returns from this helper only. The test is marked as failed, but its caller
    // carries on.
    QVERIFY(m_runner->start({farStep}, 1));
}

// A run presses the session buttons as far as the session's state allows,
// asks nothing, and saves a stopped session at once; steps that come after
// the run has ended press nothing.
void TestSessionControl::desktopSteps_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("running");
    QTest::addColumn<State>("to");
    QTest::addColumn<QVector<int>>("orders");
    // The number of labels after the step. It is 1 in every row but the one that pauses a running
    // session.
    QTest::addColumn<int>("labels");

    const State idle = SamplingSession::Idle;
    const State starting = SamplingSession::Starting;
    const State startingPaused = SamplingSession::StartingPaused;
    const State running = SamplingSession::Running;
    const State paused = SamplingSession::Paused;
    const State stopped = SamplingSession::Stopped;
    const State restored = SamplingSession::Restored;
    const QVector<int> none;
    const QVector<int> sample{UTIL_PARA_TOTAL::ORDER_SAMPLE};
    const QVector<int> pause{UTIL_PARA_TOTAL::ORDER_PAUSE};
    const QVector<int> stop{UTIL_PARA_TOTAL::ORDER_STOP};

    // Commands are 1 start, 2 stop, 3 pause and 4 resume. A new start gets only as far as
    // Starting, since the service has yet to answer.
    QTest::newRow("start, idle") << idle << 1 << true << starting << sample << 1;
    QTest::newRow("start, stopped") << stopped << 1 << true << starting << sample << 1;
    QTest::newRow("start, restored") << restored << 1 << true << starting << sample << 1;
    QTest::newRow("start, running") << running << 1 << true << running << none << 1;
    QTest::newRow("start, starting") << starting << 1 << true << starting << none << 1;
    // The same order as for a new start, but the session was answered before and goes straight to
    // Running.
    QTest::newRow("start, paused: resumes") << paused << 1 << true << running << sample << 1;
    // The answer is still outstanding, so resuming leads back to Starting and not to Running.
    QTest::newRow("start, paused before the answer: resumes")
        << startingPaused << 1 << true << starting << sample << 1;
    QTest::newRow("stop, running") << running << 2 << true << stopped << stop << 1;
    QTest::newRow("stop, paused") << paused << 2 << true << stopped << stop << 1;
    // Nothing to save: the start was never answered.
    QTest::newRow("stop, starting") << starting << 2 << true << idle << stop << 1;
    QTest::newRow("stop, idle") << idle << 2 << true << idle << none << 1;
    QTest::newRow("stop, restored") << restored << 2 << true << restored << none << 1;
    // Pausing a running session adds a label, which takes the count from 1 to 2.
    QTest::newRow("pause, running: labels first") << running << 3 << true << paused << pause << 2;
    QTest::newRow("pause, starting: no label yet") << starting << 3 << true << startingPaused << pause << 1;
    QTest::newRow("pause, paused") << paused << 3 << true << paused << none << 1;
    QTest::newRow("pause, idle") << idle << 3 << true << idle << none << 1;
    QTest::newRow("resume, paused") << paused << 4 << true << running << sample << 1;
    QTest::newRow("resume, paused before the answer") << startingPaused << 4 << true << starting << sample << 1;
    QTest::newRow("resume, running") << running << 4 << true << running << none << 1;
    QTest::newRow("resume, stopped") << stopped << 4 << true << stopped << none << 1;
    // Commands 0 and 9 leave the session as it is, and the run goes on.
    QTest::newRow("no command") << running << 0 << true << running << none << 1;
    QTest::newRow("unknown command") << paused << 9 << true << paused << none << 1;
    // Without a run, even a step that the state would allow sends no order and changes nothing.
    QTest::newRow("start, run ended") << idle << 1 << false << idle << none << 1;
    QTest::newRow("stop, run ended") << running << 2 << false << running << none << 1;
}

void TestSessionControl::desktopSteps()
{
    QFETCH(State, from);
    QFETCH(int, command);
    QFETCH(bool, running);
    QFETCH(State, to);
    QFETCH(QVector<int>, orders);
    QFETCH(int, labels);

    // Comes before the step because reach forgets the orders sent on the way; what the link holds
    // afterwards was sent by the step alone.
    reach(from);
    if (running)
        startRun();
    m_control->runStep(desktopStep(command));

    QCOMPARE(m_session->state(), to);
    QCOMPARE(m_link->orders, orders);
    QCOMPARE(m_session->labels().size(), labels);
    QCOMPARE(m_prompts->texts(), QStringList());
    // A stop order means a saved workbook unless the session was still Starting. From Running or
    // Paused one file is expected; from Starting the order goes out but no file is written; from
    // Idle there is no order and no file.
    const bool saved = orders == QVector<int>{UTIL_PARA_TOTAL::ORDER_STOP} && from != SamplingSession::Starting;
    QCOMPARE(savedWorkbooks(), saved ? 1 : 0);
    QCOMPARE(m_runner->isRunning(), running);
}

// A step that cannot reach the phone ends the run, with one line in the
// action log; a tap without the screen size is skipped and the run goes on.
void TestSessionControl::stepsNeedThePhone_data()
{
    QTest::addColumn<UTIL_PARA_OPERATE>("step");
    QTest::addColumn<Phone>("phone");
    QTest::addColumn<bool>("runGoesOn");
    QTest::addColumn<QVector<int>>("orders");
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<QStringList>("prompts");

    const QVector<int> none;
    const QString skipped = QStringLiteral("Action:auto test Msg:tap skipped: the screen size is unknown");
    const QString startFailed = QStringLiteral("Action:start Msg:failed: the sampling service does not answer");

    QTest::newRow("tap, no phone") << phoneStep() << NoPhone << false << none << QStringList{kPhoneGone}
                                   << QStringList();
    QTest::newRow("tap, no screen size") << phoneStep() << NoScreenSize << true << none << QStringList{skipped}
                                         << QStringList();
    // A tap that finds no service ends the run without a prompt, while a start in the same
    // situation, two rows below, also shows one.
    QTest::newRow("tap, silent service") << phoneStep() << SilentService << false << none << QStringList{kPhoneGone}
                                         << QStringList();
    QTest::newRow("tap, phone ready") << phoneStep() << PhoneReady << true
                                      << QVector<int>{UTIL_PARA_TOTAL::ORDER_OPERATE} << QStringList() << QStringList();
    QTest::newRow("start, no phone") << desktopStep(1) << NoPhone << false << none << QStringList{kPhoneGone}
                                     << QStringList{kChooseDevice};
    // The only row with two log lines: the failed start and the end of the run are logged
    // separately.
    QTest::newRow("start, silent service") << desktopStep(1) << SilentService << false << none
                                           << QStringList{kPhoneGone, startFailed} << QStringList{kNoService};
}

void TestSessionControl::stepsNeedThePhone()
{
    QFETCH(UTIL_PARA_OPERATE, step);
    QFETCH(Phone, phone);
    QFETCH(bool, runGoesOn);
    QFETCH(QVector<int>, orders);
    QFETCH(QStringList, logLines);
    QFETCH(QStringList, prompts);

    if (phone == NoPhone)
        DeviceRoadProbe::forgetDevice(*m_road);
    // A negative size is invalid in Qt, and it replaces the 1080 by 2400 set in init.
    if (phone == NoScreenSize)
        m_road->currentDevice()->screenSize = QSize(-1, -1);
    if (phone == SilentService) {
        m_link->state = QAbstractSocket::UnconnectedState;
        m_link->answers = false;
    }
    startRun();
    // The log is not emptied between rows, so only the text behind this mark belongs to the step.
    // Mark and mid() both count characters of the decoded text.
    const int logMark = actionLog().size();
    m_control->runStep(step);

    QCOMPARE(m_runner->isRunning(), runGoesOn);
    QCOMPARE(m_link->orders, orders);
    // phoneStep asks for 0.5 and 0.25 of a 1080 by 2400 screen: 0.5 * 1080 = 540 and 0.25 * 2400 =
    // 600.
    if (phone == PhoneReady) {
        // Device pixels of the portrait screen.
        QCOMPARE(tapped(m_link->texts.last(), "x"), 540.0);
        QCOMPARE(tapped(m_link->texts.last(), "y"), 600.0);
    }
    const QString logged = actionLog().mid(logMark);
    for (const QString &line : logLines)
        QVERIFY2(logged.count(line) == 1, qPrintable(logged));
    // Each expected line was found once, and each holds "Action:" once, so an equal total means
    // that nothing else was logged.
    QCOMPARE(logged.count(QStringLiteral("Action:")), logLines.size());
    QCOMPARE(m_prompts->texts(), prompts);
    QCOMPARE(m_session->state(), SamplingSession::Idle);
}

// Only the tester is asked about a run under way: a start or stop ends it
// once the tester agrees, and a stop that ends it asks whether to save; a
// pause or resume is refused while it runs.
void TestSessionControl::testerIsAskedAboutTheRun_data()
{
    // Chooses between pressStart and pressSuspend. The session is Running in every row, so the
    // start button acts as stop.
    QTest::addColumn<bool>("startButton");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<bool>("agrees");
    QTest::addColumn<bool>("runGoesOn");
    QTest::addColumn<State>("to");
    QTest::addColumn<QStringList>("prompts");

    const State running = SamplingSession::Running;
    const State stopped = SamplingSession::Stopped;
    QTest::newRow("stop, run kept") << true << true << false << true << running << QStringList{kStopRun};
    QTest::newRow("stop, run ended") << true << true << true << false << stopped
                                     << QStringList{kStopRun, kSaveQuestion};
    // With no run the first question is not asked, so the value of agrees has no effect.
    QTest::newRow("stop, no run") << true << false << true << false << stopped
                                  << QStringList{kSaveQuestion};
    // Agreeing changes nothing here: the pause is refused with a different text, and both run and
    // session go on.
    QTest::newRow("pause, run") << false << true << true << true << running << QStringList{kStopRunFirst};
    QTest::newRow("pause, no run") << false << false << true << false << SamplingSession::Paused
                                   << QStringList();
}

void TestSessionControl::testerIsAskedAboutTheRun()
{
    QFETCH(bool, startButton);
    QFETCH(bool, runs);
    QFETCH(bool, agrees);
    QFETCH(bool, runGoesOn);
    QFETCH(State, to);
    QFETCH(QStringList, prompts);

    reach(SamplingSession::Running);
    if (runs)
        startRun();
    // Answers are planned before the press, since the questions come up while it is being handled.
    // Saving is always declined, so no file dialog adds to the prompts.
    m_prompts->plan(kStopRun, agrees ? QMessageBox::Ok : QMessageBox::Cancel);
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    if (startButton)
        m_control->pressStart(true);
    else
        m_control->pressSuspend(true);

    QCOMPARE(m_prompts->texts(), prompts);
    QCOMPARE(m_runner->isRunning(), runGoesOn);
    QCOMPARE(m_session->state(), to);
}

// The tests create widgets, so they need the application object this main sets up.
QTEST_MAIN(TestSessionControl)
#include "tst_sessioncontrol.moc"
