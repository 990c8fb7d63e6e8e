/*
 * Writes H.264 fixture packets to files through Recorder and then reads the files back with
 * ffprobe and ffmpeg, so that the container itself is judged. A recording goes through a fixed
 * order: setFrameSize, open, startRecording, pushes, the end of the recorder's thread, close. push
 * only queues a packet, so errors in writing show up later, as log messages and refused pushes.
 * The remaining tests cover the choice of format by file name and files that cannot be opened.
 */
#include "h264fixture.h"
#include "recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>


namespace {

// False means either that no packet could be made or that the recorder refused it; the tests for
// refusal rely on the second.
bool pushBytes(Recorder &recorder, const QByteArray &bytes, qint64 pts, bool key = false)
{
    const PacketPtr packet = makePacket(bytes, pts, key);
    return packet && recorder.push(packet.get());
}

const AVCodec *h264()
{
    return avcodec_find_decoder(AV_CODEC_ID_H264);
}

// Output that is not JSON gives an empty object, so the lookups that follow yield empty values and
// the comparisons fail without a crash.
QJsonObject probe(const QString &file)
{
    const QByteArray out = runTool(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,width,height:packet=pts_time,duration_time:format=duration:format_tags=comment"),
         QStringLiteral("-of"), QStringLiteral("json"), file});
    return QJsonDocument::fromJson(out).object();
}

} // namespace

class TestRecorder : public QObject
{
    Q_OBJECT
private slots:
    void formatFromFileName_data();
    void formatFromFileName();
    void recordsWithoutReencoding_data();
    void recordsWithoutReencoding();
    void firstPacketMustBeConfig();
    void refusedFiles_data();
    void refusedFiles();
};

void TestRecorder::formatFromFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");

    // The ending decides, with or without a folder in front. It is matched case-sensitively and
    // needs its dot, so "a.MP4" and plain "mp4" both give the null format.
    QTest::newRow("mp4") << "/tmp/a.mp4" << int(Recorder::RECORDER_FORMAT_MP4);
    QTest::newRow("mkv") << "a.mkv" << int(Recorder::RECORDER_FORMAT_MKV);
    QTest::newRow("upper case") << "a.MP4" << int(Recorder::RECORDER_FORMAT_NULL);
    QTest::newRow("avi") << "a.avi" << int(Recorder::RECORDER_FORMAT_NULL);
    QTest::newRow("bare suffix") << "mp4" << int(Recorder::RECORDER_FORMAT_NULL);
    QTest::newRow("no suffix") << "recording" << int(Recorder::RECORDER_FORMAT_NULL);
}

void TestRecorder::formatFromFileName()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QCOMPARE(Recorder::formatFromFileName(name), format);
}

void TestRecorder::recordsWithoutReencoding_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("muxer");
    QTest::newRow("mp4") << "mp4" << "mp4";
    QTest::newRow("Matroska") << "mkv" << "matroska";
}

// Sends five pictures 33333 us apart, at 0, 33333, 66666, 99999 and 133332 us, then checks codec,
// size, tag, timing and picture content of the finished file.
void TestRecorder::recordsWithoutReencoding()
{
    QFETCH(QString, suffix);
    QFETCH(QString, muxer);
    QCOMPARE(Recorder::formatName(Recorder::formatFromFileName(QStringLiteral("x.") + suffix)), muxer);

    H264FixtureOptions opts;
    opts.size = QSize(96, 160);
    opts.frames = 5;
    const H264Fixture fixture = makeH264Fixture(opts);
    QTemporaryDir work;
    const QString file = work.filePath(QStringLiteral("record.") + suffix);

    {
        // The block ends the recorder's life before the file is probed.
        Recorder recorder(file);
        recorder.setFrameSize(opts.size);
        QVERIFY(recorder.open(h264()));
        QVERIFY(recorder.startRecording());
        QVERIFY(pushBytes(recorder, fixture.config, AV_NOPTS_VALUE));
        // Pictures 33333 us apart; a repeated configuration in between is
        // not a picture of the file.
        for (int i = 0; i < opts.frames; ++i) {
            if (i == 2)
                QVERIFY(pushBytes(recorder, fixture.config, AV_NOPTS_VALUE));
            QVERIFY(pushBytes(recorder, fixture.packets.at(i).data, i * 33333, fixture.packets.at(i).key));
        }
        // Stopped with the packets still queued: all of them are written.
        recorder.stopRecording();
        // The thread must have worked off its queue before close is called.
        QVERIFY(recorder.wait(30000));
        // QtTest fails the test if an announced message does not come, so this line also checks
        // that close reports success.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("success record ") + file));
        recorder.close();
    }

    const QJsonObject info = probe(file);
    const QJsonObject stream = info.value(QStringLiteral("streams")).toArray().first().toObject();
    QCOMPARE(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    QCOMPARE(stream.value(QStringLiteral("width")).toInt(), opts.size.width());
    QCOMPARE(stream.value(QStringLiteral("height")).toInt(), opts.size.height());
    // Matroska spells its tag names in capitals.
    const QJsonObject tags = info.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject();
    // A missing tag reads as an empty string, so joining both spellings gives whichever one the
    // container has.
    const QString comment = tags.value(QStringLiteral("comment")).toString() + tags.value(QStringLiteral("COMMENT")).toString();
    QVERIFY2(comment.startsWith(QStringLiteral("Recorded by Vistrane ")), qPrintable(comment));

    const QJsonArray packets = info.value(QStringLiteral("packets")).toArray();
    // Five, although six packets followed the first configuration: the repeated one must not
    // count.
    QCOMPARE(packets.size(), opts.frames);
    for (int i = 0; i < packets.size(); ++i) {
        const QJsonObject packet = packets.at(i).toObject();
        const double pts = packet.value(QStringLiteral("pts_time")).toString().toDouble();
        // The margin of 1.5 ms leaves room for containers that store whole milliseconds: 0.066666
        // s kept as 0.067 is 0.000334 off.
        QVERIFY2(qAbs(pts - i * 0.033333) < 0.0015, qPrintable(QStringLiteral("%1: %2").arg(i).arg(pts)));
        if (i + 1 == packets.size())
            break;
        const double duration = packet.value(QStringLiteral("duration_time")).toString().toDouble();
        QVERIFY2(qAbs(duration - 0.033333) < 0.0015, qPrintable(QStringLiteral("%1: %2").arg(i).arg(duration)));
    }
    // The last picture has no successor: it lasts a tenth of a second,
    // which only the file's duration shows in both containers.
    const double duration =
        info.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble();
    // Four gaps and the last picture's tenth: 4 * 0.033333 + 0.1 = 0.233332 s.
    QVERIFY2(qAbs(duration - ((opts.frames - 1) * 0.033333 + 0.1)) < 0.0015, qPrintable(QString::number(duration)));

    // The pictures in the file are the ones that were sent.
    const QList<QByteArray> decoded = ffmpegDecode(fixture.elementaryStream(), opts.size, work.path());
    // With passthrough ffmpeg neither repeats nor drops pictures to even out their times, so the
    // output can be compared byte for byte with the decoded elementary stream.
    const QByteArray fromFile = runTool(QStringLiteral("ffmpeg"),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                         QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-")});
    QCOMPARE(fromFile.size(), decoded.join().size());
    QVERIFY(fromFile == decoded.join());
}

// A picture in place of the configuration is found out on the recorder's thread and not by push.
void TestRecorder::firstPacketMustBeConfig()
{
    const H264Fixture fixture = makeH264Fixture();
    QTemporaryDir work;
    Recorder recorder(work.filePath(QStringLiteral("record.mp4")));
    recorder.setFrameSize(fixture.size);
    QVERIFY(recorder.open(h264()));
    QVERIFY(recorder.startRecording());
    QTest::ignoreMessage(QtCriticalMsg, "The first packet is not a config packet");
    QTest::ignoreMessage(QtCriticalMsg, "Could not record packet");
    // Still accepted, since at this point the packet is only queued.
    QVERIFY(pushBytes(recorder, fixture.packets.at(0).data, 0, true));
    // The first packet is written once the second tells its duration; from
    // then on the recorder refuses everything.
    QTRY_VERIFY_WITH_TIMEOUT(!pushBytes(recorder, fixture.packets.at(1).data, 33333), 10000);
    // The thread ends by itself after the failure; stopRecording is not called here.
    QVERIFY(recorder.wait(10000));
    recorder.close();
}

void TestRecorder::refusedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    // The first two fail on the name alone. In the third the suffix is fine, so it gets as far as
    // opening the file, and the message carries the system's error text before the path.
    QTest::newRow("unknown suffix") << "/tmp/record.avi" << "Could not find muxer";
    QTest::newRow("upper-case suffix") << "/tmp/record.MP4" << "Could not find muxer";
    QTest::newRow("missing folder") << "/nonexistent-quor/record.mp4"
                                    << "Failed to open output file: No such file or directory "
                                       "/nonexistent-quor/record.mp4";
}

void TestRecorder::refusedFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    Recorder recorder(file);
    recorder.setFrameSize(QSize(160, 96));
    // The text is part of the check: a different message, or none, fails the test.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(message));
    QVERIFY(!recorder.open(h264()));
    // Closing what never opened does nothing.
    recorder.close();
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
