#ifndef INPUTCONVERTBASE_H
#define INPUTCONVERTBASE_H

#include <QObject>
#include <QPointer>
#include <QSize>

class ControlMsg;
class Controller;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Turns the mirror window's mouse, wheel and key events into control messages
// and hands them to its Controller, which writes them in the order made.
class InputConvertBase : public QObject
{
    Q_OBJECT

public:
    explicit InputConvertBase(Controller *controller);
    ~InputConvertBase() override;

    // frameSize is the device's video size, showSize the size of the area
    // that the event's position refers to.
    virtual void mouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize) = 0;
    virtual void wheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize) = 0;
    virtual void keyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize) = 0;
    virtual bool isCustomKeymapMode();

signals:
    // Asks for the desktop cursor to be confined to the video (true) or freed.
    void grabCursor(bool grab);

protected:
    // Takes msg over: it is posted to the Controller, or deleted when the
    // Controller is gone.
    void sendControlMsg(ControlMsg *msg);

    // The integer nearest to value, halves upward, bounded to +-2^30.
    static int roundHalfUp(double value);

    // One counter for all keys: auto-repeated events raise it, others reset it.
    int m_repeatCounter = 0;

private:
    QPointer<Controller> m_controller;
};

#endif // INPUTCONVERTBASE_H
