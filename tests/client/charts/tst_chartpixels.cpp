/*
 * Puts one plot at a time on screen, grabs its canvas as an image and checks colours at places
 * worked out from the plot's own scales. init() makes a fresh view state and scheduler, showPlot()
 * builds the plot on them, and cleanup() deletes it before they are replaced. The pictures come
 * from canvasImage(), which flushes the scheduler first so that pending changes are drawn.
 */
#include "chartviewstate.h"
#include "customplot.h"
#include "plotcurve.h"
#include "replotscheduler.h"

#include <QtTest>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_point_data.h>
#include <qwt_scale_map.h>

#include <memory>

// Renders plots on a real X server and looks at the pixels.
class TestChartPixels : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void curveIsDrawnWhereTheScalesMapItsSamples();
    void cursorLineAndSelectionTint();
    void longCurveLooksLikeEveryPointDrawn();

private:
    void showPlot(CustomPlot::ITEM_TYPE type);
    QImage canvasImage();
    QPoint mapped(double x, double y) const;

    std::unique_ptr<ChartViewState> m_state;
    std::unique_ptr<ReplotScheduler> m_scheduler;
    CustomPlot* m_plot = nullptr;
};

namespace {

const QColor kFpsRed(239, 84, 100);
const QColor kGrey(100, 100, 100);

// Looks for exactly this colour in a square of 2 * radius + 1 pixels a side, nine pixels by
// default. Pixels outside the image are skipped, so a point far off the canvas gives false.
bool hasColorNear(const QImage& image, QPoint p, const QColor& color, int radius = 1)
{
    for (int dx = -radius; dx <= radius; ++dx) {
        for (int dy = -radius; dy <= radius; ++dy) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) && image.pixelColor(q) == color)
                return true;
        }
    }
    return false;
}

} // namespace

void TestChartPixels::init()
{
    m_state = std::make_unique<ChartViewState>();
    m_scheduler = std::make_unique<ReplotScheduler>();
}

void TestChartPixels::cleanup()
{
    delete m_plot;
    m_plot = nullptr;
}

void TestChartPixels::showPlot(CustomPlot::ITEM_TYPE type)
{
    m_plot = new CustomPlot(type, m_state.get(), m_scheduler.get());
    m_plot->resize(900, 320);
    m_plot->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_plot));
}

QImage TestChartPixels::canvasImage()
{
    m_scheduler->flush();
    // RGB32 keeps no alpha, so pixels read back as opaque and can equal the opaque colours above.
    return m_plot->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Needs a plot that is laid out, so call it after showPlot(); the canvas maps depend on the canvas
// size.
QPoint TestChartPixels::mapped(double x, double y) const
{
    return QPoint(qRound(m_plot->canvasMap(QwtPlot::xBottom).transform(x)),
                  qRound(m_plot->canvasMap(QwtPlot::yLeft).transform(y)));
}

void TestChartPixels::curveIsDrawnWhereTheScalesMapItsSamples()
{
    showPlot(CustomPlot::IT_FPS);
    PlotCurve* fps = m_plot->m_curves.at(0);
    // Flat runs at 30, 45 and 15 frames per second.
    for (int i = 0; i < 40; ++i)
        fps->append(i < 10 ? 30 : i < 25 ? 45 : 15);
    m_plot->setRange(0, 100);
    const QImage image = canvasImage();

    // Each x lies between two samples of one run: 4.5 in 0 to 9, 17.5 in 10 to 24, 32.5 in 25 to
    // 39. The line is level there, so one pixel of tolerance is enough.
    for (const auto& [x, y] : {std::pair{4.5, 30.0}, {17.5, 45.0}, {32.5, 15.0}})
        QVERIFY2(hasColorNear(image, mapped(x, y), kFpsRed), qPrintable(QString("no curve at %1").arg(x)));
    // Nothing drawn past the last sample, nor where no value is.
    QVERIFY(!hasColorNear(image, mapped(50, 15), kFpsRed, 2));
    QVERIFY(!hasColorNear(image, mapped(4.5, 60), kFpsRed, 2));
}

void TestChartPixels::cursorLineAndSelectionTint()
{
    showPlot(CustomPlot::IT_FPS);
    for (int i = 0; i < 40; ++i)
        m_plot->m_curves.at(0)->append(20);
    m_plot->setRange(0, 100);
    const QImage before = canvasImage();

    m_state->setPointerInside(true);
    m_state->setPointerX(150);
    m_state->setSelection(30, 10);
    m_scheduler->markAllDirty();
    const QImage image = canvasImage();

    // The cursor line runs over the full canvas height.
    for (int y : {2, image.height() / 3, image.height() - 3})
        QCOMPARE(image.pixelColor(150, y), kGrey);

    // Inside the selection the background turns blue; outside it stays.
    const int inside = qRound(m_plot->sampleToPixel(35));
    // The selection starts at 30 and is 10 wide, so 35 lies inside it and 45 outside.
    const int outside = qRound(m_plot->sampleToPixel(45));
    const QColor tinted = image.pixelColor(inside, 5);
    const QColor plain = before.pixelColor(inside, 5);
    QVERIFY(tinted.blue() > tinted.red());
    QVERIFY(tinted != plain);
    QCOMPARE(image.pixelColor(outside, 5), before.pixelColor(outside, 5));
    // Its edges are blue.
    const double left = m_plot->sampleToPixel(30);
    // Start and width are cut to whole pixels separately. From 450.6 to 601.2 that gives 450 + 150
    // = 600, where cutting the end itself would give 601.
    const int right = int(left) + int(m_plot->sampleToPixel(40) - left);
    QCOMPARE(image.pixelColor(int(left), image.height() / 2), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(right, image.height() / 2), QColor(Qt::blue));
}

void TestChartPixels::longCurveLooksLikeEveryPointDrawn()
{
    showPlot(CustomPlot::IT_DDR);
    PlotCurve* ddr = m_plot->m_curves.at(0);
    QVector<double> xs;
    QVector<double> ys;
    for (int i = 0; i < 20000; ++i) {
        // A slow wave with one spike and one dip that a thinned-out curve
        // would lose.
        double v = 250 + 100 * std::sin(i / 700.0) + (i % 7) * 5;
        // Ordinary values stay between 150 and 380, so 700 and 10 stand clear of the wave, each
        // for a single sample.
        if (i == 9001)
            v = 700;
        if (i == 15003)
            v = 10;
        ddr->append(v);
        xs.append(i);
        ys.append(v);
    }
    // The samples went straight into the curve, so the bound is raised by hand to bring the spike
    // inside the axis.
    m_plot->m_yMax = 700;
    m_plot->rescaleYAxis();
    m_plot->setRange(0, 100);
    // With no more samples than pixel columns there would be nothing to thin out, and the
    // comparison would prove nothing.
    QVERIFY(int(ddr->dataSize()) > m_plot->canvas()->width());
    const QImage reduced = canvasImage();
    QVERIFY(hasColorNear(reduced, mapped(9001, 700), QColor(239, 84, 100)));
    QVERIFY(hasColorNear(reduced, mapped(15003, 10), QColor(239, 84, 100)));

    // The same samples through a plain Qwt curve.
    ddr->detach();
    QwtPlotCurve plain;
    plain.setPen(ddr->pen());
    // Takes as many samples as the reduced curve shows, which can be fewer than were appended;
    // otherwise the plain curve could run further.
    plain.setSamples(xs.mid(0, int(ddr->dataSize())), ys.mid(0, int(ddr->dataSize())));
    plain.attach(m_plot);
    m_plot->replot();
    const QImage every = canvasImage();
    plain.detach();

    // Line steps may fall one pixel apart; no part of the curve is lost or
    // moved further.
    const QColor red(239, 84, 100);
    for (int y = 0; y < every.height(); ++y) {
        for (int x = 0; x < every.width(); ++x) {
            if (reduced.pixelColor(x, y) == red)
                QVERIFY2(hasColorNear(every, QPoint(x, y), red), qPrintable(QString("extra at %1,%2").arg(x).arg(y)));
            if (every.pixelColor(x, y) == red)
                QVERIFY2(hasColorNear(reduced, QPoint(x, y), red), qPrintable(QString("lost at %1,%2").arg(x).arg(y)));
        }
    }
}

QTEST_MAIN(TestChartPixels)
#include "tst_chartpixels.moc"
