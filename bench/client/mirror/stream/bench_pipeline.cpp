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
// decoded and rendered per second. Starved at 60 fps: the same with the
// client's threads on one CPU beside busy threads, so that decoding falls
// behind, and the most video the client held unread. Then, when asked for,
// the resident memory of a long run at 60 fps, once a minute.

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
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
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

// The calling thread on the given CPUs only.
void pinTo(const cpu_set_t &cpus)
{
    pthread_setaffinity_np(pthread_self(), sizeof(cpus), &cpus);
}

cpu_set_t allowedCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof(cpus), &cpus);
    return cpus;
}

// The client's share of a machine busier than it has cores: while it lives,
// the creating thread, and every thread it starts, runs on one CPU beside
// busy threads of the same priority.
class Starvation
{
public:
    Starvation(int cpu, int busyThreads)
        : m_before(allowedCpus())
    {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinTo(one);
        for (int i = 0; i < busyThreads; ++i) {
            m_busy.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~Starvation()
    {
        m_stop = true;
        for (std::thread &thread : m_busy)
            thread.join();
        pinTo(m_before);
    }

private:
    cpu_set_t m_before;
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_busy;
};

// The device's end: listens on loopback and, once connected, sends the
// configuration and then the fixture's pictures over and over, each with
// the time of sending as pts; fps 0 sends as fast as the client reads. With
// avoidCpu it keeps off that CPU; with sendBufferBytes its writes wait once
// that much is on its way, else the system sizes its send buffer (as for
// adb's own connection to the client).
class DeviceEnd
{
public:
    DeviceEnd(const H264Fixture &fixture, int fps, qint64 durationUs, int avoidCpu, int sendBufferBytes)
        : m_fixture(fixture)
        , m_fps(fps)
        , m_durationUs(durationUs)
        , m_avoidCpu(avoidCpu)
        , m_sendBufferBytes(sendBufferBytes)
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
    // Bytes written and not yet taken by the client, in the system's send
    // queue.
    qint64 queuedBytes() const
    {
        int queued = 0;
        const int fd = m_fd;
        return fd >= 0 && ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
    }

private:
    void serve()
    {
        if (m_avoidCpu >= 0) {
            cpu_set_t others;
            CPU_ZERO(&others);
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
                if (cpu != m_avoidCpu)
                    CPU_SET(cpu, &others);
            }
            pinTo(others);
        }
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        if (m_sendBufferBytes > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &m_sendBufferBytes, sizeof(m_sendBufferBytes));
        m_fd = fd;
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
        m_fd = -1;
        ::close(fd);
    }

    const H264Fixture &m_fixture;
    int m_fps;
    qint64 m_durationUs;
    int m_avoidCpu;
    int m_sendBufferBytes;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<long> m_sent{0};
    std::atomic<int> m_fd{-1};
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
    // The most video that waited at once: received by the client and not
    // yet read by the stream, in the client's system receive queue, and
    // written by the device and still in its system send queue.
    qint64 mostBacklog = 0;
    qint64 mostReceiveQueue = 0;
    qint64 mostSendQueue = 0;
};

// Bytes the system received for the socket that it has not handed over.
qint64 receiveQueueBytes(const QTcpSocket &socket)
{
    int queued = 0;
    return ::ioctl(int(socket.socketDescriptor()), FIONREAD, &queued) == 0 ? queued : 0;
}

struct Run
{
    int fps = 60;
    int seconds = 20;
    // With a CPU, the client's threads run on it beside busy threads.
    int starvedCpu = -1;
    int busyThreads = 0;
    // The device's send buffer; 0 leaves it to the system.
    int sendBufferBytes = 0;
    // Called once a minute with the backlog.
    std::function<void(int, qint64)> onMinute;
};

// One run of the whole path.
Result runPipeline(const H264Fixture &fixture, const Run &run, QYUVOpenGLWidget &widget)
{
    Result result;
    const int fps = run.fps;
    const int seconds = run.seconds;
    const auto &onMinute = run.onMinute;
    std::unique_ptr<Starvation> starvation;
    if (run.starvedCpu >= 0)
        starvation = std::make_unique<Starvation>(run.starvedCpu, run.busyThreads);
    DeviceEnd device(fixture, fps, qint64(seconds) * 1000000, run.starvedCpu, run.sendBufferBytes);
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
    QTimer backlog;
    QObject::connect(&backlog, &QTimer::timeout, [&] {
        result.mostBacklog = std::max(result.mostBacklog, socket.bufferedBytes());
        result.mostReceiveQueue = std::max(result.mostReceiveQueue, receiveQueueBytes(socket));
        result.mostSendQueue = std::max(result.mostSendQueue, device.queuedBytes());
    });
    backlog.start(100);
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
        Run paced;
        paced.fps = fps;
        paced.seconds = seconds;
        const Result r = runPipeline(fixture, paced, widget);
        std::printf("paced at %d fps for %.1f s: sent %ld, rendered %ld, skipped %ld; "
                    "latency pts to uploaded p50 %.2f ms, p99 %.2f ms, max %.2f ms; "
                    "stream thread decoding %.0f%% of the time; load average %.1f\n",
                    fps, r.seconds, r.sent, r.rendered, r.skipped, percentile(r.latencyMs, 50),
                    percentile(r.latencyMs, 99), percentile(r.latencyMs, 100), r.decodeShare * 100, loadAverage());
    }
    Run flatOut;
    flatOut.fps = 0;
    flatOut.seconds = seconds;
    const Result unpaced = runPipeline(fixture, flatOut, widget);
    std::printf("unpaced for %.1f s: %.1f pictures decoded per second, %.1f rendered per second; "
                "stream thread decoding %.0f%% of the time; load average %.1f\n",
                unpaced.seconds, (unpaced.rendered + unpaced.skipped) / unpaced.seconds,
                unpaced.rendered / unpaced.seconds, unpaced.decodeShare * 100, loadAverage());

    // The last CPU the bench may use, shared with four busy threads.
    const cpu_set_t cpus = allowedCpus();
    Run starved;
    starved.seconds = seconds;
    starved.busyThreads = 4;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &cpus))
            starved.starvedCpu = cpu;
    }
    // The device's send buffer as the system sizes it, then one in which its
    // writes wait after a few pictures.
    for (const int sendBufferBytes : {0, 64 * 1024}) {
        starved.sendBufferBytes = sendBufferBytes;
        const Result s = runPipeline(fixture, starved, widget);
        std::printf("starved at 60 fps for %.1f s (client on CPU %d with %d busy threads), device's send buffer %s: "
                    "sent %ld, rendered %ld, skipped %ld; latency pts to uploaded p50 %.0f ms, p99 %.0f ms, "
                    "max %.0f ms; most waiting in the client %lld KiB, in its receive queue %lld KiB, in the "
                    "device's send queue %lld KiB; load average %.1f\n",
                    s.seconds, starved.starvedCpu, starved.busyThreads,
                    sendBufferBytes ? "64 KiB" : "the system's", s.sent, s.rendered, s.skipped,
                    percentile(s.latencyMs, 50), percentile(s.latencyMs, 99), percentile(s.latencyMs, 100),
                    s.mostBacklog / 1024, s.mostReceiveQueue / 1024, s.mostSendQueue / 1024, loadAverage());
    }

    if (memoryMinutes > 0) {
        std::printf("memory at 60 fps: start %ld KiB\n", residentKiB());
        std::fflush(stdout);
        Run memory;
        memory.seconds = memoryMinutes * 60;
        memory.onMinute = [](int minute, qint64 backlog) {
            std::printf("  after %d min: %ld KiB, backlog %lld KiB\n", minute, residentKiB(), backlog / 1024);
            std::fflush(stdout);
        };
        const Result r = runPipeline(fixture, memory, widget);
        std::printf("memory run: rendered %ld, skipped %ld, end %ld KiB\n", r.rendered, r.skipped, residentKiB());
    }
    return 0;
}
