#ifndef CONTROLLER_H
#define CONTROLLER_H

#include "controlmsg.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class InputConvertBase;
class QKeyEvent;
class QMouseEvent;
class QTcpSocket;
class QWheelEvent;
class Receiver;

// The sending end of a mirrored device's control channel. Every request and
// converted input event becomes a ControlMsg posted to the Controller; only
// its event handler writes, so the messages leave in the order they were made.
class Controller : public QObject
{
    Q_OBJECT

public:
    explicit Controller(const QString &gameScript, QObject *parent = nullptr);
    ~Controller() override;

    void updateKeyMapScript(const QString &script);
    bool isCustomKeymapMode() const;
    // The first live socket stays; a later one, or none, is ignored.
    void setControlSocket(QTcpSocket *controlSocket);

    // What may wait in the control socket for a device that does not read;
    // a message that would go beyond it is dropped whole.
    static constexpr qint64 kMaxQueuedBytes = 1024 * 1024;
    // Once messages are dropped, what waits must fall below this before the
    // device counts as reading again.
    static constexpr qint64 kDrainedBytes = kMaxQueuedBytes / 2;

    // Takes msg over and posts it to the Controller; null is ignored.
    void postControlMsg(ControlMsg *msg);
    // True when the control socket took all of bytes.
    bool sendControlData(const QByteArray &bytes);

    // Writes each ControlMsg posted to the Controller.
    bool event(QEvent *event) override;

signals:
    void grabCursor(bool grab);

public slots:
    void onPostGoHome();
    void onPostGoBack();
    void onPostGoMenu();
    void onPostAppSwitch();
    void onPostPower();
    void onPostVolumeUp();
    void onPostVolumeDown();
    void onCopy();
    void onCut();
    void onExpandNotificationPanel();
    void onCollapsePanel();
    void onSetScreenPowerMode(ControlMsg::ScreenPowerMode mode);
    void onPostBackOrScreenOn(bool down);
    // Sends the computer's clipboard to the device's, pasting it there when
    // paste is set; an empty clipboard sends nothing.
    void onSetDeviceClipboard(bool paste = true);
    // Types the computer's clipboard on the device.
    void onClipboardPaste();
    void onPostTextInput(QString &text);
    void onGetDeviceClipboard(bool cut = false);
    void onRequestDeviceClipboard();
    void onMouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize);
    void onWheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize);
    void onKeyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize);
    // Posts the down and then the up of one Android key.
    void postKeyPress(int keycode);
    void postTouchDown(const QRect &position);

private:
    void postPlain(ControlMsg::MsgKind type);
    bool hasRoomFor(qint64 size);
    bool fits(qint64 size);
    void endDropsOnceDrained();

    QPointer<QTcpSocket> m_controlSocket;
    QPointer<Receiver> m_receiver;
    QPointer<InputConvertBase> m_inputConvert;
    // Messages dropped since the device stopped reading.
    int m_droppedMessages = 0;
};

#endif // CONTROLLER_H
