#ifndef USBSTATUS_H
#define USBSTATUS_H

#include <QWidget>

// Tells the main window that a device was plugged in or removed, so that it
// can re-read the device list without polling. On Windows a hidden native
// window receives the system's device-interface notifications; on Linux a
// udev monitor watches USB devices.
class USBStatus : public QWidget
{
    Q_OBJECT

public:
    enum DeviceChange {
        DC_NONE,
        DC_ADDED,
        DC_REMOVED,
    };

    USBStatus();

    // What a Windows message means for the device list. lParam is only read
    // for arrivals and removals: for other device-change codes it may be null.
    static DeviceChange deviceChange(quint32 message, quintptr wParam, const void *lParam);

signals:
    void addDeviceSignal();
    void removeDeviceSignal();

protected:
#ifdef Q_OS_WIN
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;
#endif

private:
    void watchDevices();
};

#endif // USBSTATUS_H
