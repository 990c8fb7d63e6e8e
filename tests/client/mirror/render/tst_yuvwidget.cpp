#include "qyuvopenglwidget.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QOpenGLFunctions_2_0>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The widget with what a test needs to see of its drawing: how often it
// painted and the sizes of the three textures it drew with.
class ProbedWidget : public QYUVOpenGLWidget
{
public:
    int paints = 0;
    QSize textureSizes[3];

protected:
    void paintGL() override
    {
        QYUVOpenGLWidget::paintGL();
        ++paints;
        QOpenGLFunctions *gl = context()->functions();
        for (int unit = 0; unit < 3; ++unit) {
            GLint bound = 0;
            gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            GLint width = 0;
            GLint height = 0;
            if (bound) {
                auto *gl2 = context()->versionFunctions<QOpenGLFunctions_2_0>();
                gl2->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
                gl2->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            }
            textureSizes[unit] = QSize(width, height);
        }
    }
};

// Three planes of a 4:2:0 picture with rows of the given line sizes.
struct Planes
{
    Planes(const QSize &size, int padding = 0)
        : size(size)
        , chroma((size.width() + 1) / 2, (size.height() + 1) / 2)
    {
        stride[0] = size.width() + padding;
        stride[1] = stride[2] = chroma.width() + padding;
        // The padding holds bytes that must never show.
        data[0] = QByteArray(stride[0] * size.height(), char(255));
        data[1] = QByteArray(stride[1] * chroma.height(), char(0));
        data[2] = QByteArray(stride[2] * chroma.height(), char(0));
    }
    void fillRect(int plane, const QRect &rect, int value)
    {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            memset(data[plane].data() + y * stride[plane] + rect.left(), value, static_cast<size_t>(rect.width()));
    }
    // The luminance rectangle and its chroma half.
    void fillBlock(const QRect &rect, int y, int u, int v)
    {
        fillRect(0, rect, y);
        const QRect half(rect.left() / 2, rect.top() / 2, (rect.width() + 1) / 2, (rect.height() + 1) / 2);
        fillRect(1, half, u);
        fillRect(2, half, v);
    }
    void upload(QYUVOpenGLWidget &widget) const
    {
        widget.setFrameSize(size);
        widget.updateTextures(reinterpret_cast<const quint8 *>(data[0].constData()),
                              reinterpret_cast<const quint8 *>(data[1].constData()),
                              reinterpret_cast<const quint8 *>(data[2].constData()), quint32(stride[0]),
                              quint32(stride[1]), quint32(stride[2]));
    }

    QSize size;
    QSize chroma;
    int stride[3];
    QByteArray data[3];
};

// A picture of one colour.
Planes flatPicture(const QSize &size, int y, int u, int v)
{
    Planes planes(size);
    planes.fillBlock(QRect(QPoint(0, 0), size), y, u, v);
    return planes;
}

// BT.709 limited range, as the widget's shader computes it.
QColor expectedColour(int y, int u, int v)
{
    const double yy = y / 255.0 - 0.0625;
    const double uu = u / 255.0 - 0.5;
    const double vv = v / 255.0 - 0.5;
    auto channel = [](double c) { return int(std::lround(qBound(0.0, c, 1.0) * 255)); };
    return QColor(channel(1.1644 * yy + 1.7927 * vv), channel(1.1644 * yy - 0.2132 * uu - 0.5329 * vv),
                  channel(1.1644 * yy + 2.1124 * uu));
}

// Empty when the pixel at is within 2 of expected in every channel,
// otherwise what is wrong.
QString mismatch(const QImage &image, const QPoint &at, const QColor &expected)
{
    const QColor got = image.pixelColor(at);
    if (qAbs(got.red() - expected.red()) <= 2 && qAbs(got.green() - expected.green()) <= 2
        && qAbs(got.blue() - expected.blue()) <= 2)
        return QString();
    return QStringLiteral("at %1,%2: got %3, expected %4").arg(at.x()).arg(at.y()).arg(got.name(), expected.name());
}

#define VERIFY_COLOUR(image, at, expected)                                                                             \
    do {                                                                                                               \
        const QString wrong = mismatch(image, at, expected);                                                           \
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));                                                                  \
    } while (false)

bool showAt(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

} // namespace

class TestYuvWidget : public QObject
{
    Q_OBJECT
private slots:
    void coloursAtBlockCentres_data();
    void coloursAtBlockCentres();
    void widerRowsShowNoShear();
    void oddSizeGetsRoundedUpChroma();
    void sizeChangeRecreatesTexturesOnly();
    void pictureUploadedWhileHiddenShows();
    void takesOnlyPlanarPictures();
    void minimumSize();
};

void TestYuvWidget::coloursAtBlockCentres_data()
{
    // Four blocks of a 64 x 64 picture: top left, top right, bottom left,
    // bottom right, each as Y, U, V.
    QTest::addColumn<QVector<int>>("blocks");
    QTest::newRow("black, white, grey, mid") << QVector<int>{16, 128, 128, 235, 128, 128, 126, 128, 128, 100, 100, 150};
    QTest::newRow("primaries") << QVector<int>{63, 102, 240, 173, 42, 26, 32, 240, 118, 200, 200, 60};
    QTest::newRow("beyond the range clamps") << QVector<int>{0, 0, 0, 255, 255, 255, 255, 0, 255, 0, 255, 0};
}

void TestYuvWidget::coloursAtBlockCentres()
{
    QFETCH(QVector<int>, blocks);
    ProbedWidget widget;
    const QSize size(64, 64);
    QVERIFY(showAt(widget, size));
    Planes planes(size);
    const QRect rects[4] = {QRect(0, 0, 32, 32), QRect(32, 0, 32, 32), QRect(0, 32, 32, 32), QRect(32, 32, 32, 32)};
    for (int b = 0; b < 4; ++b)
        planes.fillBlock(rects[b], blocks[3 * b], blocks[3 * b + 1], blocks[3 * b + 2]);
    planes.upload(widget);

    const QImage image = widget.grabFramebuffer();
    image.save(QStringLiteral("blocks-%1.png").arg(QTest::currentDataTag()).replace(' ', '_'));
    for (int b = 0; b < 4; ++b)
        VERIFY_COLOUR(image, rects[b].center(), expectedColour(blocks[3 * b], blocks[3 * b + 1], blocks[3 * b + 2]));
}

void TestYuvWidget::widerRowsShowNoShear()
{
    ProbedWidget widget;
    const QSize size(60, 40);
    QVERIFY(showAt(widget, size));
    // A dark left half and a light right half; every row carries 36 bytes
    // of white padding that a sheared upload would drag into the picture.
    Planes planes(size, 36);
    planes.fillBlock(QRect(0, 0, 30, 40), 16, 128, 128);
    planes.fillBlock(QRect(30, 0, 30, 40), 180, 128, 128);
    planes.upload(widget);

    const QImage image = widget.grabFramebuffer();
    const QColor dark = expectedColour(16, 128, 128);
    const QColor light = expectedColour(180, 128, 128);
    for (int y = 0; y < size.height(); ++y) {
        VERIFY_COLOUR(image, QPoint(2, y), dark);
        VERIFY_COLOUR(image, QPoint(27, y), dark);
        VERIFY_COLOUR(image, QPoint(32, y), light);
        VERIFY_COLOUR(image, QPoint(57, y), light);
    }
}

void TestYuvWidget::oddSizeGetsRoundedUpChroma()
{
    ProbedWidget widget;
    const QSize size(1081, 2341);
    QVERIFY(showAt(widget, size));
    Planes planes(size);
    planes.fillBlock(QRect(QPoint(0, 0), size), 120, 128, 128);
    // The last chroma column and row exist only when the halves round up.
    planes.fillRect(1, QRect(540, 0, 1, 1171), 60);
    planes.fillRect(2, QRect(0, 1170, 541, 1), 200);
    planes.upload(widget);

    const QImage image = widget.grabFramebuffer();
    QCOMPARE(widget.textureSizes[0], size);
    QCOMPARE(widget.textureSizes[1], QSize(541, 1171));
    QCOMPARE(widget.textureSizes[2], QSize(541, 1171));
    VERIFY_COLOUR(image, QPoint(1080, 1000), expectedColour(120, 60, 128));
    VERIFY_COLOUR(image, QPoint(500, 2340), expectedColour(120, 128, 200));
    VERIFY_COLOUR(image, QPoint(500, 1000), expectedColour(120, 128, 128));
}

void TestYuvWidget::sizeChangeRecreatesTexturesOnly()
{
    ProbedWidget widget;
    QVERIFY(showAt(widget, QSize(80, 80)));
    const Planes portrait = flatPicture(QSize(40, 80), 200, 128, 128);
    portrait.upload(widget);
    QCOMPARE(widget.frameSize(), QSize(40, 80));
    // The upload asks for a paint; after it nothing is pending.
    QTRY_COMPARE(widget.textureSizes[0], QSize(40, 80));
    QCoreApplication::processEvents();

    // The same size again: no new textures, no paint of its own.
    int paints = widget.paints;
    widget.setFrameSize(QSize(40, 80));
    QCoreApplication::processEvents();
    QCOMPARE(widget.paints, paints);

    // The device turned: the new textures exist with the next paint, before
    // any picture of the new size arrives.
    widget.setFrameSize(QSize(80, 40));
    QCoreApplication::processEvents();
    QVERIFY(widget.paints > paints);
    QCOMPARE(widget.textureSizes[0], QSize(80, 40));
    QCOMPARE(widget.textureSizes[1], QSize(40, 20));

    const Planes landscape = flatPicture(QSize(80, 40), 60, 128, 128);
    landscape.upload(widget);
    VERIFY_COLOUR(widget.grabFramebuffer(), QPoint(40, 40), expectedColour(60, 128, 128));
}

void TestYuvWidget::pictureUploadedWhileHiddenShows()
{
    ProbedWidget widget;
    QVERIFY(showAt(widget, QSize(64, 64)));
    const Planes first = flatPicture(QSize(64, 64), 100, 128, 128);
    first.upload(widget);

    // A new size arrives while the window is hidden: its repaint draws
    // nothing, yet the picture must be there once the window shows again,
    // even if no further picture comes.
    widget.hide();
    const Planes turned = flatPicture(QSize(48, 64), 200, 90, 170);
    turned.upload(widget);
    QVERIFY(showAt(widget, QSize(64, 64)));
    VERIFY_COLOUR(widget.grabFramebuffer(), QPoint(32, 32), expectedColour(200, 90, 170));
}

void TestYuvWidget::takesOnlyPlanarPictures()
{
    ProbedWidget widget;
    QVERIFY(showAt(widget, QSize(32, 32)));
    std::unique_ptr<AVFrame, void (*)(AVFrame *)> frame(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    frame->width = 32;
    frame->height = 16;
    frame->format = AV_PIX_FMT_NV12;
    QVERIFY(av_frame_get_buffer(frame.get(), 0) >= 0);
    widget.updateTextures(frame.get());
    QCOMPARE(widget.frameSize(), QSize(-1, -1));

    av_frame_unref(frame.get());
    frame->width = 32;
    frame->height = 16;
    frame->format = AV_PIX_FMT_YUVJ420P;
    QVERIFY(av_frame_get_buffer(frame.get(), 0) >= 0);
    memset(frame->data[0], 235, static_cast<size_t>(frame->linesize[0] * 16));
    memset(frame->data[1], 128, static_cast<size_t>(frame->linesize[1] * 8));
    memset(frame->data[2], 128, static_cast<size_t>(frame->linesize[2] * 8));
    widget.updateTextures(frame.get());
    QCOMPARE(widget.frameSize(), QSize(32, 16));
    VERIFY_COLOUR(widget.grabFramebuffer(), QPoint(16, 16), QColor(255, 255, 255));

    // A picture without pixels leaves the last one in place.
    frame->width = 0;
    widget.updateTextures(frame.get());
    QCOMPARE(widget.frameSize(), QSize(32, 16));
    frame->width = 32;
}

void TestYuvWidget::minimumSize()
{
    QYUVOpenGLWidget widget;
    QCOMPARE(widget.minimumSizeHint(), QSize(50, 50));
    widget.resize(120, 70);
    QCOMPARE(widget.sizeHint(), QSize(120, 70));
}

QTEST_MAIN(TestYuvWidget)
#include "tst_yuvwidget.moc"
