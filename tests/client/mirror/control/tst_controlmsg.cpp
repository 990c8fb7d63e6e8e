/*
 * Checks the wire format of ControlMsg without a socket or a controller. Small helpers build a
 * message of one kind and fill it through its setter, and the tests compare what serializeData()
 * returns with bytes written out by hand. Further tables try the places where a text is cut, 300
 * UTF-16 units for typed text and 262144 bytes for a whole clipboard message, and that no
 * character is split there. The conversion of pressure and the BigEndianIO functions are tested on
 * their own.
 */
#include "bigendianio.h"
#include "controlmsg.h"
#include "hexbytes.h"
#include "../../messagelog.h"

#include <QBuffer>
#include <QSharedPointer>
#include <QtTest>

#include <cmath>
#include <functional>

using MsgPointer = QSharedPointer<ControlMsg>;
// Table columns are copied through QVariant, so rows hold a shared pointer and the message goes
// with its last copy.
Q_DECLARE_METATYPE(MsgPointer)

namespace {

// All 64 bits set, seen as eight FF bytes in the touch rows.
const quint64 kMouse = ~quint64(0);
// A frame of 1080 x 1920 and the point (201, 401) on it.
const QRect kPoint(201, 401, 1080, 1920);

// Kinds without fields pass no fill. The check is needed because calling an empty std::function
// throws.
MsgPointer make(ControlMsg::MsgKind type, const std::function<void(ControlMsg &)> &fill = {})
{
    MsgPointer msg(new ControlMsg(type));
    if (fill)
        fill(*msg);
    return msg;
}

MsgPointer keycode(int action, int code, int repeat, int metaState)
{
    return make(ControlMsg::MK_KEYCODE, [=](ControlMsg &m) { m.setKeycodeData(action, code, repeat, metaState); });
}

MsgPointer touch(int action, int buttons, const QRect &position, float pressure)
{
    return make(ControlMsg::MK_TOUCH,
                [=](ControlMsg &m) { m.setTouchData(kMouse, action, buttons, position, pressure); });
}

// The setter shortens the string it is given, so the lambda works on a copy of its own and must be
// mutable to change it.
MsgPointer text(QString value)
{
    return make(ControlMsg::MK_TEXT, [=](ControlMsg &m) mutable { m.setTextData(value); });
}

MsgPointer setClipboard(QString value, bool paste)
{
    return make(ControlMsg::MK_SET_CLIPBOARD,
                [=](ControlMsg &m) mutable { m.setSetClipboardData(value, paste); });
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units, four UTF-8 bytes
const QString kEAcute = QString::fromUtf8("\xC3\xA9");        // one unit, two bytes

} // namespace

class TestControlMsg : public QObject
{
    Q_OBJECT

private slots:
    void serializesExactBytes_data();
    void serializesExactBytes();
    void unknownTypeIsItsByteAlone();
    void textKeepsWholeCharacters_data();
    void textKeepsWholeCharacters();
    void setClipboardFitsTheReader_data();
    void setClipboardFitsTheReader();
    void pressureFixedPoint_data();
    void pressureFixedPoint();
    void bigEndianRoundTrip_data();
    void bigEndianRoundTrip();
};

void TestControlMsg::serializesExactBytes_data()
{
    QTest::addColumn<MsgPointer>("msg");
    QTest::addColumn<QByteArray>("bytes");

    // Type 00 and the action take a byte each, then key code, repeat and meta state take four
    // bytes each.
    QTest::newRow("home down") << keycode(0, 3, 0, 0) << hex("00 00 00000003 00000000 00000000");
    QTest::newRow("home up") << keycode(1, 3, 0, 0) << hex("00 01 00000003 00000000 00000000");
    QTest::newRow("ctrl+shift+a") << keycode(0, 29, 0, 0x1001) << hex("00 00 0000001D 00000000 00001001");
    // Both values need more than 16 bits, 70000 being 0x11170, and so show that the fields are
    // written in full width.
    QTest::newRow("repeat and meta") << keycode(1, 21, 70000, 0x10002)
                                     << hex("00 01 00000015 00011170 00010002");
    // After type and action come eight bytes of pointer id, four each for x and y, two each for
    // width, height and pressure, and four for the buttons, 28 in all. The point (201, 401) is C9
    // and 191 in hex.
    QTest::newRow("touch down") << touch(0, 1, kPoint, 1.0f)
                                << hex("02 00 FFFFFFFFFFFFFFFF 000000C9 00000191 0438 0780 FFFF 00000001");
    QTest::newRow("touch up") << touch(1, 0, kPoint, 0.0f)
                              << hex("02 01 FFFFFFFFFFFFFFFF 000000C9 00000191 0438 0780 0000 00000000");
    QTest::newRow("touch move, half pressure") << touch(2, 1, kPoint, 0.5f)
                                               << hex("02 02 FFFFFFFFFFFFFFFF 000000C9 00000191 0438 0780 8000 00000001");
    QTest::newRow("tall frame") << touch(0, 1, QRect(100, 200, 1080, 2340), 1.0f)
                                << hex("02 00 FFFFFFFFFFFFFFFF 00000064 000000C8 0438 0924 FFFF 00000001");
    // Negative coordinates are written in two's complement, so -2 is FFFFFFFE. Width has only 16
    // bits: 70000 less 65536 is 4464, written as 1170.
    QTest::newRow("finger 3, negative point, wide frame")
        << make(ControlMsg::MK_TOUCH, [](ControlMsg &m) { m.setTouchData(3, 0, 0, QRect(-2, -1, 70000, 10), 1.0f); })
        << hex("02 00 0000000000000003 FFFFFFFE FFFFFFFF 1170 000A FFFF 00000000");
    // The point and frame size are laid out as for a touch, then the horizontal and the vertical
    // step follow as signed 32-bit numbers.
    QTest::newRow("scroll") << make(ControlMsg::MK_SCROLL, [](ControlMsg &m) { m.setScrollData(kPoint, -2, 2); })
                            << hex("03 000000C9 00000191 0438 0780 FFFFFFFE 00000002");
    // One character but two UTF-8 bytes, so the length says 2.
    QTest::newRow("text, bytes counted") << text(kEAcute) << hex("01 00000002 C3A9");
    QTest::newRow("text, empty") << text(QString()) << hex("01 00000000");
    QTest::newRow("text 300") << text(QString(300, 'a')) << hex("01 0000012C") + QByteArray(300, 'a');
    QTest::newRow("text 301") << text(QString(301, 'a')) << hex("01 0000012C") + QByteArray(300, 'a');
    // True means down and is written as action 00, false means up and is written as 01.
    QTest::newRow("back down") << make(ControlMsg::MK_BACK_OR_SCREEN_ON, [](ControlMsg &m) { m.setBackOrScreenOnData(true); })
                               << hex("04 00");
    QTest::newRow("back up") << make(ControlMsg::MK_BACK_OR_SCREEN_ON, [](ControlMsg &m) { m.setBackOrScreenOnData(false); })
                             << hex("04 01");
    QTest::newRow("notification panel") << make(ControlMsg::MK_EXPAND_NOTIFICATION_PANEL) << hex("05");
    QTest::newRow("settings panel") << make(ControlMsg::MK_EXPAND_SETTINGS_PANEL) << hex("06");
    QTest::newRow("collapse panels") << make(ControlMsg::MK_COLLAPSE_PANELS) << hex("07");
    QTest::newRow("rotate") << make(ControlMsg::MK_ROTATE_DEVICE) << hex("0B");
    QTest::newRow("get clipboard, copy") << make(ControlMsg::MK_GET_CLIPBOARD, [](ControlMsg &m) { m.setGetClipboardData(1); })
                                         << hex("08 01");
    QTest::newRow("get clipboard, cut") << make(ControlMsg::MK_GET_CLIPBOARD, [](ControlMsg &m) { m.setGetClipboardData(2); })
                                        << hex("08 02");
    // The head is 14 bytes: the type, eight zero bytes, the paste byte and a four-byte length. The
    // tests of the size limit rely on that number.
    QTest::newRow("set clipboard, paste") << setClipboard("abc", true)
                                          << hex("09 0000000000000000 01 00000003 616263");
    QTest::newRow("set clipboard, no paste") << setClipboard(kEAcute, false)
                                             << hex("09 0000000000000000 00 00000002 C3A9");
    // Paste is asked for, yet the byte is 00: with an empty text the flag is not passed on.
    QTest::newRow("set clipboard, empty text sets nothing") << setClipboard(QString(), true)
                                                            << hex("09 0000000000000000 00 00000000");
    QTest::newRow("screen off") << make(ControlMsg::MK_SET_SCREEN_POWER_MODE,
                                        [](ControlMsg &m) { m.setScreenPowerModeData(ControlMsg::POWER_MODE_OFF); })
                                << hex("0A 00");
}

void TestControlMsg::serializesExactBytes()
{
    QFETCH(MsgPointer, msg);
    QFETCH(QByteArray, bytes);
    // The event type is the same for all kinds of messages. It lies in the range that Qt leaves to
    // applications, which starts at 1000.
    QCOMPARE(msg->type(), QEvent::Type(1002));
    QCOMPARE(msg->serializeData().toHex(' '), bytes.toHex(' '));
}

// A value outside the known kinds still serializes, to its type byte with no fields (12 is 0C),
// and leaves one debug line.
void TestControlMsg::unknownTypeIsItsByteAlone()
{
    MessageLog log;
    const MsgPointer msg = make(ControlMsg::MsgKind(12));
    QCOMPARE(msg->serializeData(), hex("0C"));
    QCOMPARE(log.lines(), QStringList{"debug: Unknown event type: 12"});
}

void TestControlMsg::textKeepsWholeCharacters_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("sent");

    QTest::newRow("300 units") << QString(300, 'a') << QString(300, 'a');
    QTest::newRow("301 units") << QString(301, 'a') << QString(300, 'a');
    // The emoji would take units 300 and 301. Cutting at 300 would leave half a surrogate pair, so
    // the pair goes as a whole and 299 units remain.
    QTest::newRow("pair across the limit") << QString(299, 'a') + kEmoji << QString(299, 'a');
    // Here the pair takes units 299 and 300 and stays; only the b after it is cut.
    QTest::newRow("pair ending on the limit") << QString(298, 'a') + kEmoji + "b" << QString(298, 'a') + kEmoji;
}

void TestControlMsg::textKeepsWholeCharacters()
{
    QFETCH(QString, given);
    QFETCH(QString, sent);
    ControlMsg msg(ControlMsg::MK_TEXT);
    msg.setTextData(given);
    // The setter cuts the caller's own string, so given now holds what will be sent.
    QCOMPARE(given, sent);
    const QByteArray bytes = msg.serializeData();
    // The text starts after the type byte and the four bytes of length.
    QCOMPARE(QString::fromUtf8(bytes.mid(5)), sent);
    QCOMPARE(qFromBigEndian<quint32>(bytes.constData() + 1), quint32(sent.toUtf8().size()));
}

void TestControlMsg::setClipboardFitsTheReader_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("sent");

    // The bytes left for text after the 14 of the head: 262130.
    const int room = 262144 - 14;
    QTest::newRow("fits exactly") << QString(room, 'a') << QString(room, 'a');
    QTest::newRow("one byte over") << QString(room + 1, 'a') << QString(room, 'a');
    QTest::newRow("two-byte character across the limit")
        << QString(room - 1, 'a') + kEAcute << QString(room - 1, 'a');
    // Two bytes are left where the character needs four, so it is dropped. The b after it would
    // fit but goes too: what is sent is always a beginning of the text.
    QTest::newRow("four-byte character across the limit")
        << QString(room - 2, 'a') + kEmoji + "b" << QString(room - 2, 'a');
    // Even the count of UTF-16 units is over the byte limit here. At two bytes each, 131065
    // characters fill the 262130 bytes exactly.
    QTest::newRow("two-byte characters, more units than the limit")
        << QString(kEAcute).repeated(262139) << QString(kEAcute).repeated(room / 2);
}

void TestControlMsg::setClipboardFitsTheReader()
{
    QFETCH(QString, given);
    QFETCH(QString, sent);
    ControlMsg msg(ControlMsg::MK_SET_CLIPBOARD);
    msg.setSetClipboardData(given, true);
    QVERIFY(given == sent);
    const QByteArray bytes = msg.serializeData();
    QVERIFY(bytes.size() <= 262144);
    QCOMPARE(bytes.size(), 14 + sent.toUtf8().size());
    QVERIFY(bytes.mid(14) == sent.toUtf8());
}

// The value is the pressure times 65536, cut to a whole number: 0.5 gives 32768, or 0x8000. For 1
// that would be 65536, one more than 16 bits hold, so 0xffff is the top. Negative values and
// not-a-number give 0.
void TestControlMsg::pressureFixedPoint_data()
{
    QTest::addColumn<float>("pressure");
    QTest::addColumn<int>("fixed");

    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("0.5") << 0.5f << 0x8000;
    QTest::newRow("just under 1") << std::nextafter(1.0f, 0.0f) << 0xffff;
    QTest::newRow("1") << 1.0f << 0xffff;
    QTest::newRow("above 1") << 7.5f << 0xffff;
    QTest::newRow("negative") << -0.5f << 0;
    QTest::newRow("not a number") << std::nanf("") << 0;
    QTest::newRow("one step") << 1.0f / 65536 << 1;
}

void TestControlMsg::pressureFixedPoint()
{
    QFETCH(float, pressure);
    QFETCH(int, fixed);
    QCOMPARE(int(ControlMsg::toU16FixedPoint(pressure)), fixed);
}

void TestControlMsg::bigEndianRoundTrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("16") << 16 << quint64(0x0102) << hex("0102");
    // With the highest bit set, a value read back as signed would be filled up with ones when
    // widened to 64 bits and no longer match.
    QTest::newRow("16, high bit") << 16 << quint64(0xFFFE) << hex("FFFE");
    QTest::newRow("32") << 32 << quint64(0x01020304) << hex("01020304");
    QTest::newRow("32, high bit") << 32 << quint64(0x80FF0001) << hex("80FF0001");
    QTest::newRow("64") << 64 << quint64(0x0102030405060708) << hex("0102030405060708");
    QTest::newRow("64, all ones") << 64 << ~quint64(0) << hex("FFFFFFFFFFFFFFFF");
}

// Writes with the function of the given width, compares the bytes, then reads the same bytes back
// with its counterpart.
void TestControlMsg::bigEndianRoundTrip()
{
    QFETCH(int, width);
    QFETCH(quint64, value);
    QFETCH(QByteArray, bytes);

    QByteArray written;
    QBuffer out(&written);
    out.open(QIODevice::WriteOnly);
    if (width == 16)
        BigEndianIO::write16(&out, quint16(value));
    else if (width == 32)
        BigEndianIO::write32(&out, quint32(value));
    else
        BigEndianIO::write64(&out, value);
    QCOMPARE(written.toHex(), bytes.toHex());

    QBuffer in(&written);
    in.open(QIODevice::ReadOnly);
    const quint64 read = width == 16 ? BigEndianIO::read16(&in)
        : width == 32                ? BigEndianIO::read32(&in)
                                     : BigEndianIO::read64(&in);
    QCOMPARE(read, value);
    // The reader must take exactly as many bytes as the writer made, or the fields after it would
    // shift.
    QVERIFY(in.atEnd());
}

// Neither windows nor a clipboard are needed here, so a core application is enough.
QTEST_GUILESS_MAIN(TestControlMsg)
#include "tst_controlmsg.moc"
