/*
 * Drives a Controller with hand-built key, mouse and wheel events and checks the bytes it writes
 * to a loopback socket. ControlReader holds both ends of that socket, cuts the byte stream into
 * Message values and stamps them with their reading time. Before a test, init() connects a new
 * Controller, made from m_script, to a new reader. A test that changes m_script therefore has to
 * call init() again. Most tests first switch to custom mode, send events, then wait for the
 * expected messages and for a quiet period that shows nothing more follows.
 */
#include "controller.h"
#include "inputconvertgame.h"
#include "loopbackpair.h"

#include <QtTest>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <functional>
#include <memory>

namespace {

// Script places are fractions of this size, so 0.5, 0.8 is expected at pixel (540, 1872). Changing
// it changes the expected pixels throughout the tests.
const QSize frame(1080, 2340);
const QSize shown(540, 1170);

// One decoded message. Fields that its type does not carry, or that parse() skips, keep these
// defaults: a type 3 message has just a position, a type 0 message just an action.
struct Message
{
    int type = -1;
    // For touches (type 2) the tests expect 0 for down, 1 for up and 2 for move; for keys (type 0)
    // 0 is down and 1 is up.
    int action = 0;
    qint64 pointerId = 0;
    QPoint pos;
    QSize size;
    int pressure = 0;
    qint64 atMs = 0;
};

// What the device reads on its end of the control socket, with the time each
// message arrived.
class ControlReader
{
public:
    ControlReader()
    {
        QVERIFY(m_pair.open());
        m_clock.start();
    }

    QTcpSocket *socket() { return m_pair.nearEnd(); }
    // Message times count from here. Call clear() first, or messages still on their way from
    // earlier input are stamped with the new clock.
    void restartClock() { m_clock.start(); }

    // Every message read so far; waits until there are at least count.
    QList<Message> messages(int count = 0)
    {
        return until([count](const QList<Message> &got) { return got.size() >= count; });
    }

    // Every message read so far, once done holds for them or the deadline passed.
    QList<Message> until(const std::function<bool(const QList<Message> &)> &done)
    {
        // A message that does not come ends the wait after 30 seconds, and the checks that follow
        // then fail instead of the test hanging.
        QDeadlineTimer deadline(30000);
        // The events are handled once before done is asked, so even messages(0) picks up what is
        // waiting. A predicate may get an empty list and must check for that before it calls
        // last().
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            parse();
        } while (!done(m_messages) && !deadline.hasExpired());
        return m_messages;
    }

    // What has arrived once nothing more came for quietMs: for checking that
    // nothing more is sent.
    QList<Message> settled(int quietMs = 300)
    {
        // Minus one differs from any size, so at least one quiet period is waited out. After that,
        // a period that brings a new message starts another one: with 2 messages read and nothing
        // new, the loop ends after one wait.
        int seen = -1;
        while (seen != m_messages.size()) {
            seen = m_messages.size();
            QTest::qWait(quietMs);
            parse();
        }
        return m_messages;
    }

    void clear()
    {
        // Late messages of the previous step are waited for and dropped too, so they cannot be
        // counted in the next one.
        settled(100);
        m_messages.clear();
    }

private:
    // A TCP read may end in the middle of a message or hold several, so the bytes collect in
    // m_buffer and whole messages are cut off its front.
    void parse()
    {
        m_buffer += m_pair.farEnd()->readAll();
        // Messages found in one read share a time. It is when they were noticed, which can be
        // later than their arrival but not earlier, so tests can rely on it for lower bounds.
        const qint64 now = m_clock.elapsed();
        for (;;) {
            // The stream starts anew at the front of the buffer for each message. With an empty
            // buffer the type reads as 0, whose length of 14 is not there, so the loop ends.
            QDataStream in(m_buffer);
            quint8 type = 0;
            in >> type;
            // The length follows from the type byte alone and includes it. A type not named here
            // counts as a single byte.
            const int length = type == 0 ? 14 : type == 2 ? 28 : type == 3 ? 21 : 1;
            if (m_buffer.size() < length)
                return;
            Message msg;
            msg.type = type;
            msg.atMs = now;
            // The reads must keep this order and these widths, in big-endian form, the default of
            // QDataStream. With the type byte they cover 1 + 1 + 8 + 4 + 4 + 2 + 2 + 2 = 24 of the
            // 28 bytes.
            if (type == 2) {
                quint8 action;
                quint64 id;
                qint32 x, y;
                quint16 w, h, pressure;
                in >> action >> id >> x >> y >> w >> h >> pressure;
                msg.action = action;
                msg.pointerId = qint64(id);
                msg.pos = QPoint(x, y);
                msg.size = QSize(w, h);
                msg.pressure = pressure;
            } else if (type == 3) {
                qint32 x, y;
                in >> x >> y;
                msg.pos = QPoint(x, y);
            } else if (type == 0) {
                quint8 action;
                in >> action;
                msg.action = action;
            }
            m_messages << msg;
            // Removes the full length, including bytes that were not decoded, so that the next
            // message starts at the front.
            m_buffer.remove(0, length);
        }
    }

    LoopbackPair m_pair;
    // Bytes of a message that has not fully arrived stay here until the next parse().
    QByteArray m_buffer;
    QList<Message> m_messages;
    QElapsedTimer m_clock;
};

// One key map for most of the tests; the expected pixels are worked out from its places. The
// mouseMoveMap entry must stay directly before keyMapNodes, because withoutMouseLook() cuts the
// text between those two names.
const char *script = R"({
  "switchKey": "Key_QuoteLeft",
  "mouseMoveMap": {"startPos": {"x": 0.5, "y": 0.5}, "speedRatio": 1,
    "smallEyes": {"type": "KMT_CLICK", "key": "Key_Alt", "pos": {"x": 0.8, "y": 0.2}, "switchMap": false}},
  "keyMapNodes": [
    {"type": "KMT_CLICK", "key": "Key_W", "pos": {"x": 0.5, "y": 0.8}, "switchMap": false},
    {"type": "KMT_CLICK_TWICE", "key": "Key_E", "pos": {"x": 0.5, "y": 0.8}},
    {"type": "KMT_CLICK_MULTI", "key": "Key_Q", "clickNodes": [
       {"delay": 0, "pos": {"x": 0.1, "y": 0.1}}, {"delay": 100, "pos": {"x": 0.2, "y": 0.2}},
       {"delay": 50, "pos": {"x": 0.3, "y": 0.3}}]},
    {"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.2, "y": 0.7},
     "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.1, "downOffset": 0.1,
     "leftKey": "Key_Left", "rightKey": "Key_Right", "upKey": "Key_Up", "downKey": "Key_Down"},
    {"type": "KMT_DRAG", "key": "Key_G", "startPos": {"x": 0.2, "y": 0.5}, "endPos": {"x": 0.6, "y": 0.5}},
    {"type": "KMT_CLICK", "key": "Key_M", "pos": {"x": 0.9, "y": 0.1}, "switchMap": true},
    {"type": "KMT_CLICK", "key": "RightButton", "pos": {"x": 0.7, "y": 0.6}, "switchMap": false},
    {"type": "KMT_CLICK", "key": "Key_T", "pos": {"x": 1.02, "y": -0.01}, "switchMap": false},
    {"type": "KMT_DRAG", "key": "Key_F", "startPos": {"x": 0.5, "y": 0.5}, "endPos": {"x": 40.5, "y": 0.5}}
  ]})";

QString withoutMouseLook()
{
    QString text = script;
    // The cut runs from the first name up to the second, so the comma after the mouseMoveMap
    // object goes with it and the rest is still valid JSON.
    const int from = text.indexOf("\"mouseMoveMap\"");
    const int to = text.indexOf("\"keyMapNodes\"");
    return text.remove(from, to - from);
}

} // namespace

class TestInputConvertGame : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function, with the script that cleanup() left. The reader
    // comes first because the controller is given its socket.
    void init()
    {
        m_reader.reset(new ControlReader);
        m_controller.reset(new Controller(m_script));
        m_controller->setControlSocket(m_reader->socket());
    }

    void cleanup()
    {
        // The controller goes before the reader that owns its socket, so the socket still exists
        // while the controller is being destroyed.
        m_controller.reset();
        m_reader.reset();
        // With the controller gone, no override cursor may be left over for the next test.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        m_script = withoutMouseLook();
    }

    // Follows a plain click, a double tap and a timed series of taps through the same finger slot.
    void clickTwiceAndMulti()
    {
        toCustom();
        key(QEvent::KeyPress, Qt::Key_W);
        QList<Message> got = m_reader->messages(1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].type, 2);
        QCOMPARE(got[0].action, 0);
        QCOMPARE(got[0].pointerId, 0);
        // 0.5 x 1080 = 540 and 0.8 x 2340 = 1872.
        QCOMPARE(got[0].pos, QPoint(540, 1872));
        QCOMPARE(got[0].size, frame);
        QCOMPARE(got[0].pressure, 0xffff);
        key(QEvent::KeyRelease, Qt::Key_W);
        got = m_reader->messages(2);
        QCOMPARE(got[1].action, 1);
        QCOMPARE(got[1].pos, QPoint(540, 1872));
        QCOMPARE(got[1].pressure, 0);

        // The slot was freed: a double tap takes slot 0 again, twice.
        key(QEvent::KeyPress, Qt::Key_E);
        key(QEvent::KeyRelease, Qt::Key_E);
        got = m_reader->messages(6);
        // The first two messages belong to the W click. One press and release of E must give two
        // full taps.
        QCOMPARE(actions(got.mid(2)), QList<int>({0, 1, 0, 1}));
        for (const Message &m : got.mid(2))
            QCOMPARE(m.pointerId, 0);

        // The order matters: first the leftovers are dropped, then the clock starts, then the key
        // goes down, so the times below count from the press.
        m_reader->clear();
        m_reader->restartClock();
        key(QEvent::KeyPress, Qt::Key_Q);
        key(QEvent::KeyRelease, Qt::Key_Q);
        got = m_reader->messages(6);
        // Waiting for quiet shows that the series ends after three taps and that releasing Q adds
        // nothing.
        QCOMPARE(actions(m_reader->settled()), QList<int>({0, 1, 0, 1, 0, 1}));
        // A tap is lifted 20 ms after it goes down, and a delay counts from the lift before it: 20
        // + 100 = 120, 140 + 50 = 190. These are lower bounds because a busy machine can make
        // messages late but not early.
        const QList<qint64> earliest = {0, 20, 120, 140, 190, 210};
        const QList<QPoint> places = {{108, 234}, {108, 234}, {216, 468}, {216, 468}, {324, 702}, {324, 702}};
        for (int i = 0; i < got.size(); ++i) {
            QVERIFY2(got[i].atMs >= earliest[i], qPrintable(QString("message %1 at %2 ms").arg(i).arg(got[i].atMs)));
            QCOMPARE(got[i].pos, places[i]);
        }
    }

    void eleventhFingerSendsNothing()
    {
        // Builds eleven click keys, A to K. The switch key is F12 here, so toCustom(), which
        // presses QuoteLeft, cannot be used.
        m_script = R"({"switchKey": "Key_F12", "keyMapNodes": [)";
        for (int i = 0; i < 11; ++i)
            m_script += QString(R"(%1{"type": "KMT_CLICK", "key": "Key_%2", "pos": {"x": 0.%3, "y": 0.5}, "switchMap": false})")
                            .arg(i ? "," : "").arg(QChar('A' + i)).arg(i);
        m_script += "]}";
        init();
        key(QEvent::KeyPress, Qt::Key_F12);
        for (int i = 0; i < 11; ++i)
            key(QEvent::KeyPress, Qt::Key_A + i);
        // Waits for the ten expected touches first, then for quiet, so that an eleventh would have
        // time to show up.
        m_reader->messages(10);
        QList<Message> got = m_reader->settled();
        QCOMPARE(got.size(), 10);
        QCOMPARE(got.last().pointerId, 9);
        // K got no finger on its press, so its release must not lift one either.
        key(QEvent::KeyRelease, Qt::Key_A + 10);
        QCOMPARE(m_reader->settled().size(), 10);
        // Leaving custom mode lifts all ten fingers.
        key(QEvent::KeyPress, Qt::Key_F12);
        m_reader->messages(20);
        got = m_reader->settled();
        QCOMPARE(got.size(), 20);
        for (int i = 10; i < 20; ++i)
            QCOMPARE(got[i].action, 1);
    }

    // The first leg goes from the centre (0.2, 0.7) up to (0.2, 0.6), the second turns towards the
    // upper right while the finger stays down.
    void steeringWheel()
    {
        toCustom();
        key(QEvent::KeyPress, Qt::Key_Up);
        // The last of the ten steps lies near y 0.61, the one before near 0.62.
        QList<Message> got = m_reader->until(
            [](const QList<Message> &m) { return !m.isEmpty() && m.last().action == 2 && m.last().pos.y() <= 1433; });
        // No message may follow the last step: the finger rests there while the key is held.
        QCOMPARE(got.size(), m_reader->settled().size());
        QCOMPARE(got.first().action, 0);
        QCOMPARE(got.first().pos, QPoint(216, 1638));
        const QList<Message> moves = got.mid(1);
        // Steps of 0.01 from 0.7 to 0.61 are ten points. The first is the centre itself, where the
        // finger already is, so it may be missing.
        QVERIFY(moves.size() >= 9 && moves.size() <= 10);
        for (const Message &m : moves) {
            QCOMPARE(m.action, 2);
            // The tolerance covers the jitter of a step and the rounding to pixels, about 2.7
            // pixels across the width.
            QVERIFY(qAbs(m.pos.x() / 1080.0 - 0.2) <= 0.0025);
        }
        QVERIFY(qAbs(moves.last().pos.y() / 2340.0 - 0.61) <= 0.0025);

        key(QEvent::KeyPress, Qt::Key_Right);
        // Within two steps of the end, then the rest of the queue.
        const int before = got.size();
        m_reader->until([before](const QList<Message> &m) { return m.size() > before && m.last().pos.x() >= 297; });
        got = m_reader->settled().mid(before);
        QVERIFY(!got.isEmpty());
        // From about (0.2, 0.61) towards (0.3, 0.6): the last move lies one to
        // two steps short of the end.
        const double shortOfEnd = 0.3 - got.last().pos.x() / 1080.0;
        // One to two steps of 0.01 leave 0.01 to 0.02, widened by 0.004 on both sides for jitter
        // and the slant of the way.
        QVERIFY2(shortOfEnd >= 0.006 && shortOfEnd <= 0.024, qPrintable(QString::number(shortOfEnd)));
        QVERIFY(qAbs(got.last().pos.y() / 2340.0 - 0.601) <= 0.004);
        key(QEvent::KeyRelease, Qt::Key_Up);
        key(QEvent::KeyRelease, Qt::Key_Right);
        // The list still holds the earlier messages, so last() needs no check for an empty list
        // here.
        got = m_reader->until([](const QList<Message> &m) { return m.last().action == 1; });
        QCOMPARE(got.last().action, 1);
        QCOMPARE(got.last().pointerId, 0);
    }

    void dragPlaysOut()
    {
        toCustom();
        key(QEvent::KeyPress, Qt::Key_G);
        // The key is let go at once, yet the drag must still run to its end and lift the finger
        // there.
        key(QEvent::KeyRelease, Qt::Key_G);
        QList<Message> got = m_reader->until([](const QList<Message> &m) { return m.size() > 1 && m.last().action == 1; });
        QCOMPARE(got.size(), m_reader->settled().size());
        QCOMPARE(got.first().action, 0);
        QCOMPARE(got.first().pos, QPoint(216, 1170));
        QCOMPARE(got.last().action, 1);
        // Leaves out the touch down at the front and the touch up at the end.
        const QList<Message> moves = got.mid(1, got.size() - 2);
        // The first queued point is the start itself, dropped when its jitter
        // lands on the same pixel.
        QVERIFY2(moves.size() == 39 || moves.size() == 40, qPrintable(QString::number(moves.size())));
        // The way from 0.2 to 0.6 is walked in 40 points of 0.01 starting at 0.2, so the last one
        // is 0.59, not the end place.
        QVERIFY(qAbs(moves.last().pos.x() / 1080.0 - 0.59) <= 0.0025);
        QCOMPARE(got.last().pos, moves.last().pos);
    }

    // A script's places outside the frame are touched where it says; a far
    // way is walked in 1000 steps at most, each longer.
    void placesOutsideTheFrame()
    {
        toCustom();
        key(QEvent::KeyPress, Qt::Key_T);
        key(QEvent::KeyRelease, Qt::Key_T);
        QList<Message> got = m_reader->messages(2);
        QCOMPARE(actions(got), QList<int>({0, 1}));
        // 1.02 x 1080 = 1101.6 and -0.01 x 2340 = -23.4, rounded but not pulled back into the
        // frame.
        QCOMPARE(got.first().pos, QPoint(1102, -23));

        m_reader->clear();
        key(QEvent::KeyPress, Qt::Key_F);
        got = m_reader->until([](const QList<Message> &m) { return m.size() > 1 && m.last().action == 1; });
        QCOMPARE(got.size(), m_reader->settled().size());
        // At most 1000 moves, plus one message for down and one for up.
        QVERIFY2(got.size() <= 1002, qPrintable(QString::number(got.size())));
        const int lastX = got.last().pos.x();
        // The way is 40 frame widths long, so a thousandth of it is 0.04 and the last point lies
        // that far before 40.5.
        QVERIFY2(qAbs(lastX / 1080.0 - 40.46) <= 0.01, qPrintable(QString::number(lastX)));
    }

    // Calls the queue builder directly, because such distances are easier to check as fractions
    // than as pixels.
    void longWayInBoundedSteps()
    {
        QQueue<QPointF> positions;
        QQueue<quint32> delaysMs;
        InputConvertGame::buildMoveQueue({0.5, 0.5}, {1e300, 0.5}, 0.01, 0, 2, 8, positions, delaysMs);
        QCOMPARE(positions.size(), 1000);
        QCOMPARE(delaysMs.size(), 1000);
        QCOMPARE(positions.first(), QPointF(0.5, 0.5));
        // A step is about 1e297 here, and the thousandth point lies 999 steps from the start.
        QCOMPARE(positions.last().x(), 0.999e300);
        // A way across the frame keeps its small steps; one without end is
        // not walked at all.
        InputConvertGame::buildMoveQueue({0.2, 0.5}, {0.6, 0.5}, 0.01, 0, 2, 8, positions, delaysMs);
        // 0.4 / 0.01 = 40. The 1000 entries of the call before are gone, so the queues are emptied
        // before they are filled.
        QCOMPARE(positions.size(), 40);
        // The distance of 2e308 is beyond the range of a double and becomes infinite. The 40 old
        // entries must not remain either.
        InputConvertGame::buildMoveQueue({-1e308, 0}, {1e308, 0}, 0.01, 0, 2, 8, positions, delaysMs);
        QCOMPARE(positions.size(), 0);
    }

    void mouseLook()
    {
        m_script = script;
        init();
        // The spy has to exist before the switch to custom mode, or it would miss the signal.
        QSignalSpy grabs(m_controller.get(), &Controller::grabCursor);
        toCustom();
        QCOMPARE(grabs.size(), 1);
        QCOMPARE(grabs.last().at(0).toBool(), true);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);

        // The first move just gives the point that later moves are measured from.
        move(QPointF(200, 300));
        QCOMPARE(m_reader->settled(200).size(), 0);
        // This is 54 right and 26 down from the last point. The finger goes down at the start
        // (0.5, 0.5) and then moves to (0.6, 0.55), which is pixel (648, 1287).
        move(QPointF(254, 326));
        QList<Message> got = m_reader->messages(2);
        QCOMPARE(got[0].action, 0);
        QCOMPARE(got[0].pos, QPoint(540, 1170));
        QCOMPARE(got[1].action, 2);
        // (54 / 1, 26 / 0.444) over 540 x 1170 is (0.1, 0.05) of the frame.
        QCOMPARE(got[1].pos, QPoint(648, 1287));
        // Idle for 500 ms: the finger is lifted; the next move puts it down
        // at the start again.
        got = m_reader->messages(3);
        QCOMPARE(got[2].action, 1);
        move(QPointF(255, 326));
        got = m_reader->messages(4);
        QCOMPARE(got[3].action, 0);
        QCOMPARE(got[3].pos, QPoint(540, 1170));

        // The one-pixel move also brings its own move message, and after another idle time the
        // finger is lifted again.
        got = m_reader->messages(6);
        QCOMPARE(actions(got), QList<int>({0, 2, 1, 0, 2, 1}));

        // Near the edge the cursor is moved to the other side and nothing is sent.
        m_reader->clear();
        move(QPointF(30, 400));
        QCOMPARE(m_reader->settled(200).size(), 0);
        // move() puts the window's corner at (1000, 100) on the desktop. The cursor goes to 490 of
        // 540 across and keeps its height of 400.
        QCOMPARE(QCursor::pos(), QPoint(1000 + 490, 100 + 400));

        // Wheel is silent in custom mode.
        QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        m_controller->onWheelEvent(&wheel, frame, shown);
        QCOMPARE(m_reader->settled(200).size(), 0);

        // Leaving custom mode frees the cursor and gives it back.
        key(QEvent::KeyPress, Qt::Key_QuoteLeft);
        QCOMPARE(grabs.last().at(0).toBool(), false);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // Drops what leaving the mode may have sent, so that the first message below belongs to
        // the wheel.
        m_reader->clear();
        QWheelEvent normalWheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120), Qt::NoButton,
                                Qt::NoModifier, Qt::NoScrollPhase, false);
        m_controller->onWheelEvent(&normalWheel, frame, shown);
        QCOMPARE(m_reader->messages(1).first().type, 3);
    }

    // Whatever the order of switches and switch-map clicks, the desktop
    // cursor ends as it began, also when the converter goes away in custom mode.
    void cursorStaysBalanced()
    {
        m_script = script;
        init();
        // QuoteLeft comes five times, an odd number, so custom mode is on at the end. The odd runs
        // of M before a switch make the mode end with the switch-map click half done.
        const QList<int> sequence = {Qt::Key_QuoteLeft, Qt::Key_M, Qt::Key_M, Qt::Key_M, Qt::Key_QuoteLeft,
                                     Qt::Key_QuoteLeft, Qt::Key_M, Qt::Key_QuoteLeft, Qt::Key_QuoteLeft};
        for (int k : sequence) {
            key(QEvent::KeyPress, k);
            // A held switch-map key must not take a second finger.
            if (k == Qt::Key_M)
                key(QEvent::KeyPress, k, true);
            key(QEvent::KeyRelease, k);
        }
        QVERIFY(m_controller->isCustomKeymapMode());
        QVERIFY(QGuiApplication::overrideCursor());
        // Leaves a finger down, so the controller is destroyed with a touch still open.
        key(QEvent::KeyPress, Qt::Key_W);
        // Made after the sequence, so it counts just the signal sent while the controller is being
        // destroyed.
        QSignalSpy grabs(m_controller.get(), &Controller::grabCursor);
        m_controller.reset();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(grabs.size(), 1);
        QCOMPARE(grabs.last().at(0).toBool(), false);
    }

    void mouseButtons()
    {
        // The replaced text must match the script letter for letter, or the switch key stays
        // QuoteLeft and the first check fails.
        m_script = QString(script).replace(R"("switchKey": "Key_QuoteLeft")", R"("switchKey": "MiddleButton")");
        init();
        click(QEvent::MouseButtonPress, Qt::MiddleButton);
        click(QEvent::MouseButtonRelease, Qt::MiddleButton);
        QVERIFY(m_controller->isCustomKeymapMode());
        QCOMPARE(m_reader->settled(200).size(), 0);

        click(QEvent::MouseButtonPress, Qt::RightButton);
        click(QEvent::MouseButtonRelease, Qt::RightButton);
        QList<Message> got = m_reader->messages(2);
        QCOMPARE(actions(got), QList<int>({0, 1}));
        // The touch lands at the script's place, 0.7 x 1080 = 756 and 0.6 x 2340 = 1404, not where
        // the mouse was clicked.
        QCOMPARE(got[0].pos, QPoint(756, 1404));

        // A double click of the switch button is two switches.
        click(QEvent::MouseButtonPress, Qt::MiddleButton);
        click(QEvent::MouseButtonRelease, Qt::MiddleButton);
        // Qt reports the second press of a double click with this type instead of a press. If it
        // were ignored, custom mode would be off at the end.
        click(QEvent::MouseButtonDblClick, Qt::MiddleButton);
        click(QEvent::MouseButtonRelease, Qt::MiddleButton);
        QVERIFY(m_controller->isCustomKeymapMode());
    }

    void heldKeysLiftWhenCustomModeEnds()
    {
        toCustom();
        key(QEvent::KeyPress, Qt::Key_W);
        key(QEvent::KeyPress, Qt::Key_Up);
        // A repeat of the held key must not take a further finger; the ids checked below would
        // show it.
        key(QEvent::KeyPress, Qt::Key_W, true);
        m_reader->until([](const QList<Message> &m) { return m.size() >= 2; });
        key(QEvent::KeyPress, Qt::Key_QuoteLeft);
        // Keeps the ids in a list and not a set, so a finger lifted twice would show.
        auto liftedOf = [](const QList<Message> &messages) {
            QList<qint64> ids;
            for (const Message &m : messages) {
                if (m.action == 1)
                    ids << m.pointerId;
            }
            return ids;
        };
        m_reader->until([&](const QList<Message> &m) { return liftedOf(m).size() >= 2; });
        QList<qint64> lifted = liftedOf(m_reader->settled());
        // The order in which the fingers are lifted does not matter to this test.
        std::sort(lifted.begin(), lifted.end());
        QCOMPARE(lifted, QList<qint64>({0, 1}));
        // Back in normal mode the key is a key again; the release of the
        // press that a finger took is not sent.
        m_reader->clear();
        key(QEvent::KeyRelease, Qt::Key_W);
        key(QEvent::KeyPress, Qt::Key_W);
        key(QEvent::KeyRelease, Qt::Key_W);
        // If the leftover release were sent, it would come first and the pairs below would not
        // match.
        const QList<Message> keys = m_reader->messages(2);
        QCOMPARE(keys.size(), 2);
        QCOMPARE(QList<int>({keys.at(0).type, keys.at(0).action, keys.at(1).type, keys.at(1).action}),
                 QList<int>({0, 0, 0, 1}));
    }

private:
    // Needs a script with QuoteLeft as its switch key and a controller in normal mode; a second
    // call would switch back.
    void toCustom()
    {
        key(QEvent::KeyPress, Qt::Key_QuoteLeft);
        key(QEvent::KeyRelease, Qt::Key_QuoteLeft);
        QVERIFY(m_controller->isCustomKeymapMode());
    }

    // Hands the event straight to the controller, so no window, focus or shortcut handling comes
    // between.
    void key(QEvent::Type type, int k, bool autoRepeat = false)
    {
        QKeyEvent event(type, k, Qt::NoModifier, QString(), autoRepeat);
        m_controller->onKeyEvent(&event, frame, shown);
    }

    void move(const QPointF &local)
    {
        // The desktop position differs from the local one by (1000, 100), which tells the
        // controller where the window lies.
        QMouseEvent event(QEvent::MouseMove, local, local, local + QPointF(1000, 100), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        m_controller->onMouseEvent(&event, frame, shown);
    }

    void click(QEvent::Type type, Qt::MouseButton button)
    {
        const QPointF local(100, 100);
        // As in Qt's own events, the held buttons are those after the event: a release no longer
        // includes its button.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, local, local, button, held, Qt::NoModifier);
        m_controller->onMouseEvent(&event, frame, shown);
    }

    static QList<int> actions(const QList<Message> &messages)
    {
        QList<int> result;
        for (const Message &m : messages)
            result << m.action;
        return result;
    }

    // Set here as well as in cleanup(), because init() needs a script before the first cleanup()
    // has run.
    QString m_script = withoutMouseLook();
    // Declared before the controller, so it is destroyed after it, and the socket outlives its
    // user here too.
    std::unique_ptr<ControlReader> m_reader;
    std::unique_ptr<Controller> m_controller;
};

QTEST_MAIN(TestInputConvertGame)
#include "tst_inputconvertgame.moc"
