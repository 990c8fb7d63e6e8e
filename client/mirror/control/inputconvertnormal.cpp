/*
 * Turns the mouse, wheel and key events of a shown device screen into control messages. Each
 * handler takes the same path: it drops the events it has no use for, has the static helpers
 * translate keys, buttons, modifiers and positions into Android's terms, and hands one new message
 * to sendControlMsg. Between events the object remembers whether a touch is down and which key
 * codes are held, so that a release goes out only after its press.
 */
#include "inputconvertnormal.h"

#include "androidinput.h"
#include "controlmsg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <array>

using namespace AndroidInput;

namespace {

// The key at index 0 of the table below. An entry is found by its place alone, so one left out
// would shift all that follow: Qt::Key_A is 0x41, 0x41 - 0x20 = 33, and entry 33 is 29.
constexpr int kFirstPrintable = 0x20;

// Android key codes of the keys 0x20 to 0x7E; 0 for those not sent. Qt gives
// letter keys their upper-case values, so the lower-case range stays empty.
constexpr std::array<quint8, 95> kPrintableKeycodes = {
    62,                                                          // space
    8, 75, 18, 11, 12, 14, 75, 162, 163, 17, 81, 55, 69, 56, 76, // ! to /
    7, 8, 9, 10, 11, 12, 13, 14, 15, 16,                         // 0 to 9
    74, 74, 55, 70, 56, 76, 77,                                  // : to @
    29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,          // A to M
    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54,          // N to Z
    71, 73, 72, 13, 69, 68,                                      // [ to `
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                       // a to m
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                       // n to z
    71, 73, 72, 68,                                              // { to ~
};

// Covers keys without a character, which Qt numbers from Key_Escape up. The two Enter keys stay
// distinct (66 and 160); a key not listed, such as Shift on its own, gives 0 and is not sent.
int specialKeycode(int key)
{
    switch (key) {
    case Qt::Key_Escape: return 111;
    case Qt::Key_Tab: return 61;
    case Qt::Key_Backspace: return 67;
    case Qt::Key_Return: return 66;
    case Qt::Key_Enter: return 160;
    case Qt::Key_Delete: return 112;
    case Qt::Key_Home: return 122;
    case Qt::Key_End: return 123;
    case Qt::Key_Left: return 21;
    case Qt::Key_Up: return 19;
    case Qt::Key_Right: return 22;
    case Qt::Key_Down: return 20;
    case Qt::Key_PageUp: return 92;
    case Qt::Key_PageDown: return 93;
    default: return 0;
    }
}

// -2, 0 or +2 by the sign of an angle delta.
int scrollAmount(int angleDelta)
{
    return angleDelta > 0 ? 2 : angleDelta < 0 ? -2 : 0;
}

} // namespace

InputConvertNormal::InputConvertNormal(Controller *controller)
    : InputConvertBase(controller)
{
}

void InputConvertNormal::mouseEvent(const QMouseEvent *from, const QSize &frameSize,
                                    const QSize &showSize)
{
    // toFramePosition divides by the shown width and height, so an empty size must stop here.
    if (!from || showSize.isEmpty())
        return;
    int action = 0;
    switch (from->type()) {
    case QEvent::MouseButtonPress:
        action = AMOTION_EVENT_ACTION_DOWN;
        break;
    case QEvent::MouseButtonRelease:
        if (!m_touchDown)
            return;
        action = AMOTION_EVENT_ACTION_UP;
        break;
    case QEvent::MouseMove:
        if (!m_touchDown || !(from->buttons() & Qt::LeftButton))
            return;
        action = AMOTION_EVENT_ACTION_MOVE;
        break;
    default:
        return;
    }
    // Events dropped above never get this far, so they leave the flag as it was.
    m_touchDown = action != AMOTION_EVENT_ACTION_UP;
    auto *msg = new ControlMsg(ControlMsg::MK_TOUCH);
    msg->setTouchData(POINTER_ID_MOUSE, action, toAndroidButtons(from->buttons()),
                      toFramePosition(from->localPos(), frameSize, showSize),
                      action == AMOTION_EVENT_ACTION_DOWN ? 1.0f : 0.0f);
    sendControlMsg(msg);
}

void InputConvertNormal::wheelEvent(const QWheelEvent *from, const QSize &frameSize,
                                    const QSize &showSize)
{
    if (!from || showSize.isEmpty())
        return;
    const int hScroll = scrollAmount(from->angleDelta().x());
    const int vScroll = scrollAmount(from->angleDelta().y());
    if (hScroll == 0 && vScroll == 0)
        return;
    auto *msg = new ControlMsg(ControlMsg::MK_SCROLL);
    msg->setScrollData(toFramePosition(from->position(), frameSize, showSize), hScroll, vScroll);
    sendControlMsg(msg);
}

void InputConvertNormal::keyEvent(const QKeyEvent *from, const QSize &, const QSize &)
{
    if (!from)
        return;
    int action = 0;
    if (from->type() == QEvent::KeyPress)
        action = AKEY_EVENT_ACTION_DOWN;
    else if (from->type() == QEvent::KeyRelease)
        action = AKEY_EVENT_ACTION_UP;
    else
        return;
    const int keycode = toAndroidKeycode(from->key(), from->modifiers());
    if (keycode == 0)
        return;
    // The set holds Android codes, so a key whose Qt value changes while it is held still finds
    // its press: "!" pressed with Shift and let go as "1" gives 8 both times.
    if (action == AKEY_EVENT_ACTION_UP && !m_keysDown.contains(keycode))
        return;
    // An auto-repeated release leaves the key held.
    if (action == AKEY_EVENT_ACTION_DOWN)
        m_keysDown.insert(keycode);
    else if (!from->isAutoRepeat())
        m_keysDown.remove(keycode);
    // 0 for a fresh press or a real release, then 1, 2, 3 for the auto-repeated events that
    // follow.
    m_repeatCounter = from->isAutoRepeat() ? m_repeatCounter + 1 : 0;
    auto *msg = new ControlMsg(ControlMsg::MK_KEYCODE);
    msg->setKeycodeData(action, keycode, m_repeatCounter, toAndroidMetaState(from->modifiers()));
    sendControlMsg(msg);
}

int InputConvertNormal::toAndroidKeycode(int key, Qt::KeyboardModifiers modifiers)
{
    // Tested before the modifiers, so Alt and Meta hold back character keys only: Alt+Left still
    // gives 21, Alt+A gives 0.
    if (key >= Qt::Key_Escape)
        return specialKeycode(key);
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return 0;
    const int index = key - kFirstPrintable;
    // Key_Eacute, 0xC9, has index 169, which is past the 95 entries, and so gives 0.
    if (index < 0 || index >= static_cast<int>(kPrintableKeycodes.size()))
        return 0;
    return kPrintableKeycodes[static_cast<size_t>(index)];
}

int InputConvertNormal::toAndroidButtons(Qt::MouseButtons buttons)
{
    // Qt and Android give the left, right, middle, back and forward buttons the same five low
    // bits; the mask drops Qt's further buttons.
    return static_cast<int>(buttons) & 0x1f;
}

int InputConvertNormal::toAndroidMetaState(Qt::KeyboardModifiers modifiers)
{
    // One bit for each modifier held, so Shift with Ctrl gives 0x1001.
    int metaState = 0;
    if (modifiers & Qt::ShiftModifier)
        metaState |= 0x1;
    if (modifiers & Qt::AltModifier)
        metaState |= 0x2;
    if (modifiers & Qt::ControlModifier)
        metaState |= 0x1000;
    if (modifiers & Qt::MetaModifier)
        metaState |= 0x10000;
    return metaState;
}

QRect InputConvertNormal::toFramePosition(const QPointF &shown, const QSize &frameSize,
                                          const QSize &showSize)
{
    // Computed in floating point, as the shown point may have fractions: with a frame 1080 wide
    // shown at 540, x = 100 becomes 1080 * 100 / 540 = 200. Nothing is clamped, so a point well
    // outside the shown area lands outside the frame.
    const int x = roundHalfUp(frameSize.width() * shown.x() / showSize.width());
    const int y = roundHalfUp(frameSize.height() * shown.y() / showSize.height());
    return QRect(QPoint(x, y), frameSize);
}
