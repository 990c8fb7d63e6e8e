// The session a tester keeps, in the real window against simulated phones
// running the real service: a stopped session is saved with the facts of the
// phone it was started with, whatever happened to the phone choice since,
// and a quit the tester abandons leaves a running session and a run as they
// were. Runs in a network namespace of its own on a private X server.
#include "autotestrunner.h"
#include "customplot.h"
#include "displayview.h"
#include "mainwindowprobe.h"
#include "plotcurve.h"
#include "windowfixture.h"
#include "../pythonrun.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <QTcpSocket>

#include <algorithm>

#include <poll.h>
#include <sys/ioctl.h>

namespace {

using namespace WindowTexts;

const QString kQuitQuestion = QString::fromUtf8("是否要退出Quor");
const QString kClearQuestion = QString::fromUtf8("当前存在数据，读取文件需清空数据，是否继续？");
const QString kOldFile = QString::fromUtf8("该xlsx文件版本过低，默认CPU结构为4，3，1");
const QString kNoService = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");
const QString kNothingToSave = QString::fromUtf8("当前无数据，无法保存！");
const QString kRestoredRefusal = QString::fromUtf8("当前为恢复文件曲线，无法保存!");
const QString kStartAnswered = QStringLiteral("Action:start Msg:successful");
// The launch ends well but starts no service, as when its loader fails.
const QByteArray kLaunchStartsNothing(
    R"({"rules": [{"args": ["shell", "QUOR_TOKEN*"], "exit": 0, "stdout": "CANNOT LINK EXECUTABLE\n", "times": 1}]})");
const QString kSaveCaption = QStringLiteral("Save File");
const QString kOpenCaption = QString::fromUtf8("选择要恢复的xlsx文件");
constexpr int kSampleWait = 20000;

// Rows 3 to 7 of the workbook's first sheet as openpyxl reads them, each
// without its empty cells: the device block, "Stat", the captions, the
// statistics and the header row.
QList<QStringList> headRows(const QString &fileName)
{
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "rows = sheet.iter_rows(min_row=3, max_row=7, values_only=True)\n"
        "print(json.dumps([[str(v) for v in row if v is not None] for row in rows]))\n");
    QByteArray dumped;
    QList<QStringList> rows;
    if (!runPython({QStringLiteral("-c"), script, fileName}, &dumped))
        return rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(dumped).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// Holds the GUI thread, as a busy one would be, until the socket has bytes
// that the window has not read; false when none came within 20 s.
bool holdUntilUnread(const QTcpSocket &socket)
{
    QElapsedTimer waited;
    waited.start();
    pollfd readable{int(socket.socketDescriptor()), POLLIN, 0};
    while (!waited.hasExpired(20000)) {
        int unread = 0;
        if (::poll(&readable, 1, 100) == 1 && ::ioctl(readable.fd, FIONREAD, &unread) == 0 && unread > 0)
            return true;
    }
    return false;
}

UTIL_PARA_OPERATE tapAt(const QString &time)
{
    UTIL_PARA_OPERATE step;
    step.time = time;
    step.x = 0.5;
    step.y = 0.25;
    return step;
}

UTIL_PARA_OPERATE stopAt(const QString &time)
{
    UTIL_PARA_OPERATE step;
    step.object = 1;
    step.time = time;
    step.pcCommand = 2;
    return step;
}

} // namespace

class TestMainWindowKeptSession : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptSessionIsSavedWithItsPhone_data();
    void keptSessionIsSavedWithItsPhone();
    void keptSessionKeepsItsTemperatureCurves_data();
    void keptSessionKeepsItsTemperatureCurves();
    void startTheServiceNeverAnswers_data();
    void startTheServiceNeverAnswers();
    void lateAnswerToAStoppedStartIsDropped_data();
    void lateAnswerToAStoppedStartIsDropped();
    void quitDuringAStartSavesWhatWasKept_data();
    void quitDuringAStartSavesWhatWasKept();
    void restoredWorkbookIsNotSavedThroughAStart();
    void abandonedQuitChangesNothing_data();
    void abandonedQuitChangesNothing();
    void quitSavesEverySampleUpToTheSave();

private:
    // The live phone Mi10 (clusters 4-3-1) chosen by its USB entry, beside
    // the four-core Pixel, with a session started that has taken in at
    // least two samples.
    void startMi10Session() { startSession(QStringLiteral("Mi10")); }
    // The same with the session on the phone of that model, Mi10 (a Xiaomi)
    // or Pixel (another brand), which is the live one.
    void startSession(const QString &model);
    // Stops the session once it holds three samples, declining the save:
    // the session is kept. Returns its sample count.
    int stopAndKeep();
    // The Mi10's session, started and then kept; returns its sample count.
    int keepMi10Session();
    int sampleCount() const { return MainWindowProbe::sampleCount(m_window.get()); }
    // The taps the phone's input tool was asked for.
    int taps() const;
    // The kept session of the Mi10, its rows and its eight CPU curves, as
    // the window holds it, and as the saved workbook's rows and device block.
    void verifyKeptMi10Held(int kept);
    void verifyKeptMi10Saved(const QString &fileName, int kept);
    Transmission &link() const { return MainWindowProbe::link(m_window.get()); }

    SimPhone *m_mi10 = nullptr;
};

void TestMainWindowKeptSession::initTestCase()
{
    prepareFolder();
    // The service's port must be free: the test runs in a network namespace of its own.
    QVERIFY(!serviceAnswers());
}

void TestMainWindowKeptSession::init()
{
    prepareTest();
}

void TestMainWindowKeptSession::cleanup()
{
    m_mi10 = nullptr;
    endTest();
}

void TestMainWindowKeptSession::startSession(const QString &model)
{
    m_mi10 = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(m_mi10);
    SimPhone *pixel = addPhone({"--serial", "B1", "--model", "Pixel", "--profile", "generic"});
    QVERIFY(pixel);
    (model == QLatin1String("Mi10") ? m_mi10 : pixel)->startLive();
    openWindow(4);
    choose(model + QStringLiteral("(USB)"));
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(sampleCount() >= 2, kSampleWait);
}

int TestMainWindowKeptSession::stopAndKeep()
{
    [&] { QTRY_VERIFY_WITH_TIMEOUT(sampleCount() >= 3, kSampleWait); }();
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    [&] { QCOMPARE(button("buttonStart")->text(), kStart); }();
    return sampleCount();
}

int TestMainWindowKeptSession::keepMi10Session()
{
    startMi10Session();
    return QTest::currentTestFailed() ? 0 : stopAndKeep();
}

int TestMainWindowKeptSession::taps() const
{
    QFile log(m_mi10->root() + QStringLiteral("/.sim/calls/input.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    return log.readAll().count("tap");
}

void TestMainWindowKeptSession::verifyKeptMi10Held(int kept)
{
    QCOMPARE(sampleCount(), kept);
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), kept);
    auto *view = m_window->findChild<DisplayView *>();
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QCOMPARE(view->m_cpuClockPlot->m_curves.at(7)->sampleCount(), kept);
}

void TestMainWindowKeptSession::verifyKeptMi10Saved(const QString &fileName, int kept)
{
    const QList<QStringList> head = headRows(fileName);
    QCOMPARE(head.size(), 5);
    QCOMPARE(head.at(0), QStringList({"Mi10", "PolicyNum:3", "4", "3", "1"}));
    QCOMPARE(savedRows(fileName), kept);
}

// A stopped session stays drawn when another phone is chosen, or when its
// own phone's cable is pulled and no phone is current: it is saved with the
// facts of the phone it was started with, and its restore draws that
// phone's eight CPU curves.
void TestMainWindowKeptSession::keptSessionIsSavedWithItsPhone_data()
{
    QTest::addColumn<bool>("cablePulled");
    QTest::newRow("another phone chosen") << false;
    QTest::newRow("cable pulled") << true;
}

void TestMainWindowKeptSession::keptSessionIsSavedWithItsPhone()
{
    QFETCH(bool, cablePulled);
    startMi10Session();
    if (QTest::currentTestFailed())
        return;
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);

    if (cablePulled) {
        m_mi10->setPlugged(false);
        MainWindowProbe::refreshDevices(m_window.get());
        QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 2, 10000);
        QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
    } else {
        choose(QStringLiteral("Pixel(USB)"));
        QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->policies.size(), 1);
    }
    auto *view = m_window->findChild<DisplayView *>();
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);

    const QString saved = m_work.filePath(QStringLiteral("data/kept.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    const int kept = sampleCount();
    click("buttonSave");
    const QList<QStringList> head = headRows(saved);
    QCOMPARE(head.size(), 5);
    QCOMPARE(head.at(0), QStringList({"Mi10", "PolicyNum:3", "4", "3", "1"}));
    QCOMPARE(head.at(4).mid(0, 3), QStringList({"Num", "Time", "Label"}));
    for (int core = 0; core < 8; ++core)
        QVERIFY(head.at(4).contains(QStringLiteral("CPUClock%1[MHz]").arg(core)));
    QVERIFY(!head.at(4).contains(QStringLiteral("CPUClock8[MHz]")));
    QCOMPARE(savedRows(saved), kept);

    m_prompts->clear();
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    m_prompts->planFile(kOpenCaption, saved);
    click("buttonOpenFile");
    QTRY_VERIFY(!MainWindowProbe::isRestoring(m_window.get()));
    QVERIFY(!m_prompts->texts().contains(kOldFile));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QCOMPARE(view->m_cpuClockPlot->m_curves.at(7)->sampleCount(), kept);
}

// A stopped session is drawn for its own phone when the items change after
// another phone was chosen: the Xiaomi's virtual temperature, which the
// other brand has not, is neither lost from its session nor added to the
// other's, and the workbook has the same columns as one saved before the
// change, but for the new item's.
void TestMainWindowKeptSession::keptSessionKeepsItsTemperatureCurves_data()
{
    QTest::addColumn<QString>("sessionModel");
    QTest::addColumn<QString>("chosenAfter");
    QTest::addColumn<bool>("virtualTemperature");
    QTest::newRow("Xiaomi kept, other brand chosen") << "Mi10" << "Pixel" << true;
    QTest::newRow("other brand kept, Xiaomi chosen") << "Pixel" << "Mi10" << false;
}

void TestMainWindowKeptSession::keptSessionKeepsItsTemperatureCurves()
{
    QFETCH(QString, sessionModel);
    QFETCH(QString, chosenAfter);
    QFETCH(bool, virtualTemperature);
    startSession(sessionModel);
    if (QTest::currentTestFailed())
        return;
    const int kept = stopAndKeep();
    if (QTest::currentTestFailed())
        return;
    const QString before = m_work.filePath(QStringLiteral("data/before.xlsx"));
    m_prompts->planFile(kSaveCaption, before);
    click("buttonSave");
    const QList<QStringList> headBefore = headRows(before);
    QCOMPARE(headBefore.size(), 5);
    QCOMPARE(headBefore.at(4).contains(QStringLiteral("virTemp[°C]")), virtualTemperature);

    choose(chosenAfter + QStringLiteral("(USB)"));
    QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->model, chosenAfter);
    click("buttonAdd");
    auto *memory = m_window->findChild<QCheckBox *>(QStringLiteral("checkMemory"));
    QTRY_VERIFY(memory->isVisible());
    QVERIFY(!memory->isChecked());
    QTest::mouseClick(memory, Qt::LeftButton, {}, QPoint(10, memory->height() / 2));
    QVERIFY(memory->isChecked());
    memory->window()->hide();

    const QString after = m_work.filePath(QStringLiteral("data/after.xlsx"));
    m_prompts->planFile(kSaveCaption, after);
    click("buttonSave");
    QStringList header = headRows(after).value(4);
    QCOMPARE(header.contains(QStringLiteral("virTemp[°C]")), virtualTemperature);
    const int columns = header.size();
    header.erase(std::remove_if(header.begin(), header.end(),
                                [](const QString &cell) { return cell.startsWith(QLatin1String("vm")); }),
                 header.end());
    QCOMPARE(columns - header.size(), 5);
    QCOMPARE(header, headBefore.at(4));
    QCOMPARE(savedRows(after), kept);
    const CustomPlot *temperature = m_window->findChild<DisplayView *>()->m_temperaturePlot;
    QCOMPARE(temperature->curveCount(), virtualTemperature ? 2 : 1);
    if (virtualTemperature)
        QCOMPARE(temperature->m_curves.at(1)->sampleCount(), kept);
}

// adb's forward takes the connection even when no service is behind it on
// the phone, and then closes it: the service was killed after the session,
// or its launch ended well without starting it. The start comes to nothing
// and says so, and the kept session stays as it was, with the curves of its
// phone, to be saved, whichever phone is chosen meanwhile.
void TestMainWindowKeptSession::startTheServiceNeverAnswers_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("chosenAfter");
    QTest::newRow("service killed") << "killed" << QString();
    QTest::newRow("service killed, other phone chosen") << "killed" << "Pixel";
    QTest::newRow("launch starts nothing") << "launch" << "Mi10";
}

void TestMainWindowKeptSession::startTheServiceNeverAnswers()
{
    QFETCH(QString, cause);
    QFETCH(QString, chosenAfter);
    const int kept = keepMi10Session();
    if (QTest::currentTestFailed())
        return;

    if (cause == QLatin1String("launch"))
        useScenario(kLaunchStartsNothing);
    if (!chosenAfter.isEmpty())
        choose(chosenAfter + QStringLiteral("(USB)"));
    if (cause == QLatin1String("killed"))
        endServices({"A9", "B1"});
    QVERIFY(MainWindowProbe::serviceRunning(m_window.get()));
    m_prompts->clear();
    const int logMark = actionLog().size();

    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(m_prompts->texts().contains(kNoService), 10000);
    QCOMPARE(m_prompts->texts(), QStringList{kNoService});
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    QVERIFY(chooser()->isEnabled());
    QVERIFY(button("buttonOpenFile")->isEnabled());
    verifyKeptMi10Held(kept);
    // The start never succeeded: only its failure is logged.
    const QString logged = actionLog().mid(logMark);
    QVERIFY(logged.contains(QStringLiteral("Action:start Msg:failed")));
    QVERIFY2(!logged.contains(kStartAnswered), qPrintable(logged));

    const QString saved = m_work.filePath(QStringLiteral("data/kept.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    click("buttonSave");
    QVERIFY(!m_prompts->texts().contains(kNothingToSave));
    verifyKeptMi10Saved(saved, kept);
}

// The service answers a start only after the tester stopped it, while the
// window was too busy to read: the answer belongs to no session. The kept
// session stays exactly as it was, nothing is asked, and it is saved as
// it was kept, whichever phone the start was made on.
void TestMainWindowKeptSession::lateAnswerToAStoppedStartIsDropped_data()
{
    QTest::addColumn<QString>("chosenAfter");
    QTest::newRow("same phone") << QString();
    QTest::newRow("other phone chosen") << "Pixel";
}

void TestMainWindowKeptSession::lateAnswerToAStoppedStartIsDropped()
{
    QFETCH(QString, chosenAfter);
    const int kept = keepMi10Session();
    if (QTest::currentTestFailed())
        return;
    if (!chosenAfter.isEmpty()) {
        endServices({"A9"});
        choose(chosenAfter + QStringLiteral("(USB)"));
    }
    QSignalSpy arrived(&link(), &Transmission::recvDataSingal);
    m_prompts->clear();
    const int logMark = actionLog().size();

    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QVERIFY(holdUntilUnread(*link().findChild<QTcpSocket *>()));
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);
    QTRY_VERIFY_WITH_TIMEOUT(arrived.size() >= 1, kSampleWait);

    QCOMPARE(m_prompts->texts(), QStringList());
    verifyKeptMi10Held(kept);
    const QString logged = actionLog().mid(logMark);
    QVERIFY2(!logged.contains(kStartAnswered), qPrintable(logged));
    QVERIFY2(logged.contains(QStringLiteral("Action:sample Msg:dropped")), qPrintable(logged));

    const QString saved = m_work.filePath(QStringLiteral("data/kept.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    click("buttonSave");
    verifyKeptMi10Saved(saved, kept);
}

// A quit while the service has not answered a start yet saves the kept
// session it asked about, whole, even when the answer comes while the save
// dialog is open; a quit the tester abandons leaves the start to begin the
// session as it would have.
void TestMainWindowKeptSession::quitDuringAStartSavesWhatWasKept_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::newRow("saved") << QStringLiteral("data/quit.xlsx");
    QTest::newRow("dialog cancelled") << QString();
}

void TestMainWindowKeptSession::quitDuringAStartSavesWhatWasKept()
{
    QFETCH(QString, fileName);
    const int kept = keepMi10Session();
    if (QTest::currentTestFailed())
        return;
    QSignalSpy arrived(&link(), &Transmission::recvDataSingal);
    QSignalSpy began(&MainWindowProbe::session(m_window.get()), &SamplingSession::began);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QCOMPARE(arrived.size(), 0);
    m_prompts->clear();
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    if (!fileName.isEmpty())
        m_prompts->planFile(kSaveCaption, m_work.filePath(fileName));
    m_prompts->holdOpen(kSaveCaption, [&] { return arrived.size() >= 2; });

    QCOMPARE(m_window->close(), !fileName.isEmpty());
    QCOMPARE(m_prompts->texts(), QStringList({kQuitQuestion, kSaveQuestion, QString()}));
    QVERIFY(arrived.size() >= 2);
    if (!fileName.isEmpty()) {
        verifyKeptMi10Saved(m_work.filePath(fileName), kept);
        return;
    }
    QVERIFY(m_window->isVisible());
    QCOMPARE(began.size(), 1);
    QCOMPARE(sampleCount(), arrived.size());
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), arrived.size());
    QCOMPARE(button("buttonStart")->text(), kStop);
    QVERIFY(!actionLog().contains(QStringLiteral("Action:close")));
}

// While the charts hold a restored workbook, a start the service has not
// answered, paused or not, does not make it savable; once the service
// answers, the session begins as ever.
void TestMainWindowKeptSession::restoredWorkbookIsNotSavedThroughAStart()
{
    keepMi10Session();
    if (QTest::currentTestFailed())
        return;
    const QString saved = m_work.filePath(QStringLiteral("data/kept.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    click("buttonSave");
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    m_prompts->planFile(kOpenCaption, saved);
    click("buttonOpenFile");
    QTRY_VERIFY(!MainWindowProbe::isRestoring(m_window.get()));
    QVERIFY(MainWindowProbe::isRestored(m_window.get()));
    endServices({"A9"});
    choose(QStringLiteral("Pixel(USB)"));
    m_prompts->clear();

    const QString again = m_work.filePath(QStringLiteral("data/again.xlsx"));
    m_prompts->planFile(kSaveCaption, again);
    click("buttonSave");
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    click("buttonSave");
    click("buttonSuspend");
    QCOMPARE(button("buttonSuspend")->text(), kResume);
    click("buttonSave");
    QCOMPARE(m_prompts->texts(), QStringList({kRestoredRefusal, kRestoredRefusal, kRestoredRefusal}));
    QVERIFY(!QFileInfo::exists(again));

    QSignalSpy began(&MainWindowProbe::session(m_window.get()), &SamplingSession::began);
    click("buttonSuspend");
    QTRY_COMPARE_WITH_TIMEOUT(began.size(), 1, kSampleWait);
    QVERIFY(!MainWindowProbe::isRestored(m_window.get()));
    QCOMPARE(m_window->findChild<DisplayView *>()->m_cpuClockPlot->curveCount(), 4);
}

// The tester says yes to quitting and to saving, then cancels the file
// dialog or meets a write that fails: the window stays, and the session
// went on all along, taking in the samples that came while the boxes were
// open. A run waited meanwhile: a step that fell due while a box was open
// comes once, after it, and the run goes on. Nothing is asked twice.
void TestMainWindowKeptSession::abandonedQuitChangesNothing_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("duringRun");
    const QString failing = QStringLiteral("missing/quit.xlsx");
    QTest::newRow("dialog cancelled") << QString() << false;
    QTest::newRow("write fails") << failing << false;
    QTest::newRow("dialog cancelled during a run") << QString() << true;
    QTest::newRow("write fails during a run") << failing << true;
}

void TestMainWindowKeptSession::abandonedQuitChangesNothing()
{
    QFETCH(QString, fileName);
    QFETCH(bool, duringRun);
    startMi10Session();
    if (QTest::currentTestFailed())
        return;
    AutoTestRunner &runner = MainWindowProbe::autoTestRunner(m_window.get());
    QSignalSpy steps(&runner, &AutoTestRunner::stepDue);
    QElapsedTimer sinceFirstTap;
    if (duringRun) {
        QVERIFY(runner.start({tapAt("00:00:00.000"), tapAt("00:00:01.500"), stopAt("00:10:00.000")}, 1));
        QTRY_COMPARE(steps.size(), 1);
        sinceFirstTap.start();
        // The quit question stays open until the second tap is overdue.
        m_prompts->holdOpen(kQuitQuestion, [&] { return sinceFirstTap.elapsed() > 2500; });
    }
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    if (!fileName.isEmpty())
        m_prompts->planFile(kSaveCaption, m_work.filePath(fileName));
    const int beforeQuit = sampleCount();
    m_prompts->holdOpen(kSaveCaption, [&] { return sampleCount() >= beforeQuit + 2; });

    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QVERIFY2(sampleCount() >= beforeQuit + 2, qPrintable(QString::number(sampleCount() - beforeQuit)));
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), sampleCount());
    QCOMPARE(steps.size(), duringRun ? 1 : 0);
    QCOMPARE(button("buttonStart")->text(), kStop);
    QCOMPARE(button("buttonSuspend")->text(), kPause);

    const int afterQuit = sampleCount();
    QTRY_VERIFY_WITH_TIMEOUT(sampleCount() >= afterQuit + 2, kSampleWait);
    if (duringRun) {
        QCOMPARE(steps.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(taps(), 2, kSampleWait);
        QVERIFY(runner.isRunning());
    }
    QCOMPARE(button("buttonStart")->text(), kStop);
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    QCOMPARE(m_prompts->texts().count(kSaveQuestion), 1);
    const QString log = actionLog();
    for (const char *line : {"ORDER_PAUSE", "ORDER_STOP", "Action:close", "Action:save data Msg:successful"})
        QVERIFY2(!log.contains(QLatin1String(line)), line);
}

// A quit that goes through saves every sample taken in up to the save,
// those that came while the boxes and the dialog were open too, and then
// ends the service.
void TestMainWindowKeptSession::quitSavesEverySampleUpToTheSave()
{
    startMi10Session();
    if (QTest::currentTestFailed())
        return;
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    const QString saved = m_work.filePath(QStringLiteral("data/quit.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    const int beforeQuit = sampleCount();
    int atSave = 0;
    m_prompts->holdOpen(kSaveCaption, [&] {
        atSave = sampleCount();
        return atSave >= beforeQuit + 2;
    });

    QVERIFY(m_window->close());
    QVERIFY(atSave >= beforeQuit + 2);
    // Samples may still come while the close order leaves, after the save.
    const int rows = savedRows(saved);
    QVERIFY2(rows >= atSave && rows <= sampleCount(), qPrintable(QString::number(rows)));
    const QString log = actionLog();
    QVERIFY(!log.contains(QStringLiteral("ORDER_PAUSE")));
    QVERIFY(log.contains(QStringLiteral("Action:close Msg:ORDER_CLOSE")));
    QTRY_VERIFY_WITH_TIMEOUT(!serviceAnswers(), 10000);
}

QTEST_MAIN(TestMainWindowKeptSession)
#include "tst_mainwindow_keptsession.moc"
