/*
 * Checks the curve, the axis labels and the view state that they share. Curves and label drawers
 * get a plain pointer to one ChartViewState: appending to a curve can widen its sample window, and
 * updating texts records the longest ones there. The table-driven tests take their rows from the
 * _data slot of the same name. Curves are made inside a test and destroyed at its end, before the
 * next init replaces the state they point to.
 */
#include "chartviewstate.h"
#include "curveseries.h"
#include "plotcurve.h"
#include "valuescaledraw.h"

#include <QDateTime>
#include <QtTest>
#include <qwt_plot.h>
#include <qwt_text.h>

#include <limits>
#include <memory>

class TestChartParts : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row as well, so a window or longest text left by one row cannot reach
    // the next.
    void init() { m_state = std::make_unique<ChartViewState>(); }

    void legendTitleIsPaddedButTextsUseTheName();
    void windowGrowsOnlyPastSixtySamples();
    void clearEmptiesAndResetsTheWindow();
    void nonFiniteSamplesCountAsZero();
    void showRange_data();
    void showRange();
    void appendingDoesNotChangeTheShownWindow();
    void valueTexts_data();
    void valueTexts();
    void averageText_data();
    void averageText();
    void longestTextsOnlyGrow();
    void timeLabels_data();
    void timeLabels();
    void valueLabels_data();
    void valueLabels();

private:
    PlotCurve* attachedCurve(const QString& name, const QString& unit, const QVector<double>& values);

    // Shared by all tests; the scoped curves detach themselves when they are destroyed, so none
    // stays behind on it.
    QwtPlot m_plot;
    std::unique_ptr<ChartViewState> m_state;
};

namespace {

// Reads the points through the series interface that the plot draws from, so it sees the shown
// window and not all the stored values.
QVector<QPointF> shownPoints(const PlotCurve& curve)
{
    QVector<QPointF> points;
    for (size_t i = 0; i < curve.dataSize(); ++i)
        points.append(curve.sample(static_cast<int>(i)));
    return points;
}

} // namespace

// A curve on the plot, which makes it show its texts.
PlotCurve* TestChartParts::attachedCurve(const QString& name, const QString& unit, const QVector<double>& values)
{
    auto* curve = new PlotCurve(name, Qt::red, unit, m_state.get());
    curve->attach(&m_plot);
    for (double v : values)
        curve->append(v);
    // The caller owns the curve and holds it in a scoped pointer.
    return curve;
}

// The three-letter titles gain four trailing spaces and the nine-letter one gains none, while the
// hover text is built from the bare name. A null legend title brings the name back.
void TestChartParts::legendTitleIsPaddedButTextsUseTheName()
{
    QScopedPointer<PlotCurve> fps(attachedCurve("FPS", "", {58}));
    QCOMPARE(fps->title().text(), QString("FPS    "));
    QCOMPARE(fps->name(), QString("FPS"));
    fps->updateHoverText(0.5);
    QCOMPARE(fps->hoverText(), QString("FPS:58.00"));

    QScopedPointer<PlotCurve> clock(attachedCurve("CPUClock0", "MHz", {1804}));
    QCOMPARE(clock->title().text(), QString("CPUClock0"));
    QCOMPARE(clock->pen().color(), QColor(Qt::red));

    clock->setLegendTitle("cpu");
    QCOMPARE(clock->title().text(), QString("cpu    "));
    clock->setLegendTitle(QString());
    QCOMPARE(clock->title().text(), QString("CPUClock0"));
}

// The window follows the index of the last sample, not the count: 61 samples end at index 60 and
// still fit, and the 62nd makes it 61. Two curves of equal length must widen it once, not once
// each.
void TestChartParts::windowGrowsOnlyPastSixtySamples()
{
    PlotCurve a("a", Qt::red, "", m_state.get());
    PlotCurve b("b", Qt::red, "", m_state.get());
    for (int i = 0; i < 61; ++i) {
        a.append(i);
        b.append(i);
    }
    QCOMPARE(m_state->sampleWindow(), 60.0);
    a.append(61);
    QCOMPARE(m_state->sampleWindow(), 61.0);
    // The second curve finds the window already grown.
    b.append(61);
    QCOMPARE(m_state->sampleWindow(), 61.0);
    a.append(62);
    b.append(62);
    QCOMPARE(m_state->sampleWindow(), 62.0);
}

void TestChartParts::clearEmptiesAndResetsTheWindow()
{
    QScopedPointer<PlotCurve> curve(attachedCurve("c", "", QVector<double>(100, 1.0)));
    // Sets a shown range before the clear, so that the size check below would catch a range still
    // pointing at removed samples.
    curve->showRange(0, 100);
    QVERIFY(m_state->sampleWindow() > 60);
    curve->clear();
    QVERIFY(curve->isEmpty());
    QCOMPARE(m_state->sampleWindow(), 60.0);
    // A window set before the clear shows nothing of the emptied curve.
    QCOMPARE(curve->dataSize(), size_t(0));
}

void TestChartParts::nonFiniteSamplesCountAsZero()
{
    QScopedPointer<PlotCurve> curve(attachedCurve("c", "", {std::numeric_limits<double>::quiet_NaN(),
                                                                    std::numeric_limits<double>::infinity(), 5}));
    // The bad samples are replaced, not dropped, so 5 keeps index 2 and its place in time.
    QCOMPARE(curve->values(), QVector<double>({0, 0, 5}));
}

void TestChartParts::showRange_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QVector<QPointF>>("expected");

    QTest::newRow("all of a short curve") << 10 << 0 << 60
                                          << QVector<QPointF>{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40},
                                                              {5, 50}, {6, 60}, {7, 70}, {8, 80}, {9, 90}};
    QTest::newRow("from past the end") << 10 << 12 << 60 << QVector<QPointF>{};
    QTest::newRow("from the last sample") << 10 << 9 << 60 << QVector<QPointF>{{0, 90}};
    // The end is exclusive and x restarts at 0: samples 3, 4 and 5 appear at 0, 1 and 2.
    QTest::newRow("shifted left by from") << 10 << 3 << 6 << QVector<QPointF>{{0, 30}, {1, 40}, {2, 50}};
    QTest::newRow("to before from") << 10 << 5 << 2 << QVector<QPointF>{};
    // Only the start is clamped. The end stays at 2, so samples 0 and 1 show and the third does
    // not.
    QTest::newRow("negative from starts at 0") << 3 << -4 << 2 << QVector<QPointF>{{0, 0}, {1, 10}};
}

void TestChartParts::showRange()
{
    QFETCH(int, count);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QVector<QPointF>, expected);

    PlotCurve curve("c", Qt::red, "", m_state.get());
    for (int i = 0; i < count; ++i)
        curve.append(i * 10);
    curve.showRange(from, to);
    QCOMPARE(shownPoints(curve), expected);
}

// The shown points are fixed when showRange is called. Range 1 to 60 over four samples gives three
// points, and samples added later inside that range stay hidden until the next call.
void TestChartParts::appendingDoesNotChangeTheShownWindow()
{
    PlotCurve curve("c", Qt::red, "", m_state.get());
    for (int i = 0; i < 4; ++i)
        curve.append(i);
    curve.showRange(1, 60);
    // Enough appends to move the vector's buffer several times.
    for (int i = 4; i < 5000; ++i)
        curve.append(i);
    QCOMPARE(shownPoints(curve), (QVector<QPointF>{{0, 1}, {1, 2}, {2, 3}}));
    // The end is cut to the 5000 samples present, which leaves the last two.
    curve.showRange(4998, 6000);
    QCOMPARE(shownPoints(curve), (QVector<QPointF>{{0, 4998}, {1, 4999}}));
}

void TestChartParts::valueTexts_data()
{
    QTest::addColumn<bool>("attached");
    QTest::addColumn<double>("pos");
    QTest::addColumn<QString>("expected");

    // Position 3.7 falls in sample 3, the fourth value, without rounding up to sample 4.
    QTest::newRow("index truncated") << true << 3.7 << "CPUClock0:1804.00MHz";
    QTest::newRow("inside the first sample") << true << 0.5 << "CPUClock0:1.50MHz";
    // Exactly 0 gives no text, although 0.5 gives that of sample 0.
    QTest::newRow("at 0") << true << 0.0 << "";
    QTest::newRow("past the last sample") << true << 5.0 << "";
    QTest::newRow("negative") << true << -2.0 << "";
    // Neither this value nor the NaN below fits an int, and converting such a double is undefined
    // in C++, so the range has to be checked before the index is taken.
    QTest::newRow("huge") << true << 1e300 << "";
    QTest::newRow("not a number") << true << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("detached curve") << false << 3.7 << "";
}

void TestChartParts::valueTexts()
{
    QFETCH(bool, attached);
    QFETCH(double, pos);
    QFETCH(QString, expected);

    QScopedPointer<PlotCurve> curve(attachedCurve("CPUClock0", "MHz", {1.5, 2, 3, 1804, 5}));
    if (!attached)
        curve->detach();
    // Hover and point texts follow the same rules, so one table serves both.
    curve->updateHoverText(pos);
    curve->updatePointText(pos);
    QCOMPARE(curve->hoverText(), expected);
    QCOMPARE(curve->pointText(), expected);
}

void TestChartParts::averageText_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<QString>("expected");

    // Positions are truncated and may come in either order: 2.9 and 0.2 become samples 2 and 0,
    // and (10 + 20 + 30) / 3 is 20.
    QTest::newRow("reversed, ends included") << 2.9 << 0.2 << "Avg(FPS):20.00";
    // Samples 1 to 4 count, so (20 + 30 + 40 + 50) / 4 is 35.
    QTest::newRow("forward") << 1.0 << 4.5 << "Avg(FPS):35.00";
    QTest::newRow("same index") << 1.2 << 1.9 << "";
    // Position 5.0 is index 5, one past the last of five samples. The span is refused, not
    // shortened.
    QTest::newRow("end past the samples") << 1.0 << 5.0 << "";
    QTest::newRow("start past the samples") << 7.0 << 1.0 << "";
    QTest::newRow("negative end") << -3.0 << 2.0 << "";
}

void TestChartParts::averageText()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(QString, expected);

    QScopedPointer<PlotCurve> curve(attachedCurve("FPS", "", {10, 20, 30, 40, 50}));
    curve->updateAverageText(from, to);
    QCOMPARE(curve->averageText(), expected);

    curve->detach();
    // The span is valid, so only the detached state can empty the text. In the rows that produced
    // an average, the old text must be cleared too.
    curve->updateAverageText(0, 4);
    QVERIFY(curve->averageText().isEmpty());
}

// The longest texts live in the shared state and outlast the text that set them: the shorter 5.00%
// replaces the curve's own point text but not the longest one.
void TestChartParts::longestTextsOnlyGrow()
{
    QScopedPointer<PlotCurve> curve(attachedCurve("GUsage", "%", {5, 100}));
    curve->updateHoverText(1.5);
    QCOMPARE(m_state->longestPointText(), QString("GUsage:100.00%"));
    curve->updatePointText(0.5);
    QCOMPARE(curve->pointText(), QString("GUsage:5.00%"));
    QCOMPARE(m_state->longestPointText(), QString("GUsage:100.00%"));

    curve->updateAverageText(0, 1);
    QCOMPARE(m_state->longestAverageText(), QString("Avg(GUsage):52.50%"));
    // Both ends on one sample give an empty average, which must not shorten the stored text.
    curve->updateAverageText(1, 1);
    QCOMPARE(m_state->longestAverageText(), QString("Avg(GUsage):52.50%"));
}

void TestChartParts::timeLabels_data()
{
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("expected");

    QTest::newRow("59 s") << 60.0 << 0.0 << 100.0 << 59.0 << "00:59";
    QTest::newRow("3599 s") << 60.0 << 0.0 << 100.0 << 3599.0 << "59:59";
    QTest::newRow("3600 s") << 60.0 << 0.0 << 100.0 << 3600.0 << "01:00:00";
    QTest::newRow("rounded to the nearest second") << 60.0 << 0.0 << 100.0 << 6.6 << "00:07";
    // A wide range is drawn from 0; its labels add the left end back.
    QTest::newRow("wide range adds left") << 200.0 << 50.0 << 100.0 << 10.0 << "01:50";
    // A narrow range is drawn at its own positions.
    QTest::newRow("narrow range absolute") << 60.0 << 40.0 << 50.0 << 26.0 << "00:26";
    // Both handles at 50 percent of 60 leave no width, yet the left end of 30 is still added.
    QTest::newRow("empty range relative") << 60.0 << 50.0 << 50.0 << 0.0 << "00:30";
}

void TestChartParts::timeLabels()
{
    QFETCH(double, window);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(double, v);
    QFETCH(QString, expected);

    m_state->setSampleWindow(window);
    m_state->setHandlePercents(left, right);
    // The start time is midnight, so a label reads directly as elapsed time.
    ValueScaleDraw draw(QDateTime::fromString("00:00:00", "hh:mm:ss"), m_state.get());
    QCOMPARE(draw.label(v).text(), expected);
}

void TestChartParts::valueLabels_data()
{
    QTest::addColumn<double>("v");
    QTest::addColumn<QString>("expected");

    QTest::newRow("5") << 5.0 << "5";
    QTest::newRow("0") << 0.0 << "0";
    QTest::newRow("0.25") << 0.25 << "0.25";
    // From this row on, the positive labels are filled with leading spaces to five characters,
    // while the small values above stay unpadded.
    QTest::newRow("40") << 40.0 << "   40";
    QTest::newRow("150") << 150.0 << "  150";
    QTest::newRow("1600") << 1600.0 << " 1600";
    QTest::newRow("10000") << 10000.0 << "10000";
    QTest::newRow("negative") << -15.0 << "";
}

void TestChartParts::valueLabels()
{
    QFETCH(double, v);
    QFETCH(QString, expected);

    // Built from a number and not a date, the drawer labels plain values and needs no view state.
    ValueScaleDraw draw(0.0);
    QCOMPARE(draw.label(v).text(), expected);
}

// The application object is made before the test object, whose QwtPlot member is a widget and
// cannot exist without it.
QTEST_MAIN(TestChartParts)
#include "tst_chartparts.moc"
