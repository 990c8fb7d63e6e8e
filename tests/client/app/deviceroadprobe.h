#ifndef DEVICEROADPROBE_H
#define DEVICEROADPROBE_H

#include "deviceroad.h"
#include "transmission.h"

#include <optional>

// Puts the road where a choice would have brought it and hands it the
// events that adb, the link and the timers would.
class DeviceRoadProbe
{
public:
    static void takeList(DeviceRoad &road, const QMap<QString, QString> &devices) { road.takeDeviceList(devices); }
    // The phone A9 (Mi10) chosen by its USB or Wi-Fi entry; the service's
    // start ended as serviceRunning says, when it says anything.
    static void enter(DeviceRoad &road, DeviceRoad::State state, bool wifi, std::optional<bool> serviceRunning)
    {
        DeviceProfile &device = road.m_link.readDeviceProfile(false);
        device.serial = QStringLiteral("A9");
        device.model = QStringLiteral("Mi10");
        device.wifi = wifi;
        device.usb = true;
        road.m_currentDevice = &device;
        road.m_state = state;
        road.m_serviceRunning = serviceRunning;
    }
    static void forgetDevice(DeviceRoad &road) { road.m_currentDevice = nullptr; }
    static void factsRead(DeviceRoad &road) { road.onDeviceFactsRead(); }
    static void listSecondOver(DeviceRoad &road) { road.onListSecondOver(); }
    static bool adbIdle(const DeviceRoad &road) { return road.m_adbQueue.isIdle(); }
    static bool hasPendingChoice(const DeviceRoad &road) { return road.m_pendingChoice.has_value(); }
};

#endif // DEVICEROADPROBE_H
