/*
 * Runs Stream against a real TCP connection on the local host: the test plays the device and
 * writes framed packets, and the stream reads them on its own thread from the client's
 * VideoSocket. Watched versions of the decoder and the recorder log what they are handed, and the
 * test polls those logs under a lock. Decoder, recorder and socket are set before startDecoding.
 * The waiting macros matter, because they run the event loop that moves the sockets' data and
 * delivers queued calls. Most tests end by closing the device's side, waiting for onStreamStop and
 * then calling stopDecoding.
 */
#include "decoder.h"
#include "h264fixture.h"
#include "recorder.h"
#include "stream.h"
#include "videobuffer.h"
#include "videosocket.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtEndian>
#include <QtTest>

namespace {

// What a packet looked like when it was handed over.
struct Seen
{
    QByteArray data;
    qint64 pts = AV_NOPTS_VALUE;
    qint64 dts = AV_NOPTS_VALUE;
    bool key = false;

    // Lets QCOMPARE compare whole lists of packets, time stamps and key flag included.
    bool operator==(const Seen &o) const { return data == o.data && pts == o.pts && dts == o.dts && key == o.key; }
};

// Copies the bytes, so the record stays valid whatever happens to the packet afterwards.
Seen seen(const AVPacket *packet)
{
    return Seen{QByteArray(reinterpret_cast<const char *>(packet->data), packet->size), packet->pts, packet->dts,
                bool(packet->flags & AV_PKT_FLAG_KEY)};
}

// Collects packets on the stream thread, read on the test's thread.
class SeenLog
{
public:
    void add(const AVPacket *packet)
    {
        QMutexLocker locker(&m_mutex);
        m_seen << seen(packet);
    }
    // Hands out a copy made under the lock, which the test can walk through while the stream
    // thread goes on adding.
    QList<Seen> all() const
    {
        QMutexLocker locker(&m_mutex);
        return m_seen;
    }
    int count() const { return all().size(); }

private:
    mutable QMutex m_mutex;
    QList<Seen> m_seen;
};

// A decoder that only notes what reaches it, so that streams no decoder
// accepts (a picture without its configuration) still show their framing.
class WatchedDecoder : public Decoder
{
public:
    using Decoder::Decoder;
    bool decodePacket(const AVPacket *packet) override
    {
        // held is read without a lock, so a test sets it before startDecoding.
        if (held)
            gate.acquire();
        log.add(packet);
        return true;
    }
    // With held set, every packet waits for one gate.release().
    bool held = false;
    QSemaphore gate;
    // Calls the base class directly, so the query neither waits at the gate nor lands in the log.
    // A refusal is taken to mean closed. To FFmpeg a null packet means the end of the stream, so
    // ask only after the stream has stopped.
    bool isClosed() { return !Decoder::decodePacket(nullptr); }
    SeenLog log;
};

// A real recorder that also notes what it was given.
class WatchedRecorder : public Recorder
{
public:
    using Recorder::Recorder;
    bool push(const AVPacket *packet) override
    {
        // Noted before the real recorder decides, so the log holds refused packets too.
        log.add(packet);
        return Recorder::push(packet);
    }
    SeenLog log;
};

// One packet as the device sends it: 8 bytes of time stamp and 4 bytes of payload size, both
// big-endian, then the payload. With pts 40 and 3 bytes of payload that is 15 bytes, the eighth
// being 0x28 and the twelfth 0x03.
QByteArray framed(quint64 pts, const QByteArray &payload)
{
    QByteArray header(12, '\0');
    qToBigEndian<quint64>(pts, header.data());
    qToBigEndian<quint32>(quint32(payload.size()), header.data() + 8);
    return header + payload;
}

// All 64 bits set marks a configuration packet, which has no time of its own.
const quint64 kConfigPts = ~quint64(0);

// The device's end of a video connection and the client's VideoSocket.
class Link
{
public:
    // No port is given, so the system picks a free one and parallel runs do not collide. The waits
    // work without a running event loop.
    bool open()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!socket.waitForConnected(10000) || !m_server.waitForNewConnection(10000))
            return false;
        peer = m_server.nextPendingConnection();
        return peer != nullptr;
    }

    VideoSocket socket;
    // Belongs to m_server, as pending connections do, and goes away with it.
    QTcpSocket *peer = nullptr;

private:
    QTcpServer m_server;
};

// A stream reading a link into a watched decoder (and a recorder, when given
// one, which must outlive the rig).
class Rig
{
public:
    ~Rig() { buffer.deinit(); }

    bool open(Recorder *recorder = nullptr)
    {
        if (!link.open() || !buffer.init())
            return false;
        stream.setDecoder(&decoder);
        if (recorder)
            stream.setRecorder(recorder);
        stream.setVideoSocket(&link.socket);
        return true;
    }

    // The order matters twice. Members are destroyed from the last to the first, so the stream
    // goes before the decoder, buffer and socket it uses, and the decoder needs the address of a
    // buffer declared before it. The tests also unpack a Rig by position.
    Link link;
    VideoBuffer buffer;
    WatchedDecoder decoder{&buffer};
    Stream stream;
    QSignalSpy stopped{&stream, &Stream::onStreamStop};
};

} // namespace

// Test data travels in QVariants, so the element type of the QList<Seen> columns has to be known
// to Qt's meta-type system.
Q_DECLARE_METATYPE(Seen)

class TestStream : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void framing_data();
    void framing();
    void largestPacketArrivesWhole();
    void moreThanTheSocketHolds();
    void tailServedAfterTheDeviceLeft();
    void failedRecorderStillStops();
    void picturesReachTheScreen();
    void startNeedsASocket();

private:
    H264Fixture m_fixture;
};

// Runs before any data function, so the rows can be built from m_fixture. The rows expect the
// first picture to be a key frame and the second not, which is checked here once.
void TestStream::initTestCase()
{
    m_fixture = makeH264Fixture();
    QVERIFY(!m_fixture.config.isEmpty());
    QVERIFY(m_fixture.packets.at(0).key);
    QVERIFY(!m_fixture.packets.at(1).key);
}

// The rows share one rule. A configuration goes to the recorder at once, without time stamps, and
// is held back for the decoder; the next picture is joined to it, and the joined packet goes to
// both. The decoder sees no dts, while the recorder sees dts equal to pts. A frame without a
// configuration before it passes unchanged.
void TestStream::framing_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QList<Seen>>("decoded");
    QTest::addColumn<QList<Seen>>("recorded");
    QTest::addColumn<QString>("critical");

    const QByteArray c = m_fixture.config;
    const QByteArray f0 = m_fixture.packets.at(0).data; // a key frame
    const QByteArray f1 = m_fixture.packets.at(1).data;
    const qint64 none = AV_NOPTS_VALUE;
    const Seen config{c, none, none, false};

    QTest::newRow("config, frame, frame")
        << framed(kConfigPts, c) + framed(0, f0) + framed(33333, f1)
        << QList<Seen>{{c + f0, 0, none, true}, {f1, 33333, none, false}}
        << QList<Seen>{config, {c + f0, 0, 0, true}, {f1, 33333, 33333, false}} << QString();
    QTest::newRow("config, config, frame")
        << framed(kConfigPts, c) + framed(kConfigPts, c) + framed(40, f0)
        << QList<Seen>{{c + c + f0, 40, none, true}}
        << QList<Seen>{config, config, {c + c + f0, 40, 40, true}} << QString();
    QTest::newRow("frame alone") << framed(7, f1) << QList<Seen>{{f1, 7, none, false}}
                                 << QList<Seen>{{f1, 7, 7, false}} << QString();
    // The one time stamp that equals FFmpeg's "no time stamp".
    QTest::newRow("pts 0x8000000000000000")
        << framed(0x8000000000000000ull, c) + framed(5, f0) << QList<Seen>{{c + f0, 5, none, true}}
        << QList<Seen>{config, {c + f0, 5, 5, true}} << QString();
    // The highest value a signed 64-bit time stamp can hold must come through unchanged, as pts
    // and as dts.
    QTest::newRow("largest time stamp")
        << framed(kConfigPts, c) + framed(0x7FFFFFFFFFFFFFFFull, f0)
        << QList<Seen>{{c + f0, 0x7FFFFFFFFFFFFFFFll, none, true}}
        << QList<Seen>{config, {c + f0, 0x7FFFFFFFFFFFFFFFll, 0x7FFFFFFFFFFFFFFFll, true}} << QString();
    // The packet with size 0 reaches neither log, its time stamp 3 is lost, and the configuration
    // pending before it still joins the next picture.
    QTest::newRow("empty packet skipped")
        << framed(kConfigPts, c) + framed(3, QByteArray()) + framed(0, f0)
        << QList<Seen>{{c + f0, 0, none, true}} << QList<Seen>{config, {c + f0, 0, 0, true}} << QString();
    // Only 7 of the 12 header bytes arrive. That is an ordinary end, without a critical message.
    QTest::newRow("cut in a header") << framed(kConfigPts, c) + framed(0, f0) + framed(9, f1).left(7)
                                     << QList<Seen>{{c + f0, 0, none, true}}
                                     << QList<Seen>{config, {c + f0, 0, 0, true}} << QString();
    // The header promises 3 bytes more than arrive, and the partial payload must not be handed
    // over.
    QTest::newRow("cut in a payload") << framed(kConfigPts, c) + framed(0, f0) + framed(9, f1).chopped(3)
                                      << QList<Seen>{{c + f0, 0, none, true}}
                                      << QList<Seen>{config, {c + f0, 0, 0, true}} << QString();
    // A header alone, with a size one above the cap of 16777216 bytes. No payload follows, so the
    // stream has to refuse it on the size field.
    QByteArray tooLarge(12, '\0');
    qToBigEndian<quint32>(Stream::kMaxPacketSize + 1, tooLarge.data() + 8);
    QTest::newRow("size over the cap") << framed(kConfigPts, c) + framed(0, f0) + tooLarge
                                       << QList<Seen>{{c + f0, 0, none, true}}
                                       << QList<Seen>{config, {c + f0, 0, 0, true}}
                                       << QStringLiteral("Video packet too large: 16777217 bytes");
    // Configuration without a picture may pend up to one packet's worth.
    const QByteArray nineMiB(9 * 1024 * 1024, 'c');
    // Each block is 9437184 bytes, below the cap. The first is recorded and kept pending; with the
    // second, 18874368 bytes would pend, so the stream ends before recording it, and f1 is not
    // read either.
    QTest::newRow("configuration piling up beyond the cap")
        << framed(kConfigPts, c) + framed(0, f0) + framed(kConfigPts, nineMiB) + framed(kConfigPts, nineMiB)
               + framed(1, f1)
        << QList<Seen>{{c + f0, 0, none, true}}
        << QList<Seen>{config, {c + f0, 0, 0, true}, {nineMiB, none, none, false}}
        << QStringLiteral("Video configuration too large: 18874368 bytes pending");
}

void TestStream::framing()
{
    QFETCH(QByteArray, wire);
    QFETCH(QList<Seen>, decoded);
    QFETCH(QList<Seen>, recorded);
    QFETCH(QString, critical);

    QTemporaryDir work;
    WatchedRecorder recorder(work.filePath(QStringLiteral("record.mkv")));
    recorder.setFrameSize(m_fixture.size);
    Rig rig;
    QVERIFY(rig.open(&recorder));
    // The names bind by position to Rig's members, so a change of order there has to be repeated
    // in each of these lines.
    auto &[link, buffer, decoder, stream, stopped] = rig;
    if (!critical.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(critical));

    QVERIFY(stream.startDecoding());
    // write only queues the bytes; they leave while the next wait runs the event loop.
    link.peer->write(wire);
    // Everything whole reaches the decoder; then the device goes away.
    QTRY_COMPARE_WITH_TIMEOUT(decoder.log.count(), decoded.size(), 10000);
    link.peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    stream.stopDecoding();

    // Compared after stopDecoding, so a packet too many would be in the logs by now.
    QCOMPARE(decoder.log.all(), decoded);
    QCOMPARE(recorder.log.all(), recorded);
    // The end closed the decoder and the recorder.
    QVERIFY(decoder.isClosed());
    QVERIFY(!recorder.isRunning());
}

void TestStream::largestPacketArrivesWhole()
{
    Rig rig;
    QVERIFY(rig.open());
    auto &[link, buffer, decoder, stream, stopped] = rig;
    QVERIFY(stream.startDecoding());

    // A request is answered only once all of it is buffered: the socket must
    // hold a packet of the largest size.
    QByteArray largest(int(Stream::kMaxPacketSize), '\0');
    for (int i = 0; i < largest.size(); i += 4096)
        largest[i] = char(i / 4096);
    const QByteArray f0 = m_fixture.packets.at(0).data;
    // Sent as a configuration of exactly the cap, which is still allowed to pend. Joined to f0 it
    // makes a single decoder packet larger than the cap.
    link.peer->write(framed(kConfigPts, largest) + framed(0, f0));
    QTRY_COMPARE_WITH_TIMEOUT(decoder.log.count(), 1, 20000);
    link.peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    stream.stopDecoding();
    QVERIFY(decoder.log.all().first().data == largest + f0);
}

void TestStream::moreThanTheSocketHolds()
{
    Rig rig;
    QVERIFY(rig.open());
    auto &[link, buffer, decoder, stream, stopped] = rig;
    QVERIFY(stream.startDecoding());

    // Far more than the socket buffers, in packets that do not divide it, so
    // that the buffer fills up with a packet cut in two.
    const int packets = 300;
    const QByteArray payload(100003, 'p');
    QByteArray wire;
    for (int i = 0; i < packets; ++i)
        wire += framed(quint64(i), payload);
    link.peer->write(wire);
    QTRY_COMPARE_WITH_TIMEOUT(decoder.log.count(), packets, 30000);
    link.peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    stream.stopDecoding();
}

void TestStream::tailServedAfterTheDeviceLeft()
{
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("record.mp4"));
    WatchedRecorder recorder(file);
    recorder.setFrameSize(m_fixture.size);
    Rig rig;
    QVERIFY(rig.open(&recorder));
    auto &[link, buffer, decoder, stream, stopped] = rig;
    // The stream thread will block inside its first decodePacket, which keeps it from reading on
    // while the connection goes down.
    decoder.held = true;
    QVERIFY(stream.startDecoding());

    // The device sends everything and leaves while the stream is still busy
    // with the first picture.
    QByteArray wire = framed(kConfigPts, m_fixture.config);
    for (int i = 0; i < m_fixture.packets.size(); ++i)
        wire += framed(quint64(m_fixture.packets.at(i).ptsUs), m_fixture.packets.at(i).data);
    link.peer->write(wire);
    // Unlike an abort, this sends what is still queued before it disconnects.
    link.peer->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(link.socket.state(), QAbstractSocket::UnconnectedState, 10000);

    // What arrived before is still read, decoded and recorded.
    decoder.gate.release(m_fixture.packets.size());
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    stream.stopDecoding();
    QCOMPARE(decoder.log.count(), m_fixture.packets.size());
    // One more than the decoder got, because the recorder is also given the configuration by
    // itself.
    QCOMPARE(recorder.log.count(), m_fixture.packets.size() + 1);
    const QByteArray frames = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                       QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_packets"),
                                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    // Counts what is in the finished file, where the configuration is not a packet.
    QCOMPARE(frames.trimmed().toInt(), m_fixture.packets.size());
}

// The suffix has no muxer, so opening the recorder fails.
void TestStream::failedRecorderStillStops()
{
    WatchedRecorder recorder(QStringLiteral("record.avi"));
    Rig rig;
    QVERIFY(rig.open(&recorder));
    auto &[link, buffer, decoder, stream, stopped] = rig;
    QTest::ignoreMessage(QtCriticalMsg, "Could not find muxer");
    QTest::ignoreMessage(QtCriticalMsg, "Could not open recorder");
    link.peer->write(framed(kConfigPts, m_fixture.config) + framed(0, m_fixture.packets.at(0).data));

    // The start itself succeeds; the failure shows only in the messages and in onStreamStop.
    QVERIFY(stream.startDecoding());
    // Nothing is read: the device is still connected when the stream ends.
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    stream.stopDecoding();
    QCOMPARE(decoder.log.count(), 0);
    QVERIFY(decoder.isClosed());
}

// The full path with the real decoder: from the socket through the stream thread into the buffer,
// and from there to a consumer on the test's thread, compared with FFmpeg's own pictures.
void TestStream::picturesReachTheScreen()
{
    H264FixtureOptions opts;
    opts.frames = 10;
    const H264Fixture fixture = makeH264Fixture(opts);
    QTemporaryDir work;
    const QList<QByteArray> reference = ffmpegDecode(fixture.elementaryStream(), opts.size, work.path());
    QCOMPARE(reference.size(), opts.frames);

    Link link;
    QVERIFY(link.open());
    // The decoder waits for the GUI, so every picture shows.
    VideoBuffer buffer;
    QVERIFY(buffer.init(true));
    Decoder decoder(&buffer);
    Stream stream;
    stream.setDecoder(&decoder);
    stream.setVideoSocket(&link.socket);
    QList<QByteArray> shown;
    // The queued connection moves the call to the test's thread, where it runs while the macros
    // below wait. Until a picture is consumed, the decoder's thread waits with the next one.
    connect(&decoder, &Decoder::onNewFrame, this, [&] {
        buffer.lock();
        shown << lumaOf(buffer.consumeFrame());
        buffer.unlock();
    }, Qt::QueuedConnection);
    QSignalSpy stopped(&stream, &Stream::onStreamStop);

    QVERIFY(stream.startDecoding());
    QByteArray wire = framed(kConfigPts, fixture.config);
    for (const H264Packet &packet : fixture.packets)
        wire += framed(quint64(packet.ptsUs), packet.data);
    link.peer->write(wire);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), opts.frames, 10000);
    // The first width * height bytes of a reference picture are its Y plane, the part lumaOf takes
    // from the frame.
    for (int i = 0; i < opts.frames; ++i)
        QVERIFY2(shown.at(i) == reference.at(i).left(opts.size.width() * opts.size.height()),
                 qPrintable(QString::number(i)));

    // This time the client ends the connection, and stopDecoding comes before the wait;
    // onStreamStop must still come exactly once.
    link.socket.close();
    stream.stopDecoding();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 10000);
    // Only after the stream has stopped, since its thread publishes into this buffer.
    buffer.deinit();
}

void TestStream::startNeedsASocket()
{
    Stream stream;
    QVERIFY(!stream.startDecoding());
    {
        auto *socket = new VideoSocket;
        stream.setVideoSocket(socket);
        // The stream has to notice the deletion by itself; nobody resets its socket.
        delete socket;
    }
    // The socket went away before the start.
    QVERIFY(!stream.startDecoding());
}

QTEST_GUILESS_MAIN(TestStream)
#include "tst_stream.moc"
