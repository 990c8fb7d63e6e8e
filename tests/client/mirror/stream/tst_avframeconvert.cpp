/*
 * Tests the life cycle of AVFrameConvert and the colours it produces, using FFmpeg frames of a
 * single colour. The expected order is to set both formats, call init, convert, and call deinit
 * before new formats can apply. The tests check that conversion is refused without a scaler or a
 * frame, that pixels land in memory owned by a QImage, and that formats changed after init wait
 * for the next deinit and init.
 */
#include "avframeconvert.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QImage>
#include <QtTest>

#include <memory>

namespace {

struct FrameDeleter
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The buffer's alignment is left to FFmpeg, so linesize can exceed the bytes a row of pixels
// needs.
FramePtr makeFrame(int width, int height, AVPixelFormat format)
{
    FramePtr frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

// A picture of one colour, given as Y, U and V.
FramePtr makeFlatYuv(int width, int height, quint8 y, quint8 u, quint8 v)
{
    FramePtr frame = makeFrame(width, height, AV_PIX_FMT_YUV420P);
    const quint8 values[3] = {y, u, v};
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma has half the rows, rounded up: a height of 17 gives 9.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        // Fills whole lines including their padding, so the row width need not be worked out for
        // each plane.
        memset(frame->data[plane], values[plane], static_cast<size_t>(frame->linesize[plane] * rows));
    }
    return frame;
}

} // namespace

// Each test makes its own converter and frames, so no scaler or format carries over from one to
// the next.
class TestAVFrameConvert : public QObject
{
    Q_OBJECT
private slots:
    void refusesWithoutScaler();
    void convertsIntoImage_data();
    void convertsIntoImage();
    void formatsTakeEffectAfterDeinit();
};

void TestAVFrameConvert::refusesWithoutScaler()
{
    AVFrameConvert convert;
    FramePtr source = makeFlatYuv(16, 16, 128, 128, 128);
    FramePtr target = makeFrame(16, 16, AV_PIX_FMT_RGB32);
    QVERIFY(!convert.convert(source.get(), target.get()));
    // Descriptions left at their construction values make no scaler.
    QVERIFY(!convert.init());
    QVERIFY(!convert.isInitialized());

    convert.setSourceFormat(16, 16, AV_PIX_FMT_YUV420P);
    convert.setTargetFormat(16, 16, AV_PIX_FMT_RGB32);
    QVERIFY(convert.init());
    // The scaler exists by now, so these two refusals can only come from the missing frame.
    QVERIFY(!convert.convert(nullptr, target.get()));
    QVERIFY(!convert.convert(source.get(), nullptr));
    convert.deinit();
    QVERIFY(!convert.isInitialized());
}

void TestAVFrameConvert::convertsIntoImage_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("v");
    QTest::addColumn<QColor>("expected");

    // Limited-range YUV as the device's encoder sends it.
    QTest::newRow("white") << QSize(64, 48) << 235 << 128 << 128 << QColor(255, 255, 255);
    QTest::newRow("black") << QSize(64, 48) << 16 << 128 << 128 << QColor(0, 0, 0);
    // Luma 126 expands to (126 - 16) * 255 / 219, about 128. The odd size makes chroma planes of
    // 17x9, where rounding down would miss the last column and row.
    QTest::newRow("grey, odd size") << QSize(33, 17) << 126 << 128 << 128 << QColor(128, 128, 128);
}

void TestAVFrameConvert::convertsIntoImage()
{
    QFETCH(QSize, size);
    QFETCH(int, y);
    QFETCH(int, u);
    QFETCH(int, v);
    QFETCH(QColor, expected);

    AVFrameConvert convert;
    convert.setSourceFormat(size.width(), size.height(), AV_PIX_FMT_YUV420P);
    convert.setTargetFormat(size.width(), size.height(), AV_PIX_FMT_RGB32);
    QVERIFY(convert.init());

    // The target's plane is the image's own pixels, as for a screenshot.
    QImage image(size, QImage::Format_RGB32);
    // Red is far from all the expected colours, so a conversion that writes nothing fails the
    // check.
    image.fill(Qt::red);
    // This frame gets no buffer of its own: the pixels belong to the image, which has to outlive
    // the conversion, and freeing the frame leaves them alone.
    FramePtr target(av_frame_alloc());
    target->data[0] = image.bits();
    target->linesize[0] = static_cast<int>(image.bytesPerLine());
    FramePtr source = makeFlatYuv(size.width(), size.height(), quint8(y), quint8(u), quint8(v));
    QVERIFY(convert.convert(source.get(), target.get()));
    convert.deinit();

    // The far corner shows whether the last row and column were converted, which matters most for
    // the odd size.
    for (const QPoint &at : {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1),
                             QPoint(size.width() / 2, size.height() / 2)}) {
        const QColor got = image.pixelColor(at);
        // Allows a difference of 2 per channel for rounding in the YUV to RGB arithmetic.
        QVERIFY2(qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2
                     && qAbs(got.blue() - expected.blue()) <= 2,
                 qPrintable(QStringLiteral("%1,%2: %3").arg(at.x()).arg(at.y()).arg(got.name())));
    }
}

void TestAVFrameConvert::formatsTakeEffectAfterDeinit()
{
    AVFrameConvert convert;
    convert.setSourceFormat(16, 16, AV_PIX_FMT_YUV420P);
    convert.setTargetFormat(16, 16, AV_PIX_FMT_RGB32);
    QVERIFY(convert.init());

    // A second init keeps the scaler made for the first formats.
    convert.setTargetFormat(16, 16, AV_PIX_FMT_GRAY8);
    QVERIFY(convert.init());
    FramePtr source = makeFlatYuv(16, 16, 235, 128, 128);
    FramePtr rgb = makeFrame(16, 16, AV_PIX_FMT_RGB32);
    // Cleared first, so that the 255 checked below has to come from the conversion.
    memset(rgb->data[0], 0, static_cast<size_t>(rgb->linesize[0] * 16));
    QVERIFY(convert.convert(source.get(), rgb.get()));
    // RGB32 takes 4 bytes a pixel, so byte 60 begins pixel 15. A scaler already switched to GRAY8
    // would write just 16 bytes per row and leave this one at 0.
    QCOMPARE(rgb->data[0][4 * 15], quint8(255)); // the 16th pixel is written

    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    // The getter reports the format set last, even though the scaler in use was made for the
    // earlier one.
    convert.getTargetFormat(width, height, format);
    QCOMPARE(format, AV_PIX_FMT_GRAY8);
    convert.getSourceFormat(width, height, format);
    QCOMPARE(QSize(width, height), QSize(16, 16));
    QCOMPARE(format, AV_PIX_FMT_YUV420P);

    // Dropping the scaler is what lets the next init build one for GRAY8.
    convert.deinit();
    QVERIFY(convert.init());
    FramePtr gray = makeFrame(16, 16, AV_PIX_FMT_GRAY8);
    QVERIFY(convert.convert(source.get(), gray.get()));
    // One byte per pixel now, so index 15 is the last pixel of the first row. The limited-range
    // white 235 is expected as 255, widened to full range and not merely copied.
    QCOMPARE(gray->data[0][15], quint8(255));
    convert.deinit();
}

QTEST_GUILESS_MAIN(TestAVFrameConvert)
#include "tst_avframeconvert.moc"
