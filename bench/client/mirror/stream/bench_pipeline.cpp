// The whole video path of one mirrored device, under X (run it through
// tests/client/charts/run_xvfb.sh): a device end on loopback sends a
// 1080 x 1920 H.264 stream with the device's framing and pts from the
// monotonic clock; the client reads it with Stream, decodes, hands the
// pictures to the GUI thread and uploads them into the picture widget.
//
//   bench_pipeline [seconds per run] [minutes of the memory run]
//
// Paced at 30 and 60 fps: skipped pictures and the latency from a packet's
// pts to the end of its upload, after a second of warm-up. Unpaced: pictures
// decoded and rendered per second. Then, when asked for, the resident memory
// of a long run at 60 fps, once a minute.

#include "benchclock.h"
#include "fpscounter.h"
#include "h264fixture.h"
#include "qyuvopenglwidget.h"
#include "stream.h"
#include "tracingdecoder.h"
#include "videobuffer.h"
#include "videosocket.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {


QByteArray framed(quint64 pts, const QByteArray &payload)
{
    QByteArray header(12, '\0');
    qToBigEndian<quint64>(pts, header.data());
    qToBigEndian<quint32>(quint32(payload.size()), header.data() + 8);
    return header + payload;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    const char *at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd, at, size_t(left), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += sent;
        left -= sent;
    }
    return true;
}

// The device's end: listens on loopback and, once connected, sends the
// configuration and then the fixture's pictures over and over, each with
// the time of sending as pts; fps 0 sends as fast as the client reads.
class DeviceEnd
{
public:
    DeviceEnd(const H264Fixture &fixture, int fps, qint64 durationUs)
        : m_fixture(fixture)
        , m_fps(fps)
        , m_durationUs(durationUs)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        ::listen(m_listener, 1);
        socklen_t len = sizeof(addr);
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DeviceEnd()
    {
        m_thread.join();
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    long sent() const { return m_sent; }

private:
    void serve()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        const qint64 start = monotonicUs();
        bool ok = sendAll(fd, framed(~quint64(0), m_fixture.config));
        for (long n = 0; ok; ++n) {
            const qint64 due = start + (m_fps ? n * 1000000 / m_fps : 0);
            if (due - start >= m_durationUs || monotonicUs() - start >= m_durationUs)
                break;
            if (m_fps) {
                const timespec at{time_t(due / 1000000), long(due % 1000000) * 1000};
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
            }
            const H264Packet &packet = m_fixture.packets.at(int(n % m_fixture.packets.size()));
            ok = sendAll(fd, framed(quint64(monotonicUs()), packet.data));
            m_sent = n + 1;
        }
        ::close(fd);
    }

    const H264Fixture &m_fixture;
    int m_fps;
    qint64 m_durationUs;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<long> m_sent{0};
    std::thread m_thread;
};

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

struct Result
{
    long sent = 0;
    long rendered = 0;
    long skipped = 0;
    double seconds = 0;
    double decodeShare = 0;
    std::vector<double> latencyMs;
};

// One run of the whole path; onMinute, when given, is called once a minute
// with the bytes received and not yet read by the stream (its backlog).
Result runPipeline(const H264Fixture &fixture, int fps, int seconds, QYUVOpenGLWidget &widget,
                   const std::function<void(int, qint64)> &onMinute = nullptr)
{
    Result result;
    DeviceEnd device(fixture, fps, qint64(seconds) * 1000000);
    VideoSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, device.port());
    if (!socket.waitForConnected(5000))
        return result;

    VideoBuffer buffer;
    buffer.init();
    TracingDecoder decoder(&buffer, false);
    Stream stream;
    stream.setDecoder(&decoder);
    stream.setVideoSocket(&socket);
    // The first second warms up (first picture, texture creation): its
    // pictures count as rendered but not in the latency.
    const qint64 measuredFromUs = monotonicUs() + 1000000;
    QObject::connect(&decoder, &Decoder::onNewFrame, &widget, [&] {
        buffer.lock();
        const AVFrame *frame = buffer.consumeFrame();
        widget.updateTextures(frame);
        const qint64 uploadedUs = monotonicUs();
        if (uploadedUs >= measuredFromUs)
            result.latencyMs.push_back((uploadedUs - frame->pts) / 1000.0);
        ++result.rendered;
        buffer.unlock();
    }, Qt::QueuedConnection);
    // Skipped pictures as the counter publishes them, once a second.
    QObject::connect(buffer.fpsCounter(), &FpsCounter::updateFPS,
                     [&] { result.skipped += buffer.fpsCounter()->skippedPerSecond(); });
    QTimer minutes;
    int minute = 0;
    if (onMinute) {
        QObject::connect(&minutes, &QTimer::timeout, [&] { onMinute(++minute, socket.bufferedBytes()); });
        minutes.start(60000);
    }
    QEventLoop loop;
    QObject::connect(&stream, &Stream::onStreamStop, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    stream.startDecoding();
    loop.exec();
    result.seconds = clock.elapsed() / 1000.0;
    result.decodeShare = decoder.busyUs() / 1e6 / result.seconds;
    socket.close();
    stream.stopDecoding();
    QCoreApplication::processEvents();
    buffer.deinit();
    result.sent = device.sent();
    return result;
}


} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 20;
    const int memoryMinutes = argc > 2 ? atoi(argv[2]) : 0;

    H264FixtureOptions opts;
    opts.size = QSize(1080, 1920);
    opts.frames = 120;
    opts.gopSize = 60;
    opts.bitRate = 8000000;
    const H264Fixture fixture = makeH264Fixture(opts);
    if (fixture.packets.size() != opts.frames) {
        std::printf("could not encode the stream\n");
        return 1;
    }

    QYUVOpenGLWidget widget;
    widget.resize(540, 960);
    widget.show();

    for (int fps : {30, 60}) {
        const Result r = runPipeline(fixture, fps, seconds, widget);
        std::printf("paced at %d fps for %.1f s: sent %ld, rendered %ld, skipped %ld; "
                    "latency pts to uploaded p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                    "stream thread decoding %.0f%% of the time; load average %.1f\n",
                    fps, r.seconds, r.sent, r.rendered, r.skipped, percentile(r.latencyMs, 50),
                    percentile(r.latencyMs, 99), percentile(r.latencyMs, 100), r.decodeShare * 100, loadAverage());
    }
    const Result unpaced = runPipeline(fixture, 0, seconds, widget);
    std::printf("unpaced for %.1f s: %.1f pictures decoded per second, %.1f rendered per second; "
                "stream thread decoding %.0f%% of the time; load average %.1f\n",
                unpaced.seconds, (unpaced.rendered + unpaced.skipped) / unpaced.seconds,
                unpaced.rendered / unpaced.seconds, unpaced.decodeShare * 100, loadAverage());

    if (memoryMinutes > 0) {
        std::printf("memory at 60 fps: start %ld KiB\n", residentKiB());
        std::fflush(stdout);
        const Result r = runPipeline(fixture, 60, memoryMinutes * 60, widget, [](int minute, qint64 backlog) {
            std::printf("  after %d min: %ld KiB, backlog %lld KiB\n", minute, residentKiB(), backlog / 1024);
            std::fflush(stdout);
        });
        std::printf("memory run: rendered %ld, skipped %ld, end %ld KiB\n", r.rendered, r.skipped, residentKiB());
    }
    return 0;
}
