// Auto-test runs of the real window against the fake adb and a simulated
// phone running the real service: desktop steps pressing the session
// buttons, phone steps tapped by the service, the ways a run ends, and a
// script recorded on the phone's mirror.
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "videoform.h"
#include "timelabel.h"
#include "toolbox.h"
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QOpenGLWidget>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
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

using namespace WindowTexts;

const QString kAutoTest = QString::fromUtf8("自动测试");
const QString kQuitQuestion = QString::fromUtf8("是否要退出Quor");
const QString kPhoneGone = QStringLiteral("Action:auto test Msg:ended: the phone cannot be reached");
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

// The shown mirror window of the serial, or null.
VideoForm *mirrorWindow(const QString &serial)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *form = qobject_cast<VideoForm *>(window);
        if (form && form->isVisible() && form->windowTitle().endsWith(QLatin1Char('-') + serial))
            return form;
    }
    return nullptr;
}

QOpenGLWidget *videoWidget(VideoForm *form)
{
    return form->findChild<QOpenGLWidget *>();
}

// The mirror window of the serial once it shows its first picture.
VideoForm *waitForMirror(const QString &serial)
{
    QDeadlineTimer deadline(kSampleWait);
    while (!deadline.hasExpired()) {
        VideoForm *form = mirrorWindow(serial);
        if (form && videoWidget(form)->isVisible())
            return form;
        QTest::qWait(20);
    }
    return nullptr;
}

// Whether the phone's picture shows a tap mark around the point (fractions
// of the picture): some pixel of the tap colour, a strong yellow that
// nothing else on the simulated screen has.
bool tapMarkAround(VideoForm *form, QPointF at)
{
    const QImage picture = videoWidget(form)->grabFramebuffer();
    const int reach = std::max(8, picture.width() / 12);
    const QPoint centre(int(at.x() * picture.width()), int(at.y() * picture.height()));
    for (int y = centre.y() - reach; y <= centre.y() + reach; ++y) {
        for (int x = centre.x() - reach; x <= centre.x() + reach; ++x) {
            if (!picture.valid(x, y))
                continue;
            const QColor colour = picture.pixelColor(x, y);
            if (colour.red() > 150 && colour.green() > 150 && colour.blue() < 100)
                return true;
        }
    }
    return false;
}

// The adb call for the serial that holds all the words, or empty.
QStringList adbCallWith(const QString &serial, const QStringList &words)
{
    for (const QStringList &call : SimPhone::adbCalls()) {
        if (call.size() < 2 || call.at(0) != QLatin1String("-s") || call.at(1) != serial)
            continue;
        const QString line = call.join(QLatin1Char(' '));
        if (std::all_of(words.begin(), words.end(), [&](const QString &word) { return line.contains(word); }))
            return call;
    }
    return {};
}

} // namespace

class TestAutoTestRunner : public QObject, public WindowFixture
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
    void unpluggedPhoneEndsTheRun_data();
    void unpluggedPhoneEndsTheRun();
    void recordButtonNeedsUsb();
    void recordedTapsCarryOrientation();
    void recordOnMirrorAndReplay();
    void portraitMirrorAfterLandscapeOne();
    void landscapeSizedScreenReplaysInPlace();
    // Last: the window it closes is the last one.
    void closingTheWindowEndsTheRun();

private:
    void openWindowWithPhone(const QString &entry = QStringLiteral("Mi10(USB)"), const QStringList &options = {});
    // Acts once from inside the run, when the session runs and has a sample.
    void onceRunning(QTimer &poll, const std::function<void()> &action);
    ToolBox *openToolBox();
    // Runs the script from the tool box as a tester does.
    void runScript(const QVector<UTIL_PARA_OPERATE> &steps, int loops);
    void waitForRunEnd();
    void startSession();
    QPushButton *autoTestButton() const { return m_toolBox->findChild<QPushButton *>(QStringLiteral("autoTest")); }
    QStringList taps() const;
    // Runs the tool box's script once and reads the points the phone was
    // told to tap, once it was told expected times.
    void replayOnce(int expected, QList<QPointF> &tapped);
    // Presses the tool box's record button and waits for the mirror.
    VideoForm *openMirror();
    void closeMirror(VideoForm *form);
    // Saves the tool box beside the mirror where QUOR_SCREENSHOT says.
    void saveScreenshot(VideoForm *form);

    SimPhone *m_phone = nullptr;
    ToolBox *m_toolBox = nullptr;
};

void TestAutoTestRunner::initTestCase()
{
    prepareFolder();
}

void TestAutoTestRunner::init()
{
    prepareTest();
}

void TestAutoTestRunner::cleanup()
{
    m_toolBox = nullptr;
    m_phone = nullptr;
    endTest();
}

// A live phone with a 1080 x 2340 screen, chosen by its entry.
void TestAutoTestRunner::openWindowWithPhone(const QString &entry, const QStringList &options)
{
    m_phone = addPhone(QStringList{"--serial", "A9", "--model", "Mi10"} + options);
    QVERIFY(m_phone);
    QFile size(m_phone->root() + QStringLiteral("/.sim/wm/size"));
    QVERIFY(size.open(QIODevice::WriteOnly | QIODevice::Truncate));
    size.write("1080x2340\n");
    size.close();
    m_phone->startLive();
    openWindow(2);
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

void TestAutoTestRunner::replayOnce(int expected, QList<QPointF> &tapped)
{
    m_toolBox->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(1);
    QTest::mouseClick(autoTestButton(), Qt::LeftButton);
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(taps().size(), expected, kSampleWait);
    for (const QString &tap : taps()) {
        const QStringList words = tap.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 3);
        QCOMPARE(words.at(0), QStringLiteral("tap"));
        tapped << QPointF(words.at(1).toDouble(), words.at(2).toDouble());
    }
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

    // A stop closes the service's connection; a tap after it goes over a new one.
    MainWindowProbe::currentDevice(m_window.get())->screenSize = QSize(1080, 2340);
    STEP(runScript({desktopStep("00:00:00.100", 1), desktopStep("00:00:00.600", 2),
                    phoneStep("00:00:00.800", 0.25, 0.5, 0)},
                   1));
    waitForRunEnd();
    QTRY_COMPARE_WITH_TIMEOUT(taps().size(), 3, 10000);
    QCOMPARE(taps().last(), QStringLiteral("tap 270.000000 1170.000000"));
    QVERIFY(!actionLog().contains(QStringLiteral("tap order not sent")));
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
        m_prompts->plan(kQuitQuestion, QMessageBox::Yes);
        m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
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
    // The samples were offered once, before the window went; the run's end
    // neither stops the session again nor asks.
    QCOMPARE(m_prompts->texts(), QStringList({kQuitQuestion, kSaveQuestion}));
    QVERIFY(!actionLog().contains(QStringLiteral("Action:stop Msg:ORDER_STOP")));
}

void TestAutoTestRunner::unpluggedPhoneEndsTheRun_data()
{
    QTest::addColumn<bool>("session");
    QTest::newRow("during a session") << true;
    QTest::newRow("between taps only") << false;
}

// 130 taps half a second apart and one more after five minutes: the cable is
// pulled early on, and the run ends instead of waiting for a connection
// before every tap that is left.
void TestAutoTestRunner::unpluggedPhoneEndsTheRun()
{
    QFETCH(bool, session);
    STEP(openWindowWithPhone());
    MainWindowProbe::currentDevice(m_window.get())->screenSize = QSize(1080, 2340);
    QVector<UTIL_PARA_OPERATE> steps;
    if (session)
        steps << desktopStep("00:00:00.100", 1);
    for (int i = 0; i < 130; ++i)
        steps << phoneStep(QTime(0, 0).addMSecs(500 + 500 * i).toString("hh:mm:ss.zzz"), 0.5, 0.5, 0);
    steps << phoneStep("00:05:00.000", 0.5, 0.5, 0);

    QElapsedTimer sinceUnplug;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        const bool ready = session ? button("buttonStart")->text() == kStop
                && MainWindowProbe::sampleCount(m_window.get()) >= 1
                                   : !taps().isEmpty();
        if (!ready)
            return;
        poll.stop();
        m_phone->setPlugged(false);
        sinceUnplug.start();
    });
    poll.start(10);
    STEP(runScript(steps, 1));
    waitForRunEnd();
    QVERIFY(sinceUnplug.isValid());
    qInfo() << "the run ended" << sinceUnplug.elapsed() << "ms after the unplug," << taps().size() << "taps made";
    QCOMPARE(actionLog().count(kPhoneGone), 1);
    QVERIFY(actionLog().count(QStringLiteral("Action:connect by usb Msg:failed")) <= 1);
    QCOMPARE(button("buttonStart")->text(), kStart);
    if (session) {
        // The session's samples stay to be saved; the lost link is said once
        // and nothing asks about saving meanwhile.
        QVERIFY(MainWindowProbe::sampleCount(m_window.get()) >= 1);
        QCOMPARE(m_prompts->texts(),
                 QStringList{QString::fromUtf8("与手机的采样连接已断开，测试已停止。已收到的数据都已保留，可以保存。")});
    } else {
        QCOMPARE(m_prompts->texts(), QStringList());
    }
}

void TestAutoTestRunner::runThatCannotConnect()
{
    STEP(openWindow(0));
    STEP(runScript({desktopStep("00:00:00.100", 1)}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(autoTestButton()->text(), kAutoTest, kRunWait);
    QVERIFY(!MainWindowProbe::autoTestActive(m_window.get()));
    QCOMPARE(button("buttonStart")->text(), kStart);

    // The record button without a device.
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("record")), Qt::LeftButton);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("当前无设备连接！")});
    // A click on a mirror while no device is chosen has no orientation to go with.
    emit MainWindowProbe::deviceManage(m_window.get()).deviceClicked(0.5, 0.5, true);
    QCOMPARE(m_toolBox->operations().size(), 1);
    QVERIFY(actionLog().contains(QStringLiteral("tap not recorded")));
}

// Each click carries the orientation of the picture it was made on, whatever
// the mirror last reported, also while the tool box is hidden.
void TestAutoTestRunner::recordedTapsCarryOrientation()
{
    STEP(openWindowWithPhone());
    QVERIFY(openToolBox());
    m_toolBox->hide();
    DeviceManage &mirrors = MainWindowProbe::deviceManage(m_window.get());
    emit mirrors.surfaceOrientationChanged(false);
    QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->SurfaceOrientation, 1);
    emit mirrors.deviceClicked(0.5, 0.25, false);
    emit mirrors.deviceClicked(0.25, 0.5, true);
    emit mirrors.surfaceOrientationChanged(true);
    emit mirrors.deviceClicked(0.125, 0.75, false);
    const QVector<UTIL_PARA_OPERATE> steps = m_toolBox->operations();
    QCOMPARE(steps.size(), 3);
    QCOMPARE(QVector<int>({steps.at(0).orientation, steps.at(1).orientation, steps.at(2).orientation}),
             QVector<int>({1, 0, 1}));
    QCOMPARE(QVector<double>({steps.at(0).x, steps.at(0).y, steps.at(2).x, steps.at(2).y}),
             QVector<double>({0.5, 0.25, 0.125, 0.75}));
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

VideoForm *TestAutoTestRunner::openMirror()
{
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("record")), Qt::LeftButton);
    return waitForMirror(QStringLiteral("A9"));
}

void TestAutoTestRunner::closeMirror(VideoForm *form)
{
    QPointer<VideoForm> guard(form);
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kSampleWait);
    // The device has gone once its local port is free again.
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowProbe::deviceManage(m_window.get()).findFreePort(), quint16(27183), kSampleWait);
}

void TestAutoTestRunner::saveScreenshot(VideoForm *form)
{
    const QString fileName = QString::fromLocal8Bit(qgetenv("QUOR_SCREENSHOT"));
    if (fileName.isEmpty())
        return;
    // Each window as it renders itself, so nothing waits for the X server
    // to draw them anew.
    const QPixmap toolBox = m_toolBox->grab();
    const QPixmap mirror = form->grab();
    constexpr int gap = 10;
    QPixmap picture(toolBox.width() + gap + mirror.width(), std::max(toolBox.height(), mirror.height()));
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, toolBox);
    painter.drawPixmap(toolBox.width() + gap, 0, mirror);
    painter.end();
    QVERIFY(picture.save(fileName));
}

// The record button opens the phone's mirror; clicks on it become phone
// steps, which are saved, loaded into a fresh script and replayed: the
// service taps where the clicks were, and the phone draws its marks there.
void TestAutoTestRunner::recordOnMirrorAndReplay()
{
    STEP(openWindowWithPhone());
    QVERIFY(openToolBox());
    VideoForm *form = openMirror();
    QVERIFY(form);
    // Opened for recording: the full height of the phone at 30 frames a
    // second, over the reverse tunnel on the first local port.
    QVERIFY(!adbCallWith("A9", {"reverse", "localabstract:scrcpy", "tcp:27183"}).isEmpty());
    QVERIFY(!adbCallWith("A9", {"app_process", "max_size=1920", "bit_rate=2000000", "max_fps=30"}).isEmpty());
    QCOMPARE(form->videoFrameSize().height(), 1920);
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowProbe::currentDevice(m_window.get())->screenSize, QSize(1080, 2340), kSampleWait);

    QOpenGLWidget *video = videoWidget(form);
    const QList<QPoint> clicks{{video->width() / 4, video->height() / 5},
                               {video->width() * 3 / 4, video->height() * 3 / 5}};
    for (int i = 0; i < clicks.size(); ++i) {
        QTest::mouseClick(form, Qt::LeftButton, Qt::NoModifier, video->mapTo(form, clicks.at(i)));
        QTRY_COMPARE(m_toolBox->operations().size(), i + 1);
    }
    const QVector<UTIL_PARA_OPERATE> recorded = m_toolBox->operations();
    for (int i = 0; i < clicks.size(); ++i) {
        const UTIL_PARA_OPERATE &step = recorded.at(i);
        QCOMPARE(step.object, 0);
        QCOMPARE(step.phoneCommand, 0);
        QCOMPARE(step.orientation, 0);
        QCOMPARE(step.x, double(clicks.at(i).x()) / video->width());
        QCOMPARE(step.y, double(clicks.at(i).y()) / video->height());
        QVERIFY(QTime::fromString(step.time, QStringLiteral("hh:mm:ss.zzz")).isValid());
    }
    QVERIFY(recorded.at(0).time <= recorded.at(1).time);

    const QString script = m_work.filePath(QStringLiteral("recorded.par"));
    m_prompts->planFile(QStringLiteral("Save File"), m_work.filePath(QStringLiteral("recorded")));
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(QFile::exists(script));
    STEP(closeMirror(form));

    // A new opening empties the script; the file brings it back.
    QVERIFY(openToolBox());
    QCOMPARE(m_toolBox->operations().size(), 0);
    m_prompts->planFile(QStringLiteral("Open File"), script);
    QTest::mouseClick(m_toolBox->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
    const QVector<UTIL_PARA_OPERATE> loaded = m_toolBox->operations();
    QCOMPARE(loaded.size(), recorded.size());
    for (int i = 0; i < loaded.size(); ++i) {
        QCOMPARE(loaded.at(i).time, recorded.at(i).time);
        QCOMPARE(loaded.at(i).x, recorded.at(i).x);
        QCOMPARE(loaded.at(i).y, recorded.at(i).y);
        QCOMPARE(loaded.at(i).orientation, recorded.at(i).orientation);
    }

    // The replay, watched on a new mirror that has seen no tap yet.
    form = openMirror();
    QVERIFY(form);
    for (const UTIL_PARA_OPERATE &step : loaded)
        QVERIFY(!tapMarkAround(form, QPointF(step.x, step.y)));
    QList<QPointF> tapped;
    STEP(replayOnce(loaded.size(), tapped));
    for (int i = 0; i < loaded.size(); ++i) {
        QVERIFY2(qAbs(tapped.at(i).x() - loaded.at(i).x * 1080) < 0.01, qPrintable(taps().at(i)));
        QVERIFY2(qAbs(tapped.at(i).y() - loaded.at(i).y * 2340) < 0.01, qPrintable(taps().at(i)));
    }
    for (const UTIL_PARA_OPERATE &step : loaded)
        QTRY_VERIFY_WITH_TIMEOUT(tapMarkAround(form, QPointF(step.x, step.y)), kSampleWait);
    STEP(saveScreenshot(form));

    // Quitting Quor ends the mirror it opened.
    m_prompts->plan(QString::fromUtf8("是否要退出Quor"), QMessageBox::Yes);
    QVERIFY(m_window->close());
    QTRY_VERIFY_WITH_TIMEOUT(!mirrorWindow(QStringLiteral("A9")), kSampleWait);
}

// A landscape mirror leaves nothing behind: a click at the centre of the
// portrait mirror opened after it is replayed at the centre of the screen.
void TestAutoTestRunner::portraitMirrorAfterLandscapeOne()
{
    STEP(openWindowWithPhone());
    QVERIFY(openToolBox());
    // The phone on its side: the display reports the landscape size.
    QFile turned(m_phone->root() + QStringLiteral("/.sim/wm/override"));
    QVERIFY(turned.open(QIODevice::WriteOnly));
    turned.write("2340x1080\n");
    turned.close();
    VideoForm *form = openMirror();
    QVERIFY(form);
    QVERIFY(form->videoFrameSize().width() > form->videoFrameSize().height());
    QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->SurfaceOrientation, 1);
    STEP(closeMirror(form));

    QVERIFY(turned.remove());
    form = openMirror();
    QVERIFY(form);
    QVERIFY(form->videoFrameSize().width() < form->videoFrameSize().height());
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowProbe::currentDevice(m_window.get())->screenSize, QSize(1080, 2340),
                              kSampleWait);
    QOpenGLWidget *video = videoWidget(form);
    const QPoint centre(video->width() / 2, video->height() / 2);
    QTest::mouseClick(form, Qt::LeftButton, Qt::NoModifier, video->mapTo(form, centre));
    QTRY_COMPARE(m_toolBox->operations().size(), 1);
    const UTIL_PARA_OPERATE step = m_toolBox->operations().at(0);
    QCOMPARE(step.orientation, 0);

    QList<QPointF> tapped;
    STEP(replayOnce(1, tapped));
    QVERIFY2(qAbs(tapped.at(0).x() - step.x * 1080) < 0.01, qPrintable(taps().at(0)));
    QVERIFY2(qAbs(tapped.at(0).y() - step.y * 2340) < 0.01, qPrintable(taps().at(0)));
    QTRY_VERIFY_WITH_TIMEOUT(tapMarkAround(form, QPointF(step.x, step.y)), kSampleWait);
    STEP(saveScreenshot(form));
    STEP(closeMirror(form));
}

// The phone's display set landscape-shaped, as a tablet's is: clicks at the
// corners and the centre of its mirror are replayed at the same places of
// the screen, all inside it.
void TestAutoTestRunner::landscapeSizedScreenReplaysInPlace()
{
    STEP(openWindowWithPhone());
    QProcess adb;
    adb.start(SimPhone::simFolder() + QStringLiteral("/adb"), {"-s", "A9", "shell", "wm", "size", "2400x1080"});
    QVERIFY(adb.waitForFinished(kSampleWait));
    QCOMPARE(adb.exitCode(), 0);
    QVERIFY(openToolBox());
    VideoForm *form = openMirror();
    QVERIFY(form);
    QTRY_COMPARE_WITH_TIMEOUT(MainWindowProbe::currentDevice(m_window.get())->screenSize, QSize(2400, 1080),
                              kSampleWait);
    // The window takes the picture's shape once it has come.
    QOpenGLWidget *video = videoWidget(form);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(double(video->width()) / video->height() - 2400.0 / 1080) < 0.02, kSampleWait);
    const QList<QPointF> corners{{0, 0}, {0.5, 0.5}, {1, 1}};
    // Where each click was, as fractions of the picture.
    QList<QPointF> clicks;
    // A pixel inside each corner: the test's mouse takes the point 0, 0 for
    // the centre of the window.
    const auto inside = [](double fraction, int pixels) { return std::clamp(int(fraction * pixels), 1, pixels - 1); };
    for (const QPointF &corner : corners) {
        const QPoint at(inside(corner.x(), video->width()), inside(corner.y(), video->height()));
        clicks << QPointF(double(at.x()) / video->width(), double(at.y()) / video->height());
        QTest::mouseClick(form, Qt::LeftButton, Qt::NoModifier, video->mapTo(form, at));
        QTRY_COMPARE(m_toolBox->operations().size(), clicks.size());
        QCOMPARE(m_toolBox->operations().last().orientation, 1);
    }

    QList<QPointF> tapped;
    STEP(replayOnce(clicks.size(), tapped));
    for (int i = 0; i < clicks.size(); ++i) {
        const QPointF meant(2400 * clicks.at(i).x(), 1080 * clicks.at(i).y());
        QVERIFY2(QLineF(tapped.at(i), meant).length() < 0.01, qPrintable(taps().at(i)));
        QVERIFY2(QRectF(0, 0, 2400, 1080).contains(tapped.at(i)), qPrintable(taps().at(i)));
    }
    STEP(closeMirror(form));
}

QTEST_MAIN(TestAutoTestRunner)
#include "tst_autotestrunner.moc"

