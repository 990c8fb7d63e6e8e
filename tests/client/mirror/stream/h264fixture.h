#ifndef H264FIXTURE_H
#define H264FIXTURE_H

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

struct AVFrame;
struct AVPacket;

// A small H.264 stream made with libx264 as the device sends it: the codec
// configuration (SPS and PPS) on its own, then one packet per picture.
struct H264Packet
{
    QByteArray data;
    qint64 ptsUs = 0;
    bool key = false;
};

struct H264Fixture
{
    QSize size;
    QByteArray config;
    QList<H264Packet> packets;

    // config followed by every packet: an Annex B elementary stream.
    QByteArray elementaryStream() const;
};

struct H264FixtureOptions
{
    QSize size = QSize(160, 96);
    int frames = 8;
    int fps = 30;
    int bFrames = 0;
    int gopSize = 4;
    int bitRate = 0; // 0: x264's default quality
};

// The luminance of pixel (x, y) in picture n: a moving gradient, so that
// every picture differs and decodes are comparable bit for bit.
quint8 fixtureLuma(int n, int x, int y);

// Encodes opts.frames pictures; empty config on failure.
H264Fixture makeH264Fixture(const H264FixtureOptions &opts = H264FixtureOptions());

// Runs a command-line tool (ffmpeg, ffprobe); its standard output, or a
// null array when it failed.
QByteArray runTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000);

// The pictures ffmpeg decodes from an elementary stream, as yuv420p, one
// byte array per picture (Y, then U, then V, rows without padding).
QList<QByteArray> ffmpegDecode(const QByteArray &elementaryStream, const QSize &size, const QString &workDir);

struct PacketDeleter
{
    void operator()(AVPacket *packet) const;
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// A packet as the stream hands it over: pts (microseconds, or
// AV_NOPTS_VALUE for configuration) and dts both set to pts.
PacketPtr makePacket(const QByteArray &bytes, qint64 pts, bool key = false);

// The luminance plane of a picture, rows without padding.
QByteArray lumaOf(const AVFrame *frame);

#endif // H264FIXTURE_H
