#ifndef DEVICESIGNALS_H
#define DEVICESIGNALS_H

#include "controlmsg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QSize>
#include <QString>
#include <QWheelEvent>

// What the mirror window, its tool bar and the device registry see of a
// mirrored device: its requests, which are all signals, and the few facts
// they read. Device derives from it; the window code is tested against a
// fake one.
class DeviceSignals : public QObject
{
    Q_OBJECT

public:
    // The device's role in group control.
    enum GroupControlState {
        // Not in a group; the state of a new device.
        GCS_FREE = 0,
        // Its input and control requests are relayed to every other device.
        GCS_HOST = 1,
        // It follows a host and refuses to grab the cursor.
        GCS_CLIENT = 2,
    };
    Q_ENUM(GroupControlState)

    using QObject::QObject;

    virtual QString getSerial() const = 0;
    virtual bool isCustomKeymapMode() const = 0;
    virtual GroupControlState getControlState() const = 0;

signals:
    void deviceDisconnect(QString serial);
    void switchFullScreen();

    void postGoBack();
    void postGoHome();
    void postGoMenu();
    void postAppSwitch();
    void postPower();
    void postVolumeUp();
    void postVolumeDown();
    void postCopy();
    void postCut();
    void setScreenPowerMode(ControlMsg::ScreenPowerMode mode);
    void expandNotificationPanel();
    void collapsePanel();
    void postBackOrScreenOn(bool down);
    void postTextInput(QString &text);
    void setDeviceClipboard(bool pause = true);
    void clipboardPaste();
    void pushFileRequest(QString file, QString devicePath = QString());
    void installApkRequest(QString apkFile);

    // The events are only borrowed for the emission.
    void mouseEvent(const QMouseEvent *from, QSize frameSize, QSize showSize);
    void wheelEvent(const QWheelEvent *from, QSize frameSize, QSize showSize);
    void keyEvent(const QKeyEvent *from, QSize frameSize, QSize showSize);

    void screenshot();
    void showTouch(bool show);
    void setControlState(DeviceSignals *device, DeviceSignals::GroupControlState state);
    void grabCursor(bool grab);
    void controlStateChange(DeviceSignals *device, DeviceSignals::GroupControlState oldState,
                            DeviceSignals::GroupControlState newState);
    void deviceClicked(double x, double y);
    void surfaceOrientationChanged(bool vertical);
};

#endif // DEVICESIGNALS_H
