/*
 * Replays mouse, wheel and key events into the controller of a ControlChannel and compares the
 * list of messages, written as text, with the expected one. The tests are driven by tables: a
 * _data() function fills the rows, and the test of the same name runs once for each row. A row may
 * hold several steps, because whether an event is sent can depend on the events before it. init()
 * opens a new channel for each run, so held buttons, held keys and the repeat counter do not carry
 * over. Scaling, key codes and meta state are also checked by calling their conversion functions
 * directly.
 */
#include "controlchannel.h"
#include "inputconvertnormal.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QtTest>

namespace {

const QSize kFrame(1080, 1920);
// Half of kFrame in both directions, so positions double on their way to the device.
const QSize kShown(540, 960);

// The values of one mouse event. The event itself is built when the row is replayed.
struct MouseStep {
    QEvent::Type type;
    Qt::MouseButton button;
    // The buttons held after the event, as Qt reports them: a press includes its own button, a
    // release does not.
    Qt::MouseButtons buttons;
    QPointF pos;
};

struct KeyStep {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Set for the presses and releases that a held key produces by itself.
    bool autoRepeat;
};

// The default point doubles to (201, 400.5), and the half is rounded up, which gives the (201,401)
// of the expected messages.
MouseStep press(Qt::MouseButton button, QPointF pos = {100.5, 200.25})
{
    return {QEvent::MouseButtonPress, button, button, pos};
}

MouseStep release(Qt::MouseButton button, QPointF pos = {100.5, 200.25})
{
    return {QEvent::MouseButtonRelease, button, Qt::NoButton, pos};
}

// A move has no button of its own; just the held ones tell a drag from a plain move.
MouseStep move(Qt::MouseButtons buttons, QPointF pos)
{
    return {QEvent::MouseMove, Qt::NoButton, buttons, pos};
}

// Stands for the second press of a double click, which Qt reports with its own type in place of a
// press.
MouseStep doubleClick(Qt::MouseButton button)
{
    return {QEvent::MouseButtonDblClick, button, button, {100.5, 200.25}};
}

KeyStep keyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    return {QEvent::KeyPress, key, modifiers, autoRepeat};
}

KeyStep keyUp(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    return {QEvent::KeyRelease, key, modifiers, autoRepeat};
}

} // namespace

// Needed before these vectors can be table columns. It must stand outside the namespace and after
// the types it names.
Q_DECLARE_METATYPE(QVector<MouseStep>)
Q_DECLARE_METATYPE(QVector<KeyStep>)

class TestInputConvertNormal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mouseBecomesOneFinger_data();
    void mouseBecomesOneFinger();
    void scalesAndRoundsPositions_data();
    void scalesAndRoundsPositions();
    void wheelScrollsBySign_data();
    void wheelScrollsBySign();
    void keysBecomeKeyCodes_data();
    void keysBecomeKeyCodes();
    void mapsKeys_data();
    void mapsKeys();
    void mapsMetaState_data();
    void mapsMetaState();
    void nullEventsSendNothing();

private:
    // Created in init() and deleted in cleanup(), so it is valid just while a test runs.
    ControlChannel *m_channel = nullptr;
};

// Qt Test calls this for each row of a table, not just once for each test function.
void TestInputConvertNormal::init()
{
    m_channel = new ControlChannel;
    QVERIFY(m_channel->open());
}

void TestInputConvertNormal::cleanup()
{
    delete m_channel;
}

void TestInputConvertNormal::mouseBecomesOneFinger_data()
{
    QTest::addColumn<QVector<MouseStep>>("steps");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QStringList>("messages");

    // Ids, positions and the frame size are decimal. A finger going down has full pressure; the
    // moves and the lift below have none.
    const QString down = "touch down id-1 (201,401) 1080x1920 pffff b1";
    const QString up = "touch up id-1 (201,401) 1080x1920 p0 b0";
    QTest::newRow("press and release") << QVector<MouseStep>{press(Qt::LeftButton), release(Qt::LeftButton)}
                                       << kShown << QStringList{down, up};
    // The points double: (10, 20) becomes (20,40) and (11, 21) becomes (22,42).
    QTest::newRow("left drag") << QVector<MouseStep>{press(Qt::LeftButton), move(Qt::LeftButton, {10, 20}),
                                                     move(Qt::LeftButton, {11, 21}), release(Qt::LeftButton, {11, 21})}
                               << kShown
                               << QStringList{down, "touch move id-1 (20,40) 1080x1920 p0 b1",
                                              "touch move id-1 (22,42) 1080x1920 p0 b1",
                                              "touch up id-1 (22,42) 1080x1920 p0 b0"};
    // With no finger down there is nothing to move.
    QTest::newRow("move without button") << QVector<MouseStep>{move(Qt::NoButton, {10, 20})} << kShown << QStringList();
    // The right button counts as 2. Its lift looks like that of the left button, because no button
    // is held any more.
    QTest::newRow("right drag") << QVector<MouseStep>{press(Qt::RightButton), move(Qt::RightButton, {10, 20}),
                                                      release(Qt::RightButton)}
                                << kShown
                                << QStringList{"touch down id-1 (201,401) 1080x1920 pffff b2", up};
    // Left and right together are 1 + 2 = 3. The second button changes the state of the finger
    // that is down and adds no new one.
    QTest::newRow("left held with the right") << QVector<MouseStep>{press(Qt::LeftButton), move(Qt::LeftButton | Qt::RightButton, {10, 20})}
                                              << kShown
                                              << QStringList{down, "touch move id-1 (20,40) 1080x1920 p0 b3"};
    // The double click itself is not sent, so the release that follows has no finger to lift and
    // is dropped too.
    QTest::newRow("double click") << QVector<MouseStep>{press(Qt::LeftButton), release(Qt::LeftButton),
                                                        doubleClick(Qt::LeftButton), release(Qt::LeftButton)}
                                  << kShown << QStringList{down, up};
    // The window sends back, home or a window drag for these presses and
    // forwards only their release.
    QTest::newRow("release of an unsent press") << QVector<MouseStep>{release(Qt::RightButton), release(Qt::MiddleButton)}
                                                << kShown << QStringList();
    // The move still claims a held left button, but the finger has been lifted. What was sent
    // before decides, not the buttons of the event.
    QTest::newRow("moves after the release") << QVector<MouseStep>{press(Qt::LeftButton), release(Qt::LeftButton),
                                                                   move(Qt::LeftButton, {10, 20})}
                                             << kShown << QStringList{down, up};
    // Qt's values for these buttons, 8 and 16, go out unchanged.
    QTest::newRow("back and forward buttons") << QVector<MouseStep>{press(Qt::BackButton), release(Qt::BackButton),
                                                                    press(Qt::ForwardButton)}
                                              << kShown
                                              << QStringList{"touch down id-1 (201,401) 1080x1920 pffff b8", up,
                                                             "touch down id-1 (201,401) 1080x1920 pffff b16"};
    // A width of zero cannot be scaled from, so neither the press nor its release is sent.
    QTest::newRow("empty shown size") << QVector<MouseStep>{press(Qt::LeftButton), release(Qt::LeftButton)}
                                      << QSize(0, 960) << QStringList();
}

void TestInputConvertNormal::mouseBecomesOneFinger()
{
    QFETCH(QVector<MouseStep>, steps);
    QFETCH(QSize, shown);
    QFETCH(QStringList, messages);
    for (const MouseStep &step : steps) {
        const QMouseEvent event(step.type, step.pos, step.button, step.buttons, Qt::NoModifier);
        // The same controller gets the steps in order, so a later step meets the state that the
        // earlier ones left.
        m_channel->controller().onMouseEvent(&event, kFrame, shown);
    }
    // Compares the whole list once at the end, so an extra message or a wrong order fails as well
    // as a missing one.
    QCOMPARE(m_channel->messages(), messages);
}

void TestInputConvertNormal::scalesAndRoundsPositions_data()
{
    QTest::addColumn<QPointF>("shownPoint");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QPoint>("framePoint");

    // Far beyond what an int can hold, to check that the value is limited before it is converted.
    const double huge = 1e300;
    // 100.5 x 2 = 201, and 200.25 x 2 = 400.5, which rounds to 401.
    QTest::newRow("half frame") << QPointF(100.5, 200.25) << kShown << QPoint(201, 401);
    // The shown size equals the frame, so this is rounding alone. Halves go towards the larger
    // number, also below zero: 2.5 gives 3 and -2.5 gives -2.
    QTest::newRow("halves go up") << QPointF(2.5, -2.5) << kFrame << QPoint(3, -2);
    QTest::newRow("just under a half") << QPointF(2.4999, -2.5001) << kFrame << QPoint(2, -3);
    // The factor is 1080 / 720 = 1.5, so 1 becomes 1.5 and rounds to 2, while 2 becomes 3 exactly.
    QTest::newRow("odd scale") << QPointF(1, 2) << QSize(720, 1280) << QPoint(2, 3);
    // Both coordinates stop at 2 to the power of 30 with their sign kept.
    QTest::newRow("far outside") << QPointF(huge, -huge) << kShown
                                 << QPoint(1 << 30, -(1 << 30));
}

void TestInputConvertNormal::scalesAndRoundsPositions()
{
    QFETCH(QPointF, shownPoint);
    QFETCH(QSize, shown);
    QFETCH(QPoint, framePoint);
    // The result is a rectangle that carries the position as its top left corner and the frame
    // size as its size.
    QCOMPARE(InputConvertNormal::toFramePosition(shownPoint, kFrame, shown), QRect(framePoint, kFrame));
}

// The size of the delta is dropped: a positive axis gives 2, a negative one -2 and a still one 0.
void TestInputConvertNormal::wheelScrollsBySign_data()
{
    QTest::addColumn<QPoint>("angleDelta");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("one step down") << QPoint(0, 120) << kShown << QStringList{"scroll (201,401) 1080x1920 h0 v2"};
    // The small -15 and the large 240 both come out as 2 steps, with their own signs.
    QTest::newRow("both axes") << QPoint(-15, 240) << kShown << QStringList{"scroll (201,401) 1080x1920 h-2 v2"};
    QTest::newRow("up and right") << QPoint(1, -1) << kShown << QStringList{"scroll (201,401) 1080x1920 h2 v-2"};
    // A wheel event that moves neither axis is not worth a message.
    QTest::newRow("no delta") << QPoint(0, 0) << kShown << QStringList();
    // A height of zero is refused just like a width of zero.
    QTest::newRow("empty shown size") << QPoint(0, 120) << QSize(540, 0) << QStringList();
}

void TestInputConvertNormal::wheelScrollsBySign()
{
    QFETCH(QPoint, angleDelta);
    QFETCH(QSize, shown);
    QFETCH(QStringList, messages);
    const QPointF at(100.5, 200.25);
    // The pixel delta is left empty, so the scroll must come from the angle delta.
    const QWheelEvent event(at, at, QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    m_channel->controller().onWheelEvent(&event, kFrame, shown);
    QCOMPARE(m_channel->messages(), messages);
}

void TestInputConvertNormal::keysBecomeKeyCodes_data()
{
    QTest::addColumn<QVector<KeyStep>>("steps");
    QTest::addColumn<QStringList>("messages");

    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The number after m is hexadecimal: control 1000 and shift 1 together are 1001.
    QTest::newRow("ctrl+shift+a") << QVector<KeyStep>{keyDown(Qt::Key_A, ctrlShift), keyUp(Qt::Key_A, ctrlShift)}
                                  << QStringList{"key down 29 r0 m1001", "key up 29 r0 m1001"};
    // A printable key has no key code while alt is held, so neither event is sent.
    QTest::newRow("alt+a") << QVector<KeyStep>{keyDown(Qt::Key_A, Qt::AltModifier), keyUp(Qt::Key_A, Qt::AltModifier)}
                           << QStringList();
    // Keys such as the arrows keep their code with alt, which then shows in the meta state as 2.
    QTest::newRow("alt+left") << QVector<KeyStep>{keyDown(Qt::Key_Left, Qt::AltModifier)}
                              << QStringList{"key down 21 r0 m2"};
    // Repeated releases count as well as repeated presses, which gives 1 to 4. The real release at
    // the end sets the counter back to 0.
    QTest::newRow("holding a") << QVector<KeyStep>{keyDown(Qt::Key_A), keyUp(Qt::Key_A, {}, true), keyDown(Qt::Key_A, {}, true),
                                                   keyUp(Qt::Key_A, {}, true), keyDown(Qt::Key_A, {}, true), keyUp(Qt::Key_A)}
                               << QStringList{"key down 29 r0 m0", "key up 29 r1 m0", "key down 29 r2 m0",
                                              "key up 29 r3 m0", "key down 29 r4 m0", "key up 29 r0 m0"};
    // F1 has no key code. Its repeat is dropped before it can count, so the next repeat of A is 1
    // and not 2.
    QTest::newRow("unsent key keeps the counter") << QVector<KeyStep>{keyDown(Qt::Key_A), keyDown(Qt::Key_F1, {}, true),
                                                                      keyDown(Qt::Key_A, {}, true)}
                                                  << QStringList{"key down 29 r0 m0", "key down 29 r1 m0"};
    // The repeat of B goes on from that of A with 2, and the first event that is not a repeat
    // brings the counter back to 0.
    QTest::newRow("one counter for all keys") << QVector<KeyStep>{keyDown(Qt::Key_A, {}, true), keyDown(Qt::Key_B, {}, true),
                                                                  keyDown(Qt::Key_C)}
                                              << QStringList{"key down 29 r1 m0", "key down 30 r2 m0", "key down 31 r0 m0"};
    // The two keys have codes of their own. The keypad modifier has no bit in the meta state, so
    // it stays 0.
    QTest::newRow("enter and return") << QVector<KeyStep>{keyDown(Qt::Key_Enter, Qt::KeypadModifier), keyDown(Qt::Key_Return)}
                                      << QStringList{"key down 160 r0 m0", "key down 66 r0 m0"};
    QTest::newRow("f1 and insert") << QVector<KeyStep>{keyDown(Qt::Key_F1), keyDown(Qt::Key_Insert)} << QStringList();

    // A release goes out only after its key's press did.
    QTest::newRow("a shortcut took the press") << QVector<KeyStep>{keyDown(Qt::Key_Control, Qt::ControlModifier),
                                                                   keyUp(Qt::Key_H, Qt::ControlModifier),
                                                                   keyUp(Qt::Key_Control)}
                                               << QStringList();
    // A repeated release is still a release: without a sent press it must neither go out nor count
    // as one.
    QTest::newRow("a held shortcut repeats releases")
        << QVector<KeyStep>{keyUp(Qt::Key_Up, Qt::ControlModifier, true), keyUp(Qt::Key_Up, Qt::ControlModifier, true),
                            keyUp(Qt::Key_Up, Qt::ControlModifier)}
        << QStringList();
    // The press was not sent because of alt. The release alone would map to a key code, but its
    // press is missing on the device.
    QTest::newRow("alt let go before the key")
        << QVector<KeyStep>{keyDown(Qt::Key_A, Qt::AltModifier), keyUp(Qt::Key_A)} << QStringList();
    // A release uses up the sent press, so a second one finds nothing to release.
    QTest::newRow("released once") << QVector<KeyStep>{keyDown(Qt::Key_A), keyUp(Qt::Key_A), keyUp(Qt::Key_A)}
                                   << QStringList{"key down 29 r0 m0", "key up 29 r0 m0"};
    // The release of B is not a repeat and would reset the counter if it were handled. It is
    // dropped first, so the next repeat of A is 2.
    QTest::newRow("a dropped release keeps the counter")
        << QVector<KeyStep>{keyDown(Qt::Key_A, {}, true), keyUp(Qt::Key_B), keyDown(Qt::Key_A, {}, true)}
        << QStringList{"key down 29 r1 m0", "key down 29 r2 m0"};
}

void TestInputConvertNormal::keysBecomeKeyCodes()
{
    QFETCH(QVector<KeyStep>, steps);
    QFETCH(QStringList, messages);
    for (const KeyStep &step : steps) {
        // The text of the event is left empty, so the key code must come from the key and the
        // modifiers.
        const QKeyEvent event(step.type, step.key, step.modifiers, QString(), step.autoRepeat);
        m_channel->controller().onKeyEvent(&event, kFrame, kShown);
    }
    QCOMPARE(m_channel->messages(), messages);
}

// A key code of 0 stands for a key that is not sent. Modifiers are stored as int and turned back
// into flags in the test.
void TestInputConvertNormal::mapsKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("keycode");

    const struct {
        const char *name;
        int key;
        int keycode;
    } special[] = {
        {"escape", Qt::Key_Escape, 111}, {"tab", Qt::Key_Tab, 61}, {"backspace", Qt::Key_Backspace, 67},
        {"return", Qt::Key_Return, 66}, {"enter", Qt::Key_Enter, 160}, {"delete", Qt::Key_Delete, 112},
        {"home", Qt::Key_Home, 122}, {"end", Qt::Key_End, 123}, {"left", Qt::Key_Left, 21},
        {"up", Qt::Key_Up, 19}, {"right", Qt::Key_Right, 22}, {"down", Qt::Key_Down, 20},
        {"page up", Qt::Key_PageUp, 92}, {"page down", Qt::Key_PageDown, 93},
        {"backtab", Qt::Key_Backtab, 0}, {"insert", Qt::Key_Insert, 0}, {"pause", Qt::Key_Pause, 0},
        {"f12", Qt::Key_F12, 0}, {"shift alone", Qt::Key_Shift, 0},
    };
    // Meta must not change the result for these keys, unlike for the printable ones below.
    for (const auto &row : special) {
        QTest::newRow(row.name) << row.key << int(Qt::NoModifier) << row.keycode;
        QTest::addRow("meta+%s", row.name) << row.key << int(Qt::MetaModifier) << row.keycode;
    }

    // Each run of the printable table at its ends, and the keys beside it.
    const struct {
        char key;
        int keycode;
    } printable[] = {
        {' ', 62}, {'!', 8}, {'"', 75}, {'\'', 75}, {'(', 162}, {')', 163}, {'/', 76}, {'0', 7}, {'9', 16},
        {':', 74}, {'<', 55}, {'=', 70}, {'@', 77}, {'A', 29}, {'Z', 54}, {'[', 71}, {'^', 13}, {'`', 68},
        {'a', 0}, {'z', 0}, {'{', 71}, {'|', 73}, {'~', 68},
    };
    // Four rows for each character. Characters on one key share a code, such as both quotes with
    // 75 or '[' and '{' with 71. Small letters give 0, because Qt names letter keys by their
    // capitals.
    for (const auto &row : printable) {
        QTest::addRow("'%c'", row.key) << int(row.key) << int(Qt::NoModifier) << row.keycode;
        // Shift and control leave the key code alone; they travel in the meta state instead.
        QTest::addRow("shift+ctrl+'%c'", row.key) << int(row.key) << int(Qt::ShiftModifier | Qt::ControlModifier) << row.keycode;
        // With alt or meta held, a printable key maps to nothing, whichever character it is.
        QTest::addRow("alt+'%c'", row.key) << int(row.key) << int(Qt::AltModifier) << 0;
        QTest::addRow("meta+'%c'", row.key) << int(row.key) << int(Qt::MetaModifier) << 0;
    }
    // This and the next row lie directly outside the printable range, which runs from 0x20 to
    // 0x7e.
    QTest::newRow("below space") << 0x1f << int(Qt::NoModifier) << 0;
    QTest::newRow("delete character") << 0x7f << int(Qt::NoModifier) << 0;
    // A letter key beyond ASCII, above the end of the table.
    QTest::newRow("a umlaut") << int(Qt::Key_Adiaeresis) << int(Qt::NoModifier) << 0;
}

void TestInputConvertNormal::mapsKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, keycode);
    QCOMPARE(InputConvertNormal::toAndroidKeycode(key, Qt::KeyboardModifiers(modifiers)), keycode);
}

void TestInputConvertNormal::mapsMetaState_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("metaState");

    QTest::newRow("none") << int(Qt::NoModifier) << 0;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << 0x1;
    QTest::newRow("alt") << int(Qt::AltModifier) << 0x2;
    QTest::newRow("control") << int(Qt::ControlModifier) << 0x1000;
    QTest::newRow("meta") << int(Qt::MetaModifier) << 0x10000;
    // The bits add up without overlap: 0x1 + 0x2 + 0x1000 + 0x10000 = 0x11003. The keypad modifier
    // adds nothing.
    QTest::newRow("all, and keypad") << int(Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier)
                                     << 0x11003;
}

void TestInputConvertNormal::mapsMetaState()
{
    QFETCH(int, modifiers);
    QFETCH(int, metaState);
    QCOMPARE(InputConvertNormal::toAndroidMetaState(Qt::KeyboardModifiers(modifiers)), metaState);
}

// The handlers must accept a null event and return without sending.
void TestInputConvertNormal::nullEventsSendNothing()
{
    Controller &controller = m_channel->controller();
    controller.onMouseEvent(nullptr, kFrame, kShown);
    controller.onWheelEvent(nullptr, kFrame, kShown);
    controller.onKeyEvent(nullptr, kFrame, kShown);
    // Qt sends this type with the same event class before a key press. Taking it for a press would
    // send the key twice.
    const QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_A, Qt::NoModifier);
    controller.onKeyEvent(&shortcut, kFrame, kShown);
    // One check after the four calls is enough, because the channel keeps the messages of the
    // whole test.
    QCOMPARE(m_channel->messages(), QStringList());
}

QTEST_MAIN(TestInputConvertNormal)
#include "tst_inputconvertnormal.moc"
