#ifndef DEVICEROAD_H
#define DEVICEROAD_H

#include "adbprocess.h"
#include "adbqueue.h"
#include "deviceprofile.h"

#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class Transmission;

// The road from the adb device list to a phone whose service runs: the
// list, the choice of an entry, the Wi-Fi preparation, the service's start
// through the link and its sampling connection. Every step runs on the adb
// results and timers, one adb command after another, so the event loop
// keeps running. The window shows the list and the state and wires the
// charts and the terminal to the phone.
class DeviceRoad : public QObject
{
    Q_OBJECT
    // The road's tests drive its steps one by one.
    friend class DeviceRoadProbe;

public:
    enum State {
        Idle,
        // "ifconfig wlan0": the address the Wi-Fi entry connects to.
        ReadingAddress,
        // adb connect to the address on the adb TCP port, and its disconnect.
        ConnectingWifi,
        // "tcpip" and the pause while the phone's adb restarts in TCP mode.
        SwitchingToTcp,
        // The link has begun the service's start; the phone's facts are awaited.
        ReadingFacts,
        // The device list that the facts asked for is awaited (a second).
        AwaitingList,
        // The end of the service's start is awaited.
        AwaitingService,
        // The sampling connection is made, over Wi-Fi watched for a while.
        Connecting,
    };
    Q_ENUM(State)

    // Why a choice ended without a sampling connection.
    enum Failure {
        // The phone left the device list before its service was reached.
        DeviceGone,
        // A step of the service's start failed.
        ServiceNotStarted,
        // The service runs, but the connection was not made.
        NotConnected,
    };
    Q_ENUM(Failure)

    explicit DeviceRoad(Transmission &link, QObject *parent = nullptr);

    State state() const { return m_state; }
    // The chosen phone: the link's record, so every reader of that record
    // sees the same facts. Null before a choice and once a refresh no
    // longer lists it (a phone used over Wi-Fi stays).
    DeviceProfile *currentDevice() const { return m_currentDevice; }

    // Reads the device list a second from now; asks that come meanwhile are
    // answered by the same reading.
    void refreshDevices();
    // Chooses an entry of the last list shown (-1 for none). A choice made
    // while another is under way waits for its end.
    void choose(int entry);
    // Reads the current phone's screen size into its record.
    void readScreenSize();

signals:
    void stateChanged(DeviceRoad::State state);
    // A choice began (true) or ended (false).
    void preparingChanged(bool preparing);
    // The chooser's entries, in order, and the one that is current (-1 for none).
    void listChanged(const QStringList &entries, int current);
    // The current phone's facts are in.
    void profileRead();
    // The choice has ended with the phone's sampling connection made.
    void ready(const DeviceProfile &device);
    // The choice has ended without it; device is the record of the phone chosen.
    void notReady(const DeviceProfile &device, DeviceRoad::Failure why);

private slots:
    void adbResult(AdbProcess::ADB_EXEC_RESULT result);

private:
    void setState(State state);
    // Reads the device list now; then, if given, follows once it is shown.
    void readDeviceList(const std::function<void()> &then = {});
    void takeDeviceList(const QMap<QString, QString> &devices);
    // The entry is the current device's own.
    bool isCurrent(const DeviceProfile &entry) const;
    void prepareDevice(const DeviceProfile &chosen);
    void runForDevice(const QStringList &args, const std::function<void()> &next, bool withSerial = true);
    // Ends a choice whose device went away meanwhile.
    bool deviceLost();
    void prepareWifi();
    void switchToTcp();
    void startService();
    void onDeviceFactsRead();
    void onListSecondOver();
    void onServerStartEnded(bool running);
    void connectWhenStarted();
    void reportWifiConnection(int pass);
    void endChoice(bool connected);
    void finishChoice();

    Transmission &m_link;
    AdbProcess m_adbProcess;
    // Runs the road's adb commands one after another.
    AdbQueue m_adbQueue;
    QTimer m_refreshTimer;
    State m_state = Idle;
    QVector<DeviceProfile> m_deviceList;
    DeviceProfile *m_currentDevice = nullptr;
    // A choice made while another was under way.
    std::optional<DeviceProfile> m_pendingChoice;
    // The last adb connect to the phone's address on the adb TCP port succeeded.
    bool m_isSetPort = false;
    // The current device's sampling connection was made over Wi-Fi: only
    // then does its Wi-Fi entry stay listed without its cable.
    bool m_usedOverWifi = false;
    // Once the service's start has ended: whether the service runs.
    std::optional<bool> m_serviceRunning;
};

#endif // DEVICEROAD_H
