#include "deviceroad.h"

#include "applog.h"
#include "nextpass.h"
#include "transmission.h"

#include <QDebug>

namespace {

const QString kUsbSuffix = QStringLiteral("(USB)");
const QString kWifiSuffix = QStringLiteral("(WIFI)");
const QString kLoopback = QStringLiteral("127.0.0.1");
constexpr int kAdbTcpPort = 2407;
constexpr int kWifiPolls = 15;
constexpr int kPollMs = 100;
constexpr int kRefreshDelay = 1000;
constexpr int kListPause = 200;
constexpr int kTcpipPause = 4000;

} // namespace

DeviceRoad::DeviceRoad(Transmission &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_adbQueue(&m_adbProcess)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelay);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { readDeviceList(); });
    connect(&m_adbProcess, &AdbProcess::adbProcessResult, this, &DeviceRoad::adbResult);
    // Taken in a later pass of the event loop: the service's next adb step
    // starts where the last fact was read, and each process start costs the
    // GUI thread a fork.
    connect(&m_link, &Transmission::deviceFactsRead, this,
            [this] { QTimer::singleShot(kNextPassMs, this, &DeviceRoad::onDeviceFactsRead); });
    connect(&m_link, &Transmission::serverStartEnded, this, &DeviceRoad::onServerStartEnded);
}

void DeviceRoad::setState(State state)
{
    if (state == m_state)
        return;
    const bool wasPreparing = m_state != Idle;
    m_state = state;
    emit stateChanged(state);
    if (wasPreparing != (state != Idle))
        emit preparingChanged(state != Idle);
}

// ---- the device list -----------------------------------------------------------

// The list is read a second after the change that asked for it; asks that
// come meanwhile are answered by the same reading, which waits for nothing
// but the adb command before it.
void DeviceRoad::refreshDevices()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// A failed reading leaves the list as it was.
void DeviceRoad::readDeviceList(const std::function<void()> &then)
{
    const std::function<void()> goOn = then ? then : [] {};
    const QStringList args{QStringLiteral("devices"), QStringLiteral("-l")};
    m_adbQueue.run(QString(), args, [this, goOn](AdbProcess::ADB_EXEC_RESULT result) {
        if (result != AdbProcess::ADB_EXEC_SUCCESS) {
            goOn();
            return;
        }
        const QMap<QString, QString> devices = m_adbProcess.parseDeviceMap();
        QTimer::singleShot(kListPause, this, [this, devices, goOn] {
            takeDeviceList(devices);
            goOn();
        });
    });
}

void DeviceRoad::adbResult(AdbProcess::ADB_EXEC_RESULT result)
{
    if (result != AdbProcess::ADB_EXEC_SUCCESS)
        return;
    // The device went away while its command ran.
    if (!m_currentDevice)
        return;
    const QStringList args = m_adbProcess.arguments();
    if (args.contains(QLatin1String("wm size"))) {
        m_currentDevice->screenSize = m_adbProcess.parseScreenSize();
        qDebug() << "XQT: screenSize:" << m_currentDevice->screenSize;
    } else if (args.contains(QLatin1String("ifconfig")) && args.contains(QLatin1String("wlan0"))) {
        m_currentDevice->ip = m_adbProcess.parseIfconfigIp();
        qDebug() << "XQT: ForQuitPort: " << m_currentDevice->ip;
    } else if (args.contains(QLatin1String("connect"))) {
        m_isSetPort = m_adbProcess.getIsSetPort();
        qDebug() << "XQT: isSetPort: " << (m_isSetPort ? "true" : "false");
    }
}

void DeviceRoad::takeDeviceList(const QMap<QString, QString> &devices)
{
    m_deviceList.clear();
    QStringList entries;
    int index = -1;
    if (!devices.isEmpty())
        qDebug() << "!deviceMap.isEmpty()";
    for (auto it = devices.cbegin(); it != devices.cend(); ++it) {
        qDebug() << "adbResult" << it.key();
        for (const bool wifi : {false, true}) {
            DeviceProfile entry;
            entry.serial = it.key();
            entry.model = it.value();
            entry.wifi = wifi;
            entry.usb = true;
            if (isCurrent(entry))
                index = m_deviceList.size();
            m_deviceList.append(entry);
            entries << entry.model + (wifi ? kWifiSuffix : kUsbSuffix);
        }
    }
    if (index == -1) {
        qDebug() << "index == -1";
        if (m_currentDevice && m_currentDevice->wifi && m_usedOverWifi) {
            // A device used over Wi-Fi stays listed after its cable is pulled;
            // a Wi-Fi entry still being prepared goes with its phone.
            m_currentDevice->usb = false;
            index = m_deviceList.size();
            m_deviceList.append(*m_currentDevice);
            entries << m_currentDevice->model + kWifiSuffix;
        } else {
            m_currentDevice = nullptr;
        }
    }
    emit listChanged(entries, index);
}

bool DeviceRoad::isCurrent(const DeviceProfile &entry) const
{
    return m_currentDevice && m_currentDevice->serial == entry.serial && m_currentDevice->model == entry.model
        && m_currentDevice->wifi == entry.wifi;
}

// ---- a choice --------------------------------------------------------------------

void DeviceRoad::choose(int entry)
{
    const bool listed = entry >= 0 && entry < m_deviceList.size();
    if (m_state != Idle) {
        if (listed)
            m_pendingChoice = m_deviceList.at(entry);
        return;
    }
    if (!listed) {
        m_currentDevice = nullptr;
        return;
    }
    prepareDevice(m_deviceList.at(entry));
}

void DeviceRoad::prepareDevice(const DeviceProfile &chosen)
{
    setState(ReadingAddress);
    if (!isCurrent(chosen))
        m_usedOverWifi = false;
    m_currentDevice = &m_link.readDeviceProfile(false);
    m_currentDevice->model = chosen.model;
    m_currentDevice->usb = chosen.usb;
    m_currentDevice->serial = chosen.serial;
    m_currentDevice->wifi = chosen.wifi;
    // Only the phone's own answer, or the address it was used by over
    // Wi-Fi, is an address to connect to.
    m_currentDevice->ip = chosen.ip;
    runForDevice({QStringLiteral("shell"), QStringLiteral("ifconfig"), QStringLiteral("wlan0")}, [this] {
        if (m_currentDevice->wifi) {
            prepareWifi();
            return;
        }
        m_currentDevice->ip = kLoopback;
        startService();
    });
}

// Runs a command of the choice for the current device (or without a serial)
// and goes on with next once it has ended, unless the device went away.
void DeviceRoad::runForDevice(const QStringList &args, const std::function<void()> &next, bool withSerial)
{
    m_adbQueue.run(withSerial ? m_currentDevice->serial : QString(), args, [this, next](AdbProcess::ADB_EXEC_RESULT) {
        if (!deviceLost())
            next();
    });
}

bool DeviceRoad::deviceLost()
{
    if (m_currentDevice)
        return false;
    emit notReady(m_link.readDeviceProfile(false), DeviceGone);
    finishChoice();
    return true;
}

void DeviceRoad::prepareWifi()
{
    // Without an address there is nothing to connect to.
    if (m_currentDevice->ip.isEmpty()) {
        switchToTcp();
        return;
    }
    setState(ConnectingWifi);
    const QString address = QStringLiteral("%1:%2").arg(m_currentDevice->ip).arg(kAdbTcpPort);
    runForDevice({QStringLiteral("connect"), address}, [this, address] {
        if (!m_isSetPort) {
            switchToTcp();
            return;
        }
        // With its cable out (or chosen by that name), the phone is reached
        // over Wi-Fi only: adb keeps the connection and addresses it by it.
        if (!m_currentDevice->usb || m_currentDevice->serial == address) {
            m_currentDevice->serial = address;
            startService();
            return;
        }
        // The device already listens on the port; the test connection is dropped again.
        runForDevice({QStringLiteral("disconnect"), address}, [this] { startService(); }, false);
    }, false);
}

// tcpip goes only to a phone that adb still lists: its cable may have been
// pulled since the address was read, which no other answer tells.
void DeviceRoad::switchToTcp()
{
    setState(SwitchingToTcp);
    readDeviceList([this] {
        if (deviceLost())
            return;
        runForDevice({QStringLiteral("tcpip"), QString::number(kAdbTcpPort)}, [this] {
            // The device's adb restarts in TCP mode.
            QTimer::singleShot(kTcpipPause, this, [this] {
                qDebug() << "XQT:" << "wait for tcpip";
                qDebug() << "XQT:setportFinish==========================================================";
                appLog.write(QStringLiteral("XQT:portset"), QStringLiteral("running tcpip"));
                if (!deviceLost())
                    startService();
            });
        });
    });
}

void DeviceRoad::startService()
{
    setState(ReadingFacts);
    m_serviceRunning.reset();
    m_link.startServer(m_currentDevice->serial, m_currentDevice->wifi);
}

void DeviceRoad::onDeviceFactsRead()
{
    if (m_state != ReadingFacts || deviceLost())
        return;
    if (!m_currentDevice->wifi)
        m_currentDevice->ip = kLoopback;
    setState(AwaitingList);
    readScreenSize();
    refreshDevices();
    emit profileRead();
    QTimer::singleShot(kRefreshDelay, this, &DeviceRoad::onListSecondOver);
}

void DeviceRoad::readScreenSize()
{
    m_adbQueue.run(m_currentDevice->serial, {QStringLiteral("shell"), QStringLiteral("wm size")});
}

// The last steps of a choice wait for the service's start and for the
// device list that the choice asked for.
void DeviceRoad::onListSecondOver()
{
    if (m_state != AwaitingList)
        return;
    if (m_serviceRunning)
        connectWhenStarted();
    else
        setState(AwaitingService);
}

void DeviceRoad::onServerStartEnded(bool running)
{
    if (m_state != ReadingFacts && m_state != AwaitingList && m_state != AwaitingService)
        return;
    m_serviceRunning = running;
    if (m_state == AwaitingService)
        connectWhenStarted();
}

void DeviceRoad::connectWhenStarted()
{
    if (deviceLost())
        return;
    setState(Connecting);
    const bool connected = m_link.connectServer();
    m_usedOverWifi = connected && m_currentDevice && m_currentDevice->wifi;
    if (deviceLost())
        return;
    if (m_currentDevice->wifi)
        reportWifiConnection(1);
    else
        endChoice(connected);
}

void DeviceRoad::reportWifiConnection(int pass)
{
    QTimer::singleShot(kPollMs, this, [this, pass] {
        if (deviceLost())
            return;
        qDebug() << "XQT: waitTimes:" << pass;
        const bool connected = m_link.socketState() == QAbstractSocket::ConnectedState;
        if (!connected && pass < kWifiPolls) {
            reportWifiConnection(pass + 1);
            return;
        }
        endChoice(connected);
    });
}

void DeviceRoad::endChoice(bool connected)
{
    const DeviceProfile &chosen = m_link.readDeviceProfile(false);
    if (connected)
        emit ready(chosen);
    else
        emit notReady(chosen, m_serviceRunning.value_or(false) ? NotConnected : ServiceNotStarted);
    finishChoice();
}

void DeviceRoad::finishChoice()
{
    m_isSetPort = false;
    setState(Idle);
    if (!m_pendingChoice)
        return;
    const DeviceProfile next = *m_pendingChoice;
    m_pendingChoice.reset();
    prepareDevice(next);
}
