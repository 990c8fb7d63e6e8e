#include "server.h"

#include "adbdeadline.h"
#include "config.h"
#include "videosocket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimerEvent>

namespace {

const QString kSocketName = QStringLiteral("scrcpy");
constexpr int kDeviceInfoSize = 68;
constexpr int kDeviceNameSize = 64;
constexpr int kAcceptTimeoutMs = 1000;
// After a reverse time-out a late connection may still come, but not forever.
constexpr int kFinalDeadlineMs = 10000;
constexpr int kConnectRetryMs = 100;
constexpr int kConnectWaitMs = 1000;
constexpr int kFirstByteWaitMs = 1000;
constexpr int kDeviceInfoWaitMs = 300;
// A connect failure sets the try count here, which gives up at once; a
// connection without device information is tried this many times and once
// more.
constexpr int kGiveUpTryCount = 30;
constexpr int kMinuteMs = 60 * 1000;

// A tunnel's removal may come after the server is gone; only a restart
// waits for it.
AdbProcess *removeTunnel(const QString &serial, quint16 localPort, bool forward)
{
    auto *process = new AdbProcess();
    AdbDeadline::detach(process);
    AdbDeadline::arm(process);
    if (forward)
        process->forwardRemove(serial, localPort);
    else
        process->reverseRemove(serial, kSocketName);
    return process;
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

Server::Server(QObject *parent)
    : QObject(parent)
{
    m_waitDeadline.setSingleShot(true);
    connect(&m_waitDeadline, &QTimer::timeout, this, [this] { finishWait(false); });
    connect(&m_serverSocket, &QTcpServer::newConnection, this, &Server::onNewConnection);
}

Server::~Server()
{
    cancelWait();
    discardAttempt();
}

bool Server::start(const ServerLaunchOptions &options)
{
    m_params = options;
    if (!launchValuesAreSafe()) {
        m_serverStartStep = SERVER_STEP_IDLE;
        emit serverStartResult(false);
        return false;
    }
    m_serverStartStep = SERVER_STEP_PUSH;
    return runStartStep();
}

bool Server::connectTo()
{
    if (m_serverStartStep != SERVER_STEP_RUNNING) {
        qWarning("server not run");
        return false;
    }
    if (!m_tunnelForward && !m_videoSocket) {
        startAcceptTimeout();
        killTimerId(m_finalDeadlineTimer);
        m_finalDeadlineTimer = startTimer(kFinalDeadlineMs);
    } else {
        startConnectRetry();
    }
    return true;
}

void Server::stop()
{
    disconnect(m_restartAfterRemoval);
    cancelWait();
    stopConnectRetry();
    stopAcceptTimeout();
    killTimerId(m_finalDeadlineTimer);
    discardAttempt();
    for (QTcpSocket *socket : {static_cast<QTcpSocket *>(m_videoSocket.data()), m_controlSocket.data()}) {
        if (socket) {
            socket->close();
            socket->deleteLater();
        }
    }
    m_videoSocket.clear();
    m_controlSocket.clear();
    m_deviceInfoPending = false;

    switch (m_serverStartStep) {
    case SERVER_STEP_RUNNING:
        // Its end is reported and becomes onServerStop.
        if (m_serverProcess && m_serverProcess->isRunning())
            m_serverProcess->kill();
        break;
    case SERVER_STEP_REVERSE_TUNNEL:
    case SERVER_STEP_FORWARD_TUNNEL:
        // The tunnel command is let finish and its tunnel removed then, so
        // that it cannot appear after this stop.
        removeTunnelOnEnd(m_workProcess, m_serverStartStep == SERVER_STEP_FORWARD_TUNNEL);
        m_workProcess.clear();
        m_serverStartStep = SERVER_STEP_IDLE;
        break;
    case SERVER_STEP_PUSH:
    case SERVER_STEP_EXECUTE:
        discardProcess(m_workProcess);
        discardProcess(m_serverProcess);
        m_serverStartStep = SERVER_STEP_IDLE;
        break;
    case SERVER_STEP_IDLE:
        break;
    }

    if (m_tunnelEnabled) {
        if (m_tunnelForward)
            removeForwardTunnel();
        else
            removeReverseTunnel();
        m_tunnelEnabled = false;
        m_tunnelForward = false;
    }
    m_serverSocket.close();
}

VideoSocket *Server::getVideoSocket() const
{
    return m_videoSocket;
}

QTcpSocket *Server::getControlSocket() const
{
    return m_controlSocket;
}

bool Server::usesReverseTunnel() const
{
    return !m_tunnelForward;
}

ServerLaunchOptions Server::getLaunchOptions() const
{
    return m_params;
}

// --- the start steps ---------------------------------------------------------

bool Server::runStartStep()
{
    switch (m_serverStartStep) {
    case SERVER_STEP_PUSH:
        return pushServer();
    case SERVER_STEP_REVERSE_TUNNEL:
        return enableReverseTunnel();
    case SERVER_STEP_FORWARD_TUNNEL:
        return enableForwardTunnel();
    case SERVER_STEP_EXECUTE:
        return execute();
    default:
        emit serverStartResult(false);
        return false;
    }
}

// A step's command always runs on a fresh process: a killed or crashed one
// may still be reporting, and its results must reach nobody.
AdbProcess *Server::freshProcess(QPointer<AdbProcess> &slot)
{
    discardProcess(slot);
    slot = new AdbProcess(this);
    connect(slot, &AdbProcess::adbProcessResult, this, &Server::onWorkProcessResult);
    return slot;
}

void Server::discardProcess(QPointer<AdbProcess> &slot)
{
    if (!slot)
        return;
    slot->disconnect(this);
    if (slot->isRunning())
        slot->kill();
    slot->deleteLater();
    slot.clear();
}

// A stuck adb must not hold the set-up: each step has a deadline.
AdbProcess *Server::freshWorkProcess()
{
    AdbProcess *process = freshProcess(m_workProcess);
    AdbDeadline::arm(process);
    return process;
}

bool Server::pushServer()
{
    freshWorkProcess()->push(m_params.serial, getLocalServerPath(), Config::getInstance()->getServerPath());
    return true;
}

bool Server::enableReverseTunnel()
{
    freshWorkProcess()->reverse(m_params.serial, kSocketName, m_params.localPort);
    return true;
}

bool Server::enableForwardTunnel()
{
    freshWorkProcess()->forward(m_params.serial, m_params.localPort, kSocketName);
    return true;
}

// The component's output goes to the log, but a component that prints
// without end must not fill the disk with it.
bool Server::execute()
{
    AdbProcess *shell = freshProcess(m_serverProcess);
    shell->setOutputLogBound(kComponentLogLinesPerMinute, kMinuteMs, QStringLiteral("the component's output"));
    shell->execute(m_params.serial, launchArguments());
    return true;
}

QStringList Server::launchArguments() const
{
    const Config *config = Config::getInstance();
    QStringList args;
    args << QStringLiteral("shell") << QStringLiteral("CLASSPATH=%1").arg(config->getServerPath())
         << QStringLiteral("app_process") << QStringLiteral("/")
         << QStringLiteral("com.genymobile.scrcpy.Server") << config->getServerVersion();
    const QString logLevel = config->getLogLevel();
    if (!logLevel.isEmpty())
        args << QStringLiteral("log_level=%1").arg(logLevel);
    args << QStringLiteral("max_size=%1").arg(m_params.maxSize)
         << QStringLiteral("bit_rate=%1").arg(m_params.bitRate)
         << QStringLiteral("max_fps=%1").arg(m_params.maxFps)
         << QStringLiteral("lock_video_orientation=%1").arg(m_params.lockVideoOrientation)
         << QStringLiteral("tunnel_forward=%1").arg(boolText(m_tunnelForward));
    if (!m_params.crop.isEmpty())
        args << QStringLiteral("crop=%1").arg(m_params.crop);
    args << QStringLiteral("control=%1").arg(boolText(m_params.control)) << QStringLiteral("display_id=0")
         << QStringLiteral("show_touches=false")
         << QStringLiteral("stay_awake=%1").arg(boolText(m_params.stayAwake));
    const QString codecOptions = config->getCodecOptions();
    if (!codecOptions.isEmpty())
        args << QStringLiteral("codec_options=%1").arg(codecOptions);
    const QString codecName = config->getCodecName();
    if (!codecName.isEmpty())
        args << QStringLiteral("encoder_name=%1").arg(codecName);
    return args;
}

// adb joins the shell arguments into one command line for the device's
// shell: a value with a blank, a quote or a shell sign would change what
// runs there.
bool Server::launchValuesAreSafe() const
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._/:,=+-]*$"));
    const Config *config = Config::getInstance();
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("ServerPath"), config->getServerPath()},
        {QStringLiteral("ServerVersion"), config->getServerVersion()},
        {QStringLiteral("LogLevel"), config->getLogLevel()},
        {QStringLiteral("CodecOptions"), config->getCodecOptions()},
        {QStringLiteral("CodecName"), config->getCodecName()},
        {QStringLiteral("crop"), m_params.crop},
    };
    for (const auto &value : values) {
        if (!safe.match(value.second).hasMatch()) {
            qCritical().noquote() << QStringLiteral("server launch refused: %1 \"%2\" holds characters "
                                                    "the device shell would interpret")
                                         .arg(value.first, value.second);
            return false;
        }
    }
    return true;
}

void Server::removeReverseTunnel()
{
    m_tunnelRemoval = removeTunnel(m_params.serial, m_params.localPort, false);
}

void Server::removeForwardTunnel()
{
    m_tunnelRemoval = removeTunnel(m_params.serial, m_params.localPort, true);
}

// A tunnel command still running when the set-up is stopped is let finish,
// up to its deadline (a killed adb may have made the tunnel all the same),
// and its tunnel removed then, also when the server is gone by that time.
void Server::removeTunnelOnEnd(AdbProcess *process, bool forward)
{
    if (!process)
        return;
    process->disconnect(this);
    AdbDeadline::detach(process);
    const QString serial = m_params.serial;
    const quint16 port = m_params.localPort;
    connect(process, &AdbProcess::adbProcessResult, process,
            [process, forward, serial, port](AdbProcess::ADB_EXEC_RESULT result) {
                if (result == AdbProcess::ADB_STARTED)
                    return;
                // A crash reports twice; one removal is enough.
                process->disconnect();
                process->deleteLater();
                removeTunnel(serial, port, forward);
            });
}

// A tunnel command killed by its deadline (or crashed) may have made its
// tunnel all the same.
void Server::removeTunnelOfKilledStep(bool forward)
{
    if (m_workProcess && m_workProcess->error() == QProcess::Crashed)
        removeTunnel(m_params.serial, m_params.localPort, forward);
}

void Server::onWorkProcessResult(AdbProcess::ADB_EXEC_RESULT processResult)
{
    if (sender() == m_workProcess)
        onWorkResult(processResult);
    else if (sender() == m_serverProcess)
        onServerProcessResult(processResult);
}

void Server::onWorkResult(AdbProcess::ADB_EXEC_RESULT result)
{
    if (result == AdbProcess::ADB_STARTED)
        return;
    const bool success = result == AdbProcess::ADB_EXEC_SUCCESS;
    switch (m_serverStartStep) {
    case SERVER_STEP_PUSH:
        if (!success) {
            qCritical("adb push failed");
            m_serverStartStep = SERVER_STEP_IDLE;
            emit serverStartResult(false);
            return;
        }
        if (m_params.useReverse) {
            m_serverStartStep = SERVER_STEP_REVERSE_TUNNEL;
        } else {
            m_tunnelForward = true;
            m_serverStartStep = SERVER_STEP_FORWARD_TUNNEL;
        }
        runStartStep();
        return;
    case SERVER_STEP_REVERSE_TUNNEL:
        if (!success) {
            qCritical("adb reverse failed");
            removeTunnelOfKilledStep(false);
            m_tunnelForward = true;
            m_serverStartStep = SERVER_STEP_FORWARD_TUNNEL;
            runStartStep();
            return;
        }
        m_tunnelEnabled = true;
        m_serverSocket.setMaxPendingConnections(2);
        if (!m_serverSocket.listen(QHostAddress::LocalHost, m_params.localPort)) {
            qCritical().noquote() << QStringLiteral("Could not listen on port %1").arg(m_params.localPort);
            m_serverStartStep = SERVER_STEP_IDLE;
            removeReverseTunnel();
            m_tunnelEnabled = false;
            emit serverStartResult(false);
            return;
        }
        m_serverStartStep = SERVER_STEP_EXECUTE;
        runStartStep();
        return;
    case SERVER_STEP_FORWARD_TUNNEL:
        if (!success) {
            qCritical("adb forward failed");
            removeTunnelOfKilledStep(true);
            m_serverStartStep = SERVER_STEP_IDLE;
            emit serverStartResult(false);
            return;
        }
        m_tunnelEnabled = true;
        m_serverStartStep = SERVER_STEP_EXECUTE;
        runStartStep();
        return;
    default:
        return;
    }
}

void Server::onServerProcessResult(AdbProcess::ADB_EXEC_RESULT result)
{
    if (m_serverStartStep == SERVER_STEP_RUNNING) {
        m_serverStartStep = SERVER_STEP_IDLE;
        emit onServerStop();
        return;
    }
    if (m_serverStartStep != SERVER_STEP_EXECUTE)
        return;
    if (result == AdbProcess::ADB_STARTED) {
        m_serverStartStep = SERVER_STEP_RUNNING;
        m_tunnelEnabled = true;
        emit serverStartResult(true);
        return;
    }
    if (result != AdbProcess::ADB_START_ERROR && result != AdbProcess::ADB_FAILED_TO_START)
        return;
    if (m_tunnelForward) {
        removeForwardTunnel();
    } else {
        m_serverSocket.close();
        removeReverseTunnel();
    }
    m_tunnelEnabled = false;
    qCritical("adb shell start server failed");
    m_serverStartStep = SERVER_STEP_IDLE;
    emit serverStartResult(false);
}

const QString &Server::getLocalServerPath()
{
    if (m_serverPath.isEmpty()) {
        m_serverPath = QString::fromLocal8Bit(qgetenv("VISTRANE_SERVER_PATH"));
        if (m_serverPath.isEmpty() || !QFileInfo(m_serverPath).isFile())
            m_serverPath = QCoreApplication::applicationDirPath() + QStringLiteral("/scrcpy-server");
    }
    return m_serverPath;
}

// --- the device information -------------------------------------------------

bool Server::readDeviceInfo(QTcpSocket *socket, QString &deviceName, QSize &size)
{
    if (!socket || socket->bytesAvailable() < kDeviceInfoSize) {
        qInfo("Could not retrieve device information");
        return false;
    }
    QByteArray block = socket->read(kDeviceInfoSize);
    block[kDeviceNameSize - 1] = '\0';
    const auto bigEndian16 = [&block](int at) {
        return int(quint8(block[at]) << 8 | quint8(block[at + 1]));
    };
    const QSize frame(bigEndian16(kDeviceNameSize), bigEndian16(kDeviceNameSize + 2));
    if (frame.isEmpty()) {
        qInfo().noquote() << QStringLiteral("device frame size %1x%2 has no area")
                                 .arg(frame.width())
                                 .arg(frame.height());
        return false;
    }
    deviceName = QString::fromUtf8(block.constData());
    size = frame;
    return true;
}

// --- the reverse tunnel -------------------------------------------------------

void Server::onNewConnection()
{
    QTcpSocket *socket = m_serverSocket.nextPendingConnection();
    if (auto *video = qobject_cast<VideoSocket *>(socket)) {
        m_videoSocket = video;
        if (!video->isValid()) {
            failConnection();
            return;
        }
        m_deviceInfoPending = true;
        awaitBytes(video, kDeviceInfoSize, kDeviceInfoWaitMs, &Server::onReverseDeviceInfo);
        return;
    }
    if (m_controlSocket || !m_videoSocket) {
        // Only one video and one control connection belong to a run.
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
        if (m_controlSocket)
            return;
        failConnection();
        return;
    }
    m_controlSocket = socket;
    if (!socket || !socket->isValid()) {
        failConnection();
        return;
    }
    if (!m_deviceInfoPending)
        finishReverse();
}

void Server::onReverseDeviceInfo(bool)
{
    m_deviceInfoPending = false;
    if (!readDeviceInfo(m_videoSocket, m_deviceName, m_deviceSize)) {
        failConnection();
        return;
    }
    if (m_controlSocket)
        finishReverse();
}

void Server::finishReverse()
{
    m_serverSocket.close();
    removeReverseTunnel();
    m_tunnelEnabled = false;
    stopAcceptTimeout();
    killTimerId(m_finalDeadlineTimer);
    emit connectToResult(true, m_deviceName, m_deviceSize);
}

void Server::failConnection()
{
    stop();
    emit connectToResult(false, QString(), QSize(-1, -1));
}

void Server::startAcceptTimeout()
{
    stopAcceptTimeout();
    m_acceptTimeoutTimer = startTimer(kAcceptTimeoutMs);
}

void Server::stopAcceptTimeout()
{
    killTimerId(m_acceptTimeoutTimer);
}

// --- the forward tunnel -------------------------------------------------------

void Server::startConnectRetry()
{
    stopConnectRetry();
    m_serverStartConnectTimer = startTimer(kConnectRetryMs);
}

void Server::stopConnectRetry()
{
    killTimerId(m_serverStartConnectTimer);
    m_serverStartConnectTimerCount = 0;
}

// An attempt connects video and waits for the one byte the component
// writes on it, then connects control and waits for the information block.
// adb accepts each connection and reaches the device for it on its own,
// closing it again while the component does not listen yet: that is no
// failed connect but a connection without information, tried again. Control
// is made only once video has its byte, for a component that starts to
// listen between the two would take control for its video, and the run
// would be lost. A tick that comes while an attempt is under way waits for
// the next one.
void Server::onConnectRetryTimer()
{
    if (m_attemptVideo)
        return;
    m_attemptVideo = new VideoSocket();
    m_attemptControl = new QTcpSocket();
    awaitConnected(m_attemptVideo, kConnectWaitMs, &Server::onAttemptVideoConnected);
}

void Server::onAttemptVideoConnected(bool connected)
{
    if (!connected) {
        connectFailed("video socket connect to server failed");
        return;
    }
    awaitBytes(m_attemptVideo, 1, kFirstByteWaitMs, &Server::onAttemptFirstByte);
}

void Server::onAttemptFirstByte(bool arrived)
{
    char dummy = 0;
    if (!arrived || m_attemptVideo->read(&dummy, 1) != 1) {
        qWarning("video socket connect to server read device info failed, try again");
        attemptFailed();
        return;
    }
    awaitConnected(m_attemptControl, kConnectWaitMs, &Server::onAttemptControlConnected);
}

void Server::onAttemptControlConnected(bool connected)
{
    if (!connected) {
        connectFailed("control socket connect to server failed");
        return;
    }
    if (m_attemptVideo->state() != QAbstractSocket::ConnectedState) {
        connectFailed("connect to server failed");
        return;
    }
    awaitBytes(m_attemptVideo, kDeviceInfoSize, kDeviceInfoWaitMs, &Server::onAttemptDeviceInfo);
}

void Server::onAttemptDeviceInfo(bool)
{
    QString name;
    QSize size(-1, -1);
    if (!readDeviceInfo(m_attemptVideo, name, size)) {
        qWarning("video socket connect to server read device info failed, try again");
        attemptFailed();
        return;
    }
    stopConnectRetry();
    m_videoSocket = m_attemptVideo;
    m_controlSocket = m_attemptControl;
    m_attemptVideo.clear();
    m_attemptControl.clear();
    removeForwardTunnel();
    m_tunnelEnabled = false;
    m_restartCount = 0;
    emit connectToResult(true, name, size);
}

// A connection that cannot be made is not tried again.
void Server::connectFailed(const char *warning)
{
    qWarning("%s", warning);
    m_serverStartConnectTimerCount = kGiveUpTryCount;
    attemptFailed();
}

void Server::attemptFailed()
{
    discardAttempt();
    if (m_serverStartConnectTimerCount >= kGiveUpTryCount) {
        giveUp();
        return;
    }
    ++m_serverStartConnectTimerCount;
}

void Server::discardAttempt()
{
    for (QTcpSocket *socket : {static_cast<QTcpSocket *>(m_attemptVideo.data()), m_attemptControl.data()}) {
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
    m_attemptVideo.clear();
    m_attemptControl.clear();
}

void Server::giveUp()
{
    stopConnectRetry();
    stop();
    if (m_restartCount == 0) {
        m_restartCount = 1;
        qWarning("restart server auto");
        restartAfterTunnelRemoval();
        return;
    }
    m_restartCount = 0;
    emit connectToResult(false, QString(), QSize(-1, -1));
}

// adb removes the tunnel that holds the port when the removal reaches it:
// one that came after the restart's new tunnel would take that one. So the
// restart starts once the removal has ended, or met its deadline.
void Server::restartAfterTunnelRemoval()
{
    // The killed shell's end belongs to the run given up: no stop of the
    // server.
    m_serverStartStep = SERVER_STEP_IDLE;
    if (!m_tunnelRemoval || !m_tunnelRemoval->isRunning()) {
        start(m_params);
        return;
    }
    m_restartAfterRemoval = connect(m_tunnelRemoval, &AdbProcess::adbProcessResult, this,
                                    [this](AdbProcess::ADB_EXEC_RESULT result) {
                                        if (result == AdbProcess::ADB_STARTED)
                                            return;
                                        // A crash reports twice; one start is enough.
                                        disconnect(m_restartAfterRemoval);
                                        start(m_params);
                                    });
}

// --- waits --------------------------------------------------------------------

void Server::awaitConnected(QAbstractSocket *socket, int msec, WaitDone done)
{
    watch(socket, 0, msec, done);
    socket->connectToHost(QHostAddress::LocalHost, m_params.localPort);
    checkWait();
}

void Server::awaitBytes(QAbstractSocket *socket, qint64 bytes, int msec, WaitDone done)
{
    watch(socket, bytes, msec, done);
    checkWait();
}

void Server::watch(QAbstractSocket *socket, qint64 bytes, int msec, WaitDone done)
{
    cancelWait();
    m_waitSocket = socket;
    m_waitBytes = bytes;
    m_waitDone = done;
    m_waitStateConnection = connect(socket, &QAbstractSocket::stateChanged, this, &Server::checkWait);
    m_waitReadConnection = connect(socket, &QIODevice::readyRead, this, &Server::checkWait);
    m_waitDeadline.start(msec);
}

void Server::checkWait()
{
    if (!m_waitDone)
        return;
    if (!m_waitSocket) {
        finishWait(false);
        return;
    }
    const QAbstractSocket::SocketState state = m_waitSocket->state();
    if (m_waitBytes == 0) {
        if (state == QAbstractSocket::ConnectedState)
            finishWait(true);
        else if (state == QAbstractSocket::UnconnectedState)
            finishWait(false);
        return;
    }
    if (m_waitSocket->bytesAvailable() >= m_waitBytes)
        finishWait(true);
    else if (state != QAbstractSocket::ConnectedState)
        finishWait(false);
}

void Server::finishWait(bool met)
{
    const WaitDone done = m_waitDone;
    cancelWait();
    if (done)
        (this->*done)(met);
}

void Server::cancelWait()
{
    disconnect(m_waitStateConnection);
    disconnect(m_waitReadConnection);
    m_waitDeadline.stop();
    m_waitSocket.clear();
    m_waitDone = nullptr;
}

void Server::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_acceptTimeoutTimer) {
        stopAcceptTimeout();
        emit connectToResult(false, QString(), QSize(-1, -1));
    } else if (event->timerId() == m_serverStartConnectTimer) {
        onConnectRetryTimer();
    } else if (event->timerId() == m_finalDeadlineTimer) {
        killTimerId(m_finalDeadlineTimer);
        stop();
    }
}

void Server::killTimerId(int &timerId)
{
    if (timerId) {
        killTimer(timerId);
        timerId = 0;
    }
}
