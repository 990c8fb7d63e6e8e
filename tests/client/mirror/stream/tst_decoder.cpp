#include "decoder.h"
#include "h264fixture.h"
#include "videobuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QSignalSpy>
#include <QtTest>


namespace {

// Decodes packets as the stream thread does, with a GUI that takes every
// picture as soon as it is announced; the Y planes it took, in order.
class DecodeRun
{
public:
    DecodeRun()
        : m_decoder(&m_buffer)
    {
        m_buffer.init();
        QObject::connect(&m_decoder, &Decoder::onNewFrame, [this] {
            m_buffer.lock();
            m_lumas << lumaOf(m_buffer.consumeFrame());
            m_buffer.unlock();
        });
    }
    ~DecodeRun()
    {
        m_decoder.close();
        m_buffer.deinit();
    }
    bool open() { return m_decoder.open(avcodec_find_decoder(AV_CODEC_ID_H264)); }
    bool decode(const QByteArray &bytes, qint64 pts = AV_NOPTS_VALUE)
    {
        const PacketPtr packet = makePacket(bytes, pts);
        return packet && m_decoder.decodePacket(packet.get());
    }

    VideoBuffer m_buffer;
    Decoder m_decoder;
    QList<QByteArray> m_lumas;
};

QByteArray ffmpegLuma(const QByteArray &picture, const QSize &size)
{
    return picture.left(size.width() * size.height());
}

} // namespace

class TestDecoder : public QObject
{
    Q_OBJECT
private slots:
    void picturesMatchFfmpeg_data();
    void picturesMatchFfmpeg();
    void configAloneShowsNothing();
    void closedDecoderRefusesPackets();
    void referenceOutlivesLaterPictures();
};

void TestDecoder::picturesMatchFfmpeg_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("bFrames");

    QTest::newRow("one picture per packet") << QSize(160, 96) << 0;
    QTest::newRow("portrait") << QSize(96, 160) << 0;
    // Reordered pictures come out behind their packets, sometimes two at once.
    QTest::newRow("B-frames") << QSize(160, 96) << 2;
}

void TestDecoder::picturesMatchFfmpeg()
{
    QFETCH(QSize, size);
    QFETCH(int, bFrames);
    H264FixtureOptions opts;
    opts.size = size;
    opts.frames = 12;
    opts.bFrames = bFrames;
    const H264Fixture fixture = makeH264Fixture(opts);
    QCOMPARE(fixture.packets.size(), opts.frames);

    QTemporaryDir work;
    const QList<QByteArray> reference = ffmpegDecode(fixture.elementaryStream(), size, work.path());
    QCOMPARE(reference.size(), opts.frames);

    DecodeRun run;
    QVERIFY(run.open());
    // The configuration reaches the decoder joined to the first picture.
    QVERIFY(run.decode(fixture.config + fixture.packets.first().data, 0));
    for (int i = 1; i < fixture.packets.size(); ++i)
        QVERIFY(run.decode(fixture.packets.at(i).data, fixture.packets.at(i).ptsUs));

    // Without B-frames each packet is one picture; with them the decoder
    // holds back as many as it needs for reordering.
    if (bFrames == 0)
        QCOMPARE(run.m_lumas.size(), opts.frames);
    else
        QVERIFY(run.m_lumas.size() >= opts.frames - bFrames - 1);
    for (int i = 0; i < run.m_lumas.size(); ++i)
        QVERIFY2(run.m_lumas.at(i) == ffmpegLuma(reference.at(i), size), qPrintable(QString::number(i)));
}

void TestDecoder::configAloneShowsNothing()
{
    const H264Fixture fixture = makeH264Fixture();
    DecodeRun run;
    QVERIFY(run.open());
    QSignalSpy announced(&run.m_decoder, &Decoder::onNewFrame);
    // FFmpeg refuses a packet without a picture; either way nothing shows.
    run.decode(fixture.config);
    QCOMPARE(announced.count(), 0);
    QVERIFY(run.decode(fixture.config + fixture.packets.first().data, 0));
    QCOMPARE(announced.count(), 1);
}

void TestDecoder::closedDecoderRefusesPackets()
{
    const H264Fixture fixture = makeH264Fixture();
    DecodeRun run;
    QVERIFY(!run.decode(fixture.config));
    QVERIFY(run.open());
    run.m_decoder.close();
    QVERIFY(!run.decode(fixture.config));
    // A second close finds nothing to close.
    run.m_decoder.close();
}

void TestDecoder::referenceOutlivesLaterPictures()
{
    const H264Fixture fixture = makeH264Fixture();
    DecodeRun run;
    QVERIFY(run.open());
    QCOMPARE(run.m_buffer.referenceFrame(), nullptr);
    QVERIFY(run.decode(fixture.config + fixture.packets.at(0).data, 0));

    AVFrame *snapshot = run.m_buffer.referenceFrame();
    QVERIFY(snapshot);
    const QByteArray first = lumaOf(snapshot);
    QCOMPARE(first, run.m_lumas.first());
    for (int i = 1; i < fixture.packets.size(); ++i)
        QVERIFY(run.decode(fixture.packets.at(i).data, fixture.packets.at(i).ptsUs));
    QCOMPARE(run.m_lumas.size(), fixture.packets.size());
    QVERIFY(run.m_lumas.last() != first);
    QCOMPARE(lumaOf(snapshot), first);
    av_frame_free(&snapshot);
}

QTEST_GUILESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
