/*
 * Turns udev's USB events into signals. The constructor opens a filtered monitor and gives its
 * descriptor to a socket notifier, so the event loop calls readDevices when something arrives. If
 * a set-up step fails, the handles are released and no notifier is made.
 */
#include "udevmonitor.h"

#include <QDebug>
#include <QSocketNotifier>

#include <libudev.h>

UdevMonitor::UdevMonitor(QObject *parent, const char *source)
    : QObject(parent)
{
    if (!open(source)) {
        qWarning() << "USB device watching unavailable: no udev monitor on" << source;
        close();
        return;
    }
    auto *notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UdevMonitor::readDevices);
}

UdevMonitor::~UdevMonitor()
{
    close();
}

bool UdevMonitor::isActive() const
{
    return m_monitor != nullptr;
}

// Stops at the first failing step and may leave handles set, which the constructor then releases
// through close().
bool UdevMonitor::open(const char *source)
{
    m_udev = udev_new();
    if (m_udev == nullptr)
        return false;
    m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    return m_monitor != nullptr
        && udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") >= 0
        && udev_monitor_enable_receiving(m_monitor) >= 0;
}

void UdevMonitor::close()
{
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
    // Null pointers let the destructor call close() again after a failed set-up, and make
    // isActive() false.
    m_monitor = nullptr;
    m_udev = nullptr;
}

// The monitor's socket does not block: read until it is drained. Each device
// is released before its signal, as a receiver may run the event loop.
void UdevMonitor::readDevices()
{
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        // Copied, because the string belongs to the device released next.
        const QByteArray action(udev_device_get_action(device));
        udev_device_unref(device);
        if (action == "add") {
            qDebug() << "add device";
            emit deviceAdded();
        } else if (action == "remove") {
            qDebug() << "remove device";
            emit deviceRemoved();
        }
    }
}
