#ifndef DEVICEMANAGE_H
#define DEVICEMANAGE_H

#include "devicesignals.h"
#include "devicestartoptions.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class Device;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// The registry of mirrored devices by serial. It opens a Device for a
// serial, keeps it until the device ends, relays every device's clicks and
// orientation changes, and runs group control, in which one device (the
// host) drives all others. It never deletes a device itself except when
// asked to disconnect one.
class DeviceManage : public QObject
{
    Q_OBJECT

public:
    explicit DeviceManage(QObject *parent = nullptr);
    ~DeviceManage() override;

    bool connectDevice(const DeviceStartOptions &options);
    void showFPS(const QString &serial, bool show);
    bool disconnectDevice(const QString &serial);
    void disconnectAllDevices();
    bool setStaysOnTop(const QString &serial);
    // The first local port that no device on the reverse tunnel uses; 0 when
    // all are taken.
    quint16 findFreePort() const;
    void updateKeyMapScript(const QString &script);

signals:
    // x and y are fractions of the picture; vertical tells a portrait one.
    void deviceClicked(double x, double y, bool vertical);
    void surfaceOrientationChanged(bool vertical);

protected slots:
    void onDeviceDisconnect(QString serial);
    void onControlStateChange(DeviceSignals *device, DeviceSignals::GroupControlState oldState,
                              DeviceSignals::GroupControlState newState);
    void onMouseEvent(const QMouseEvent *from, QSize frameSize, QSize showSize);
    void onWheelEvent(const QWheelEvent *from, QSize frameSize, QSize showSize);
    void onKeyEvent(const QKeyEvent *from, QSize frameSize, QSize showSize);

private:
    // With install, every other device follows host (when given); without,
    // every other device is set free.
    void applyGroupControlHost(Device *host, bool install);
    // Relays the host's device requests to the client, or stops relaying.
    static void linkGroupControlSignals(Device *host, Device *client, bool link);
    // Emits the signal of every live device but the sender, with that
    // device's own frame size.
    template<typename Event>
    void fanOut(void (DeviceSignals::*signal)(const Event *, QSize, QSize), const Event *from,
                QSize showSize);

    QMap<QString, QPointer<Device>> m_devices;
    const quint16 m_localPortStart = 27183;
    QString m_script;
};

#endif // DEVICEMANAGE_H
