// The real window against the fake adb and simulated phones running the real
// service. Runs in a network namespace of its own on a private X server.
#include "customplot.h"
#include "displayview.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "plotcurve.h"
#include "stallprobe.h"
#include "terminaldialog.h"
#include "../simadblog.h"
#include "timelabel.h"
#include "windowfixture.h"
#include "workbookfixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using namespace WindowTexts;

const QString kNoDevice = QString::fromUtf8("请选择设备！");
const QString kNoService = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");
const QString kConnectionLost = QString::fromUtf8("与手机的采样连接已断开，测试已停止。已收到的数据都已保留，可以保存。");
const QString kWifiMade = QString::fromUtf8("WiFi连接成功,可以断开USB连接!");
const QString kQuitQuestion = QString::fromUtf8("是否要退出Quor");
const QString kOpenCaption = QString::fromUtf8("选择要恢复的xlsx文件");
const QString kEnterShell = QString::fromUtf8("进入无线adb shell");
const QString kLeaveShell = QString::fromUtf8("退出无线adb shell");
constexpr int kSampleWait = 20000;

int indexOfCall(const QList<QStringList> &calls, const QStringList &words, int from = 0)
{
    for (int i = from; i < calls.size(); ++i) {
        bool all = true;
        for (const QString &word : words)
            all = all && calls.at(i).contains(word);
        if (all)
            return i;
    }
    return -1;
}

// Each group of words is found in a call after the call of the group before.
bool callsInOrder(const QList<QStringList> &calls, const QList<QStringList> &groups)
{
    int at = -1;
    for (const QStringList &words : groups) {
        at = indexOfCall(calls, words, at + 1);
        if (at < 0)
            return false;
    }
    return true;
}

// Counts the warnings of a process object refusing a start while it runs.
class RefusedStarts
{
public:
    RefusedStarts() { s_previous = qInstallMessageHandler(&RefusedStarts::handle); }
    ~RefusedStarts() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.contains(QLatin1String("already running")))
            ++s_count;
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline int s_count = 0;
};

bool runAdb(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("adb"), args) == 0;
}

} // namespace

class TestMainWindowSession : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceList_data();
    void deviceList();
    void usbSession();
    void slowAdbKeepsWindowAnswering();
    void secondChoiceWaitsForFirst();
    void droppedLinkDuringSession();
    void quitAfterUnsavedStopOffersSave();
    void startEndsARestore();
    void wifiEntryRoad();
    void deviceChosenAfterStopKeepsCurves();
    void startEndingARestoreShowsChosenDevice();
    void quitLeavesTheTerminalShell();
    void unplugCurrentUsbEntry();
    void startWithoutDevice();
    void failedPush();
    void itemPanelWithoutRoot();

private:
    // A live phone chosen by its USB entry, with a session started that has
    // received at least two samples; the phone is m_livePhone.
    void startLiveUsbSession();

    QList<TimeLabel *> labels() const;

    SimPhone *m_livePhone = nullptr;
};

void TestMainWindowSession::initTestCase()
{
    prepareFolder();
    // The service's port must be free: the test runs in a network namespace of its own.
    QVERIFY(!serviceAnswers());
}

void TestMainWindowSession::init()
{
    prepareTest();
}

void TestMainWindowSession::cleanup()
{
    m_livePhone = nullptr;
    endTest();
}

void TestMainWindowSession::startLiveUsbSession()
{
    m_livePhone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(m_livePhone);
    m_livePhone->startLive();
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 2, kSampleWait);
}

QList<TimeLabel *> TestMainWindowSession::labels() const
{
    QList<TimeLabel *> strip;
    QLayout *layout = m_window->findChild<QLayout *>(QStringLiteral("layoutLabel"));
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *label = qobject_cast<TimeLabel *>(layout->itemAt(i)->widget()))
            strip << label;
    }
    return strip;
}

void TestMainWindowSession::deviceList_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::newRow("with usb field") << QByteArray("linux");
    QTest::newRow("without usb field") << QByteArray("windows");
}

void TestMainWindowSession::deviceList()
{
    QFETCH(QByteArray, shape);
    qputenv("QUOR_SIM_ADB_DEVICES", shape);
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel"}));
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(4);
    QStringList entries;
    for (int i = 0; i < chooser()->count(); ++i)
        entries << chooser()->itemText(i);
    QCOMPARE(entries, QStringList({"Mi10(USB)", "Mi10(WIFI)", "Pixel(USB)", "Pixel(WIFI)"}));
    // A refresh chooses nothing by itself.
    QCOMPARE(chooser()->currentIndex(), -1);
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
}

void TestMainWindowSession::usbSession()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(phone);
    phone->startLive();
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));

    // The removal is not waited for: adb may log it after the choice ended.
    QVERIFY(waitWhileAdbRuns([] {
        return callsInOrder(SimPhone::adbCalls(), {{"push", "/data/local/tmp"},
                                                   {"forward", "tcp:7777", "tcp:4396"},
                                                   {"chmod"},
                                                   {"./data/local/tmp/QuorService"},
                                                   {"rm", "/data/local/tmp/QuorService"}});
    }));
    DeviceProfile *device = MainWindowProbe::currentDevice(m_window.get());
    QVERIFY(device);
    QCOMPARE(device->ip, QStringLiteral("127.0.0.1"));
    QVERIFY(device->root);
    // The screen size is read beside the service's start, by adb as well.
    QVERIFY(waitWhileAdbRuns([device] { return device->screenSize.isValid(); }));
    QCOMPARE(device->screenSize, QSize(1080, 2400));
    QCOMPARE(MainWindowProbe::socketState(m_window.get()), QAbstractSocket::ConnectedState);

    // The item panel of a rooted device: every item usable; CPU Usage ticked adds its chart.
    auto *view = m_window->findChild<DisplayView *>();
    click("buttonAdd");
    auto *gpuClock = m_window->findChild<QCheckBox *>(QStringLiteral("checkGPUClock"));
    QTRY_VERIFY(gpuClock->isVisible());
    QCOMPARE(gpuClock->text(), QStringLiteral("GPU Clock"));
    QVERIFY(gpuClock->isEnabled());
    QCOMPARE(view->visiblePlotCount(), 4);
    auto *cpuUsage = m_window->findChild<QCheckBox *>(QStringLiteral("checkCPUUsage"));
    QTest::mouseClick(cpuUsage, Qt::LeftButton, {}, QPoint(10, cpuUsage->height() / 2));
    QCOMPARE(view->visiblePlotCount(), 5);
    gpuClock->window()->hide();

    // Start: samples reach the charts and the rows; the first row is number 1 under label1.
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QVERIFY(!chooser()->isEnabled());
    QVERIFY(!button("buttonOpenFile")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 3, kSampleWait);
    QVERIFY(view->hasData());
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().num, 1);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().label, QStringLiteral("label1"));
    QVERIFY(actionLog().contains(QStringLiteral("Action:start Msg:successful")));

    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 6, kSampleWait);
    const QString shot = QString::fromLocal8Bit(qgetenv("QUOR_SCREENSHOT"));
    if (!shot.isEmpty())
        QVERIFY(m_window->grab().save(shot));

    // A label closes the open one at the current sample; widths follow a 60-sample strip.
    click("buttonAddLabel");
    QList<TimeLabel *> strip = labels();
    QCOMPARE(strip.size(), 2);
    QCOMPARE(strip.at(0)->m_text, QStringLiteral("label1"));
    QCOMPARE(strip.at(1)->m_text, QStringLiteral("label2"));
    QVERIFY(strip.at(0)->styleSheet().contains(QStringLiteral("rgb(178,208,154)")));
    QVERIFY(strip.at(1)->styleSheet().contains(QStringLiteral("rgb(208,154,154)")));
    const int stripWidth = m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"))->width();
    const int firstSpan = strip.at(0)->m_end - strip.at(0)->m_start;
    QVERIFY(firstSpan >= 6);
    QCOMPARE(strip.at(0)->maximumWidth(), int(firstSpan * stripWidth / 60.0));
    // A wider window widens the strip and the closed labels with it.
    QWidget *contains = m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"));
    m_window->resize(m_window->width() + 200, m_window->height());
    QTRY_VERIFY(contains->width() > stripWidth);
    QCOMPARE(strip.at(0)->maximumWidth(), firstSpan * contains->width() / 60);

    // From the 61st sample on the strip stands for all samples.
    UTIL_DATA_TOTAL sample;
    sample.time = QStringLiteral("2026-12-17_04:00:00");
    while (MainWindowProbe::sampleCount(m_window.get()) < 61)
        MainWindowProbe::feed(m_window.get(), sample);
    QCOMPARE(strip.at(0)->maximumWidth(), firstSpan * contains->width() / 61);
    QCOMPARE(MainWindowProbe::records(m_window.get()).last().label, QStringLiteral("label2"));

    // A workbook dropped while the session runs is refused.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(m_work.filePath(QStringLiteral("data/old.xlsx")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("正在测试中,请先停止!")});
    m_prompts->clear();

    // Pause: no label while paused; resume: samples flow again.
    click("buttonSuspend");
    QCOMPARE(button("buttonSuspend")->text(), kResume);
    click("buttonAddLabel");
    QCOMPARE(labels().size(), 2);
    click("buttonSuspend");
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    const int beforeResume = MainWindowProbe::sampleCount(m_window.get());
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) > beforeResume, kSampleWait);

    // Pause, then stop: the save question is asked and every control is back.
    click("buttonSuspend");
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(m_prompts->texts(), QStringList{kSaveQuestion});
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    QVERIFY(chooser()->isEnabled());
    QVERIFY(button("buttonOpenFile")->isEnabled());
    const QString log = actionLog();
    for (const char *line : {"Action:suspend Msg:ORDER_PAUSE", "Action:restore Msg:ORDER_SAMPLE",
                             "Action:stop Msg:ORDER_STOP", "Action:clicked stop Msg:save data"})
        QVERIFY2(log.contains(QLatin1String(line)), line);

    // The next start reconnects, and once the service answers, the session
    // begins a new numbering.
    QSignalSpy began(&MainWindowProbe::session(m_window.get()), &SamplingSession::began);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QTRY_COMPARE_WITH_TIMEOUT(began.size(), 1, kSampleWait);
    QCOMPARE(labels().size(), 1);
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), 1);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().label, QStringLiteral("label1"));

    // Closing the window during the session offers its samples first. The
    // session goes on while the save is offered and is not stopped, so the
    // close order still reaches the service and ends it.
    m_prompts->clear();
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    const QString closing = m_work.filePath(QStringLiteral("data/closing.xlsx"));
    m_prompts->planFile(QStringLiteral("Save File"), closing);
    const int beforeClose = MainWindowProbe::records(m_window.get()).size();
    QVERIFY(m_window->close());
    QCOMPARE(m_prompts->texts().mid(0, 2), QStringList({kQuitQuestion, kSaveQuestion}));
    QCOMPARE(savedRows(closing), beforeClose);
    QVERIFY(actionLog().contains(QStringLiteral("Action:close Msg:ORDER_CLOSE")));
    QTRY_VERIFY_WITH_TIMEOUT(!serviceAnswers(), 10000);
}

// The phone's adb answers each call after 300 ms. From the choice to the
// first sample the window goes on processing events: it never stalls for as
// long as one adb call takes (bench_mainwindow measures the stalls against
// their 50 ms target, which a busy machine cannot promise). The chooser and
// the start button say that the phone is being prepared, and adb sees the
// same command lines in the same order as ever.
void TestMainWindowSession::slowAdbKeepsWindowAnswering()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(phone);
    phone->startLive();
    useScenario(R"({"rules": [{"args": [], "delay": 0.3}]})");
    openWindow(2);
    // One adb call as this machine answers it now (the median of three): a
    // blocking wait for any command of the choice would hold the window at
    // least about this long.
    QVector<qint64> callMs;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer call;
        call.start();
        QVERIFY(runAdb({"devices"}));
        callMs << call.elapsed();
    }
    std::sort(callMs.begin(), callMs.end());
    const qint64 adbCallMs = callMs.at(1);
    const int mark = SimPhone::adbCalls().size();

    const RefusedStarts refused;
    StallProbe probe;
    pick(QStringLiteral("Mi10(USB)"), &probe);
    QVERIFY(!chooser()->isEnabled());
    QVERIFY(!button("buttonStart")->isEnabled());
    QCOMPARE(chooser()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(button("buttonStart")->cursor().shape(), Qt::BusyCursor);
    // A list refresh meanwhile is taken, not refused.
    QVERIFY(waitWhileAdbRuns([mark] { return indexOfCall(SimPhone::adbCalls(), {"getprop"}, mark) >= 0; }));
    MainWindowProbe::refreshDevices(m_window.get());
    const int refreshAsked = SimPhone::adbCalls().size();
    QVERIFY(waitWhileAdbRuns(
        [refreshAsked] { return indexOfCall(SimPhone::adbCalls(), {"devices", "-l"}, refreshAsked) >= 0; }));
    QVERIFY(waitWhileAdbRuns([this] { return chooser()->isEnabled(); }));
    QCOMPARE(button("buttonStart")->cursor().shape(), Qt::ArrowCursor);
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
    const qint64 longestStall = probe.stop();
    qInfo() << "longest GUI stall from the choice to the first sample:" << longestStall << "ms, one adb call:"
            << adbCallMs << "ms";
    QVERIFY2(longestStall < adbCallMs, qPrintable(QStringLiteral("%1 ms").arg(longestStall)));
    QCOMPARE(refused.count(), 0);

    // The window's first command and the device facts keep their order; the
    // service's start runs beside the screen-size read and the list
    // refreshes of the choice. The removal of the service's file is not
    // waited for: it may reach adb after the first sample.
    QVERIFY(waitWhileAdbRuns(
        [mark] { return indexOfCall(SimPhone::adbCalls(), {"rm", "/data/local/tmp/QuorService"}, mark) >= 0; }));
    const QStringList lines = adbCommandLines(SimPhone::adbCalls().mid(mark)).filter(
        QRegularExpression(QStringLiteral("^(?!devices -l$)")));
    const QStringList facts = QStringList{"shell ifconfig wlan0", "shell killall QuorService"}
                              + deviceFactCommandLines();
    QCOMPARE(lines.mid(0, facts.size()), facts);
    const QStringList rest = lines.mid(facts.size());
    const QStringList chain{"push ./service/arm64-v8a/QuorService /data/local/tmp", "forward tcp:7777 tcp:4396", "shell chmod +x /data/local/tmp/QuorService",
                            "shell QUOR_TOKEN=<token> ./data/local/tmp/QuorService",
                            "shell rm /data/local/tmp/QuorService"};
    QStringList chainSeen;
    for (const QString &line : rest) {
        if (chain.contains(line))
            chainSeen << line;
    }
    QCOMPARE(chainSeen, chain);
    QCOMPARE(rest.filter(QStringLiteral("wm size")), QStringList{"shell wm size"});
}

void TestMainWindowSession::secondChoiceWaitsForFirst()
{
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(2);
    const int mark = SimPhone::adbCalls().size();
    pick(QStringLiteral("Mi10(USB)"));
    QVERIFY(!chooser()->isEnabled());
    QMetaObject::invokeMethod(chooser(), "activated", Q_ARG(QString, QStringLiteral("Mi10(USB)")));
    QVERIFY(waitWhileAdbRuns([this] { return chooser()->isEnabled(); }));
    // The second choice begins after the first's service has started (that
    // command has ended before the first choice does) and starts a service
    // of its own.
    const QStringList start{"./data/local/tmp/QuorService"};
    QVERIFY(callsInOrder(SimPhone::adbCalls().mid(mark), {{"killall"}, start, {"killall"}, start}));
    QCOMPARE(MainWindowProbe::socketState(m_window.get()), QAbstractSocket::ConnectedState);
}

// The cable is pulled in the middle of a session, and the forward with it:
// the window says so once, keeps every sample, stops, and the session can be
// saved; a start without the link says why it failed.
void TestMainWindowSession::droppedLinkDuringSession()
{
    startLiveUsbSession();
    if (QTest::currentTestFailed())
        return;
    click("buttonAddLabel");

    m_livePhone->setPlugged(false);
    QTRY_COMPARE_WITH_TIMEOUT(button("buttonStart")->text(), kStart, kSampleWait);
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    QVERIFY(chooser()->isEnabled());
    QVERIFY(button("buttonOpenFile")->isEnabled());
    QTRY_COMPARE(m_prompts->texts(), QStringList{kConnectionLost});
    const int kept = MainWindowProbe::sampleCount(m_window.get());
    QVERIFY(kept >= 2);
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), kept);
    QCOMPARE(actionLog().count(QStringLiteral("Action:connection lost")), 1);
    QVERIFY(actionLog().contains(QStringLiteral("session stopped, %1 samples kept").arg(kept)));

    // The natural retry cannot begin: it says why and leaves the kept
    // session as it was, charts, rows and labels.
    m_prompts->clear();
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(m_prompts->texts(), QStringList{kNoService});
    QCOMPARE(MainWindowProbe::sampleCount(m_window.get()), kept);
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), kept);
    QCOMPARE(labels().size(), 2);
    QVERIFY(m_window->findChild<DisplayView *>()->hasData());
    QVERIFY(button("buttonOpenFile")->isEnabled());

    const QString saved = m_work.filePath(QStringLiteral("data/dropped.xlsx"));
    m_prompts->planFile(QStringLiteral("Save File"), saved);
    click("buttonSave");
    QCOMPARE(savedRows(saved), kept);
    QVERIFY(actionLog().contains(QStringLiteral("Action:save data Msg:successful")));
}

// A stopped session whose save was declined is offered again when the window
// closes. A save that does not happen keeps the window open.
void TestMainWindowSession::quitAfterUnsavedStopOffersSave()
{
    startLiveUsbSession();
    if (QTest::currentTestFailed())
        return;
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");

    // The save dialog cancelled: nothing is lost, the window stays. (No
    // event is processed from here to the save, so no sample comes between.)
    m_prompts->clear();
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    int kept = MainWindowProbe::records(m_window.get()).size();
    QVERIFY(!m_window->close());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_prompts->texts().mid(0, 2), QStringList({kQuitQuestion, kSaveQuestion}));
    QCOMPARE(MainWindowProbe::records(m_window.get()).size(), kept);
    QVERIFY(!actionLog().contains(QStringLiteral("Action:close")));

    const QString saved = m_work.filePath(QStringLiteral("data/on-quit.xlsx"));
    m_prompts->planFile(QStringLiteral("Save File"), saved);
    kept = MainWindowProbe::records(m_window.get()).size();
    QVERIFY(m_window->close());
    QCOMPARE(savedRows(saved), kept);
    QVERIFY(actionLog().contains(QStringLiteral("Action:close Msg:ORDER_CLOSE")));
}

// A session started while a workbook is being restored ends the restore
// once the service answers: the charts and the label strip hold the
// session's samples only.
void TestMainWindowSession::startEndsARestore()
{
    startLiveUsbSession();
    if (QTest::currentTestFailed())
        return;
    const QString saved = m_work.filePath(QStringLiteral("restored.xlsx"));
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    m_prompts->planFile(QStringLiteral("Save File"), saved);
    click("buttonStart");
    QVERIFY(QFileInfo::exists(saved));

    m_prompts->planFile(QString::fromUtf8("选择要恢复的xlsx文件"), saved);
    click("buttonOpenFile");
    QVERIFY(MainWindowProbe::isRestoring(m_window.get()));
    QSignalSpy began(&MainWindowProbe::session(m_window.get()), &SamplingSession::began);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QVERIFY(!MainWindowProbe::isRestored(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(began.size(), 1, kSampleWait);
    QVERIFY(!MainWindowProbe::isRestoring(m_window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 2, kSampleWait);
    const auto *view = m_window->findChild<DisplayView *>();
    QCOMPARE(view->m_fpsPlot->m_curves.at(0)->sampleCount(), MainWindowProbe::sampleCount(m_window.get()));
    QCOMPARE(labels().size(), 1);
    QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"))->isVisible());
}

void TestMainWindowSession::wifiEntryRoad()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10", "--wifi-ip", "127.0.0.2"});
    QVERIFY(phone);
    phone->startLive();
    openWindow(2);

    // adb does not answer on the Wi-Fi port yet: the device is switched to TCP mode.
    choose(QStringLiteral("Mi10(WIFI)"));
    QList<QStringList> calls = SimPhone::adbCalls();
    const int connect = indexOfCall(calls, {"connect", "127.0.0.2:2407"});
    QVERIFY(connect >= 0);
    QVERIFY(indexOfCall(calls, {"tcpip", "2407"}, connect) > connect);
    QCOMPARE(indexOfCall(calls, {"forward", "tcp:7777"}), -1);
    QCOMPARE(m_prompts->texts(), QStringList{kWifiMade});
    DeviceProfile *device = MainWindowProbe::currentDevice(m_window.get());
    QVERIFY(device && device->wifi);
    QCOMPARE(device->ip, QStringLiteral("127.0.0.2"));

    // Now it answers: connect, disconnect, and no second tcpip.
    const int mark = calls.size();
    m_prompts->clear();
    choose(QStringLiteral("Mi10(WIFI)"));
    calls = SimPhone::adbCalls().mid(mark);
    const int again = indexOfCall(calls, {"connect", "127.0.0.2:2407"});
    QVERIFY(again >= 0);
    QVERIFY(indexOfCall(calls, {"disconnect", "127.0.0.2:2407"}, again) > again);
    QCOMPARE(indexOfCall(calls, {"tcpip"}), -1);

    // The cable is pulled: the Wi-Fi entry stays, chosen, and samples still come.
    phone->setPlugged(false);
    MainWindowProbe::refreshDevices(m_window.get());
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 1, 10000);
    QCOMPARE(chooser()->currentText(), QStringLiteral("Mi10(WIFI)"));
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get())->usb);
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 2, kSampleWait);
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");

    // The Wi-Fi entry chosen with the cable out: adb reaches the phone by
    // its Wi-Fi serial, and a new service starts and samples.
    const int unplugged = SimPhone::adbCalls().size();
    m_prompts->clear();
    choose(QStringLiteral("Mi10(WIFI)"));
    calls = SimPhone::adbCalls().mid(unplugged);
    const int reached = indexOfCall(calls, {"connect", "127.0.0.2:2407"});
    QVERIFY(reached >= 0);
    QCOMPARE(indexOfCall(calls, {"disconnect"}), -1);
    calls = calls.mid(reached);
    const QStringList killall{"-s", "127.0.0.2:2407", "shell", "killall", "QuorService"};
    QVERIFY(calls.contains(killall));
    QVERIFY(indexOfCall(calls, {"push"}) >= 0);
    for (const QStringList &call : qAsConst(calls))
        QVERIFY2(!call.contains(QLatin1String("A9")), qPrintable(call.join(' ')));
    QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->serial, QStringLiteral("127.0.0.2:2407"));
    QCOMPARE(m_prompts->texts(), QStringList{kWifiMade});
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
}

// The stopped session is still to be saved as it was drawn; the new device's
// CPU curves come with the next session, once its start is answered.
void TestMainWindowSession::deviceChosenAfterStopKeepsCurves()
{
    SimPhone *eightCores = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(eightCores);
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel", "--profile", "generic"}));
    eightCores->startLive();
    openWindow(4);
    choose(QStringLiteral("Mi10(USB)"));
    auto *view = m_window->findChild<DisplayView *>();
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);

    endServices({"A9"});
    choose(QStringLiteral("Pixel(USB)"));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QVERIFY(view->hasData());
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QTRY_COMPARE_WITH_TIMEOUT(view->m_cpuClockPlot->curveCount(), 4, kSampleWait);
}

// A device chosen while the charts show a restored workbook gets its CPU
// curves at the next start, also when that start ends a second restore.
void TestMainWindowSession::startEndingARestoreShowsChosenDevice()
{
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel", "--profile", "generic"}));
    const QString workbook = m_work.filePath(QStringLiteral("eight-cores.xlsx"));
    QVERIFY(writeFpsWorkbook(workbook, 20));
    openWindow(4);
    choose(QStringLiteral("Mi10(USB)"));
    auto *view = m_window->findChild<DisplayView *>();
    m_prompts->planFile(kOpenCaption, workbook);
    click("buttonOpenFile");
    QTRY_VERIFY(!MainWindowProbe::isRestoring(m_window.get()));

    endServices({"A9"});
    choose(QStringLiteral("Pixel(USB)"));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    m_prompts->planFile(kOpenCaption, workbook);
    click("buttonOpenFile");
    QVERIFY(MainWindowProbe::isRestoring(m_window.get()));
    QSignalSpy began(&MainWindowProbe::session(m_window.get()), &SamplingSession::began);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QTRY_COMPARE_WITH_TIMEOUT(began.size(), 1, kSampleWait);
    QVERIFY(!MainWindowProbe::isRestoring(m_window.get()));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 4);
}

// The quit is the terminal's close too: it leaves the wireless shell while
// the window is still whole.
void TestMainWindowSession::quitLeavesTheTerminalShell()
{
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10", "--wifi-ip", "127.0.0.2"}));
    openWindow(2);
    choose(QStringLiteral("Mi10(WIFI)"));
    click("terminalButton");
    auto *terminal = m_window->findChild<TerminalDialog *>();
    QTRY_VERIFY(terminal->isVisible());
    auto *shell = terminal->findChild<QPushButton *>(QStringLiteral("pb_inAdbShell"));
    QTest::mouseClick(shell, Qt::LeftButton);
    QCOMPARE(shell->text(), kLeaveShell);

    const int mark = SimPhone::adbCalls().size();
    m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
    QVERIFY(m_window->close());
    QCOMPARE(shell->text(), kEnterShell);
    QVERIFY(terminal->isHidden());
    QVERIFY(waitWhileAdbRuns(
        [mark] { return indexOfCall(SimPhone::adbCalls().mid(mark), {"disconnect", "127.0.0.2:2407"}) >= 0; }));
}

void TestMainWindowSession::unplugCurrentUsbEntry()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(phone);
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    phone->setPlugged(false);
    MainWindowProbe::refreshDevices(m_window.get());
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 0, 10000);
    QCOMPARE(chooser()->currentIndex(), -1);
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
    click("buttonStart");
    QCOMPARE(m_prompts->texts(), QStringList{kNoDevice});
    QCOMPARE(button("buttonStart")->text(), kStart);
}

void TestMainWindowSession::startWithoutDevice()
{
    openWindow(0);
    // A start that cannot begin leaves the strip as it was.
    const QList<TimeLabel *> strip = labels();
    QCOMPARE(strip.size(), 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        click("buttonStart");
        QCOMPARE(button("buttonStart")->text(), kStart);
        QVERIFY(button("buttonOpenFile")->isEnabled());
        QCOMPARE(labels(), strip);
    }
    QCOMPARE(m_prompts->texts(), QStringList({kNoDevice, kNoDevice}));
    // The terminal and the item panel need a device too.
    m_prompts->clear();
    click("terminalButton");
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("请选择设备")});
    click("buttonAdd");
    QVERIFY(!m_window->findChild<QCheckBox *>(QStringLiteral("checkGPUClock"))->isVisible());
}

void TestMainWindowSession::failedPush()
{
    QFile scenario(m_work.filePath(QStringLiteral("push-fails.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"rules": [{"args": ["push"], "exit": 1, "stderr": "adb: error: failed to copy"}]})");
    scenario.close();
    qputenv("QUOR_SIM_SCENARIO", scenario.fileName().toLocal8Bit());
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    const QList<QStringList> calls = SimPhone::adbCalls();
    QVERIFY(indexOfCall(calls, {"push"}) >= 0);
    QCOMPARE(indexOfCall(calls, {"forward"}), -1);
    QCOMPARE(indexOfCall(calls, {"chmod"}), -1);

    // No service: the start finds nothing to connect to, says so and stays idle.
    QVERIFY(m_prompts->texts().isEmpty());
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);
    QVERIFY(button("buttonOpenFile")->isEnabled());
    QVERIFY(chooser()->isEnabled());
    QCOMPARE(m_prompts->texts(), QStringList{kNoService});
    QVERIFY(actionLog().contains(QStringLiteral("Action:start Msg:failed")));
    QVERIFY(!actionLog().contains(QStringLiteral("Action:start Msg:successful")));
}

void TestMainWindowSession::itemPanelWithoutRoot()
{
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10", "--no-root"}));
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    click("buttonAdd");
    const QString suffix = QString::fromUtf8("(仅root权限下使用)");
    for (const char *name : {"checkGPUClock", "checkGPUUsage", "checkDDR"}) {
        auto *box = m_window->findChild<QCheckBox *>(QLatin1String(name));
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().endsWith(suffix), name);
        QVERIFY2(!box->isEnabled(), name);
    }
}

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
