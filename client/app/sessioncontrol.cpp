#include "sessioncontrol.h"

#include "applog.h"
#include "autotestrunner.h"
#include "devicemanage.h"
#include "deviceroad.h"
#include "displayview.h"
#include "prompt.h"
#include "samplingsession.h"
#include "sessionfiles.h"
#include "toolbox.h"

#include <QDebug>
#include <QWidget>

namespace {

const QString kTitle = QStringLiteral("Quor");
const QString kNoServiceText = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");
const QString kConnectionLostText =
    QString::fromUtf8("与手机的采样连接已断开，测试已停止。已收到的数据都已保留，可以保存。");
// The mirror opened for recording: a phone's full height, at a rate a
// tester's taps need.
constexpr quint16 kRecordingMaxSize = 1920;
constexpr quint32 kRecordingMaxFps = 30;

} // namespace

SessionControl::SessionControl(SamplingSession &session, DeviceRoad &road, AutoTestRunner &runner,
                               SessionFiles &files, const DisplayView &view, DeviceManage &mirrors, QWidget *window)
    : QObject(window)
    , m_session(session)
    , m_deviceRoad(road)
    , m_autoTestRunner(runner)
    , m_sessionFiles(files)
    , m_displayView(view)
    , m_deviceManage(mirrors)
    , m_window(window)
{
    connect(&m_session, &SamplingSession::connectionLost, this, &SessionControl::onConnectionLost);
    connect(&m_session, &SamplingSession::began, this, &SessionControl::onSessionBegan);
    connect(&m_session, &SamplingSession::startUnanswered, this, &SessionControl::startFailed);
    connect(&m_autoTestRunner, &AutoTestRunner::finished, this, &SessionControl::onAutoTestFinished);
}

// ---- the session buttons -------------------------------------------------------

bool SessionControl::confirmStopAutoTest()
{
    return Prompt::confirm(nullptr, QString::fromUtf8("正在自动测试中,是否终止!"));
}

void SessionControl::pressStart(bool byTester)
{
    if (byTester) {
        qDebug() << "sender:" << "null";
        if (m_autoTestRunner.isRunning()) {
            if (!confirmStopAutoTest())
                return;
            m_autoTestRunner.stop();
        }
    }
    if (m_session.isActive())
        stopSession();
    else
        startSession();
}

// The start may still come to nothing: the session begins, and is drawn,
// once the service answers.
void SessionControl::startSession()
{
    if (!m_deviceRoad.currentDevice()) {
        m_autoTestRunner.endWithoutPhone();
        Prompt::information(m_window, kTitle, QString::fromUtf8("请选择设备！"));
        return;
    }
    if (!connectSampling()) {
        startFailed();
        return;
    }
    if (m_displayView.visiblePlotCount() == 0) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("请选择测试项目！"));
        return;
    }
    if (!m_session.start(*m_deviceRoad.currentDevice()))
        startFailed();
}

void SessionControl::onSessionBegan()
{
    // A restore under way would fill the rows again.
    m_sessionFiles.cancelRestore();
    emit sessionStarted();
}

void SessionControl::startFailed()
{
    m_autoTestRunner.endWithoutPhone();
    appLog.write(QStringLiteral("start"), QStringLiteral("failed: the sampling service does not answer"));
    Prompt::warning(m_window, kTitle, kNoServiceText);
}

// The device may have gone while the connection was awaited.
bool SessionControl::connectSampling()
{
    return m_session.connectToService() && m_deviceRoad.currentDevice();
}

void SessionControl::stopSession()
{
    if (!m_session.stop())
        return;
    m_sessionFiles.offerSave(m_autoTestRunner.isRunning());
    appLog.write(QStringLiteral("clicked stop"), QStringLiteral("save data"));
}

void SessionControl::onConnectionLost(int keptSamples)
{
    m_autoTestRunner.endWithoutPhone();
    appLog.write(QStringLiteral("connection lost"), QStringLiteral("session stopped, %1 samples kept").arg(keptSamples));
    Prompt::warning(m_window, kTitle, kConnectionLostText);
}

void SessionControl::pressSuspend(bool byTester)
{
    if (byTester) {
        qDebug() << "sender:" << "null";
        if (m_autoTestRunner.isRunning()) {
            Prompt::information(m_window, kTitle, QString::fromUtf8("正在自动测试中,请先停止!"));
            return;
        }
    }
    if (m_session.isPaused())
        m_session.resume();
    else
        m_session.pause();
}

// ---- the tool box and its runs ---------------------------------------------------

void SessionControl::showToolBox()
{
    if (!m_toolBox) {
        m_toolBox = new ToolBox(m_window);
        connect(m_toolBox, &ToolBox::showDevice, this, &SessionControl::openMirrorForRecording);
        connect(m_toolBox, &ToolBox::autoTest, this, &SessionControl::onAutoTest);
        connect(m_toolBox, &ToolBox::stopAutoTest, this, &SessionControl::onStopAutoTest);
        connect(&m_deviceManage, &DeviceManage::surfaceOrientationChanged, this,
                &SessionControl::onSurfaceOrientationChanged);
        connect(&m_deviceManage, &DeviceManage::deviceClicked, this, &SessionControl::recordDeviceTap);
    }
    m_toolBox->resetOperations();
    m_toolBox->showNormal();
}

void SessionControl::openMirrorForRecording()
{
    const DeviceProfile *device = m_deviceRoad.currentDevice();
    if (!device) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("当前无设备连接！"));
        return;
    }
    // The Wi-Fi entry of a plugged device still has its cable: the mirror
    // is opened over USB only.
    if (device->wifi || !device->usb) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("请使用USB连接设备，录制完成后可断开连接！"));
        return;
    }
    DeviceStartOptions options;
    options.serial = device->serial;
    options.maxSize = kRecordingMaxSize;
    options.maxFps = kRecordingMaxFps;
    // A mirror that is already open stays as it is.
    m_deviceManage.connectDevice(options);
    m_deviceManage.showFPS(options.serial, false);
    // The recorded fractions become device pixels through this size.
    m_deviceRoad.readScreenSize();
}

void SessionControl::recordDeviceTap(double x, double y, bool vertical)
{
    if (!m_deviceRoad.currentDevice()) {
        appLog.write(QStringLiteral("record"), QStringLiteral("tap not recorded: no device chosen"));
        return;
    }
    // The orientation of the picture clicked, not the one the device last
    // reported: a new portrait mirror reports none.
    m_toolBox->addRecordedTap(x, y, vertical ? 0 : 1);
}

void SessionControl::onSurfaceOrientationChanged(bool vertical)
{
    qDebug() << "surfaceOrientationChanged" << vertical;
    if (DeviceProfile *device = m_deviceRoad.currentDevice())
        device->SurfaceOrientation = vertical ? 0 : 1;
}

void SessionControl::onAutoTest(QVector<UTIL_PARA_OPERATE> &operatePara, int testCount)
{
    // A run still active refuses the new one before anything waits for the phone.
    if (m_autoTestRunner.isIdle() && !connectSampling()) {
        m_toolBox->autoTestEnded();
        return;
    }
    m_autoTestRunner.start(operatePara, testCount);
}

void SessionControl::onAutoTestFinished()
{
    if (m_session.isActive())
        pressStart(false);
    if (m_toolBox)
        m_toolBox->autoTestEnded();
}

void SessionControl::onStopAutoTest()
{
    m_autoTestRunner.stop();
    if (m_session.isActive())
        pressStart(false);
}

void SessionControl::runStep(const UTIL_PARA_OPERATE &step)
{
    if (!m_autoTestRunner.isRunning())
        return;
    if (step.object == 0)
        sendTap(step);
    else
        runDesktopStep(step.pcCommand);
}

// Pressed as a run presses them, so they ask none of the questions meant
// for a tester.
void SessionControl::runDesktopStep(int command)
{
    const bool idle = !m_session.isActive();
    const bool paused = m_session.isPaused();
    switch (command) {
    case 1:
        if (idle)
            pressStart(false);
        else if (paused)
            pressSuspend(false);
        break;
    case 2:
        if (!idle)
            pressStart(false);
        break;
    case 3:
        if (!paused) {
            m_session.addLabel();
            pressSuspend(false);
        }
        break;
    case 4:
        if (paused)
            pressSuspend(false);
        break;
    default:
        break;
    }
}

void SessionControl::sendTap(const UTIL_PARA_OPERATE &step)
{
    // The phone's record, which stays where it is while it is current.
    const DeviceProfile *device = m_deviceRoad.currentDevice();
    if (!device) {
        m_autoTestRunner.endWithoutPhone();
        return;
    }
    if (device->screenSize.isEmpty()) {
        appLog.write(QStringLiteral("auto test"), QStringLiteral("tap skipped: the screen size is unknown"));
        return;
    }
    // The service closes the connection at a stop, and one that carried no
    // command for a few seconds: such a tap goes over a new one.
    if (!connectSampling()) {
        m_autoTestRunner.endWithoutPhone();
        return;
    }
    qDebug() << "m_currentDevice->SurfaceOrientation:" << device->SurfaceOrientation;
    if (!m_session.tap(step, device->screenSize))
        appLog.write(QStringLiteral("auto test"), QStringLiteral("tap order not sent"));
}
