/*
 * Makes small H.264 streams with libx264 from computed pictures and supplies the means to check
 * how they decode. makeH264Fixture repaints one reused frame per picture, sends it to the encoder
 * and drains the finished packets into the fixture; the configuration is filled in last, so only a
 * complete run has one. ffmpegDecode gives the reference pictures by way of a file and the ffmpeg
 * tool. Failures come back as empty or null values for the caller to test.
 */
#include "h264fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QDebug>
#include <QFile>
#include <QProcess>

#include <memory>

namespace {

struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
void fillPicture(AVFrame *frame, int n)
{
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = fixtureLuma(n, x, y);
    // The chroma planes have half the size, rounded up for odd sizes. x - n can be negative and %
    // keeps the sign, so U spans 65 to 191: x = 0 in picture 7 gives 128 - 7 = 121. V stays within
    // 128 to 191.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < (frame->height + 1) / 2; ++y)
            for (int x = 0; x < (frame->width + 1) / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<quint8>(128 + (plane == 1 ? x - n : y + n) % 64);
}

// Takes every packet the encoder has ready.
bool drain(AVCodecContext *encoder, AVPacket *packet, int fps, H264Fixture &fixture)
{
    for (;;) {
        const int ret = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder wants another frame first, EOF that flushing is complete;
        // neither is an error.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return false;
        H264Packet out;
        out.data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
        // Packet times count pictures, since the time base is 1/fps: at 30 fps picture 3 becomes
        // 100000 microseconds, and picture 1 is cut to 33333.
        out.ptsUs = packet->pts * 1000000 / fps;
        out.key = packet->flags & AV_PKT_FLAG_KEY;
        fixture.packets << out;
        // The packet is reused for the next receive; its bytes were copied above, so they outlive
        // this.
        av_packet_unref(packet);
    }
}

} // namespace

void PacketDeleter::operator()(AVPacket *packet) const
{
    // Frees the payload reference along with the packet structure.
    av_packet_free(&packet);
}

PacketPtr makePacket(const QByteArray &bytes, qint64 pts, bool key)
{
    PacketPtr packet(av_packet_alloc());
    // If only the payload allocation fails, the smart pointer still frees the packet.
    if (!packet || av_new_packet(packet.get(), bytes.size()) < 0)
        return nullptr;
    memcpy(packet->data, bytes.constData(), static_cast<size_t>(bytes.size()));
    packet->pts = pts;
    packet->dts = pts;
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

QByteArray lumaOf(const AVFrame *frame)
{
    QByteArray luma;
    // linesize may be larger than the width, so the rows are copied one at a time to leave the
    // padding behind.
    for (int y = 0; y < frame->height; ++y)
        luma.append(reinterpret_cast<const char *>(frame->data[0] + y * frame->linesize[0]), frame->width);
    return luma;
}

QByteArray H264Fixture::elementaryStream() const
{
    QByteArray bytes = config;
    for (const H264Packet &packet : packets)
        bytes += packet.data;
    return bytes;
}

quint8 fixtureLuma(int n, int x, int y)
{
    // Stays within 16 to 235, the limited range of luma. Pixel (159, 95) of picture 0 sums to 667,
    // which wraps to 7 and gives 23.
    return static_cast<quint8>(16 + (x * 3 + y * 2 + n * 7) % 220);
}

H264Fixture makeH264Fixture(const H264FixtureOptions &opts)
{
    H264Fixture fixture;
    fixture.size = opts.size;
    // This setting holds for the whole process, not just for this encoder.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return fixture;
    std::unique_ptr<AVCodecContext, CodecContextDeleter> encoder(avcodec_alloc_context3(codec));
    encoder->width = opts.size.width();
    encoder->height = opts.size.height();
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, opts.fps};
    encoder->framerate = AVRational{opts.fps, 1};
    encoder->gop_size = opts.gopSize;
    encoder->max_b_frames = opts.bFrames;
    encoder->thread_count = 1;
    if (opts.bitRate > 0)
        encoder->bit_rate = opts.bitRate;
    // The configuration travels apart from the pictures, as the device sends it.
    encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Private encoder options have to be set before avcodec_open2 to take effect.
    av_opt_set(encoder->priv_data, "preset", "veryfast", 0);
    // zerolatency removes the lookahead, so a frame's packet is ready at once; B-frames need
    // pictures held back for reordering.
    if (opts.bFrames == 0)
        av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0)
        return fixture;

    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = opts.size.width();
    frame->height = opts.size.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return fixture;
    PacketPtr packet(av_packet_alloc());
    for (int n = 0; n < opts.frames; ++n) {
        // The encoder may still refer to the buffer of the previous picture; this moves the frame
        // to a fresh buffer in that case, so that painting does not alter it.
        if (av_frame_make_writable(frame.get()) < 0)
            return fixture;
        fillPicture(frame.get(), n);
        frame->pts = n;
        if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || !drain(encoder.get(), packet.get(), opts.fps, fixture))
            return fixture;
    }
    // A null frame starts the flush, which brings out the packets the encoder still holds back.
    if (avcodec_send_frame(encoder.get(), nullptr) < 0 || !drain(encoder.get(), packet.get(), opts.fps, fixture))
        return fixture;
    // Opening the encoder with the global header flag put SPS and PPS into extradata. Every
    // earlier return leaves config empty, even if some packets were already collected.
    fixture.config = QByteArray(reinterpret_cast<const char *>(encoder->extradata), encoder->extradata_size);
    return fixture;
}

QByteArray runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess tool;
    tool.start(program, arguments);
    // Also false when the program could not be started, not only after a timeout.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        qWarning() << program << "did not finish:" << arguments;
        return QByteArray();
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        qWarning() << program << arguments << tool.readAllStandardError();
        return QByteArray();
    }
    const QByteArray out = tool.readAllStandardOutput();
    // Null is kept for failure, so a successful run without output returns an empty array that is
    // not null.
    return out.isNull() ? QByteArray("") : out;
}

QList<QByteArray> ffmpegDecode(const QByteArray &elementaryStream, const QSize &size, const QString &workDir)
{
    QList<QByteArray> pictures;
    const QString input = workDir + QStringLiteral("/stream.h264");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(elementaryStream) != elementaryStream.size())
        return pictures;
    // Closing flushes the data to disk before ffmpeg opens the file. The name is fixed, so calls
    // that overlap need different work folders.
    file.close();
    // passthrough keeps ffmpeg from repeating or dropping pictures to even out the frame rate,
    // which would shift the comparison.
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                    QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-i"), input,
                                    QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-f"),
                                    QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                    QStringLiteral("yuv420p"), QStringLiteral("-")});
    const int w = size.width();
    const int h = size.height();
    // At 160x96 this is 15360 bytes of Y plus twice 3840 of chroma, 23040 in all.
    const int pictureBytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    // An incomplete picture at the end is dropped, and the null output of a failed run yields an
    // empty list.
    for (int at = 0; at + pictureBytes <= raw.size(); at += pictureBytes)
        pictures << raw.mid(at, pictureBytes);
    return pictures;
}
