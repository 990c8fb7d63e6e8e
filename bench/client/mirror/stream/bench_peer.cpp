// The video path against the simulated phone's mirroring component, under X
// and in a network namespace of its own (run it through
// tests/client/app/run_gui.sh). A finger moves on the phone's screen through
// the control connection twice as often as max_fps allows, so the component
// sends a picture at every max_fps tick; the client reads, decodes and
// uploads them into the picture widget.
//
//   bench_peer [seconds per run]
//
// Paced at 30 and 60 fps: skipped pictures and the latency from a packet's
// pts (the component's monotonic clock, taken at capture) to the end of its
// upload, split into its stages: the component's encode (the same encoder
// and settings, timed in this process on a picture of the same size), pts to
// the decoder (encode, the socket and the stream thread's reads), decode and
// publication, publication to the GUI's pick-up, and the upload. Unpaced
// (max_fps=0): pictures decoded and rendered per second.

#include "controlmsg.h"
#include "benchclock.h"
#include "h264encoder.h"
#include "qyuvopenglwidget.h"
#include "scene.h"
#include "simmirrorphone.h"
#include "stream.h"
#include "tracingdecoder.h"
#include "videobuffer.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <time.h>

namespace {

QString spread(const std::vector<double> &ms)
{
    return QStringLiteral("p50 %1 ms, p99 %2 ms")
        .arg(percentile(ms, 50), 0, 'f', 2)
        .arg(percentile(ms, 99), 0, 'f', 2);
}

// The event loop as the application runs it (QTest::qWait sleeps 10 ms
// between its passes, which would hold up every queued picture).
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The component's encode of one picture: its scene and encoder at the frame
// size and settings of the run, a finger moving as in the run.
std::vector<double> componentEncodeMs(const QSize &frame, int maxFps, int bitRate, int pictures)
{
    Scene scene(frame.width(), frame.height(), "Video Phone");
    H264Encoder encoder;
    std::string error;
    std::vector<double> ms;
    if (!encoder.open(frame.width(), frame.height(), unsigned(bitRate), unsigned(maxFps), error))
        return ms;
    scene.touch(0, 0, frame.width() / 2, frame.height() / 2);
    std::vector<uint8_t> packet;
    for (int n = 0; n < pictures; ++n) {
        scene.touch(0, 2, frame.width() / 2 + n % 200, frame.height() / 2 + n % 300);
        AVFrame *picture = encoder.picture();
        scene.render(Picture{{picture->data[0], picture->data[1], picture->data[2]},
                             {picture->linesize[0], picture->linesize[1], picture->linesize[2]}},
                     uint64_t(n));
        const qint64 start = monotonicUs();
        encoder.encode(start, n == 0, packet);
        ms.push_back((monotonicUs() - start) / 1000.0);
    }
    return ms;
}

// The GUI's side of one picture.
struct Upload
{
    int64_t pts;
    qint64 pickedUpUs;
    qint64 uploadedUs;
};

// A finger on the phone's screen, on a thread of its own so that the
// screen changes at its own pace whatever the client's GUI thread does: it
// goes round a circle, one step per tick, written straight on the control
// connection (nothing else writes on it meanwhile).
class Finger
{
public:
    Finger(qintptr control, const QSize &frame, int ticksPerSecond)
        : m_thread([=] { move(int(control), frame, ticksPerSecond); })
    {
    }
    ~Finger()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void move(int fd, const QSize &frame, int ticksPerSecond)
    {
        const QPoint centre(frame.width() / 2, frame.height() / 2);
        const qint64 start = monotonicUs();
        for (int step = 0; !m_stop; ++step) {
            const double angle = step * 0.05;
            const QPoint at = centre
                + QPoint(int(frame.width() / 3 * std::cos(angle)), int(frame.width() / 3 * std::sin(angle)));
            ControlMsg msg(ControlMsg::MK_TOUCH);
            msg.setTouchData(0, step ? 2 : 0, 1, QRect(at, frame), 1.0f);
            const QByteArray bytes = msg.serializeData();
            if (::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
                return;
            const qint64 due = start + qint64(step + 1) * 1000000 / ticksPerSecond;
            const timespec at_{time_t(due / 1000000), long(due % 1000000) * 1000};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at_, nullptr);
        }
    }

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// How long the GUI thread spends on each repaint of the widget (paint,
// composition and the buffer swap).
class TimedWidget : public QYUVOpenGLWidget
{
public:
    std::vector<double> repaintMs;

protected:
    bool event(QEvent *event) override
    {
        const bool repaint = event->type() == QEvent::UpdateRequest;
        const qint64 start = repaint ? monotonicUs() : 0;
        const bool handled = QYUVOpenGLWidget::event(event);
        if (repaint)
            repaintMs.push_back((monotonicUs() - start) / 1000.0);
        return handled;
    }
};

void runAgainstPeer(int maxFps, int seconds)
{
    SimMirrorPhone phone;
    SimMirrorPhone::Options options;
    options.maxSize = 1920;
    options.maxFps = maxFps;
    options.bitRate = 8000000;
    const QString failure = phone.start(options);
    if (!failure.isEmpty()) {
        std::printf("max_fps=%d: %s\n", maxFps, qPrintable(failure));
        return;
    }
    const QSize frame = phone.frameSize;

    TimedWidget widget;
    widget.resize(frame / 2);
    widget.show();
    VideoBuffer buffer;
    buffer.init();
    TracingDecoder decoder(&buffer);
    Stream stream;
    stream.setDecoder(&decoder);
    stream.setVideoSocket(phone.video);

    std::vector<Upload> uploads;
    QObject::connect(&decoder, &Decoder::onNewFrame, &widget, [&] {
        const qint64 pickedUp = monotonicUs();
        buffer.lock();
        const AVFrame *picture = buffer.consumeFrame();
        widget.updateTextures(picture);
        uploads.push_back({picture->pts, pickedUp, monotonicUs()});
        buffer.unlock();
    }, Qt::QueuedConnection);

    // Twice as many steps as max_fps lets through, so that every tick has a
    // change to send.
    Finger finger(phone.control->socketDescriptor(), frame, maxFps ? 2 * maxFps : 1000);

    stream.startDecoding();
    QElapsedTimer clock;
    clock.start();
    // The first second warms up (first picture, texture creation).
    runEventLoop(1000);
    uploads.clear();
    widget.repaintMs.clear();
    const qint64 measuredFrom = clock.elapsed();
    runEventLoop(seconds * 1000);
    const double measuredSeconds = (clock.elapsed() - measuredFrom) / 1000.0;
    const long rendered = long(uploads.size());
    // Every packet is one picture: those between the first and the last one
    // rendered that were not rendered were skipped.
    const long skipped =
        rendered ? decoder.packetsBetween(uploads.front().pts, uploads.back().pts) - rendered : 0;

    phone.video->close();
    stream.stopDecoding();
    buffer.deinit();

    std::vector<double> latencyMs, toDecoderMs, decodeMs, pickUpMs, uploadMs, intervalMs;
    for (const Upload &upload : uploads) {
        if (&upload != &uploads.front())
            intervalMs.push_back((upload.pts - (&upload - 1)->pts) / 1000.0);
        qint64 decodeStart = 0;
        qint64 published = 0;
        latencyMs.push_back((upload.uploadedUs - upload.pts) / 1000.0);
        uploadMs.push_back((upload.uploadedUs - upload.pickedUpUs) / 1000.0);
        if (!decoder.trace(upload.pts, decodeStart, published))
            continue;
        toDecoderMs.push_back((decodeStart - upload.pts) / 1000.0);
        decodeMs.push_back((published - decodeStart) / 1000.0);
        pickUpMs.push_back((upload.pickedUpUs - published) / 1000.0);
    }
    const std::vector<double> encodeMs = componentEncodeMs(frame, maxFps, options.bitRate, 120);

    const QString name = maxFps ? QStringLiteral("paced at %1 fps").arg(maxFps) : QStringLiteral("unpaced");
    std::printf("%s, %dx%d for %.1f s (load average %.1f): rendered %ld (%.1f per second), skipped %ld (%.1f per "
                "second); latency pts to uploaded %s, max %.2f ms\n",
                qPrintable(name), frame.width(), frame.height(), measuredSeconds, loadAverage(), rendered,
                rendered / measuredSeconds, skipped, skipped / measuredSeconds, qPrintable(spread(latencyMs)),
                percentile(latencyMs, 100));
    std::printf("  component encode (same encoder, timed here) %s; pts interval of rendered pictures %s\n",
                qPrintable(spread(encodeMs)), qPrintable(spread(intervalMs)));
    std::printf("  pts to decoder %s; decode and publish %s; announcement to GUI pick-up %s; upload %s\n",
                qPrintable(spread(toDecoderMs)), qPrintable(spread(decodeMs)), qPrintable(spread(pickUpMs)),
                qPrintable(spread(uploadMs)));
    std::printf("  GUI thread repaint (paint, composition, swap) %s, %zu repaints\n",
                qPrintable(spread(widget.repaintMs)), widget.repaintMs.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Without the encoder's statistics between the figures.
    av_log_set_level(AV_LOG_ERROR);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    for (int maxFps : {30, 60, 0})
        runAgainstPeer(maxFps, seconds);
    return 0;
}
