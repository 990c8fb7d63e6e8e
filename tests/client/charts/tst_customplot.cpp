/*
 * Builds plots of the different kinds on a shared view state and scheduler and checks their
 * curves, axis bounds and shown samples as numbers, without showing a window. Samples go in
 * through addData() or feed(), ranges through setRange(), and axis() applies the pending scales
 * before they are read. Several tests set m_yMax directly and call rescaleYAxis() to try a bound
 * without making samples for it. Fixture samples have values that follow from their index, so a
 * value tells which sample was drawn.
 */
#include "chartviewstate.h"
#include "customplot.h"
#include "plotcurve.h"
#include "replotscheduler.h"
#include "samplefixture.h"

#include <QtTest>
#include <qwt_scale_div.h>
#include <qwt_text.h>

#include <cmath>
#include <limits>
#include <memory>

class TestCustomPlot : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test function and each data row. The plots are locals of the test
        // functions, so they are gone before the state and scheduler they point to are replaced
        // here.
        m_state = std::make_unique<ChartViewState>();
        m_scheduler = std::make_unique<ReplotScheduler>();
    }

    void kindsStartWithTheirCurvesAndBounds_data();
    void kindsStartWithTheirCurvesAndBounds();
    void valueAxisSteps_data();
    void valueAxisSteps();
    void valueAxisFreezesAbove89999();
    void sampleAboveTheBoundRaisesItTruncated();
    void nonFiniteAndHugeValues();
    void fewerCoresThanCurvesAppendZero();
    void fullRangeShowsTheNewestSampleOneSampleLate();
    void rangeCases_data();
    void rangeCases();
    void resetRestoresBoundsAndEmptiesCurves();
    void curveSetChanges();
    void sameClustersKeepTheirCurves();
    void emptyKindHasNothing();
    void conversionsSurviveDegenerateRanges();

private:
    std::unique_ptr<ChartViewState> m_state;
    std::unique_ptr<ReplotScheduler> m_scheduler;
};

namespace {

struct AxisState
{
    double lower;
    double upper;
    // The step that was set on the axis, read apart from the bounds.
    double step;
};

// The scales as the next replot draws them.
AxisState axis(CustomPlot& plot, int axisId)
{
    // Setting an axis scale only stores it; updateAxes() builds the scale division that is read
    // below. Without it the bounds would be those of an earlier update.
    plot.updateAxes();
    const QwtScaleDiv div = plot.axisScaleDiv(axisId);
    return {div.lowerBound(), div.upperBound(), plot.axisStepSize(axisId)};
}

// Uses sample numbers 0 to count - 1, so on a new plot a sample's number is also its index in the
// curve.
void feed(CustomPlot& plot, int count)
{
    for (int i = 0; i < count; ++i)
        plot.addData(parsedSample(i));
}

} // namespace

void TestCustomPlot::kindsStartWithTheirCurvesAndBounds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("axisTitle");
    QTest::addColumn<int>("yMax");
    QTest::addColumn<QStringList>("curves");
    // Curves that are on the plot, which can be fewer than the curves it holds.
    QTest::addColumn<int>("attached");

    QTest::newRow("FPS") << int(CustomPlot::IT_FPS) << "FPS" << "FPS" << 60 << QStringList{"FPS"} << 1;
    // The axis title is a single space because the three curves have different units and name them
    // themselves.
    QTest::newRow("Battery") << int(CustomPlot::IT_BATTERY) << "Battery" << " " << 4000
                             << QStringList{"current[mA]", "voltage[mV]", "power[mW]"} << 3;
    // Eight curves take samples but three are attached: one for each of the clusters 0 to 3, 4 to
    // 6 and 7. CPU Usage below does the same.
    QTest::newRow("CPU Clock") << int(CustomPlot::IT_CPU_CLOCK) << "CPU Clock" << "MHz" << 1600
                               << QStringList{"CPUClock0[MHz]", "CPUClock1[MHz]", "CPUClock2[MHz]",
                                              "CPUClock3[MHz]", "CPUClock4[MHz]", "CPUClock5[MHz]",
                                              "CPUClock6[MHz]", "CPUClock7[MHz]"}
                               << 3;
    QTest::newRow("CPU Usage") << int(CustomPlot::IT_CPU_USAGE) << "CPU Usage" << "%" << 40
                               << QStringList{"CPUUsage0[%]", "CPUUsage1[%]", "CPUUsage2[%]", "CPUUsage3[%]",
                                              "CPUUsage4[%]", "CPUUsage5[%]", "CPUUsage6[%]", "CPUUsage7[%]"}
                               << 3;
    QTest::newRow("Temperature") << int(CustomPlot::IT_TEMPERATURE) << "Temperature" << "°C" << 48
                                 << QStringList{"batTemp[°C]"} << 1;
    QTest::newRow("GPU Clock") << int(CustomPlot::IT_GPU_CLOCK) << "GPU Clock" << "MHz" << 800
                               << QStringList{"GClock[MHz]"} << 1;
    QTest::newRow("GPU Usage") << int(CustomPlot::IT_GPU_USAGE) << "GPU Usage" << "%" << 40
                               << QStringList{"GUsage[%]"} << 1;
    QTest::newRow("Memory") << int(CustomPlot::IT_MEMORY) << "Memory" << "MB" << 800
                            << QStringList{"vmHWM[MB]", "vmPeak[MB]", "vmRSS[MB]", "vmSize[MB]", "vmSwap[MB]"} << 5;
    QTest::newRow("DDR") << int(CustomPlot::IT_DDR) << "DDR" << "MHz" << 500 << QStringList{"DDR[MHz]"} << 1;
}

void TestCustomPlot::kindsStartWithTheirCurvesAndBounds()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, axisTitle);
    QFETCH(int, yMax);
    QFETCH(QStringList, curves);
    QFETCH(int, attached);

    CustomPlot plot(static_cast<CustomPlot::ITEM_TYPE>(kind), m_state.get(), m_scheduler.get());
    QCOMPARE(plot.itemType(), static_cast<CustomPlot::ITEM_TYPE>(kind));
    QCOMPARE(plot.title().text(), title);
    QCOMPARE(plot.axisTitle(QwtPlot::yLeft).text(), axisTitle);
    QCOMPARE(plot.m_yMax, yMax);
    // Name and unit are joined into one text so that a single list comparison covers both, and the
    // order too.
    QStringList names;
    for (const PlotCurve* curve : plot.m_curves)
        names << (curve->unit().isEmpty() ? curve->name() : curve->name() + "[" + curve->unit() + "]");
    QCOMPARE(names, curves);
    QCOMPARE(plot.attachedCount(), attached);
    const AxisState time = axis(plot, QwtPlot::xBottom);
    QCOMPARE(time.upper, 60.0);
    // The time step is a tenth of the 60 samples shown.
    QCOMPARE(time.step, 6.0);
}

void TestCustomPlot::valueAxisSteps_data()
{
    QTest::addColumn<int>("yMax");
    QTest::addColumn<double>("upper");
    QTest::addColumn<double>("step");

    // The axis ends five steps up in each row; here 5 * 15 = 75. It can end well above the bound,
    // as 7500 for 4000 shows.
    QTest::newRow("60") << 60 << 75.0 << 15.0;
    QTest::newRow("4000") << 4000 << 7500.0 << 1500.0;
    QTest::newRow("1600") << 1600 << 2000.0 << 400.0;
    QTest::newRow("40") << 40 << 75.0 << 15.0;
    QTest::newRow("48") << 48 << 75.0 << 15.0;
    QTest::newRow("57") << 57 << 75.0 << 15.0;
    QTest::newRow("800") << 800 << 1000.0 << 200.0;
    QTest::newRow("500") << 500 << 750.0 << 150.0;
    // The mantissa is that of a quarter of the bound: 152 / 4 = 38, which goes up to a step of 40.
    QTest::newRow("mantissa 3.8 rounds up") << 152 << 200.0 << 40.0;
    // Here 88 / 4 = 22 goes down to a step of 20. Five steps reach 100, so the bound of 88 still
    // fits.
    QTest::newRow("mantissa 2.2 keeps") << 88 << 100.0 << 20.0;
    // A bound of 0 gives an axis without height or step.
    QTest::newRow("0") << 0 << 0.0 << 0.0;
    // The highest bound that still moves the axis; the next test takes the one above it.
    QTest::newRow("89999") << 89999 << 100000.0 << 20000.0;
}

void TestCustomPlot::valueAxisSteps()
{
    QFETCH(int, yMax);
    QFETCH(double, upper);
    QFETCH(double, step);

    CustomPlot plot(CustomPlot::IT_FPS, m_state.get(), m_scheduler.get());
    plot.m_yMax = yMax;
    // Assigning the bound does not touch the axis, so the rescale has to be asked for.
    plot.rescaleYAxis();
    const AxisState value = axis(plot, QwtPlot::yLeft);
    QCOMPARE(value.lower, 0.0);
    QCOMPARE(value.upper, upper);
    QCOMPARE(value.step, step);
}

void TestCustomPlot::valueAxisFreezesAbove89999()
{
    CustomPlot plot(CustomPlot::IT_FPS, m_state.get(), m_scheduler.get());
    plot.m_yMax = 90000;
    plot.rescaleYAxis();
    // 75 is the axis for the start bound of 60. The new bound is stored, but the scale does not
    // follow it.
    QCOMPARE(axis(plot, QwtPlot::yLeft).upper, 75.0);
}

void TestCustomPlot::sampleAboveTheBoundRaisesItTruncated()
{
    CustomPlot plot(CustomPlot::IT_TEMPERATURE, m_state.get(), m_scheduler.get());
    QJsonObject message = sampleObject(0);
    // Temperatures arrive in thousandths of a degree, so 57900 becomes 57.9 in the curve.
    message["THERM"] = QJsonObject{{"bTemp", 57900}, {"vTemp", 0}};
    plot.addData(parsedSample(message));
    // The bound is a whole number and drops the fraction, while the curve keeps 57.9. The axis has
    // room for it, since it ends at 75.
    QCOMPARE(plot.m_yMax, 57);
    QCOMPARE(axis(plot, QwtPlot::yLeft).upper, 75.0);
    QCOMPARE(plot.m_curves.at(0)->values(), QVector<double>{57.9});

    // A negative value is kept and drawn below the axis, which stays at 0.
    CustomPlot battery(CustomPlot::IT_BATTERY, m_state.get(), m_scheduler.get());
    message["BAT"] = QJsonObject{{"i", -700}, {"u", 4000}};
    battery.addData(parsedSample(message));
    QCOMPARE(battery.m_curves.at(0)->values(), QVector<double>{-700});
    QCOMPARE(axis(battery, QwtPlot::yLeft).lower, 0.0);
}

void TestCustomPlot::nonFiniteAndHugeValues()
{
    CustomPlot plot(CustomPlot::IT_FPS, m_state.get(), m_scheduler.get());
    UTIL_DATA_TOTAL sample;
    sample.fps = std::numeric_limits<double>::quiet_NaN();
    plot.addData(sample);
    // A value that is not a number is stored as 0, which keeps the curve's indexes in step with
    // time, and it leaves the bound alone.
    QCOMPARE(plot.m_curves.at(0)->values(), QVector<double>{0});
    QCOMPARE(plot.m_yMax, 60);

    sample.fps = 1e30;
    plot.addData(sample);
    // 1e30 does not fit an int, so the bound stops at the largest int. That is above 89999, which
    // is why the axis no longer moves.
    QCOMPARE(plot.m_yMax, std::numeric_limits<int>::max());
    // Frozen: the axis keeps the last bound it reached.
    QCOMPARE(axis(plot, QwtPlot::yLeft).upper, 75.0);
}

void TestCustomPlot::fewerCoresThanCurvesAppendZero()
{
    CustomPlot plot(CustomPlot::IT_CPU_CLOCK, m_state.get(), m_scheduler.get());
    QJsonObject message = sampleObject(0);
    QJsonObject cpu = message["CPU"].toObject();
    // The device reports four cores while the plot still holds eight curves.
    cpu["count"] = 4;
    message["CPU"] = cpu;
    plot.addData(parsedSample(message));
    // Cores 0 to 3 read 1000, 1100, 1200 and 1300. The other curves get 0 rather than nothing, so
    // the eight stay equally long.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(plot.m_curves.at(i)->values(), QVector<double>{i < 4 ? 1000.0 + 100 * i : 0.0});
}

void TestCustomPlot::fullRangeShowsTheNewestSampleOneSampleLate()
{
    CustomPlot plot(CustomPlot::IT_FPS, m_state.get(), m_scheduler.get());
    const PlotCurve* curve = plot.m_curves.at(0);
    // Indexes 0 to 60 are stored, but the window is still 60 wide and covers indexes 0 to 59, so
    // the newest one is not drawn.
    feed(plot, 61);
    QCOMPARE(m_state->sampleWindow(), 60.0);
    QCOMPARE(int(curve->dataSize()), 60);
    QCOMPARE(axis(plot, QwtPlot::xBottom).upper, 60.0);
    QCOMPARE(axis(plot, QwtPlot::xBottom).step, 6.0);

    // With 62 samples the window grows to 61, one less than the count, and index 60 comes into
    // view.
    plot.addData(parsedSample(61));
    QCOMPARE(m_state->sampleWindow(), 61.0);
    QCOMPARE(int(curve->dataSize()), 61);
    QCOMPARE(curve->sample(60), QPointF(60, 50));
}

void TestCustomPlot::rangeCases_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("firstShown");
    QTest::addColumn<int>("shownCount");
    QTest::addColumn<double>("firstX");
    QTest::addColumn<double>("axisLower");
    QTest::addColumn<double>("axisUpper");
    QTest::addColumn<double>("axisStep");

    // Wide: drawn from x = 0, shifted left by the first shown index.
    QTest::newRow("full") << 30 << 0.0 << 100.0 << 0 << 30 << 0.0 << 0.0 << 60.0 << 6.0;
    // 201 samples make a window of 200, so 25 to 75 percent is 50 to 150: 100 samples from index
    // 50, moved to start at x = 0.
    QTest::newRow("wide middle") << 201 << 25.0 << 75.0 << 50 << 100 << 0.0 << 0.0 << 100.0 << 10.0;
    // Narrow: drawn at their own indexes.
    QTest::newRow("narrow") << 40 << 40.0 << 50.0 << 0 << 30 << 0.0 << 24.0 << 30.0 << 1.0;
    // The axis still gets a width of 1, so that its scale never collapses to a single point.
    QTest::newRow("handles together") << 40 << 50.0 << 50.0 << 0 << 0 << 0.0 << 0.0 << 1.0 << 1.0;
}

void TestCustomPlot::rangeCases()
{
    QFETCH(int, samples);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, firstShown);
    QFETCH(int, shownCount);
    QFETCH(double, firstX);
    QFETCH(double, axisLower);
    QFETCH(double, axisUpper);
    QFETCH(double, axisStep);

    CustomPlot plot(CustomPlot::IT_DDR, m_state.get(), m_scheduler.get());
    const PlotCurve* curve = plot.m_curves.at(0);
    // Equal handles leave the curves as the last range showed them.
    plot.setRange(0, 0);
    feed(plot, samples);
    plot.setRange(left, right);
    QCOMPARE(m_state->shownLeftPercent(), left);
    QCOMPARE(m_state->shownRightPercent(), right);
    QCOMPARE(int(curve->dataSize()), shownCount);
    if (shownCount > 0) {
        // DDR sample i has the value 1000 + i, so the height of the first point tells which index
        // it came from, even when its x was moved.
        QCOMPARE(curve->sample(0), QPointF(firstX, 1000 + firstShown));
        // First and last point together prove that the shown samples are the expected block.
        QCOMPARE(curve->sample(shownCount - 1).y(), 1000.0 + firstShown + shownCount - 1);
    }
    const AxisState time = axis(plot, QwtPlot::xBottom);
    QCOMPARE(time.lower, axisLower);
    QCOMPARE(time.upper, axisUpper);
    QCOMPARE(time.step, axisStep);
}

void TestCustomPlot::resetRestoresBoundsAndEmptiesCurves()
{
    CustomPlot plot(CustomPlot::IT_GPU_CLOCK, m_state.get(), m_scheduler.get());
    // Enough samples to push both the value bound and the window past their start values, so that
    // reset() has something to undo.
    feed(plot, 400);
    QVERIFY(plot.m_yMax > 800);
    QVERIFY(m_state->sampleWindow() > 60);
    plot.reset();
    QCOMPARE(plot.m_yMax, 800);
    QCOMPARE(axis(plot, QwtPlot::yLeft).upper, 1000.0);
    QVERIFY(plot.m_curves.at(0)->isEmpty());
    QCOMPARE(m_state->sampleWindow(), 60.0);
    QCOMPARE(axis(plot, QwtPlot::xBottom).upper, 60.0);
    // The curves stay; only their samples go.
    QCOMPARE(plot.curveCount(), 1);
}

void TestCustomPlot::curveSetChanges()
{
    CustomPlot temperature(CustomPlot::IT_TEMPERATURE, m_state.get(), m_scheduler.get());
    // The plot has one curve, at index 0. A start index past the end removes nothing.
    temperature.removeCurves(1, 1);
    QCOMPARE(temperature.curveCount(), 1);
    temperature.addCurve("virTemp", QColor(201, 78, 243), "°C");
    QCOMPARE(temperature.curveCount(), 2);
    QCOMPARE(temperature.attachedCount(), 2);
    QCOMPARE(temperature.m_curves.at(1)->plot(), &temperature);
    temperature.removeCurves(1, 1);
    QCOMPARE(temperature.curveCount(), 1);
    QCOMPARE(temperature.attachedCount(), 1);
    // A negative start index is ignored as well.
    temperature.removeCurves(-1, 1);
    QCOMPARE(temperature.curveCount(), 1);

    CustomPlot usage(CustomPlot::IT_CPU_USAGE, m_state.get(), m_scheduler.get());
    usage.clearCurves();
    for (int i = 0; i < 6; ++i)
        usage.addCurve(QStringLiteral("CPUUsage%1").arg(i), Qt::green, "%");
    // The group would start at curve 7 of six, so nothing is detached.
    usage.setLegendGroupChecked(7, 1, "cpu:7");
    QCOMPARE(usage.attachedCount(), 6);
    // Of curves 2 to 5 the first stays and takes the group's title, and the other three are
    // detached: 6 - 3 = 3.
    usage.setLegendGroupChecked(2, 4, "cpu:2-5");
    QCOMPARE(usage.attachedCount(), 3);
    QCOMPARE(usage.m_curves.at(2)->title().text(), QString("cpu:2-5"));
    QVERIFY(usage.m_curves.at(2)->isAttached());
    for (int i = 3; i < 6; ++i) {
        QVERIFY(!usage.m_curves.at(i)->isAttached());
        QCOMPARE(usage.m_curves.at(i)->plot(), nullptr);
    }
    // Grouping again changes nothing.
    usage.setLegendGroupChecked(2, 4, "cpu:2-5");
    QCOMPARE(usage.attachedCount(), 3);
    // Grouped curves still take samples.
    usage.addData(parsedSample(3));
    // A detached curve is only off the plot. It must go on storing samples to stay in step with
    // the curves that are drawn.
    QCOMPARE(usage.m_curves.at(5)->values(), QVector<double>{8});
    usage.detachCurves();
    QCOMPARE(usage.attachedCount(), 0);
    QVERIFY(!usage.m_curves.at(0)->isAttached());
}

// A device with the clusters the chart already shows keeps its empty curves
// (and their legend entries); curves with samples, or changed since, are
// remade as for any other device.
void TestCustomPlot::sameClustersKeepTheirCurves()
{
    // Each entry holds first core, number of cores and core list. With an empty list the cores are
    // numbered on from the first one.
    const QVector<CpuPolicy> startClusters = {{0, 4, {}}, {4, 3, {}}, {7, 1, {}}};
    // The same cores as the device lists them.
    const QVector<CpuPolicy> listed = {{0, 4, {0, 1, 2, 3}}, {4, 3, {4, 5, 6}}, {7, 1, {7}}};
    CustomPlot clock(CustomPlot::IT_CPU_CLOCK, m_state.get(), m_scheduler.get());
    // Keeps the pointers, so the comparison below tells kept curves from new ones with the same
    // names.
    const QVector<PlotCurve*> curves = clock.m_curves;
    clock.setCpuClusters(listed);
    QCOMPARE(clock.m_curves, curves);
    QCOMPARE(clock.attachedCount(), 3);
    // Another core list is another set of curves.
    const QVector<CpuPolicy> renamed = {{0, 4, {0, 1, 2, 3}}, {4, 3, {4, 5, 7}}, {7, 1, {6}}};
    clock.setCpuClusters(renamed);
    // Position 6 is the third core of the second cluster, and its name comes from the list: 7.
    QCOMPARE(clock.m_curves.at(6)->name(), QString("CPUClock7"));
    clock.setCpuClusters(startClusters);
    QCOMPARE(clock.m_curves.at(6)->name(), QString("CPUClock6"));

    clock.addData(parsedSample(3));
    clock.setCpuClusters(startClusters);
    QCOMPARE(clock.curveCount(), 8);
    // The sample made the curves non-empty, so they were remade, and no samples are left in the
    // new ones.
    QCOMPARE(clock.longestCurve(), 0);

    // Removing a curve means the set no longer matches the clusters, so the next call builds all
    // eight anew.
    clock.removeCurves(7, 1);
    clock.setCpuClusters(startClusters);
    QCOMPARE(clock.curveCount(), 8);
    QCOMPARE(clock.attachedCount(), 3);
    QCOMPARE(clock.m_curves.at(7)->name(), QString("CPUClock7"));
}

void TestCustomPlot::emptyKindHasNothing()
{
    CustomPlot plot(CustomPlot::IT_EMPTY, m_state.get(), m_scheduler.get());
    QVERIFY(plot.title().isEmpty());
    QCOMPARE(plot.curveCount(), 0);
    QCOMPARE(axis(plot, QwtPlot::yLeft).upper, 0.0);
    plot.m_yMax = 33;
    plot.reset();
    // This kind has no start bound to go back to, so reset() leaves the value that was set.
    QCOMPARE(plot.m_yMax, 33);
}

void TestCustomPlot::conversionsSurviveDegenerateRanges()
{
    CustomPlot plot(CustomPlot::IT_FPS, m_state.get(), m_scheduler.get());
    plot.canvas()->resize(600, 200);
    // 600 pixels span 60 samples, so one sample takes 10 pixels.
    QCOMPARE(plot.pixelToSample(300), 30.0);
    QCOMPARE(plot.sampleToPixel(30), 300.0);

    // The conversions follow the handles, not the shown range. With both at 50 percent the span is
    // 0 wide, and the result is 0 instead of a division by zero.
    m_state->setHandlePercents(50, 50);
    QCOMPARE(plot.sampleToPixel(30), 0.0);
    plot.canvas()->resize(0, 200);
    // Without any canvas width the answer is the left end of the span, 50 percent of 60.
    QCOMPARE(plot.pixelToSample(10), 30.0);

    // Times are rounded to whole seconds before they are split, so 59.4 stays below the minute.
    QCOMPARE(CustomPlot::timeText(59.4), QString("00:59"));
    QCOMPARE(CustomPlot::timeText(3599.4), QString("59:59"));
    // Rounded up to the full hour, the text shows the hour.
    QCOMPARE(CustomPlot::timeText(3599.6), QString("01:00:00"));
    QCOMPARE(CustomPlot::timeText(3600), QString("01:00:00"));
}

QTEST_MAIN(TestCustomPlot)
#include "tst_customplot.moc"
