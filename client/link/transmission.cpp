/*
 * Puts the QuorService binary on a phone through adb, launches it and keeps the TCP socket on
 * which orders go out and samples come back. startServer queues the device facts first; then
 * m_step leads from push over forward (USB only) to launch, each result choosing the next step,
 * and after a short pause removeAndConnect opens the socket. Facts and steps have separate queues,
 * and sender() tells their results apart. Waits while connecting run a nested event loop, so other
 * slots can run in the middle of connectServer.
 */
#include "transmission.h"

#include "applog.h"
#include "processeventsfor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTcpSocket>

namespace {

const QString kDeviceFolder = QStringLiteral("/data/local/tmp");
const QString kDeviceFile = QStringLiteral("/data/local/tmp/QuorService");
const QString kStartCommand = QStringLiteral("./data/local/tmp/QuorService");
const QString kProcessName = QStringLiteral("QuorService");
const QString kRelatedCpus = QStringLiteral("/sys/devices/system/cpu/cpufreq/policy*/related_cpus");
const QString kRootCheck = QStringLiteral("\"^uid=0(root)\"");
const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr quint16 kLocalPort = 7777;
constexpr quint16 kDevicePort = 4396;
constexpr int kStartPause = 200;
constexpr int kConnectWait = 3000;
constexpr int kKnownAddressConnectWait = 1500;
constexpr int kAddressRounds = 15;
constexpr int kAddressRoundMs = 100;

QString makeToken()
{
    // Four 32-bit words from the system's generator make 16 bytes, written as 32 hex digits, so
    // the token holds no character that a shell treats specially.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

} // namespace

Transmission::Transmission(QObject *parent)
    : QObject(parent)
    , m_stepProcess(new AdbProcess(this))
    , m_factProcess(new AdbProcess(this))
    , m_stepQueue(new AdbQueue(m_stepProcess, this))
    , m_factQueue(new AdbQueue(m_factProcess, this))
    , m_socket(new QTcpSocket(this))
{
    // Needed for a record to travel through a queued connection.
    qRegisterMetaType<UTIL_DATA_TOTAL>("UTIL_DATA_TOTAL");
    connect(m_socket, &QTcpSocket::readyRead, this, &Transmission::recvData);
    connect(m_socket, &QTcpSocket::stateChanged, this,
            [](QAbstractSocket::SocketState state) { qDebug() << "sampling socket" << state; });
    // abort() emits disconnected before it returns, so the flag that dropConnection holds around
    // it keeps a deliberate drop from being told as a lost connection.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_droppingConnection)
            emit connectionLost();
    });
    connect(m_stepProcess, &AdbProcess::adbProcessResult, this, &Transmission::adbResult);
    connect(m_factProcess, &AdbProcess::adbProcessResult, this, &Transmission::adbResult);
    m_startPause.setSingleShot(true);
    m_startPause.setInterval(kStartPause);
    connect(&m_startPause, &QTimer::timeout, this, &Transmission::removeAndConnect);
}

Transmission::~Transmission()
{
    // The socket goes with this object; that is no lost connection.
    m_droppingConnection = true;
}

// Returns 1 at once; success or failure comes later through serverStartEnded. killall is queued
// ahead of the facts, to end a service left from an earlier start.
int Transmission::startServer(const QString &serial, bool wifi)
{
    dropConnection();
    m_token = makeToken();
    // A start still under way is given up.
    m_startPause.stop();
    m_stepQueue->clear();
    m_factQueue->clear();
    m_factQueue->run(serial, {QStringLiteral("shell"), QStringLiteral("killall"), kProcessName});

    m_profile.serial = serial;
    m_step = SERVICE_STEP_PUSH;
    m_profile.wifi = wifi;
    readDeviceProfile(true);
    // The push waits for the facts because getServerPath picks the binary by m_profile.abi. The
    // step is checked again as it may have changed by then; deviceFactsRead is emitted either way.
    m_factQueue->then([this] {
        if (m_step == SERVICE_STEP_PUSH)
            nextStep();
        emit deviceFactsRead();
    });
    return 1;
}

// With refresh the reference is returned before the answers are in; factResult fills the fields as
// they come. Only ip and root are reset, the other fields keep their old values until then.
DeviceProfile &Transmission::readDeviceProfile(bool refresh)
{
    if (!refresh)
        return m_profile;
    m_profile.ip.clear();
    m_profile.root = false;
    runFact({QStringLiteral("shell"), QStringLiteral("ifconfig"), QStringLiteral("wlan0")});
    // Whatever "root" answers, the check after it tells whether the shell is root.
    runFact({QStringLiteral("root")});
    for (const char *property : {"ro.build.version.release", "ro.hardware", "ro.product.cpu.abi",
                                 "ro.product.brand"})
        runFact({QStringLiteral("shell"), QStringLiteral("getprop"), QString::fromLatin1(property)});
    runFact({QStringLiteral("shell"), QStringLiteral("cat"), kRelatedCpus});
    return m_profile;
}

void Transmission::runFact(const QStringList &args)
{
    m_factQueue->run(m_profile.serial, args);
}

int Transmission::nextStep()
{
    switch (m_step) {
    case SERVICE_STEP_PUSH:
        return pushServer();
    case SERVICE_STEP_FORWARD:
        return forwardPort();
    case SERVICE_STEP_START:
        return runServer();
    default:
        return 0;
    }
}

int Transmission::pushServer()
{
    m_stepQueue->clear();
    const QString local = getServerPath();
    m_stepQueue->run([this, local](AdbProcess &process) { process.push(m_profile.serial, local, kDeviceFolder); });
    return 1;
}

int Transmission::forwardPort()
{
    m_stepQueue->clear();
    m_stepQueue->run(
        [this](AdbProcess &process) { process.forwardPort(m_profile.serial, kLocalPort, kDevicePort); });
    return 1;
}

int Transmission::runServer()
{
    m_stepQueue->clear();
    m_stepQueue->run(m_profile.serial,
                     {QStringLiteral("shell"), QStringLiteral("chmod"), QStringLiteral("+x"), kDeviceFile});
    // The launch brings its own callback because stepResult does nothing in the start step; the
    // result of chmod is not acted on there either.
    m_stepQueue->run(m_profile.serial, {QStringLiteral("shell"), AdbProcess::kTokenPrefix + m_token, kStartCommand},
                     [this](AdbProcess::ADB_EXEC_RESULT result) { launchEnded(result); }, m_launchLimitMs);
    return 1;
}

// An abi of 0 or 1 selects an environment variable. With abi 1 and QUOR_SERVER_PATH_V7A unset,
// path stays empty and QuorService beside the client's executable is taken, as for any other abi
// or a path that is no file.
QString Transmission::getServerPath() const
{
    QString path;
    if (m_profile.abi == 0) {
        path = QString::fromLocal8Bit(qgetenv("QUOR_SERVER_PATH_V8A"));
        qDebug() << " CA_ARM64_V8A: " << path;
    } else if (m_profile.abi == 1) {
        path = QString::fromLocal8Bit(qgetenv("QUOR_SERVER_PATH_V7A"));
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        path = QCoreApplication::applicationDirPath() + QStringLiteral("/QuorService");
    qDebug() << " ********* " << path;
    return path;
}

// Uses a process of its own, so clearing the queues does not touch it. The process goes at its
// first result other than ADB_STARTED, through deleteLater because its signal is still being
// delivered.
void Transmission::removeForward()
{
    auto *process = new AdbProcess(this);
    connect(process, &AdbProcess::adbProcessResult, process, [process](AdbProcess::ADB_EXEC_RESULT result) {
        if (result != AdbProcess::ADB_STARTED)
            process->deleteLater();
    });
    process->forwardRemove(m_profile.serial, kLocalPort);
}

void Transmission::adbResult(AdbProcess::ADB_EXEC_RESULT processResult)
{
    if (sender() == m_factProcess)
        factResult(processResult);
    else if (sender() == m_stepProcess)
        stepResult(processResult);
}

void Transmission::factResult(AdbProcess::ADB_EXEC_RESULT result)
{
    // contains() compares whole arguments: "root" matches the plain root command but not the id
    // check, whose argument is the longer kRootCheck, and "ip -o a" matches because it was queued
    // as a single argument.
    const QStringList args = m_factProcess->arguments();
    const QString serial = m_profile.serial;

    // Follow-ups run next, before the fact commands still waiting.
    if (args.contains(QLatin1String("root")) && AdbQueue::endsRun(result)) {
        m_factQueue->runNext(serial, {QStringLiteral("shell"), QStringLiteral("id"), QStringLiteral("|"),
                                      QStringLiteral("grep"), kRootCheck});
        return;
    }
    const bool ifconfig = args.contains(QLatin1String("ifconfig")) && args.contains(QLatin1String("wlan0"));
    if (result == AdbProcess::ADB_EXEC_ERROR && ifconfig) {
        m_factQueue->runNext(serial, {QStringLiteral("shell"), QStringLiteral("ip -o a")});
        return;
    }
    if (result != AdbProcess::ADB_EXEC_SUCCESS)
        return;

    if (args.contains(QLatin1String("getprop"))) {
        if (args.contains(QLatin1String("ro.build.version.release")))
            m_profile.androidVersion = m_factProcess->parseAndroidVersion();
        else if (args.contains(QLatin1String("ro.hardware")))
            m_profile.hardware = m_factProcess->parseHardwarePlatform();
        else if (args.contains(QLatin1String("ro.product.cpu.abi")))
            m_profile.abi = m_factProcess->parseCpuAbi();
        else if (args.contains(QLatin1String("ro.product.brand")))
            m_profile.brand = m_factProcess->parseBrand();
    } else if (ifconfig) {
        m_profile.ip = m_factProcess->parseIfconfigIp();
    } else if (args.contains(QLatin1String("ip -o a"))) {
        m_profile.ip = m_factProcess->parseIpCommandIp();
    } else if (args.contains(kRootCheck)) {
        m_profile.root = m_factProcess->parseIsRoot();
    } else if (args.contains(kRelatedCpus)) {
        m_profile.policies = m_factProcess->parseCpuPolicies();
    }
}

void Transmission::stepResult(AdbProcess::ADB_EXEC_RESULT result)
{
    switch (m_step) {
    case SERVICE_STEP_PUSH:
        if (result == AdbProcess::ADB_EXEC_SUCCESS) {
            // Over Wi-Fi connectServer goes straight to the phone's address, so no port has to be
            // forwarded.
            m_step = m_profile.wifi ? SERVICE_STEP_START : SERVICE_STEP_FORWARD;
            nextStep();
        } else if (result != AdbProcess::ADB_STARTED) {
            failStep("adb push failed");
        }
        break;
    case SERVICE_STEP_FORWARD:
        if (result == AdbProcess::ADB_EXEC_SUCCESS) {
            m_step = SERVICE_STEP_START;
            nextStep();
        } else if (result != AdbProcess::ADB_STARTED) {
            failStep("adb forward failed");
        }
        break;
    default:
        break;
    }
}

void Transmission::failStep(const char *why)
{
    qCritical() << why;
    // Idle makes connectServer refuse and stepResult ignore later results. It is set before the
    // signal, so a receiver may call startServer at once without its new step being overwritten.
    m_step = SERVICE_STEP_IDLE;
    m_stepQueue->clear();
    emit serverStartEnded(false);
}

// The launch's shell command ends once the service has gone to the
// background: only a launch that ended so within its limit has started the
// service, not one that crashed, failed or was killed at the limit.
void Transmission::launchEnded(AdbProcess::ADB_EXEC_RESULT result)
{
    if (result != AdbProcess::ADB_EXEC_SUCCESS) {
        failStep("service start failed");
        return;
    }
    m_step = SERVICE_STEP_RUNNING;
    // Gives the service 200 ms before the connection attempt. startServer stops this timer, so the
    // pause of an earlier launch cannot connect during a new start.
    m_startPause.start();
}

void Transmission::removeAndConnect()
{
    m_stepQueue->run([this](AdbProcess &process) { process.removePath(m_profile.serial, kDeviceFile); });
    connectServer();
    emit serverStartEnded(true);
}

bool Transmission::connectServer()
{
    if (m_step != SERVICE_STEP_RUNNING) {
        qWarning() << "server not run";
        return false;
    }
    dropConnection();
    // Whatever was left unfinished belongs to the connection just dropped.
    m_stream.clear();

    if (!m_profile.wifi) {
        if (connectTo(kLoopback, kLocalPort, kConnectWait))
            return true;
        appLog.write(QStringLiteral("connect by usb"), QStringLiteral("failed"));
        return false;
    }

    // A known address gets 1500 ms. Without one, up to 15 rounds of 100 ms wait for factResult to
    // fill in ip, ending as soon as it does, and the fresh address gets 3000 ms.
    int waitMs = kKnownAddressConnectWait;
    if (m_profile.ip.isEmpty()) {
        m_factQueue->run(m_profile.serial, {QStringLiteral("shell"), QStringLiteral("ifconfig"), QStringLiteral("wlan0")});
        for (int round = 0; round < kAddressRounds && m_profile.ip.isEmpty(); ++round)
            processEventsFor(kAddressRoundMs);
        if (m_profile.ip.isEmpty())
            return false;
        waitMs = kConnectWait;
    }
    if (connectTo(m_profile.ip, kDevicePort, waitMs))
        return true;
    m_factQueue->clear();
    return false;
}

// The wait keeps the event loop running, so the window goes on answering
// while a connection to a distant phone takes its time.
bool Transmission::connectTo(const QString &address, quint16 port, int waitMs)
{
    m_socket->connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    // The attempt may be settled before connectToHost returns; its signals would then be past and
    // the loop would run to the limit for nothing.
    if (m_socket->state() != QAbstractSocket::UnconnectedState
        && m_socket->state() != QAbstractSocket::ConnectedState) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(m_socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
        connect(m_socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        limit.start(waitMs);
        loop.exec();
    }
    // The state decides, not which signal ended the loop. An attempt still pending at the limit is
    // aborted, so it cannot connect later.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return true;
    dropConnection();
    return false;
}

void Transmission::dropConnection()
{
    m_droppingConnection = true;
    m_socket->abort();
    m_droppingConnection = false;
}

bool Transmission::sendOrder(UTIL_PARA_TOTAL &para)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // The order is built with the token that runServer passes at launch. True means that the
    // socket took the whole text for sending, not that the phone has received it.
    const QByteArray text = para.toJson(m_token).toLatin1();
    const bool written = m_socket->write(text) == text.size();
    m_socket->flush();
    return written;
}

void Transmission::recvData()
{
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    // One read may hold part of a message or several, so recvDataSingal is emitted zero or more
    // times; m_stream keeps an unfinished rest for the next read.
    m_stream.feed(bytes, [this](UTIL_DATA_TOTAL &record) { emit recvDataSingal(record); });
}

Transmission::ServiceStartStep Transmission::serviceStep() const
{
    return m_step;
}

void Transmission::setLaunchLimit(int ms)
{
    m_launchLimitMs = ms;
}

QAbstractSocket::SocketState Transmission::socketState() const
{
    return m_socket->state();
}

// The leading :: picks the free function; without it this method would call itself without end.
void Transmission::processEventsFor(int ms)
{
    ::processEventsFor(ms);
}
