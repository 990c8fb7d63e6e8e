/*
 * Keeps the live devices in a map by serial and lets one of them steer the rest. A device enters
 * in connectDevice and leaves in onDeviceDisconnect, which its destructor triggers, so deleting a
 * device is enough to unregister it. A host's plain requests are connected straight to the same
 * signals of the others, while mouse, wheel and key events come through this class, because each
 * receiver needs its own frame size with them.
 */
#include "devicemanage.h"

#include "device.h"
#include "server.h"
#include "videoform.h"

#include <QDebug>

namespace {

// More registered devices than this refuse a new one.
constexpr int maxDevices = 1000;
// Local ports tried by the free-port scan.
constexpr int portRange = 1000;

} // namespace

DeviceManage::DeviceManage(QObject *parent)
    : QObject(parent)
{
}

DeviceManage::~DeviceManage() = default;

bool DeviceManage::connectDevice(const DeviceStartOptions &options)
{
    if (options.serial.trimmed().isEmpty())
        return false;
    if (m_devices.contains(options.serial))
        return false;
    if (m_devices.size() > maxDevices) {
        qInfo("over the maximum number of connections");
        return false;
    }
    // The server launch waits for the event loop, so the connections below are in place before any
    // result comes. True at the end therefore means registered, not yet connected.
    auto *device = new Device(options);
    connect(device, &DeviceSignals::deviceDisconnect, this, &DeviceManage::onDeviceDisconnect);
    connect(device, &DeviceSignals::controlStateChange, this, &DeviceManage::onControlStateChange);
    // A click goes out with the shape of the picture it was made on.
    connect(device, &DeviceSignals::deviceClicked, this, [this, device](double x, double y) {
        const QSize frame = device->getFrameSize();
        emit deviceClicked(x, y, frame.width() < frame.height());
    });
    connect(device, &DeviceSignals::surfaceOrientationChanged, this,
            &DeviceManage::surfaceOrientationChanged);
    m_devices.insert(options.serial, device);
    // The last script set for all devices is applied after the gameScript the device was made
    // with.
    if (!m_script.isEmpty())
        device->updateKeyMapScript(m_script);
    return true;
}

void DeviceManage::showFPS(const QString &serial, bool show)
{
    const Device *device = m_devices.value(serial);
    if (serial.isEmpty() || !device || !device->getVideoForm())
        return;
    device->getVideoForm()->showFPS(show);
}

bool DeviceManage::disconnectDevice(const QString &serial)
{
    Device *device = m_devices.value(serial);
    if (serial.isEmpty() || !device)
        return false;
    // The destructor emits deviceDisconnect, and onDeviceDisconnect takes the entry out of the
    // map. The object is gone at once, so this must not be called from a slot that runs on a
    // signal of the same device.
    delete device;
    return true;
}

void DeviceManage::disconnectAllDevices()
{
    // Each delete takes its entry out of m_devices, so the loop walks a copy. A device already
    // gone is a null pointer here, and deleting null does nothing.
    const QMap<QString, QPointer<Device>> devices = m_devices;
    for (const QPointer<Device> &device : devices)
        delete device.data();
}

bool DeviceManage::setStaysOnTop(const QString &serial)
{
    if (serial.isEmpty() || !m_devices.contains(serial))
        return true;
    const Device *device = m_devices.value(serial);
    if (!device || !device->getVideoForm())
        return false;
    device->getVideoForm()->setStaysOnTop(true);
    return true;
}

// The ports tried run from 27183 to 28182. With reverse-tunnel devices on 27183 and 27184 the
// result is 27185. Only devices of this registry are looked at, not ports held by other programs.
quint16 DeviceManage::findFreePort() const
{
    for (int offset = 0; offset < portRange; ++offset) {
        const quint16 port = quint16(m_localPortStart + offset);
        bool taken = false;
        for (const QPointer<Device> &device : m_devices) {
            const Server *server = device ? device->getServer() : nullptr;
            if (server && server->usesReverseTunnel() && server->getLaunchOptions().localPort == port)
                taken = true;
        }
        if (!taken)
            return port;
    }
    return 0;
}

void DeviceManage::updateKeyMapScript(const QString &script)
{
    m_script = script;
    for (const QPointer<Device> &device : qAsConst(m_devices)) {
        if (device)
            device->updateKeyMapScript(script);
    }
}

// Runs inside the device's destructor, before its QObject part is torn down, so the QPointer in
// the map still leads to it and its control state can be read. The group is released first, then
// the entry goes.
void DeviceManage::onDeviceDisconnect(QString serial)
{
    if (serial.isEmpty() || !m_devices.contains(serial))
        return;
    // The ending host is passed along, so that it is not itself set free
    // from within its own destructor.
    Device *device = m_devices.value(serial);
    if (device && device->getControlState() == DeviceSignals::GCS_HOST)
        applyGroupControlHost(device, false);
    m_devices.remove(serial);
}

// Only the steps between free and host act. The changes that applyGroupControlHost causes in the
// clients come back here too, from free to client for instance, and match neither branch, which
// ends the chain.
void DeviceManage::onControlStateChange(DeviceSignals *device, DeviceSignals::GroupControlState oldState,
                                        DeviceSignals::GroupControlState newState)
{
    auto *host = qobject_cast<Device *>(device);
    if (!host)
        return;
    if (oldState == DeviceSignals::GCS_FREE && newState == DeviceSignals::GCS_HOST) {
        applyGroupControlHost(host, true);
        connect(host, &DeviceSignals::mouseEvent, this, &DeviceManage::onMouseEvent, Qt::UniqueConnection);
        connect(host, &DeviceSignals::wheelEvent, this, &DeviceManage::onWheelEvent, Qt::UniqueConnection);
        connect(host, &DeviceSignals::keyEvent, this, &DeviceManage::onKeyEvent, Qt::UniqueConnection);
    } else if (oldState == DeviceSignals::GCS_HOST && newState == DeviceSignals::GCS_FREE) {
        applyGroupControlHost(host, false);
        disconnect(host, &DeviceSignals::mouseEvent, this, &DeviceManage::onMouseEvent);
        disconnect(host, &DeviceSignals::wheelEvent, this, &DeviceManage::onWheelEvent);
        disconnect(host, &DeviceSignals::keyEvent, this, &DeviceManage::onKeyEvent);
    }
}

void DeviceManage::applyGroupControlHost(Device *host, bool install)
{
    const QMap<QString, QPointer<Device>> devices = m_devices;
    for (const QPointer<Device> &client : devices) {
        if (!client || client == host)
            continue;
        linkGroupControlSignals(host, client, install);
        emit client->setControlState(client, install ? DeviceSignals::GCS_CLIENT : DeviceSignals::GCS_FREE);
    }
}

void DeviceManage::linkGroupControlSignals(Device *host, Device *client, bool link)
{
    if (!host || !client)
        return;
    // Joins a signal of the host to the same signal of the client, whose own connections then do
    // the work with its own controller and serial. A request not listed below, such as postCopy or
    // postCut, stays with the host.
    const auto relay = [host, client, link](auto signal) {
        if (link)
            connect(host, signal, client, signal);
        else
            disconnect(host, signal, client, signal);
    };
    relay(&DeviceSignals::postGoBack);
    relay(&DeviceSignals::postGoHome);
    relay(&DeviceSignals::postGoMenu);
    relay(&DeviceSignals::postAppSwitch);
    relay(&DeviceSignals::postPower);
    relay(&DeviceSignals::postVolumeUp);
    relay(&DeviceSignals::postVolumeDown);
    relay(&DeviceSignals::setScreenPowerMode);
    relay(&DeviceSignals::expandNotificationPanel);
    relay(&DeviceSignals::collapsePanel);
    relay(&DeviceSignals::postBackOrScreenOn);
    relay(&DeviceSignals::postTextInput);
    relay(&DeviceSignals::setDeviceClipboard);
    relay(&DeviceSignals::clipboardPaste);
    relay(&DeviceSignals::pushFileRequest);
    relay(&DeviceSignals::installApkRequest);
    relay(&DeviceSignals::screenshot);
    relay(&DeviceSignals::showTouch);
}

template<typename Event>
void DeviceManage::fanOut(void (DeviceSignals::*signal)(const Event *, QSize, QSize), const Event *from,
                          QSize showSize)
{
    // sender() is valid only while a slot runs for a signal, so fanOut has to be called directly
    // from the event slots. The host is left out, as emitting its signal again would bring the
    // event straight back here.
    const QObject *host = sender();
    const QMap<QString, QPointer<Device>> devices = m_devices;
    for (const QPointer<Device> &device : devices) {
        // The client gets its own frame size but the host's showSize, as the event was made on the
        // host's window: with a 720x1280 host, a 1080x1920 client is sent 1080x1920.
        if (device && device != host)
            emit(device->*signal)(from, device->getFrameSize(), showSize);
    }
}

void DeviceManage::onMouseEvent(const QMouseEvent *from, QSize, QSize showSize)
{
    fanOut(&DeviceSignals::mouseEvent, from, showSize);
}

void DeviceManage::onWheelEvent(const QWheelEvent *from, QSize, QSize showSize)
{
    fanOut(&DeviceSignals::wheelEvent, from, showSize);
}

void DeviceManage::onKeyEvent(const QKeyEvent *from, QSize, QSize showSize)
{
    fanOut(&DeviceSignals::keyEvent, from, showSize);
}
