/*
 * Checks which cells the chart view and its curves write into a workbook, and where. Each test
 * fills a DisplayView or a single PlotCurve with known samples, calls saveXlsx with a header row
 * and a first column, and reads the cells back by position. The layout under test is a header, one
 * row per sample, a blank row, the headers again, then Avg, MAX and MIN, whose labels stand one
 * column to the left. The view also adds a frame_1 column that holds only its header.
 */
#include "chartviewstate.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "document.h"
#include "plotcurve.h"
#include "samplefixture.h"

#include <QSignalSpy>
#include <QtTest>

// The chart column's part of the session workbook, read back from the
// document in memory; the file itself is checked against openpyxl by the
// session workbook tests.
class TestWorkbookColumns : public QObject
{
    Q_OBJECT

private slots:
    void shownPlotsInFeedingOrder();
    void samplesAreRoundedToTwoDecimals_data();
    void samplesAreRoundedToTwoDecimals();
    void statisticsFollowTheLongestCurve();
    void groupedCoresAreWrittenToo();
};

namespace {

// A missing cell gives an invalid QVariant, which headerRow turns into an empty string. Where a
// cell must not exist at all, the tests ask cellAt directly.
QVariant valueAt(const QXlsx::Document& doc, int row, int column)
{
    const std::optional<QXlsx::Cell> cell = doc.cellAt(row, column);
    return cell ? cell->value() : QVariant();
}

// Both ends of the column range are included; numbers come back as text, so the statistics rows
// can be read with it too.
QStringList headerRow(const QXlsx::Document& doc, int row, int from, int to)
{
    QStringList headers;
    for (int column = from; column <= to; ++column)
        headers << valueAt(doc, row, column).toString();
    return headers;
}

} // namespace

void TestWorkbookColumns::shownPlotsInFeedingOrder()
{
    DisplayView view;
    UTIL_PARA_TOTAL para;
    para.cpuFreq = false;
    para.therm = false;
    view.setItems(para, DeviceProfile());
    for (int i = 0; i < 3; ++i)
        view.addData(parsedSample(i));
    // Switched on in the other order, still written in the feeding order.
    para.fps = false;
    view.setItems(para, DeviceProfile());
    para.fps = true;
    view.setItems(para, DeviceProfile());

    QXlsx::Document doc;
    QSignalSpy frames(&view, &DisplayView::SIG_FrameCoordinate);
    // With the header in row 7 and three samples, the data fills rows 8 to 10, row 11 stays blank,
    // the headers repeat in row 12 and the statistics take rows 13 to 15.
    view.saveXlsx(doc, 7, 4);

    QCOMPARE(headerRow(doc, 7, 4, 8),
             (QStringList{"FPS", "current[mA]", "voltage[mV]", "power[mW]", "frame_1[ms]"}));
    QVERIFY(!doc.cellAt(7, 9));
    QCOMPARE(frames.count(), 1);
    // The signal reports where the frame_1 header stands, so its receiver can fill in that column.
    QCOMPARE(frames.at(0).at(1).toInt(), 7);
    QCOMPARE(frames.at(0).at(2).toInt(), 8);

    // Samples 0..2: fps 50, 51, 52; current 500 + i mA at 4000 mV.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(valueAt(doc, 8 + i, 4), QVariant(50.0 + i));
        QCOMPARE(valueAt(doc, 8 + i, 5), QVariant(500.0 + i));
        QCOMPARE(valueAt(doc, 8 + i, 6), QVariant(4000.0));
        // Milliamperes times millivolts are microwatts, so the power in mW is 500 * 4000 / 1000 =
        // 2000 for the first sample.
        QCOMPARE(valueAt(doc, 8 + i, 7), QVariant((500.0 + i) * 4));
    }
    QVERIFY(!doc.cellAt(11, 4));
    QCOMPARE(headerRow(doc, 12, 4, 7), (QStringList{"FPS", "current[mA]", "voltage[mV]", "power[mW]"}));
    QCOMPARE(headerRow(doc, 13, 3, 5), (QStringList{"Avg", "51", "501"}));
    QCOMPARE(headerRow(doc, 14, 3, 5), (QStringList{"MAX", "52", "502"}));
    QCOMPARE(headerRow(doc, 15, 3, 5), (QStringList{"MIN", "50", "500"}));
    // Nothing of the hidden plots, nor of the reserved one.
    QCOMPARE(doc.dimension().lastColumn(), 8);
    QCOMPARE(doc.dimension().lastRow(), 15);
}

void TestWorkbookColumns::samplesAreRoundedToTwoDecimals_data()
{
    QTest::addColumn<double>("sample");
    QTest::addColumn<double>("written");
    // The double nearest to 2.675 lies slightly below it, so the correct result is 2.67.
    // Multiplying by 100 first would round to exactly 267.5 and end in 2.68, which this row rules
    // out.
    QTest::newRow("below a tie") << 2.675 << 2.67;
    QTest::newRow("binary just below 1.005") << 1.005 << 1.0;
    QTest::newRow("up") << 57.456 << 57.46;
    // 30.125 is exact in binary, so this is a real tie; rounding half to even would give 30.12.
    QTest::newRow("exact tie, away from zero") << 30.125 << 30.13;
    QTest::newRow("negative exact tie") << -0.375 << -0.38;
    QTest::newRow("negative") << -3.14159 << -3.14;
    QTest::newRow("large") << 123456789.004 << 123456789.0;
}

void TestWorkbookColumns::samplesAreRoundedToTwoDecimals()
{
    QFETCH(double, sample);
    QFETCH(double, written);
    // Holds the table itself against Qt's two-decimal formatting, so a wrong expectation fails
    // before a curve is involved.
    QCOMPARE(QString::number(sample, 'f', 2).toDouble(), written);

    ChartViewState state;
    PlotCurve curve(QStringLiteral("batTemp"), Qt::green, QStringLiteral("°C"), &state);
    // Two equal samples make the average equal to the sample, so the Avg cell shows the rounding
    // alone, while MAX and MIN keep the full value.
    curve.append(sample);
    curve.append(sample);
    QXlsx::Document doc;
    curve.saveXlsx(doc, 7, 4, 2);
    QCOMPARE(valueAt(doc, 7, 4), QVariant("batTemp[°C]"));
    QCOMPARE(valueAt(doc, 8, 4), QVariant(written));
    QCOMPARE(valueAt(doc, 9, 4), QVariant(written));
    QCOMPARE(valueAt(doc, 12, 4), QVariant(written)); // Avg, rounded
    QCOMPARE(valueAt(doc, 13, 4), QVariant(sample));  // MAX, as sampled
    QCOMPARE(valueAt(doc, 14, 4), QVariant(sample));  // MIN
}

void TestWorkbookColumns::statisticsFollowTheLongestCurve()
{
    DisplayView view;
    UTIL_PARA_TOTAL para;
    para.cpuFreq = false;
    para.bat = false;
    para.therm = false;
    para.gpuFreq = true;
    para.ddr = true;
    view.setItems(para, DeviceProfile());
    // Appends to the curves directly to give them different lengths: five samples, two and none.
    for (const double fps : {10.0, 20.0, 30.0, 40.0, 50.0})
        view.m_fpsPlot->m_curves.at(0)->append(fps);
    for (const double clock : {600.0, 700.0})
        view.m_gpuClockPlot->m_curves.at(0)->append(clock);
    // The DDR curve holds no sample.

    QXlsx::Document doc;
    view.saveXlsx(doc, 6, 4);

    QCOMPARE(headerRow(doc, 6, 4, 7), (QStringList{"FPS", "GClock[MHz]", "DDR[MHz]", "frame_1[ms]"}));
    QCOMPARE(valueAt(doc, 11, 4), QVariant(50.0));
    QCOMPARE(valueAt(doc, 8, 5), QVariant(700.0));
    // The shorter curve ends at row 8 and must leave its column empty down to the blank row 12,
    // with no zeros as padding.
    for (int row = 9; row <= 12; ++row)
        QVERIFY2(!doc.cellAt(row, 5), qPrintable(QString::number(row)));
    QVERIFY(!doc.cellAt(7, 6));
    // Every curve's statistics stand after the fifth data row.
    QCOMPARE(headerRow(doc, 13, 4, 6), (QStringList{"FPS", "GClock[MHz]", "DDR[MHz]"}));
    QCOMPARE(headerRow(doc, 14, 3, 6), (QStringList{"Avg", "30", "650", ""}));
    QCOMPARE(headerRow(doc, 15, 3, 6), (QStringList{"MAX", "50", "700", ""}));
    QCOMPARE(headerRow(doc, 16, 3, 6), (QStringList{"MIN", "10", "600", ""}));
    // The empty string compared above could also come from a cell holding empty text; this makes
    // sure that no cell was written.
    QVERIFY(!doc.cellAt(14, 6));
}

void TestWorkbookColumns::groupedCoresAreWrittenToo()
{
    DisplayView view;
    UTIL_PARA_TOTAL para;
    para.fps = false;
    para.bat = false;
    para.therm = false;
    view.setItems(para, DeviceProfile());
    DeviceProfile device;
    // Cores 0 and 1 share one group and core 2 has its own.
    device.policies = {{0, 2, {0, 1}}, {2, 1, {2}}};
    view.m_device = &device;
    view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    view.addData(parsedSample(0));
    // The plot shows one curve per group, two here, yet the workbook must still get a column for
    // each of the three cores.
    QCOMPARE(view.m_cpuClockPlot->attachedCount(), 2);

    QXlsx::Document doc;
    view.saveXlsx(doc, 7, 4);
    QCOMPARE(headerRow(doc, 7, 4, 7),
             (QStringList{"CPUClock0[MHz]", "CPUClock1[MHz]", "CPUClock2[MHz]", "frame_1[ms]"}));
    QCOMPARE(headerRow(doc, 8, 4, 6), (QStringList{"1000", "1100", "1200"}));
}

QTEST_MAIN(TestWorkbookColumns)
#include "tst_workbookcolumns.moc"
