#ifndef INPUTCONVERTGAME_H
#define INPUTCONVERTGAME_H

#include "inputconvertnormal.h"
#include "keymap.h"

#include <QPointF>
#include <QQueue>
#include <QSize>

class QTimer;

// The converter of a device with a key-map script. In normal mode it is the
// normal converter; in custom mode the script's keys and mouse buttons drive
// up to ten fingers, and the mouse drives a mouse-look finger while the
// desktop cursor is hidden and confined to the video.
class InputConvertGame : public InputConvertNormal
{
    Q_OBJECT

public:
    explicit InputConvertGame(Controller *controller);
    ~InputConvertGame() override;

    void loadKeyMap(const QString &json);

    void mouseEvent(const QMouseEvent *from, const QSize &frameSize, const QSize &showSize) override;
    void wheelEvent(const QWheelEvent *from, const QSize &frameSize, const QSize &showSize) override;
    void keyEvent(const QKeyEvent *from, const QSize &frameSize, const QSize &showSize) override;
    bool isCustomKeymapMode() override;

    // Fills the queues with the points from start towards end, one per step
    // (the first is start itself, each jittered), each with a random delay in
    // [lowestMs, highestMs). A way of more than 1000 steps is walked in 1000
    // longer ones.
    static void buildMoveQueue(const QPointF &start, const QPointF &end, double step, double jitter, quint32 lowestMs,
                               quint32 highestMs, QQueue<QPointF> &positions, QQueue<quint32> &delaysMs);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void onSteerWheelTimer();
    void onDragTimer();

private:
    static constexpr int touchSlots = 10;
    // The trigger id of the mouse-look finger in the touch slots.
    static constexpr int mouseLookId = 0x4000000;

    // False when either size is empty: nothing can be placed then.
    bool updateSize(const QSize &frameSize, const QSize &showSize);

    int attachTouchSlot(int id);
    int findTouchSlot(int id) const;
    void detachTouchSlot(int id);
    void sendTouch(int slot, const QPointF &fraction, int action);
    void sendTouchDown(int slot, const QPointF &fraction) { sendTouch(slot, fraction, 0); }
    void sendTouchUp(int slot, const QPointF &fraction) { sendTouch(slot, fraction, 1); }
    void sendTouchMove(int slot, const QPointF &fraction) { sendTouch(slot, fraction, 2); }
    void touchDownWith(int id, const QPointF &fraction);
    void touchUpWith(int id, const QPointF &fraction);

    bool switchKeymapMode();
    void leaveCustomMode();
    void liftEveryFinger();
    void hideMouseCursor(bool hide);

    void processClick(const QPointF &pos, bool twice, bool switchMap, const QKeyEvent *from);
    void processClickMulti(const KeyMap::KeyNode &node, const QKeyEvent *from);
    void scheduleClickMulti(const KeyMap::KeyNode &node, const QKeyEvent *from);
    void processSteerWheel(const KeyMap::KeyMapNode &node, const QKeyEvent *from);
    void stopSteerWheel();
    void scheduleTouch(qint64 atMs, int id, const QPointF &pos, int action);
    void processDrag(const QPointF &start, const QPointF &end, const QKeyEvent *from);
    void endDrag();
    void stopDrag();
    void processSmallEyes(bool pressed);

    bool processMouseButton(const QMouseEvent *from);
    bool processMouseMove(const QMouseEvent *from);
    bool wrapCursorAtEdge(const QMouseEvent *from);
    void moveCursorTo(const QMouseEvent *from, const QPoint &localPos);
    void startMouseMoveTouch();
    void stopMouseMoveTouch();
    void ensureMouseMoveTouch();
    void releaseMouseMoveTouch();
    void startMouseMoveTimer();
    void stopMouseMoveTimer();
    void replaceMouseLookSoon();

    QSize m_frameSize = QSize(-1, -1);
    QSize m_showSize = QSize(-1, -1);
    bool m_customMode = false;
    bool m_cursorFree = false;
    bool m_cursorHidden = false;
    int m_touchIds[touchSlots] = {};
    QPointF m_touchPos[touchSlots];
    KeyMap m_keyMap;

    bool m_mouseLookProcessing = true;
    bool m_mouseLookDown = false;
    QPointF m_mouseLookPos = QPointF(0, 0);
    QPointF m_lastMousePos = QPointF(0, 0);
    int m_mouseLookTimerId = 0;
    bool m_smallEyesHeld = false;

    int m_steerTouchKey = Qt::Key_unknown;
    bool m_steerUp = false;
    bool m_steerDown = false;
    bool m_steerLeft = false;
    bool m_steerRight = false;
    QPointF m_steerPos = QPointF(0, 0);
    QTimer *m_steerTimer = nullptr;
    QQueue<QPointF> m_steerPositions;
    QQueue<quint32> m_steerDelaysMs;
    int m_steerHeldCount = 0;

    QPointF m_dragPos = QPointF(0, 0);
    QTimer *m_dragTimer = nullptr;
    QQueue<QPointF> m_dragPositions;
    QQueue<quint32> m_dragDelaysMs;
    int m_dragKey = 0;
};

#endif // INPUTCONVERTGAME_H
