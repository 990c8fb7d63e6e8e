// Decoding plus publishing one picture, per frame, at the device's usual
// 1080 x 1920, for the bit rates the mirror runs at, beside ffmpeg's own
// single-threaded decode of the same stream (ffmpeg -threads 1 -benchmark).
// Also counts what the steady state allocates per picture: AVFrames and
// blocks as large as an image plane must not be among it (the sizes of any
// large blocks are listed, to tell bitstream buffers from pictures). Ours and
// ffmpeg's run in turns, three times, as the machine's load varies.
//
//   bench_decode [frames]     (default 300)

#include "benchclock.h"
#include "decoder.h"
#include "h264fixture.h"
#include "videobuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <dlfcn.h>

namespace {

// Allocation counting: FFmpeg allocates through posix_memalign and
// av_frame_alloc; both are looked up behind this program's own versions.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_planeSized{0};
std::atomic<long> g_frames{0};
constexpr size_t kPlaneSized = 256 * 1024;
// The sizes of the first plane-sized blocks.
constexpr int kSizesKept = 8;
std::atomic<size_t> g_planeSizes[kSizesKept];

void noteAllocation(size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size >= kPlaneSized) {
        const long n = g_planeSized.fetch_add(1, std::memory_order_relaxed);
        if (n < kSizesKept)
            g_planeSizes[n] = size;
    }
}

} // namespace

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size)
{
    noteAllocation(size);
    return __libc_malloc(size);
}

int posix_memalign(void **memptr, size_t alignment, size_t size)
{
    noteAllocation(size);
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    *memptr = p;
    return 0;
}

AVFrame *av_frame_alloc(void)
{
    using Real = AVFrame *(*)();
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "av_frame_alloc"));
    if (g_counting.load(std::memory_order_relaxed))
        g_frames.fetch_add(1, std::memory_order_relaxed);
    return real();
}
}

namespace {

struct Percentiles
{
    double p50 = 0;
    double p99 = 0;
    double mean = 0;
};

Percentiles percentiles(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    Percentiles p;
    p.p50 = values[values.size() / 2];
    p.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    double sum = 0;
    for (double v : values)
        sum += v;
    p.mean = sum / values.size();
    return p;
}

// ffmpeg's real time per frame for the same stream, from -benchmark.
double ffmpegMsPerFrame(const QByteArray &stream, int frames, const QString &dir)
{
    const QString input = dir + QStringLiteral("/bench.h264");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(stream);
    file.close();
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-threads"), QStringLiteral("1"),
                                            QStringLiteral("-benchmark"), QStringLiteral("-i"), input,
                                            QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    ffmpeg.waitForFinished(-1);
    const QString err = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("rtime=([0-9.]+)s")).match(err);
    return m.hasMatch() ? m.captured(1).toDouble() * 1000 / frames : -1;
}

std::vector<AVPacket *> toPackets(const H264Fixture &fixture)
{
    std::vector<AVPacket *> packets;
    for (int i = 0; i < fixture.packets.size(); ++i) {
        // The configuration travels joined to the first picture, as the
        // stream hands it to the decoder.
        const QByteArray bytes = i == 0 ? fixture.config + fixture.packets.at(i).data : fixture.packets.at(i).data;
        AVPacket *packet = av_packet_alloc();
        av_new_packet(packet, bytes.size());
        memcpy(packet->data, bytes.constData(), static_cast<size_t>(bytes.size()));
        packet->pts = fixture.packets.at(i).ptsUs;
        packets.push_back(packet);
    }
    return packets;
}

// Decode and publish time of every packet, by a fresh decoder; counts the
// allocations of the steady state when asked to.
std::vector<double> decodeAll(const std::vector<AVPacket *> &packets, bool countAllocations)
{
    VideoBuffer buffer;
    buffer.init();
    Decoder decoder(&buffer);
    decoder.open(avcodec_find_decoder(AV_CODEC_ID_H264));
    // The GUI takes every picture it is told of, as the mirror window does.
    QObject::connect(&decoder, &Decoder::onNewFrame, [&buffer] {
        buffer.lock();
        buffer.consumeFrame();
        buffer.unlock();
    });

    std::vector<double> ms;
    const size_t warmUp = std::min<size_t>(30, packets.size() / 4);
    for (size_t i = 0; i < packets.size(); ++i) {
        if (countAllocations && i == warmUp) {
            g_allocations = 0;
            g_planeSized = 0;
            g_frames = 0;
            g_counting = true;
        }
        const auto start = std::chrono::steady_clock::now();
        decoder.decodePacket(packets[i]);
        const auto end = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    g_counting = false;
    decoder.close();
    buffer.deinit();
    return ms;
}

void run(int bitRate, int frames, const QString &dir)
{
    H264FixtureOptions opts;
    opts.size = QSize(1080, 1920);
    opts.frames = frames;
    opts.bitRate = bitRate;
    opts.gopSize = 60;
    const H264Fixture fixture = makeH264Fixture(opts);
    if (fixture.packets.size() != frames) {
        std::printf("could not encode the stream\n");
        return;
    }
    std::vector<AVPacket *> packets = toPackets(fixture);
    std::printf("%d kbit/s, %d frames of 1080x1920 (%.0f KiB in all)\n", bitRate / 1000, frames,
                fixture.elementaryStream().size() / 1024.0);
    std::vector<double> ratios;
    for (int round = 1; round <= 3; ++round) {
        const Percentiles ours = percentiles(decodeAll(packets, round == 1));
        const double reference = ffmpegMsPerFrame(fixture.elementaryStream(), frames, dir);
        ratios.push_back(ours.mean / reference);
        std::printf("  round %d (load average %.1f): decode + publish per frame p50 %.2f ms, p99 %.2f ms, mean %.2f ms; "
                    "ffmpeg -threads 1 -benchmark %.2f ms per frame (mean); ratio mean/mean %.2f, p50/mean %.2f\n",
                    round, loadAverage(), ours.p50, ours.p99, ours.mean, reference, ours.mean / reference,
                    ours.p50 / reference);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("  median ratio mean/mean %.2f\n", ratios[ratios.size() / 2]);
    const size_t counted = packets.size() - std::min<size_t>(30, packets.size() / 4);
    std::printf("  steady state per frame: %.2f allocations, %.3f plane-sized (>= 256 KiB), %.3f AVFrames\n",
                double(g_allocations) / counted, double(g_planeSized) / counted, double(g_frames) / counted);
    for (int i = 0; i < std::min<int>(kSizesKept, int(g_planeSized)); ++i)
        std::printf("    plane-sized block: %zu bytes\n", size_t(g_planeSizes[i]));
    for (AVPacket *packet : packets)
        av_packet_free(&packet);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(60, atoi(argv[1])) : 300;
    QTemporaryDir dir;
    for (int bitRate : {2000000, 8000000})
        run(bitRate, frames, dir.path());
    return 0;
}
