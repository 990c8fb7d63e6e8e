#include "usbstatus.h"

#include <QDebug>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dbt.h>
#elif defined(Q_OS_LINUX)
#include "udevmonitor.h"
#endif

namespace {

// The few values of the Windows device-change message that matter here,
// spelled out so the message test builds on every platform.
const quint32 kWmDeviceChange = 0x0219;
const quintptr kDbtDeviceArrival = 0x8000;
const quintptr kDbtDeviceRemoveComplete = 0x8004;
const quint32 kDbtDevTypDeviceInterface = 5;

// Layout of the header every device-change broadcast starts with.
struct BroadcastHeader
{
    quint32 size;
    quint32 deviceType;
    quint32 reserved;
};

} // namespace

USBStatus::USBStatus()
    : QWidget(nullptr)
{
    watchDevices();
}

USBStatus::DeviceChange USBStatus::deviceChange(quint32 message, quintptr wParam, const void *lParam)
{
    if (message != kWmDeviceChange || lParam == nullptr)
        return DC_NONE;
    if (wParam != kDbtDeviceArrival && wParam != kDbtDeviceRemoveComplete)
        return DC_NONE;
    if (static_cast<const BroadcastHeader *>(lParam)->deviceType != kDbtDevTypDeviceInterface)
        return DC_NONE;
    return wParam == kDbtDeviceArrival ? DC_ADDED : DC_REMOVED;
}

#ifdef Q_OS_WIN

namespace {

// USB devices, disks, HID, network adapters, COM ports, serial enumerators
// and parallel ports.
const GUID kInterfaceClasses[] = {
    {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}},
    {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}},
    {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}},
    {0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}},
    {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}},
    {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x97F76EF0, 0xF883, 0x11D0, {0xAF, 0x1F, 0x00, 0x00, 0xF8, 0x00, 0x84, 0x5C}},
    {0x811FC6A5, 0xF728, 0x11D0, {0xA5, 0x37, 0x00, 0x00, 0xF8, 0x75, 0x3E, 0xD1}},
};

} // namespace

// The registrations are not kept: Windows drops them with the native window.
void USBStatus::watchDevices()
{
    const HANDLE window = reinterpret_cast<HANDLE>(winId());
    for (const GUID &interfaceClass : kInterfaceClasses) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof(filter);
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        if (RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) == nullptr)
            qDebug() << "注册失败";
    }
}

bool USBStatus::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    const MSG *msg = static_cast<const MSG *>(message);
    switch (deviceChange(msg->message, msg->wParam, reinterpret_cast<const void *>(msg->lParam))) {
    case DC_ADDED:
        qDebug() << "add device";
        emit addDeviceSignal();
        break;
    case DC_REMOVED:
        qDebug() << "remove device";
        emit removeDeviceSignal();
        break;
    case DC_NONE:
        break;
    }
    return false;
}

#elif defined(Q_OS_LINUX)

void USBStatus::watchDevices()
{
    UdevMonitor *monitor = new UdevMonitor(this);
    connect(monitor, &UdevMonitor::deviceAdded, this, &USBStatus::addDeviceSignal);
    connect(monitor, &UdevMonitor::deviceRemoved, this, &USBStatus::removeDeviceSignal);
}

#else

// No device notifications here: the list is re-read on every choice.
void USBStatus::watchDevices()
{
}

#endif
