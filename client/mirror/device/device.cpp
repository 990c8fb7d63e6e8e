/*
 * Runs one mirroring session from server launch to teardown. The constructor builds the parts the
 * options ask for, wires them and posts the launch; the server's answers then lead through
 * onServerStartResult to onConnectToResult, which opens the window and starts the stream and
 * control. Pictures pass from the decoder through the shared video buffer to the window, while
 * requests arrive as signals on the device and go on to the controller or file handler. A session
 * that only records has none of the display parts, so their pointers are tested before use.
 */
#include "device.h"

#include "adbdeadline.h"
#include "avframeconvert.h"
#include "config.h"
#include "controller.h"
#include "decoder.h"
#include "filehandler.h"
#include "fpscounter.h"
#include "mousetap.h"
#include "recorder.h"
#include "server.h"
#include "stream.h"
#include "videobuffer.h"
#include "videoform.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QImage>
#include <QTimer>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

// The server, stream, decoder, file handler and controller are children of the device and go with
// it; the window, video buffer and recorder get no parent, so the destructor frees them itself.
// connectSignals comes after all of them, because it skips a part that is null.
Device::Device(DeviceStartOptions options, QObject *parent)
    : DeviceSignals(parent)
    , m_params(std::move(options))
{
    const bool recording = !m_params.recordFileName.trimmed().isEmpty();
    // With neither a window nor a file there is nothing to do. deleteLater keeps the object alive
    // until the event loop runs, so the creator can still connect to deviceDisconnect and hear of
    // the end.
    if (!m_params.display && !recording) {
        qCritical("not display must be recorded");
        deleteLater();
        return;
    }

    if (m_params.display) {
        m_videoBuffer = new VideoBuffer;
        m_videoBuffer->init(m_params.renderExpiredFrames);
        m_decoder = new Decoder(m_videoBuffer, this);
        m_fileHandler = new FileHandler(this);
        m_controller = new Controller(m_params.gameScript, this);
        m_videoForm = new VideoForm(m_params.framelessWindow);
        m_videoForm->setDevice(this);
        connect(m_videoForm, &VideoForm::deviceClicked, this, &DeviceSignals::deviceClicked);
        connect(m_videoForm, &VideoForm::surfaceOrientationChanged, this,
                &DeviceSignals::surfaceOrientationChanged);
    }

    m_stream = new Stream(this);
    if (m_decoder)
        m_stream->setDecoder(m_decoder);
    m_server = new Server(this);
    if (recording) {
        m_recorder = new Recorder(m_params.recordFileName);
        m_stream->setRecorder(m_recorder);
    }
    connectSignals();
    startServer();
}

// The stream is stopped before the recorder and the video buffer are deleted, because it works
// with both until then. deviceDisconnect goes out while this body still runs, so a receiver can
// read members such as the control state, but the window is already gone and getFrameSize gives
// (-1, -1).
Device::~Device()
{
    if (m_cursorGrabbed)
        MouseTap::getInstance()->confineCursor(QRect(), false);
    if (m_server)
        m_server->stop();
    if (m_stream)
        m_stream->stopDecoding();
    delete m_recorder;
    if (m_videoBuffer) {
        m_videoBuffer->deinit();
        delete m_videoBuffer;
    }
    if (m_videoForm) {
        // Without this the window's destroyed signal would call deleteLater on a device that is
        // already being destroyed.
        disconnect(m_videoForm, nullptr, this, nullptr);
        m_videoForm->close();
        delete m_videoForm;
    }
    emit deviceDisconnect(m_params.serial);
}

VideoForm *Device::getVideoForm() const
{
    return m_videoForm;
}

Server *Device::getServer() const
{
    return m_server;
}

QString Device::getSerial() const
{
    return m_params.serial;
}

QSize Device::getFrameSize() const
{
    return m_videoForm ? m_videoForm->videoFrameSize() : QSize(-1, -1);
}

DeviceSignals::GroupControlState Device::getControlState() const
{
    return m_controlState;
}

bool Device::isCustomKeymapMode() const
{
    return m_controller && m_controller->isCustomKeymapMode();
}

void Device::updateKeyMapScript(const QString &script)
{
    if (m_controller)
        m_controller->updateKeyMapScript(script);
}

void Device::startServer()
{
    // The delay lets the creator finish its own connections before a result of the server can
    // arrive. With the device as context, the call is dropped if the device is deleted first.
    QTimer::singleShot(0, this, &Device::launchServer);
}

// Called once, by the constructor; a second call would double the connections and a request would
// run twice. Requests are signals of the device itself, so DeviceManage can drive a device by
// emitting or relaying them without reaching its controller.
void Device::connectSignals()
{
    connect(this, &DeviceSignals::screenshot, this, &Device::onScreenshot);
    connect(this, &DeviceSignals::showTouch, this, &Device::onShowTouch);
    connect(this, &DeviceSignals::setControlState, this, &Device::onSetControlState);
    connect(this, &DeviceSignals::grabCursor, this, &Device::onGrabCursor);

    if (m_controller) {
        Controller *controller = m_controller;
        connect(controller, &Controller::grabCursor, this, &DeviceSignals::grabCursor);
        connect(this, &DeviceSignals::postGoBack, controller, &Controller::onPostGoBack);
        connect(this, &DeviceSignals::postGoHome, controller, &Controller::onPostGoHome);
        connect(this, &DeviceSignals::postGoMenu, controller, &Controller::onPostGoMenu);
        connect(this, &DeviceSignals::postAppSwitch, controller, &Controller::onPostAppSwitch);
        connect(this, &DeviceSignals::postPower, controller, &Controller::onPostPower);
        connect(this, &DeviceSignals::postVolumeUp, controller, &Controller::onPostVolumeUp);
        connect(this, &DeviceSignals::postVolumeDown, controller, &Controller::onPostVolumeDown);
        connect(this, &DeviceSignals::postCopy, controller, &Controller::onCopy);
        connect(this, &DeviceSignals::postCut, controller, &Controller::onCut);
        connect(this, &DeviceSignals::setScreenPowerMode, controller, &Controller::onSetScreenPowerMode);
        connect(this, &DeviceSignals::expandNotificationPanel, controller,
                &Controller::onExpandNotificationPanel);
        connect(this, &DeviceSignals::collapsePanel, controller, &Controller::onCollapsePanel);
        connect(this, &DeviceSignals::mouseEvent, controller, &Controller::onMouseEvent);
        connect(this, &DeviceSignals::wheelEvent, controller, &Controller::onWheelEvent);
        connect(this, &DeviceSignals::keyEvent, controller, &Controller::onKeyEvent);
        connect(this, &DeviceSignals::postBackOrScreenOn, controller, &Controller::onPostBackOrScreenOn);
        connect(this, &DeviceSignals::setDeviceClipboard, controller, &Controller::onSetDeviceClipboard);
        connect(this, &DeviceSignals::clipboardPaste, controller, &Controller::onClipboardPaste);
        connect(this, &DeviceSignals::postTextInput, controller, &Controller::onPostTextInput);
    }

    if (m_videoForm) {
        connect(m_videoForm, &QObject::destroyed, this, &QObject::deleteLater);
        connect(this, &DeviceSignals::switchFullScreen, m_videoForm, &VideoForm::onSwitchFullScreen);
    }

    if (m_fileHandler) {
        // The request carries no serial, so the device adds its own. In group control the host's
        // request is relayed as the same signal of a client, and the file then goes to that
        // client's serial.
        connect(this, &DeviceSignals::pushFileRequest, this, [this](QString file, QString devicePath) {
            if (m_fileHandler)
                m_fileHandler->onPushFileRequest(m_params.serial, file, devicePath);
        });
        connect(this, &DeviceSignals::installApkRequest, this, [this](QString apkFile) {
            if (m_fileHandler)
                m_fileHandler->onInstallApkRequest(m_params.serial, apkFile);
        });
        connect(m_fileHandler, &FileHandler::fileHandlerResult, this,
                [this](FileHandler::FILE_HANDLER_RESULT result, bool isApk) {
                    onFileHandlerResult(result, isApk);
                });
    }

    if (m_server) {
        connect(m_server, &Server::serverStartResult, this, &Device::onServerStartResult);
        connect(m_server, &Server::connectToResult, this, &Device::onConnectToResult);
        connect(m_server, &Server::onServerStop, this, &QObject::deleteLater);
    }
    if (m_stream)
        connect(m_stream, &Stream::onStreamStop, this, &QObject::deleteLater);

    // Queued delivery runs renderNewFrame in the thread the device lives in, so the window is not
    // drawn from the stream thread.
    if (m_decoder && m_videoBuffer) {
        // The decoder announces pictures from the stream thread.
        connect(m_decoder, &Decoder::onNewFrame, this, &Device::renderNewFrame, Qt::QueuedConnection);
        connect(m_videoBuffer->fpsCounter(), &FpsCounter::updateFPS, m_videoForm, &VideoForm::updateFPS);
    }
}

void Device::launchServer()
{
    m_startTimer.start();
    ServerLaunchOptions launch;
    launch.serial = m_params.serial;
    launch.localPort = m_params.localPort;
    launch.maxSize = m_params.maxSize;
    launch.bitRate = m_params.bitRate;
    launch.maxFps = m_params.maxFps;
    launch.crop = QString();
    launch.control = true;
    launch.useReverse = m_params.useReverse;
    launch.lockVideoOrientation = m_params.lockVideoOrientation;
    launch.stayAwake = m_params.stayAwake;
    m_server->start(launch);
}

void Device::onServerStartResult(bool success)
{
    if (success)
        m_server->connectTo();
    else
        deleteLater();
}

// The recorder learns the frame size, and the stream its socket, before startDecoding, since data
// may flow from then on. Without display the window and controller steps fall away and the
// recording goes on alone.
void Device::onConnectToResult(bool success, const QString &, const QSize &size)
{
    if (!success)
        return;
    qInfo().noquote()
        << QStringLiteral("server start finish in %1s").arg(double(m_startTimer.elapsed()) / 1000.0, 0, 'g', 6);
    if (m_videoForm)
        showWindow(size);
    if (m_recorder)
        m_recorder->setFrameSize(size);
    m_stream->setVideoSocket(m_server->getVideoSocket());
    m_stream->startDecoding();
    if (m_controller) {
        m_controller->setControlSocket(m_server->getControlSocket());
        // The slot is called directly, not through the setScreenPowerMode signal, which a host's
        // links would pass on to its clients; the option concerns this device alone.
        if (m_params.closeScreen)
            m_controller->onSetScreenPowerMode(ControlMsg::POWER_MODE_OFF);
    }
}

void Device::showWindow(const QSize &frameSize)
{
    Config *config = Config::getInstance();
    m_videoForm->show();
    QString name = config->getNickName(m_params.serial);
    if (name.isEmpty())
        name = config->getTitle();
    m_videoForm->setWindowTitle(name + QLatin1Char('-') + m_params.serial);
    m_videoForm->fitToFrameSize(frameSize);

    // A remembered rectangle is used only for a picture of its orientation.
    const QRect saved = config->getRect(m_params.serial);
    // A stored 400x800 suits a 720x1280 picture, as both are portrait, but is passed over for
    // 1280x720, and the window keeps the fitted size. Equal sides count as landscape.
    const bool savedPortrait = saved.height() > saved.width();
    const bool framePortrait = frameSize.height() > frameSize.width();
    if (saved.width() >= 1 && saved.height() >= 1 && savedPortrait == framePortrait)
        m_videoForm->placeStoredRect(saved);
}

// The frame stays the buffer's property, so the lock is held until renderFrame is done with it.
// With no frame to consume, the window is left as it is.
void Device::renderNewFrame()
{
    if (!m_videoBuffer)
        return;
    m_videoBuffer->lock();
    const AVFrame *frame = m_videoBuffer->consumeFrame();
    if (m_videoForm && frame)
        m_videoForm->renderFrame(frame);
    m_videoBuffer->unlock();
}

void Device::onFileHandlerResult(int result, bool isApk)
{
    const QString operation = isApk ? tr("install apk") : tr("file transfer");
    QString message;
    if (m_videoForm) {
        if (result == FileHandler::FHR_SUCCESS)
            message = tr("%1 complete, save in %2").arg(operation, Config::getInstance()->getPushFilePath());
        else if (result == FileHandler::FHR_ERROR)
            message = tr("%1 failed").arg(operation);
    }
    qInfo().noquote() << message;
}

void Device::onScreenshot()
{
    if (!m_videoBuffer)
        return;
    // A reference of its own lets the decoder go on while the picture is
    // converted and written.
    AVFrame *frame = m_videoBuffer->referenceFrame();
    saveScreenshot(frame);
    av_frame_free(&frame);
}

// The frame must be planar YUV 4:2:0: the converter is set up for that without a look at the
// frame's own format.
bool Device::saveScreenshot(const AVFrame *frame)
{
    if (!frame)
        return false;
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    AVFrame *rgbFrame = av_frame_alloc();
    if (!rgbFrame)
        return false;
    // No pixels are copied: rgbFrame's pointers are set into the image's own memory, so convert
    // writes straight into the QImage, and freeing rgbFrame later leaves them intact. The
    // alignment of 4 agrees with the image's rows of 32-bit pixels: a width of 1080 gives 4320
    // bytes in both.
    const int filled = av_image_fill_arrays(rgbFrame->data, rgbFrame->linesize, image.bits(),
                                            AV_PIX_FMT_RGB32, frame->width, frame->height, 4);
    AVFrameConvert convert;
    convert.setSourceFormat(frame->width, frame->height, AV_PIX_FMT_YUV420P);
    convert.setTargetFormat(frame->width, frame->height, AV_PIX_FMT_RGB32);
    const bool converted = filled >= 0 && convert.init() && convert.convert(frame, rgbFrame);
    convert.deinit();
    av_frame_free(&rgbFrame);
    if (!converted)
        return false;

    if (m_params.recordPath.isEmpty()) {
        qWarning("please select record save path!!!");
        return false;
    }
    const QString fileName = Config::getInstance()->getTitle()
        + QDateTime::currentDateTime().toString(QStringLiteral("_yyyyMMdd_hhmmss_zzz"))
        + QStringLiteral(".png");
    const QString path = QDir(m_params.recordPath).absoluteFilePath(fileName);
    // PNG is lossless, so 100 does not buy a better picture; it asks for little compression and
    // gives a bigger file.
    const bool saved = image.save(path, "PNG", 100);
    if (saved)
        qInfo().noquote() << QStringLiteral("screenshot save to ") + path;
    return saved;
}

void Device::onShowTouch(bool show)
{
    // Created without the device as parent, so that the command is not tied to the device's life.
    // The log line below tells what was asked for, not whether adb managed it.
    auto *adb = new AdbProcess;
    AdbDeadline::detach(adb);
    AdbDeadline::arm(adb);
    adb->setShowTouchesEnabled(m_params.serial, show);
    qInfo().noquote() << m_params.serial + QStringLiteral(" show touch ")
            + (show ? QStringLiteral("enable") : QStringLiteral("disable"));
}

// The new state is stored before the signal goes out, so a listener that calls getControlState
// sees it. Asking for the state already held does nothing and emits nothing.
void Device::onSetControlState(DeviceSignals *, DeviceSignals::GroupControlState state)
{
    if (state == m_controlState)
        return;
    const GroupControlState oldState = m_controlState;
    m_controlState = state;
    emit controlStateChange(this, oldState, state);
}

// A client is refused because the computer has one cursor and the host's input reaches the clients
// too. The flag remembers the grab so that the destructor can undo it.
void Device::onGrabCursor(bool grab)
{
    if (!m_videoForm || m_controlState == GCS_CLIENT)
        return;
    MouseTap::getInstance()->confineCursor(m_videoForm->cursorGrabRect(), grab);
    m_cursorGrabbed = grab;
}
