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
// pts (the component's monotonic clock) to the end of its upload. Unpaced
// (max_fps=0): pictures decoded and rendered per second.

#include "controlmsg.h"
#include "decoder.h"
#include "benchclock.h"
#include "fpscounter.h"
#include "qyuvopenglwidget.h"
#include "simmirrorphone.h"
#include "stream.h"
#include "videobuffer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <time.h>

namespace {



void touch(QTcpSocket *control, int action, const QPoint &at, const QSize &frame)
{
    ControlMsg msg(ControlMsg::MK_TOUCH);
    msg.setTouchData(0, action, 1, QRect(at, frame), action == 1 ? 0.0f : 1.0f);
    control->write(msg.serializeData());
}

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

    QYUVOpenGLWidget widget;
    widget.resize(frame / 2);
    widget.show();
    VideoBuffer buffer;
    buffer.init();
    Decoder decoder(&buffer);
    Stream stream;
    stream.setDecoder(&decoder);
    stream.setVideoSocket(phone.video);

    std::vector<double> latencyMs;
    long skipped = 0;
    QObject::connect(&decoder, &Decoder::onNewFrame, &widget, [&] {
        buffer.lock();
        const AVFrame *picture = buffer.consumeFrame();
        widget.updateTextures(picture);
        latencyMs.push_back((monotonicUs() - picture->pts) / 1000.0);
        buffer.unlock();
    }, Qt::QueuedConnection);
    QObject::connect(buffer.fpsCounter(), &FpsCounter::updateFPS,
                     [&] { skipped += buffer.fpsCounter()->skippedPerSecond(); });

    // The finger goes round a circle, one step per tick.
    int step = 0;
    const QPoint centre(frame.width() / 2, frame.height() / 2);
    auto position = [&] {
        const double angle = step * 0.05;
        return centre + QPoint(int(frame.width() / 3 * std::cos(angle)), int(frame.width() / 3 * std::sin(angle)));
    };
    touch(phone.control, 0, position(), frame);
    QTimer mover;
    QObject::connect(&mover, &QTimer::timeout, [&] {
        ++step;
        touch(phone.control, 2, position(), frame);
    });
    mover.setTimerType(Qt::PreciseTimer);
    mover.start(maxFps ? 500 / maxFps : 1);

    stream.startDecoding();
    QElapsedTimer clock;
    clock.start();
    // The first second warms up (first picture, texture creation).
    QTest::qWait(1000);
    latencyMs.clear();
    skipped = 0;
    const qint64 measuredFrom = clock.elapsed();
    QTest::qWait(seconds * 1000);
    const double measuredSeconds = (clock.elapsed() - measuredFrom) / 1000.0;
    const long rendered = long(latencyMs.size());
    mover.stop();

    phone.video->close();
    stream.stopDecoding();
    buffer.deinit();

    const QString name = maxFps ? QStringLiteral("paced at %1 fps").arg(maxFps) : QStringLiteral("unpaced");
    std::printf("%s, %dx%d for %.1f s: rendered %ld (%.1f per second), skipped %ld (%.1f per second); latency pts "
                "to uploaded p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                qPrintable(name), frame.width(), frame.height(), measuredSeconds, rendered, rendered / measuredSeconds,
                skipped, skipped / measuredSeconds, percentile(latencyMs, 50), percentile(latencyMs, 99),
                percentile(latencyMs, 100));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(3, atoi(argv[1])) : 20;
    for (int maxFps : {30, 60, 0})
        runAgainstPeer(maxFps, seconds);
    return 0;
}
