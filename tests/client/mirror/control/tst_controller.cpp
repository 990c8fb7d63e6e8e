/*
 * Checks the bytes a Controller puts on its control socket for the requests made of it. A test
 * takes the controller of the ControlChannel that init() made for it, makes its requests and
 * compares what written() returns with the expected bytes, both as hex text so that a failure can
 * be read. The table-driven tests carry the request itself as a column, so one body serves many
 * requests. The backlog tests make the far end stop reading first, then follow the bytes waiting
 * at the near end, the lines in a MessageLog and what arrives after the drain.
 */
#include "controlchannel.h"
#include "controller.h"
#include "hexbytes.h"
#include "../../messagelog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QtTest>

#include <algorithm>
#include <functional>

using Request = std::function<void(Controller &)>;
// Lets a table column hold the std::function in a QVariant. The macro specializes a Qt template
// and has to stand outside any namespace.
Q_DECLARE_METATYPE(Request)

namespace {

// One key press is two messages of 14 bytes, down (action 00) and up (action 01). Each is a type
// byte 00, the action, the four-byte key code, then four bytes of repeat and four of meta state,
// both zero here. Tests that need the halves apart split the result at byte 14.
QByteArray keyPress(const char *keycodeHex)
{
    const QByteArray code = hex(keycodeHex);
    return hex("00 00") + code + hex("00000000 00000000") + hex("00 01") + code + hex("00000000 00000000");
}

// The length field counts bytes, not characters, and is big-endian: "10" becomes 01 00000002 3130.
QByteArray textMsg(const QByteArray &text)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(text.size()), length.data());
    return hex("01") + length + text;
}

void setComputerClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

// The device stops reading: its socket takes no more than one byte, and the
// kernel's buffers of both ends get a fixed size instead of growing with the
// traffic (on loopback by megabytes, at the kernel's own pace), so that what
// drains from the client is no more than what the device reads.
void stopReading(LoopbackPair &pair)
{
    constexpr int kKernelBufferBytes = 64 * 1024;
    // A limit of 1 makes Qt leave the rest in the kernel's buffer, which then fills up. The value
    // 0 would mean no limit, and the tests use it to let the device read again.
    pair.farEnd()->setReadBufferSize(1);
    pair.farEnd()->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kKernelBufferBytes);
    pair.nearEnd()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kKernelBufferBytes);
}

// Compared with whole log lines, so it has to match the logged text to the letter. The 1048576
// bytes it tells of are as much as four messages of 262144 bytes.
const QString kStopsReading = QStringLiteral(
    "warning: the device reads no control messages: over 1048576 bytes wait, further messages are dropped");
// The %1 takes the number of dropped messages. Where that number is not known, tests use only the
// part before the semicolon.
const QString kReadsAgain = QStringLiteral("info: the device reads control messages again; %1 were dropped");

// Finds lines by their beginning, for messages that end in a number the test cannot tell
// beforehand.
int countStartingWith(const MessageLog &log, const QString &prefix)
{
    return int(std::count_if(log.lines().cbegin(), log.lines().cend(),
                             [&prefix](const QString &line) { return line.startsWith(prefix); }));
}

} // namespace

class TestController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesEachRequest_data();
    void writesEachRequest();
    void sendsTheComputerClipboard_data();
    void sendsTheComputerClipboard();
    void keepsPostingOrder();
    void swallowsForeignControlEvents();
    void dropsMessagesWithoutSocket();
    void dropsMessagesOnClosedSocketSilently();
    void keepsTheFirstSocket();
    void boundsWhatWaitsForADeviceThatDoesNotRead();
    void readingAgainIsToldOnlyOnceTheBacklogDrains_data();
    void readingAgainIsToldOnlyOnceTheBacklogDrains();
    void emptyScriptGivesNormalMode();

private:
    ControlChannel *m_channel = nullptr;
};

// Runs before each test and each table row, so bytes or a backlog left by one row cannot reach the
// next.
void TestController::init()
{
    m_channel = new ControlChannel;
    QVERIFY(m_channel->open());
}

void TestController::cleanup()
{
    delete m_channel;
}

// A pointer to a member function fits Request as it is when it needs nothing but the controller.
// Requests with arguments are wrapped in lambdas. The keyPress rows expect both the down and the
// up message from a single request.
void TestController::writesEachRequest_data()
{
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("home") << Request(&Controller::onPostGoHome) << keyPress("00000003");
    QTest::newRow("back") << Request(&Controller::onPostGoBack) << keyPress("00000004");
    QTest::newRow("menu") << Request(&Controller::onPostGoMenu) << keyPress("00000052");
    QTest::newRow("app switch") << Request(&Controller::onPostAppSwitch) << keyPress("000000BB");
    QTest::newRow("power") << Request(&Controller::onPostPower) << keyPress("0000001A");
    QTest::newRow("volume up") << Request(&Controller::onPostVolumeUp) << keyPress("00000018");
    QTest::newRow("volume down") << Request(&Controller::onPostVolumeDown) << keyPress("00000019");
    QTest::newRow("copy") << Request(&Controller::onCopy) << keyPress("00000116");
    QTest::newRow("cut") << Request(&Controller::onCut) << keyPress("00000115");
    QTest::newRow("notification panel") << Request(&Controller::onExpandNotificationPanel) << hex("05");
    QTest::newRow("collapse panels") << Request(&Controller::onCollapsePanel) << hex("07");
    QTest::newRow("screen off") << Request([](Controller &c) { c.onSetScreenPowerMode(ControlMsg::POWER_MODE_OFF); })
                                << hex("0A 00");
    QTest::newRow("back or screen on, down") << Request([](Controller &c) { c.onPostBackOrScreenOn(true); }) << hex("04 00");
    QTest::newRow("back or screen on, up") << Request([](Controller &c) { c.onPostBackOrScreenOn(false); }) << hex("04 01");
    QTest::newRow("device clipboard, copy") << Request([](Controller &c) { c.onGetDeviceClipboard(false); }) << hex("08 01");
    QTest::newRow("device clipboard, cut") << Request([](Controller &c) { c.onGetDeviceClipboard(true); }) << hex("08 02");
    QTest::newRow("device clipboard, request") << Request(&Controller::onRequestDeviceClipboard) << hex("08 01");
    QTest::newRow("text") << Request([](Controller &c) { QString t = "hi"; c.onPostTextInput(t); })
                          << hex("01 00000002 6869");
    // The rectangle is a point and a frame size in one: (10, 20) gives 0000000A 00000014 and 1080
    // x 1920 gives 0438 0780. Full pressure FFFF and button 1 follow.
    QTest::newRow("touch down") << Request([](Controller &c) { c.postTouchDown(QRect(10, 20, 1080, 1920)); })
                                << hex("02 00 FFFFFFFFFFFFFFFF 0000000A 00000014 0438 0780 FFFF 00000001");
}

void TestController::writesEachRequest()
{
    QFETCH(Request, request);
    QFETCH(QByteArray, bytes);
    request(m_channel->controller());
    QCOMPARE(m_channel->written().toHex(' '), bytes.toHex(' '));
}

void TestController::sendsTheComputerClipboard_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<Request>("request");
    QTest::addColumn<QByteArray>("bytes");

    // Called without an argument to cover the default, which sets the paste byte to 01 in the
    // expected bytes. A pointer to the member could not supply a default argument.
    const Request set = [](Controller &c) { c.onSetDeviceClipboard(); };
    const Request setOnly = [](Controller &c) { c.onSetDeviceClipboard(false); };
    const Request type = &Controller::onClipboardPaste;
    const QString long400 = QString(400, 'x');
    // An empty clipboard differs by request: setting it writes no message, typing it writes a text
    // message of length zero.
    QTest::newRow("empty, set") << QString() << set << QByteArray();
    QTest::newRow("empty, typed") << QString() << type << hex("01 00000000");
    // 400 is 0x190: a set-clipboard message carries the whole text, while the typed row below is
    // cut to 300 characters, 0x12C.
    QTest::newRow("400, set and paste") << long400 << set
                                        << hex("09 0000000000000000 01 00000190") + QByteArray(400, 'x');
    QTest::newRow("400, set only") << long400 << setOnly
                                   << hex("09 0000000000000000 00 00000190") + QByteArray(400, 'x');
    QTest::newRow("400, typed") << long400 << type << hex("01 0000012C") + QByteArray(300, 'x');
}

void TestController::sendsTheComputerClipboard()
{
    QFETCH(QString, clipboard);
    QFETCH(Request, request);
    QFETCH(QByteArray, bytes);
    setComputerClipboard(clipboard);
    request(m_channel->controller());
    QCOMPARE(m_channel->written().toHex(' '), bytes.toHex(' '));
    // The request must leave the computer's clipboard as it was, also when the text sent from it
    // was cut.
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// Two kinds of messages alternate and each text is a different number, so a lost, doubled or
// swapped message changes the compared bytes.
void TestController::keepsPostingOrder()
{
    Controller &controller = m_channel->controller();
    QByteArray expected;
    for (int i = 0; i < 200; ++i) {
        QString text = QString::number(i);
        controller.onPostTextInput(text);
        controller.onPostGoHome();
        expected += textMsg(text.toLatin1()) + keyPress("00000003");
    }
    QCOMPARE(m_channel->written().toHex(' '), expected.toHex(' '));
}

// Plain VistraneEvents that carry the control type but are no ControlMsg must be taken as handled
// and write nothing.
void TestController::swallowsForeignControlEvents()
{
    Controller &controller = m_channel->controller();
    // Handed over by a direct call, so it may live on the stack. The one posted below has to come
    // from the heap, because the event queue deletes it.
    VistraneEvent foreign(VistraneEvent::ControlEventType);
    QVERIFY(controller.event(&foreign));
    QCoreApplication::postEvent(&controller, new VistraneEvent(VistraneEvent::ControlEventType));
    // Acts as an end mark: if 07 is all that arrives, neither event before it wrote anything.
    controller.onCollapsePanel();
    QCOMPARE(m_channel->written().toHex(' '), hex("07").toHex(' '));
}

void TestController::dropsMessagesWithoutSocket()
{
    // The braces matter: with round ones the line would declare a function instead of a
    // controller.
    Controller controller{QString()};
    QVERIFY(!controller.sendControlData(hex("07")));
    controller.onPostGoHome();
    const QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    controller.onMouseEvent(&press, QSize(1080, 1920), QSize(540, 960));
    // Delivers the posted messages now, while there is no socket. Left in the queue, they could
    // still go out through the socket set below.
    QCoreApplication::sendPostedEvents(&controller);

    // Nothing of it is sent once a socket comes.
    LoopbackPair pair;
    QVERIFY(pair.open());
    controller.setControlSocket(pair.nearEnd());
    controller.onCollapsePanel();
    QCOMPARE(pair.readFarUntil(hex("07")).toHex(' '), hex("07").toHex(' '));
    // Empty data is refused even with a connected socket.
    QVERIFY(!controller.sendControlData(QByteArray()));
}

void TestController::dropsMessagesOnClosedSocketSilently()
{
    MessageLog log;
    Controller &controller = m_channel->controller();
    // The controller still holds this socket, only it is no longer open, a different case from
    // having none.
    m_channel->pair().nearEnd()->close();
    QVERIFY(!controller.sendControlData(hex("07")));
    controller.onPostGoHome();
    QCoreApplication::sendPostedEvents(&controller);
    QCOMPARE(log.lines(), QStringList());
}

// Once a socket is set, neither another one nor null takes its place: the key press must come out
// of the first pair and leave the second empty.
void TestController::keepsTheFirstSocket()
{
    LoopbackPair other;
    QVERIFY(other.open());
    m_channel->controller().setControlSocket(other.nearEnd());
    m_channel->controller().setControlSocket(nullptr);
    m_channel->controller().onPostGoBack();
    QCOMPARE(m_channel->written().toHex(' '), keyPress("00000004").toHex(' '));
    QCOMPARE(other.farEnd()->bytesAvailable(), 0);
}

// A device that stops reading: the control socket holds whole messages up to
// the bound and no more, the drops are told once, and once the device reads
// again what was kept arrives whole and messages flow again.
void TestController::boundsWhatWaitsForADeviceThatDoesNotRead()
{
    MessageLog log;
    Controller &controller = m_channel->controller();
    QTcpSocket *device = m_channel->pair().farEnd();
    stopReading(m_channel->pair());
    // Far more than the system's socket buffers take, in the largest
    // messages: a set-clipboard message is cut to the largest.
    const int posted = 100;
    // As long as a whole message may be, so together with its 14 bytes of head it is too long and
    // gets cut. The 100 messages come to 26214400 bytes, against a bound of about one million.
    const QString clipboard(ControlMsg::kMaxMessageBytes, QLatin1Char('c'));
    setComputerClipboard(clipboard);
    for (int i = 0; i < posted; ++i)
        controller.onSetDeviceClipboard(false);
    QTRY_COMPARE(log.count(kStopsReading), 1);
    // Keeps the event loop turning after the warning, so that anything still pending gets its
    // chance to run, and checks the bound after each turn, not just at the end.
    for (int pass = 0; pass < 50; ++pass) {
        QCoreApplication::processEvents();
        QVERIFY(m_channel->pair().nearEnd()->bytesToWrite() <= Controller::kMaxQueuedBytes);
    }

    device->setReadBufferSize(0);
    QTRY_COMPARE(m_channel->pair().nearEnd()->bytesToWrite(), qint64(0));
    const QByteArray kept = m_channel->written();
    // 0003FFF2 is 262130, the 262144 bytes of the largest message less the 14 before the text.
    const QByteArray message = hex("09 0000000000000000 00 0003FFF2") + QByteArray(ControlMsg::kMaxMessageBytes - 14, 'c');
    // Rounds down, so a torn message at the end makes the comparison below fail by its length.
    const int arrived = kept.size() / message.size();
    QVERIFY(kept == message.repeated(arrived));
    // What did not arrive must have been counted as dropped: if 5 of the 100 came through, the
    // line has to say 95.
    QCOMPARE(log.count(kReadsAgain.arg(posted - arrived)), 1);
    QVERIFY(arrived > 0 && arrived < posted);
    QCOMPARE(log.count(kStopsReading), 1);
}

void TestController::readingAgainIsToldOnlyOnceTheBacklogDrains_data()
{
    QTest::addColumn<bool>("deviceReadsAgain");
    QTest::newRow("device never reads") << false;
    QTest::newRow("device reads again") << true;
}

// Large messages, each followed by a key press: once a large one no longer
// fits under the bound, a key press still would, but it is no sign that the
// device read anything. Only a backlog that drains ends the drops.
void TestController::readingAgainIsToldOnlyOnceTheBacklogDrains()
{
    QFETCH(bool, deviceReadsAgain);
    MessageLog log;
    Controller &controller = m_channel->controller();
    LoopbackPair &pair = m_channel->pair();
    stopReading(pair);
    const QString clipboard(ControlMsg::kMaxMessageBytes, QLatin1Char('c'));
    setComputerClipboard(clipboard);
    // Twelve rounds are 36 messages and a little over 3 MiB, about three times the bound.
    const int rounds = 12;
    for (int i = 0; i < rounds; ++i) {
        controller.onSetDeviceClipboard(false);
        controller.onPostGoHome();
    }
    QTRY_COMPARE(log.count(kStopsReading), 1);
    for (int pass = 0; pass < 50; ++pass)
        QCoreApplication::processEvents();
    // The section before the semicolon leaves out the count, so the line is found whatever number
    // it tells.
    QCOMPARE(countStartingWith(log, kReadsAgain.section(';', 0, 0)), 0);
    QVERIFY(pair.nearEnd()->bytesToWrite() <= Controller::kMaxQueuedBytes);
    if (!deviceReadsAgain)
        return;

    pair.farEnd()->setReadBufferSize(0);
    QTRY_COMPARE(pair.nearEnd()->bytesToWrite(), qint64(0));
    // Made only after the backlog is gone, so it must go through and ends the received bytes.
    controller.onPostGoBack();
    const QByteArray kept = m_channel->written();
    // Whole messages in their order, dropped ones left out, and the key
    // press made after the drain at the end.
    const QByteArray large = hex("09 0000000000000000 00 0003FFF2") + QByteArray(ControlMsg::kMaxMessageBytes - 14, 'c');
    const QByteArray home = keyPress("00000003");
    const QByteArray back = keyPress("00000004");
    // Down and up are separate messages that can be kept or dropped on their own, so a round
    // counts as three.
    const QList<QByteArray> round{large, home.left(14), home.mid(14)};
    int arrived = 0;
    int at = 0;
    // Walks through the 36 messages in posting order while at moves through the received bytes. A
    // message found at that place has arrived, any other counts as dropped and the next is tried.
    // If just the first three rounds arrived, arrived ends at 9 and the log must tell of 27 drops.
    for (int posted = 0; posted < 3 * rounds && at < kept.size() - back.size(); ++posted) {
        const QByteArray &next = round.at(posted % 3);
        if (kept.mid(at, next.size()) == next) {
            at += next.size();
            ++arrived;
        }
    }
    // Only the last key press may be left over. A torn or misplaced message would stop at early
    // and leave more.
    QCOMPARE(kept.mid(at).toHex(' '), back.toHex(' '));
    QCOMPARE(log.count(kReadsAgain.arg(3 * rounds - arrived)), 1);
    QCOMPARE(countStartingWith(log, kReadsAgain.section(';', 0, 0)), 1);
    QCOMPARE(log.count(kStopsReading), 1);
}

void TestController::emptyScriptGivesNormalMode()
{
    QVERIFY(!m_channel->controller().isCustomKeymapMode());
}

// Makes a GUI application, which the clipboard needs.
QTEST_MAIN(TestController)
#include "tst_controller.moc"
