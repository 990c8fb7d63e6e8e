/*
 * Runs a live stream from the simulated phone through Stream, Decoder and VideoBuffer into the
 * widget, then checks the drawn pixels against colours computed from the same decoded frame. Each
 * new-frame signal is queued to the test's thread, where the picture is consumed, uploaded and,
 * once, kept together with a grab of the widget. Closing the phone's video socket must then make
 * the stream report its stop.
 */
#include "decoder.h"
#include "fpscounter.h"
#include "qyuvopenglwidget.h"
#include "simmirrorphone.h"
#include "stream.h"
#include "videobuffer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kWaitMs = SimMirrorPhone::kWaitMs;

// BT.709 limited range, as the widget's shader computes it.
QColor shaderColour(int y, int u, int v)
{
    // White, 235/128/128, gives 255 in all three channels after clamping. Black, 16/128/128, gives
    // 1, 0, 1 and not zeros, since 128/255 lies slightly above 0.5.
    const double yy = y / 255.0 - 0.0625;
    const double uu = u / 255.0 - 0.5;
    const double vv = v / 255.0 - 0.5;
    auto channel = [](double c) { return int(std::lround(qBound(0.0, c, 1.0) * 255)); };
    return QColor(channel(1.1644 * yy + 1.7927 * vv), channel(1.1644 * yy - 0.2132 * uu - 0.5329 * vv),
                  channel(1.1644 * yy + 2.1124 * uu));
}

// Whether a plane holds one value around (x, y), so that filtering cannot
// change what is drawn there.
bool flatAround(const AVFrame *frame, int plane, int x, int y)
{
    // Chroma planes are half size, rounded up: a width of 1081 gives 541.
    const int w = plane ? (frame->width + 1) / 2 : frame->width;
    const int h = plane ? (frame->height + 1) / 2 : frame->height;
    const quint8 centre = frame->data[plane][y * frame->linesize[plane] + x];
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Clamping repeats the edge, so positions near a border never read outside the plane
            // or into row padding.
            const int px = qBound(0, x + dx, w - 1);
            const int py = qBound(0, y + dy, h - 1);
            if (frame->data[plane][py * frame->linesize[plane] + px] != centre)
                return false;
        }
    return true;
}

} // namespace

class TestStreamPeer : public QObject
{
    Q_OBJECT
private slots:
    void picturesOfThePhoneShow();
};

void TestStreamPeer::picturesOfThePhoneShow()
{
    // Declared first and so destroyed last: the stream below reads from a socket that the phone
    // owns.
    SimMirrorPhone phone;
    SimMirrorPhone::Options options;
    options.live = true;
    const QString failure = phone.start(options);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(!phone.frameSize.isEmpty());

    QYUVOpenGLWidget widget;
    // The comparison reads frame and grab at the same coordinates, which needs one widget pixel
    // per frame pixel.
    widget.resize(phone.frameSize);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));

    VideoBuffer buffer;
    QVERIFY(buffer.init());
    Decoder decoder(&buffer);
    Stream stream;
    stream.setDecoder(&decoder);
    stream.setVideoSocket(phone.video);
    QSignalSpy stopped(&stream, &Stream::onStreamStop);

    // What the window does with each picture; the third one is kept with
    // what the widget drew of it.
    int shown = 0;
    AVFrame *kept = nullptr;
    QImage drawn;
    connect(&decoder, &Decoder::onNewFrame, this, [&] {
        buffer.lock();
        const AVFrame *frame = buffer.consumeFrame();
        widget.updateTextures(frame);
        if (++shown == 3) {
            // The clone holds its own reference to the pixel data, which therefore stays readable
            // after the buffer moves on.
            kept = av_frame_clone(frame);
            drawn = widget.grabFramebuffer();
        }
        buffer.unlock();
    }, Qt::QueuedConnection);
    uint bestFps = 0;
    connect(buffer.fpsCounter(), &FpsCounter::updateFPS, this, [&](uint fps) { bestFps = qMax(bestFps, fps); });

    QVERIFY(stream.startDecoding());
    QTRY_VERIFY_WITH_TIMEOUT(kept, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(bestFps > 0, kWaitMs);
    QCOMPARE(widget.frameSize(), phone.frameSize);
    drawn.save(QStringLiteral("phone.png"));

    // Wherever the picture is flat, the widget shows its colour.
    int compared = 0;
    // Samples lie 8 apart, clear of the border: a width of 720 gives x from 4 to 708.
    for (int y = 4; y < kept->height - 4; y += 8)
        for (int x = 4; x < kept->width - 4; x += 8) {
            if (!flatAround(kept, 0, x, y) || !flatAround(kept, 1, x / 2, y / 2) || !flatAround(kept, 2, x / 2, y / 2))
                continue;
            const QColor expected = shaderColour(kept->data[0][y * kept->linesize[0] + x],
                                                 kept->data[1][y / 2 * kept->linesize[1] + x / 2],
                                                 kept->data[2][y / 2 * kept->linesize[2] + x / 2]);
            const QColor got = drawn.pixelColor(x, y);
            QVERIFY2(qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2
                         && qAbs(got.blue() - expected.blue()) <= 2,
                     qPrintable(QStringLiteral("%1,%2: %3 instead of %4").arg(x).arg(y).arg(got.name(), expected.name())));
            ++compared;
        }
    // Without this, a picture with no flat areas would pass with nothing compared.
    QVERIFY2(compared > 100, qPrintable(QString::number(compared)));
    av_frame_free(&kept);

    // The device goes away: the stream ends by itself.
    phone.video->close();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kWaitMs);
    // The decoder was built on the buffer, so decoding stops before the buffer is released.
    stream.stopDecoding();
    buffer.deinit();
}

QTEST_MAIN(TestStreamPeer)
#include "tst_streampeer.moc"
