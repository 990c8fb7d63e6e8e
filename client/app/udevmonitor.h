#ifndef UDEVMONITOR_H
#define UDEVMONITOR_H

#include <QObject>

struct udev;
struct udev_monitor;

// Reports USB devices being added and removed, as udev announces them.
// Where the monitor cannot be set up (no netlink socket, no udev) it stays
// inert and reports nothing; the device list is then only read on demand.
class UdevMonitor : public QObject
{
    Q_OBJECT

public:
    // source: the netlink group to listen to, "udev" (devices udev has
    // finished setting up) or "kernel".
    explicit UdevMonitor(QObject *parent = nullptr, const char *source = "udev");
    ~UdevMonitor() override;

    bool isActive() const;

signals:
    void deviceAdded();
    void deviceRemoved();

private:
    bool open(const char *source);
    void close();
    void readDevices();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
};

#endif // UDEVMONITOR_H
