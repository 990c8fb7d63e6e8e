#ifndef INPUTCONVERTNORMAL_H
#define INPUTCONVERTNORMAL_H

#include "inputconvertbase.h"

#include <QPointF>
#include <QRect>
#include <QSet>

// The converter of a device without a key map: mouse buttons touch with one
// finger, the wheel scrolls and keys become Android key codes.
class InputConvertNormal : public InputConvertBase
{
    Q_OBJECT

public:
    explicit InputConvertNormal(Controller *controller);

    void mouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize) override;
    void wheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize) override;
    void keyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize) override;

    // 0 for a key that the device is not sent.
    static int toAndroidKeycode(int key, Qt::KeyboardModifiers modifiers);
    static int toAndroidButtons(Qt::MouseButtons buttons);
    static int toAndroidMetaState(Qt::KeyboardModifiers modifiers);

    // The device point of a shown point, with the frame size as its size.
    static QRect toFramePosition(const QPointF &shown, const QSize &frameSize, const QSize &showSize);

private:
    // Whether the mouse's finger is down: releases and moves are sent only
    // for a press that was.
    bool m_touchDown = false;
    // Android key codes whose press was sent and not yet released: the
    // device gets a key's release only after its press (a shortcut of the
    // window takes the press of its letter, not the release).
    QSet<int> m_keysDown;
};

#endif // INPUTCONVERTNORMAL_H
