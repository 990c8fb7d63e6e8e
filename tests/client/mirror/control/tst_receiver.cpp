/*
 * Checks how device messages are parsed and how the receiver carries them from a socket to the
 * computer's clipboard. The parser is tested directly on byte strings; the other tests write to
 * the far end of a loopback pair and watch what the receiver does at the near end. Each test gets
 * a new pair and a new receiver, starts with "computer" on the clipboard and collects every later
 * change in m_changes, so both the texts and their order can be compared.
 */
#include "devicemsg.h"
#include "hexbytes.h"
#include "loopbackpair.h"
#include "../../messagelog.h"
#include "receiver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtEndian>
#include <QtTest>

#include <sys/ioctl.h>

namespace {

// A clipboard message of the device.
QByteArray clip(const QByteArray &text)
{
    // The header is a zero type byte and a big-endian 32-bit length that counts bytes, not
    // characters: "first" becomes 00 00000005 and five bytes of text.
    QByteArray bytes(5, '\0');
    qToBigEndian<quint32>(quint32(text.size()), bytes.data() + 1);
    return bytes + text;
}

// Bytes in the kernel's queue of a socket: request FIONREAD for those that
// arrived and Qt has not read yet, TIOCOUTQ for those still to be delivered.
int kernelQueued(QTcpSocket *socket, unsigned long request)
{
    int queued = 0;
    ioctl(int(socket->socketDescriptor()), request, &queued);
    return queued;
}

} // namespace

class TestReceiver : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deserializes_data();
    void deserializes();
    void takesTwoMessagesOfOneWriteInOrder();
    void waitsForAllPartsOfASplitMessage();
    void emptyTextEmptiesTheClipboard();
    void takesLongTextWhole();
    void leavesAnEqualClipboardUntouched();
    void stopsOnceAtABrokenHeader_data();
    void stopsOnceAtABrokenHeader();
    void keepsTheFirstSocket();

private:
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    // Waits until the clipboard changed count times in all.
    bool waitForChanges(int count)
    {
        // At least count, so that a surplus change ends the wait too and then shows up when the
        // test compares the whole list.
        return QTest::qWaitFor([&] { return m_changes.size() >= count; }, LoopbackPair::kWaitMs);
    }

    LoopbackPair *m_pair = nullptr;
    Receiver *m_receiver = nullptr;
    QStringList m_changes;
};

void TestReceiver::init()
{
    // Set before the signal is connected, so this text is not expected among the recorded changes.
    clipboard()->setText(QStringLiteral("computer"));
    m_changes.clear();
    connect(clipboard(), &QClipboard::dataChanged, this, [this] { m_changes << clipboard()->text(); });
    m_pair = new LoopbackPair;
    QVERIFY(m_pair->open());
    m_receiver = new Receiver;
    m_receiver->setControlSocket(m_pair->nearEnd());
}

void TestReceiver::cleanup()
{
    // The test object outlives every test, so a connection left here would record each change
    // twice in the next one. The receiver goes before the pair that owns its socket.
    disconnect(clipboard(), nullptr, this, nullptr);
    delete m_receiver;
    delete m_pair;
}

void TestReceiver::deserializes_data()
{
    // The result is the number of bytes consumed, 0 while the message is incomplete, or -1 when
    // the header can never become valid. Type stays -1 and the text empty unless a whole message
    // was read.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << QByteArray() << 0 << -1 << QString();
    QTest::newRow("header cut") << hex("00 000000") << 0 << -1 << QString();
    QTest::newRow("text cut") << hex("00 00000003 6162") << 0 << -1 << QString();
    // Ten bytes are given but only 5 + 3 = 8 belong to the first message; the rest must be left
    // for the next call.
    QTest::newRow("whole, next one behind") << hex("00 00000003 616263 00 00") << 8 << 0 << "abc";
    QTest::newRow("empty text") << hex("00 00000000") << 5 << 0 << QString();
    // 0x00010000 is 65536, whose low 16 bits are zero; a parser that read only those would report
    // an empty message of 5 bytes.
    QTest::newRow("length uses all 32 bits") << hex("00 00010000") << 0 << -1 << QString();
    QTest::newRow("type 1") << hex("01 00000003 616263") << -1 << -1 << QString();
    QTest::newRow("type read signed") << hex("FF 00000000") << -1 << -1 << QString();
    // 0x01000001 is 16777217, one byte over the limit, and is refused from the header alone,
    // before any text arrives.
    QTest::newRow("over 16 MiB") << hex("00 01000001") << -1 << -1 << QString();
}

void TestReceiver::deserializes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(int, type);
    QFETCH(QString, text);
    MessageLog log;
    DeviceMsg msg;
    QCOMPARE(msg.deserialize(bytes), result);
    QCOMPARE(msg.type(), type);
    QString out;
    msg.clipboardText(out);
    QCOMPARE(out, text);
    // Only a broken header is worth a log line; an incomplete message is normal and stays silent.
    QCOMPARE(log.lines().size(), result < 0 ? 1 : 0);
}

void TestReceiver::takesTwoMessagesOfOneWriteInOrder()
{
    QVERIFY(m_pair->writeFar(clip("first") + clip("second")));
    QVERIFY(waitForChanges(2));
    QCOMPARE(m_changes, (QStringList{"first", "second"}));
    QCOMPARE(m_pair->nearEnd()->bytesAvailable(), 0);
}

void TestReceiver::waitsForAllPartsOfASplitMessage()
{
    // 15 bytes in all, 5 of header and 10 of text, sent as bytes 0 to 2, 3 to 7 and 8 to 14.
    const QByteArray whole = clip("split text");
    int from = 0;
    // One cut inside the header, one inside the text.
    for (int cut : {3, 8}) {
        QVERIFY(m_pair->writeFar(whole.mid(from, cut - from)));
        // The receiver leaves an incomplete message in the socket, so the count grows to 3 and
        // then to 8. Waiting for it also proves that the part arrived before the clipboard is
        // checked.
        QTRY_COMPARE(m_pair->nearEnd()->bytesAvailable(), qint64(cut));
        QVERIFY(m_changes.isEmpty());
        from = cut;
    }
    QVERIFY(m_pair->writeFar(whole.mid(from)));
    QVERIFY(waitForChanges(1));
    QCOMPARE(m_changes, QStringList{"split text"});
    QCOMPARE(m_pair->nearEnd()->bytesAvailable(), 0);
}

void TestReceiver::emptyTextEmptiesTheClipboard()
{
    QVERIFY(m_pair->writeFar(clip("")));
    QVERIFY(waitForChanges(1));
    QCOMPARE(clipboard()->text(), QString());
}

void TestReceiver::takesLongTextWhole()
{
    QByteArray text;
    // Running numbers make lost or swapped pieces visible, and the two-byte character would break
    // if pieces were decoded separately. More than 65535 bytes also needs the upper half of the
    // length field.
    for (int i = 0; text.size() < 70000; ++i)
        text += QByteArray::number(i) + "\xC3\xA9 ";
    QVERIFY(m_pair->writeFar(clip(text)));
    QVERIFY(waitForChanges(1));
    QCOMPARE(clipboard()->text(), QString::fromUtf8(text));
}

void TestReceiver::leavesAnEqualClipboardUntouched()
{
    MessageLog log;
    // No signal can be awaited for the equal text, so a second message follows it; once "next" has
    // arrived, the first has been handled.
    QVERIFY(m_pair->writeFar(clip("computer") + clip("next")));
    QVERIFY(waitForChanges(1));
    QCOMPARE(m_changes, QStringList{"next"});
    QCOMPARE(log.count("info: Device clipboard copied"), 2);
    QCOMPARE(log.count("debug: Computer clipboard unchanged"), 1);
}

void TestReceiver::stopsOnceAtABrokenHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("warning");

    QTest::newRow("type 1") << hex("01 00000003") << "warning: Unsupported device msg type: 1";
    QTest::newRow("length 0xFFFFFFFF") << hex("00 FFFFFFFF") << "warning: Device msg too long: 4294967295 bytes";
    QTest::newRow("length 0x7FFFFFFF") << hex("00 7FFFFFFF") << "warning: Device msg too long: 2147483647 bytes";
    QTest::newRow("16 MiB and one") << hex("00 01000001") << "warning: Device msg too long: 16777217 bytes";
}

void TestReceiver::stopsOnceAtABrokenHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, warning);
    MessageLog log;
    QVERIFY(m_pair->writeFar(header));
    QTRY_COMPARE(log.count(warning), 1);

    // A peer that goes on sending fills no buffer and gets no more warnings.
    QTcpSocket *socket = m_pair->nearEnd();
    QTcpSocket *peer = m_pair->farEnd();
    for (int round = 0; round < 8; ++round) {
        // Each round starts with a valid message of 10 bytes, which must be ignored too: after a
        // broken header there is no telling where a message begins.
        QVERIFY(m_pair->writeFar(clip("after") + QByteArray(256 * 1024, '\x01')));
        // Unread bytes could wait in the peer's send queue, in the near end's receive queue or in
        // Qt's buffer. All three must drain, which happens only if the receiver keeps reading and
        // discarding.
        QTRY_VERIFY(kernelQueued(peer, TIOCOUTQ) == 0 && kernelQueued(socket, FIONREAD) == 0
                    && socket->bytesAvailable() == 0);
    }
    QCOMPARE(log.count(warning), 1);
    QCOMPARE(log.lines().size(), 1);
    QVERIFY(m_changes.isEmpty());
}

void TestReceiver::keepsTheFirstSocket()
{
    LoopbackPair other;
    QVERIFY(other.open());
    m_receiver->setControlSocket(other.nearEnd());
    m_receiver->setControlSocket(nullptr);
    // Written before "mine", so a receiver that had switched sockets would have this text to pick
    // up.
    QVERIFY(other.writeFar(clip("other")));
    QVERIFY(m_pair->writeFar(clip("mine")));
    QVERIFY(waitForChanges(1));
    QCOMPARE(m_changes, QStringList{"mine"});
    // The header and text of "other", 5 + 5 bytes, are still unread, so nobody took them from the
    // second socket.
    QTRY_COMPARE(other.nearEnd()->bytesAvailable(), qint64(10));
}

QTEST_MAIN(TestReceiver)
#include "tst_receiver.moc"
