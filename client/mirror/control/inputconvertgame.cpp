/*
 * Translates key and mouse events into touches by a loaded key map, or passes them to
 * InputConvertNormal while custom mode is off. Each finger belongs to a trigger id (a key code, a
 * mouse button or mouseLookId), which holds an entry of m_touchIds from its down to its up;
 * sendTouch turns fractions of the frame into pixels and posts the message. Steering, drags and
 * timed clicks run on after the event that began them, driven by timers. Leaving custom mode must
 * therefore stop those before it lifts the fingers, and a scheduled press tests m_customMode when
 * it fires.
 */
#include "inputconvertgame.h"

#include "controlmsg.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTimer>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The inline sendTouchDown, sendTouchUp and sendTouchMove in the header pass these values as
// literals, so both places must agree.
constexpr int actionDown = 0;
constexpr int actionUp = 1;
constexpr int actionMove = 2;

constexpr double moveStep = 0.01;
constexpr double moveJitter = 0.002;
// Mouse look re-centres its finger before it reaches the frame's edge.
constexpr double mouseLookLow = 0.05;
constexpr double mouseLookHigh = 0.95;
constexpr int mouseLookIdleMs = 500;
constexpr int edgeMargin = 50;
constexpr int liftDelayMs = 30;
constexpr int replaceDelayMs = 60;
constexpr int multiClickHoldMs = 20;
// A script may place a drag or a steering offset far outside the frame: a
// longer way is walked in longer steps, not in more of them.
constexpr int maxMoveSteps = 1000;

// The last touch any game converter sent: a move to that very pixel, by any
// finger, is not sent again.
struct LastTouch
{
    bool set = false;
    QPoint pos;
};
LastTouch lastTouch;

bool isPress(const QKeyEvent *from)
{
    return from->type() == QEvent::KeyPress;
}

} // namespace

InputConvertGame::InputConvertGame(Controller *controller)
    : InputConvertNormal(controller)
    , m_steerTimer(new QTimer(this))
{
    m_steerTimer->setSingleShot(true);
    connect(m_steerTimer, &QTimer::timeout, this, &InputConvertGame::onSteerWheelTimer);
}

InputConvertGame::~InputConvertGame()
{
    // A finger left down would stay on the device's screen, and a hidden or
    // confined cursor would stay that way on the desktop.
    if (m_customMode) {
        m_customMode = false;
        leaveCustomMode();
    }
}

void InputConvertGame::loadKeyMap(const QString &json)
{
    m_keyMap.loadKeyMap(json);
}

bool InputConvertGame::isCustomKeymapMode()
{
    return m_customMode;
}

bool InputConvertGame::updateSize(const QSize &frameSize, const QSize &showSize)
{
    if (showSize != m_showSize && m_customMode && m_keyMap.hasMouseMoveMap())
        emit grabCursor(true);
    m_frameSize = frameSize;
    m_showSize = showSize;
    return !frameSize.isEmpty() && !showSize.isEmpty();
}

// Gives id the lowest free slot. 0 marks a free slot, so it cannot serve as an id. The id is not
// looked up first: a second attach without a detach would occupy another slot. With all ten taken
// the result is -1, which sendTouch ignores.
int InputConvertGame::attachTouchSlot(int id)
{
    for (int i = 0; i < touchSlots; ++i) {
        if (m_touchIds[i] == 0) {
            m_touchIds[i] = id;
            return i;
        }
    }
    return -1;
}

int InputConvertGame::findTouchSlot(int id) const
{
    for (int i = 0; i < touchSlots; ++i) {
        if (m_touchIds[i] == id)
            return i;
    }
    return -1;
}

void InputConvertGame::detachTouchSlot(int id)
{
    const int slot = findTouchSlot(id);
    if (slot >= 0)
        m_touchIds[slot] = 0;
}

// The slot number becomes the touch id in the message. A fraction of 0.5 on a frame 1080 wide
// gives pixel 540. An empty frame or a slot of -1 sends nothing.
void InputConvertGame::sendTouch(int slot, const QPointF &fraction, int action)
{
    if (slot < 0 || slot >= touchSlots || m_frameSize.isEmpty())
        return;
    // Stored before the duplicate check, so that liftEveryFinger has the newest position even when
    // the move itself is not sent.
    m_touchPos[slot] = fraction;
    const QPoint pos(roundHalfUp(m_frameSize.width() * fraction.x()), roundHalfUp(m_frameSize.height() * fraction.y()));
    if (!lastTouch.set)
        lastTouch = {true, pos};
    else if (action == actionMove && pos == lastTouch.pos)
        return;
    lastTouch.pos = pos;

    auto *msg = new ControlMsg(ControlMsg::MK_TOUCH);
    msg->setTouchData(quint64(slot), action, 0, QRect(pos, m_frameSize), action == actionDown ? 1.0f : 0.0f);
    sendControlMsg(msg);
}

void InputConvertGame::touchDownWith(int id, const QPointF &fraction)
{
    sendTouchDown(attachTouchSlot(id), fraction);
}

void InputConvertGame::touchUpWith(int id, const QPointF &fraction)
{
    // The lookup must come before detachTouchSlot erases the id. For an id without a slot both
    // steps do nothing, so a second lift has no effect.
    sendTouchUp(findTouchSlot(id), fraction);
    detachTouchSlot(id);
}

bool InputConvertGame::switchKeymapMode()
{
    m_customMode = !m_customMode;
    qInfo().noquote() << tr("current keymap mode: %1").arg(m_customMode ? tr("custom") : tr("normal"));
    if (!m_customMode) {
        leaveCustomMode();
    } else if (m_keyMap.hasMouseMoveMap()) {
        emit grabCursor(true);
        hideMouseCursor(true);
    }
    return m_customMode;
}

void InputConvertGame::leaveCustomMode()
{
    // Whatever could still move a finger stops first, or a queued step could follow the lift.
    // stopDrag is enough here because liftEveryFinger also lifts the drag's finger.
    stopMouseMoveTimer();
    stopSteerWheel();
    stopDrag();
    liftEveryFinger();

    m_steerUp = m_steerDown = m_steerLeft = m_steerRight = false;
    m_steerHeldCount = 0;
    m_steerTouchKey = Qt::Key_unknown;
    m_dragKey = 0;
    m_mouseLookDown = false;
    m_smallEyesHeld = false;
    // A pending replaceMouseLookSoon returns early outside custom mode and would leave this false,
    // freezing mouse look when the mode is entered again.
    m_mouseLookProcessing = true;
    m_lastMousePos = QPointF(0, 0);
    m_cursorFree = false;

    hideMouseCursor(false);
    if (m_keyMap.hasMouseMoveMap())
        emit grabCursor(false);
}

void InputConvertGame::liftEveryFinger()
{
    for (int slot = 0; slot < touchSlots; ++slot) {
        if (m_touchIds[slot] != 0) {
            sendTouchUp(slot, m_touchPos[slot]);
            m_touchIds[slot] = 0;
        }
    }
}

void InputConvertGame::hideMouseCursor(bool hide)
{
    // The override cursor is a stack: one push per hide, one pop per show.
    if (hide == m_cursorHidden)
        return;
    m_cursorHidden = hide;
    if (hide)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void InputConvertGame::keyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (!from)
        return;
    if (m_keyMap.isSwitchKeyOnKeyboard() && from->key() == m_keyMap.switchKeyCode()) {
        if (isPress(from))
            switchKeymapMode();
        return;
    }

    const KeyMap::KeyMapNode &node = m_keyMap.findNodeByKey(from->key());
    if (m_cursorFree && node.type == KeyMap::KMT_CLICK && node.switchMap) {
        // A held key repeats its press; only the first one may take a finger.
        if (!from->isAutoRepeat() && updateSize(frameSize, showSize))
            processClick(node.keyNode.pos, false, true, from);
        return;
    }
    if (!m_customMode) {
        InputConvertNormal::keyEvent(from, frameSize, showSize);
        return;
    }
    // updateSize stands first so that even a repeat records the sizes. Repeats are dropped because
    // each further press would take another of the ten slots.
    if (!updateSize(frameSize, showSize) || from->isAutoRepeat())
        return;

    const KeyMap::KeyNode &smallEyes = m_keyMap.mouseMoveNode().smallEyes;
    if (m_keyMap.hasMouseMoveMap() && smallEyes.type == KeyMap::AT_KEY && from->key() == smallEyes.key) {
        processSmallEyes(isPress(from));
        return;
    }

    switch (node.type) {
    case KeyMap::KMT_CLICK:
        processClick(node.keyNode.pos, false, node.switchMap, from);
        break;
    case KeyMap::KMT_CLICK_TWICE:
        processClick(node.keyNode.pos, true, false, from);
        break;
    case KeyMap::KMT_CLICK_MULTI:
        processClickMulti(node.keyNode, from);
        break;
    case KeyMap::KMT_STEER_WHEEL:
        processSteerWheel(node, from);
        break;
    case KeyMap::KMT_DRAG:
        // The release is ignored: the finger runs along its path until endDrag lifts it.
        if (isPress(from))
            processDrag(node.keyNode.pos, node.keyNode.extendPos, from);
        break;
    default:
        break;
    }
}

// A twice node taps once on the press and once on the release; a plain one keeps its finger down
// as long as the key. With switchMap each release flips m_cursorFree: one shows the cursor, the
// next hides it again.
void InputConvertGame::processClick(const QPointF &pos, bool twice, bool switchMap, const QKeyEvent *from)
{
    const int id = from->key();
    if (switchMap && !isPress(from)) {
        const bool wasFree = m_cursorFree;
        m_cursorFree = !wasFree;
        hideMouseCursor(wasFree);
    }
    if (isPress(from)) {
        touchDownWith(id, pos);
        if (twice)
            touchUpWith(id, pos);
    } else {
        if (twice)
            touchDownWith(id, pos);
        touchUpWith(id, pos);
    }
}

void InputConvertGame::processClickMulti(const KeyMap::KeyNode &node, const QKeyEvent *from)
{
    if (isPress(from))
        scheduleClickMulti(node, from);
}

// Lays out the whole sequence at once, each delay counted from the previous lift. Delays of 100
// and 50 ms give a down at 100, an up at 120, a down at 170 and an up at 190.
void InputConvertGame::scheduleClickMulti(const KeyMap::KeyNode &node, const QKeyEvent *from)
{
    const int id = from->key();
    qint64 sumMs = 0;
    for (const KeyMap::DelayClickNode &click : node.delayClickNodes) {
        scheduleTouch(sumMs + click.delay, id, click.pos, actionDown);
        sumMs += click.delay + multiClickHoldMs;
        scheduleTouch(sumMs, id, click.pos, actionUp);
    }
}

void InputConvertGame::scheduleTouch(qint64 atMs, int id, const QPointF &pos, int action)
{
    if (atMs < 0)
        return;
    const int delayMs = int(std::min<qint64>(atMs, std::numeric_limits<int>::max()));
    QTimer::singleShot(delayMs, this, [this, id, pos, action] {
        // An up needs no mode test: leaving custom mode has already lifted the finger and freed
        // its slot. A down would touch the screen after the player has left the mode.
        if (action == actionUp)
            touchUpWith(id, pos);
        else if (m_customMode)
            touchDownWith(id, pos);
    });
}

// Sums the held directions into one offset from the centre and moves a single finger there. With
// up and right both at 0.2 the target lies 0.2 right of and 0.2 above the centre, y growing
// downwards. The finger stays registered under the key that started it, even when that key is
// released before the others.
void InputConvertGame::processSteerWheel(const KeyMap::KeyMapNode &node, const QKeyEvent *from)
{
    const bool pressed = isPress(from);
    const int key = from->key();
    if (key == node.up.key)
        m_steerUp = pressed;
    else if (key == node.right.key)
        m_steerRight = pressed;
    else if (key == node.down.key)
        m_steerDown = pressed;
    else
        m_steerLeft = pressed;

    QPointF offset(0, 0);
    int count = 0;
    if (m_steerUp) {
        ++count;
        offset.ry() -= node.up.extendOffset;
    }
    if (m_steerRight) {
        ++count;
        offset.rx() += node.right.extendOffset;
    }
    if (m_steerDown) {
        ++count;
        offset.ry() += node.down.extendOffset;
    }
    if (m_steerLeft) {
        ++count;
        offset.rx() -= node.left.extendOffset;
    }
    m_steerHeldCount = count;

    if (count == 0) {
        stopSteerWheel();
        touchUpWith(m_steerTouchKey, m_steerPos);
        return;
    }
    stopSteerWheel();
    // Only the first key puts the finger down, at the centre. A further key, or the release of one
    // of several, bends the path from where the finger is.
    if (count == 1 && pressed) {
        m_steerTouchKey = key;
        touchDownWith(key, node.centerPos);
        buildMoveQueue(node.centerPos, node.centerPos + offset, moveStep, moveJitter, 2, 8, m_steerPositions,
                       m_steerDelaysMs);
    } else {
        buildMoveQueue(m_steerPos, node.centerPos + offset, moveStep, moveJitter, 2, 8, m_steerPositions,
                       m_steerDelaysMs);
    }
    m_steerTimer->start();
}

void InputConvertGame::stopSteerWheel()
{
    m_steerTimer->stop();
    m_steerPositions.clear();
    m_steerDelaysMs.clear();
}

void InputConvertGame::onSteerWheelTimer()
{
    if (m_steerPositions.isEmpty())
        return;
    m_steerPos = m_steerPositions.dequeue();
    sendTouchMove(findTouchSlot(m_steerTouchKey), m_steerPos);
    // After the last point the timer stays off, and the finger rests there until a steering key
    // changes.
    if (!m_steerPositions.isEmpty())
        m_steerTimer->start(int(m_steerDelaysMs.dequeue()));
    else if (m_steerHeldCount == 0)
        touchUpWith(m_steerTouchKey, m_steerPos);
}

// The longer axis sets the number of steps and both axes share it, so the way is straight. Jitter
// aside, (0.2, 0.5) to (0.5, 0.5) with step 0.01 gives 30 points, x running from 0.20 to 0.49: the
// last lies one step short of end.
void InputConvertGame::buildMoveQueue(const QPointF &start, const QPointF &end, double step, double jitter,
                                      quint32 lowestMs, quint32 highestMs, QQueue<QPointF> &positions,
                                      QQueue<quint32> &delaysMs)
{
    positions.clear();
    delaysMs.clear();
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    const double wholeWaySteps = std::max(std::abs(dx), std::abs(dy)) / step;
    if (!(step > 0) || !std::isfinite(wholeWaySteps))
        return;
    const double steps = std::min(wholeWaySteps, double(maxMoveSteps));
    // 0.4 / 0.01 is 39.999... in binary: a distance of whole steps keeps its
    // last step.
    const int count = int(std::floor(steps + 1e-9));
    // The cap stretches the step: a distance of 20 at step 0.01 would need 2000 steps and is
    // walked in 1000 of 0.02. A zero distance divides by zero here, but count is then 0 and
    // advance goes unused.
    const QPointF advance(dx / steps, dy / steps);
    QRandomGenerator *random = QRandomGenerator::global();
    QPointF running = start;
    for (int i = 1; i <= count; ++i) {
        const double jx = jitter * 2 * random->generateDouble() - jitter;
        const double jy = jitter * 2 * random->generateDouble() - jitter;
        // Jitter goes on the queued point only; added to running, it would pile up along the way.
        positions.enqueue(running + QPointF(jx, jy));
        // Multiply and shift scale a 32-bit random number to the range: 2 and 8 give 2 to 7.
        delaysMs.enqueue(lowestMs + quint32((quint64(highestMs - lowestMs) * random->generate()) >> 32));
        running += advance;
    }
}

void InputConvertGame::processDrag(const QPointF &start, const QPointF &end, const QKeyEvent *from)
{
    if (m_dragTimer)
        endDrag();
    touchDownWith(from->key(), start);
    m_dragTimer = new QTimer(this);
    m_dragTimer->setSingleShot(true);
    connect(m_dragTimer, &QTimer::timeout, this, &InputConvertGame::onDragTimer);
    m_dragKey = from->key();
    m_dragPos = start;
    buildMoveQueue(start, end, moveStep, moveJitter, 0, 2, m_dragPositions, m_dragDelaysMs);
    // A path without points still gets its timeout, in which onDragTimer ends the drag, leaving a
    // tap at start.
    m_dragTimer->start(0);
}

void InputConvertGame::endDrag()
{
    stopDrag();
    touchUpWith(m_dragKey, m_dragPos);
    m_dragKey = 0;
    m_dragPos = QPointF(0, 0);
}

void InputConvertGame::stopDrag()
{
    if (m_dragTimer) {
        m_dragTimer->stop();
        // It may be the timer whose timeout is running now.
        m_dragTimer->deleteLater();
        m_dragTimer = nullptr;
    }
    m_dragPositions.clear();
    m_dragDelaysMs.clear();
}

void InputConvertGame::onDragTimer()
{
    if (!m_dragPositions.isEmpty()) {
        m_dragPos = m_dragPositions.dequeue();
        sendTouchMove(findTouchSlot(m_dragKey), m_dragPos);
    }
    if (m_dragPositions.isEmpty())
        endDrag();
    else
        m_dragTimer->start(int(m_dragDelaysMs.dequeue()));
}

void InputConvertGame::processSmallEyes(bool pressed)
{
    // Set first, because startMouseMoveTouch picks the finger's position by it, now or in the
    // delayed replacement.
    m_smallEyesHeld = pressed;
    if (pressed) {
        replaceMouseLookSoon();
        stopMouseMoveTimer();
    } else {
        releaseMouseMoveTouch();
        startMouseMoveTouch();
    }
}

void InputConvertGame::replaceMouseLookSoon()
{
    // The game needs the lift to land before the new touch, and the mouse
    // must not move the finger in between.
    m_mouseLookProcessing = false;
    QTimer::singleShot(liftDelayMs, this, [this] {
        if (m_customMode)
            releaseMouseMoveTouch();
    });
    QTimer::singleShot(replaceDelayMs, this, [this] {
        if (!m_customMode)
            return;
        // The small-eyes key may have been released since the lift, say at 40 ms, and its finger
        // is then down already; a second down would take another slot.
        ensureMouseMoveTouch();
        m_mouseLookProcessing = true;
    });
}

void InputConvertGame::mouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (!from)
        return;
    if (!m_keyMap.isSwitchKeyOnKeyboard() && int(from->button()) == m_keyMap.switchKeyCode()) {
        // A double click is two clicks to the player: it switches twice.
        if (from->type() == QEvent::MouseButtonPress || from->type() == QEvent::MouseButtonDblClick) {
            switchKeymapMode();
        }
        return;
    }
    if (!m_cursorFree && m_customMode) {
        if (!updateSize(frameSize, showSize))
            return;
        if (m_keyMap.hasMouseMoveMap() && processMouseMove(from))
            return;
        if (processMouseButton(from))
            return;
    }
    InputConvertNormal::mouseEvent(from, frameSize, showSize);
}

bool InputConvertGame::processMouseButton(const QMouseEvent *from)
{
    const KeyMap::KeyMapNode &node = m_keyMap.findNodeByMouseButton(int(from->button()));
    if (node.type == KeyMap::KMT_INVALID)
        return false;
    const int id = int(from->button());
    switch (from->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        touchDownWith(id, node.keyNode.pos);
        return true;
    case QEvent::MouseButtonRelease:
        touchUpWith(id, node.keyNode.pos);
        return true;
    default:
        return false;
    }
}

// Moves the mouse-look finger by the cursor's way since the last event. With a speed ratio of 2
// and a shown width of 800, 80 pixels count as 40, which is 0.05 of the frame. The first move
// after a reset only records its position.
bool InputConvertGame::processMouseMove(const QMouseEvent *from)
{
    if (from->type() != QEvent::MouseMove)
        return false;
    if (wrapCursorAtEdge(from)) {
        // The cursor has jumped to the far side; forgetting its position keeps the jump from
        // counting as mouse movement.
        m_lastMousePos = QPointF(0, 0);
        return true;
    }
    if (!m_lastMousePos.isNull() && m_mouseLookProcessing) {
        const QPointF &ratio = m_keyMap.mouseMoveNode().speedRatio;
        QPointF distance = from->localPos() - m_lastMousePos;
        distance.rx() /= ratio.x();
        distance.ry() /= ratio.y();

        // An idle timeout may have lifted the finger. This must come before the distance is added,
        // since a new touch sets m_mouseLookPos back to its starting point.
        ensureMouseMoveTouch();
        startMouseMoveTimer();
        m_mouseLookPos += QPointF(distance.x() / m_showSize.width(), distance.y() / m_showSize.height());
        if (m_mouseLookPos.x() < mouseLookLow || m_mouseLookPos.x() > mouseLookHigh
            || m_mouseLookPos.y() < mouseLookLow || m_mouseLookPos.y() > mouseLookHigh) {
            if (m_smallEyesHeld) {
                replaceMouseLookSoon();
            } else {
                releaseMouseMoveTouch();
                startMouseMoveTouch();
            }
        }
        sendTouchMove(findTouchSlot(mouseLookId), m_mouseLookPos);
    }
    // Recorded even while mouse look is paused, so that resuming does not jump by the way moved
    // meanwhile.
    m_lastMousePos = from->localPos();
    return true;
}

// Sends the cursor to the opposite margin so that the mouse can keep travelling one way. In a
// width of 800, x below 50 goes to 750 and x above 750 goes to 50; the tests are strict, so a
// landing point does not wrap back. In a corner x goes first and y waits for a later move.
bool InputConvertGame::wrapCursorAtEdge(const QMouseEvent *from)
{
    QPoint pos(roundHalfUp(from->localPos().x()), roundHalfUp(from->localPos().y()));
    const int width = m_showSize.width();
    const int height = m_showSize.height();
    if (pos.x() < edgeMargin)
        pos.setX(width - edgeMargin);
    else if (pos.x() > width - edgeMargin)
        pos.setX(edgeMargin);
    else if (pos.y() < edgeMargin)
        pos.setY(height - edgeMargin);
    else if (pos.y() > height - edgeMargin)
        pos.setY(edgeMargin);
    else
        return false;
    moveCursorTo(from, pos);
    return true;
}

void InputConvertGame::moveCursorTo(const QMouseEvent *from, const QPoint &localPos)
{
    const QPoint local(roundHalfUp(from->localPos().x()), roundHalfUp(from->localPos().y()));
    const QPoint global(roundHalfUp(from->screenPos().x()), roundHalfUp(from->screenPos().y()));
    // Global minus local is the shown area's origin on the desktop: local (40, 300) at global
    // (140, 500) with target (750, 300) gives (850, 500).
    QCursor::setPos(global + localPos - local);
}

void InputConvertGame::startMouseMoveTouch()
{
    const KeyMap::KeyMapNode &map = m_keyMap.mouseMoveNode();
    const QPointF pos = m_smallEyesHeld ? map.smallEyes.pos : map.startPos;
    touchDownWith(mouseLookId, pos);
    m_mouseLookDown = true;
    m_mouseLookPos = pos;
}

void InputConvertGame::stopMouseMoveTouch()
{
    touchUpWith(mouseLookId, m_mouseLookPos);
    m_mouseLookDown = false;
}

void InputConvertGame::ensureMouseMoveTouch()
{
    if (!m_mouseLookDown)
        startMouseMoveTouch();
}

void InputConvertGame::releaseMouseMoveTouch()
{
    if (m_mouseLookDown)
        stopMouseMoveTouch();
}

// Restarted by each mouse-look move, so it fires only after about 500 ms without one.
void InputConvertGame::startMouseMoveTimer()
{
    stopMouseMoveTimer();
    m_mouseLookTimerId = startTimer(mouseLookIdleMs, Qt::CoarseTimer);
}

void InputConvertGame::stopMouseMoveTimer()
{
    if (m_mouseLookTimerId != 0) {
        killTimer(m_mouseLookTimerId);
        m_mouseLookTimerId = 0;
    }
}

void InputConvertGame::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_mouseLookTimerId || m_mouseLookTimerId == 0) {
        InputConvertNormal::timerEvent(event);
        return;
    }
    stopMouseMoveTimer();
    releaseMouseMoveTouch();
}

void InputConvertGame::wheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize)
{
    if (m_customMode) {
        updateSize(frameSize, showSize);
        return;
    }
    InputConvertNormal::wheelEvent(from, frameSize, showSize);
}
