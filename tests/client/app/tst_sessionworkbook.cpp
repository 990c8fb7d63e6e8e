/*
 * Checks the session workbook from both ends: what lands in the file, and what the client reads
 * back from it. The layout tests save a SessionFixture, have a Python script dump the cells as
 * JSON, and compare the dump with sheets computed here from formulas for the fixture's samples.
 * The restore test loads a saved file through WorkbookRestore into a fresh DisplayView and
 * compares its curves with those of the session that was saved. File naming and failed saves have
 * tests of their own. The tests share one temporary folder, so the file names they pick must not
 * collide.
 */
#include "config.h"
#include "plotcurve.h"
#include "sessionfixture.h"
#include "workbookrestore.h"
#include "../pythonrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

// Session workbooks written by SessionWorkbook and the chart column, read
// back by openpyxl cell by cell, and restored into the charts again.
class TestSessionWorkbook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileNames();
    void uniqueAutomaticNames();
    // QtTest calls a _data function ahead of the test of the same name, then runs that test once
    // for each row it has added.
    void layoutReadByOpenpyxl_data();
    void layoutReadByOpenpyxl();
    void savedSessionRestores_data();
    void savedSessionRestores();
    void failedSaveIsReported();

private:
    // Both folders are deleted together with the test object, so the workbooks saved during a run
    // do not outlive it.
    QTemporaryDir m_folder;
    QTemporaryDir m_config;
};

namespace {

// One cell as compareSheet looks for it. Numbers are held as double, which is what a JSON number
// turns into, and the type of the variant also decides whether the file must hold a text cell or a
// number cell.
struct Expected
{
    QVariant value;
    // True asks for the font 宋体 at size 10; false asks for anything but that pair.
    bool songti;
};
using Sheet = QMap<QString, Expected>;

// A curve's header and its value at sample i, counted from 0 and not yet rounded to the two
// decimals of the data rows.
struct CurveColumn
{
    QString header;
    std::function<double(int)> value;
};

// Rounds by way of decimal text, so the result is the very double that two printed decimals read
// back as, and can be compared for equality: 30.004 becomes 30.0 and 30.099 becomes 30.1.
double cents(double value)
{
    return QString::number(value, 'f', 2).toDouble();
}

// Builds the letters from the right in a base 26 that has no zero, hence the column - 1 in both
// steps. Column 26 gives Z; column 27 gives A, leaves 1 and gives A again, so in row 1 it reads
// AA1. Rows and columns count from 1.
QString coordinate(int row, int column)
{
    QString letters;
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar('A' + (column - 1) % 26));
    return letters + QString::number(row);
}

// The width a spreadsheet file stores for a column shown w characters wide.
double storedWidth(double width)
{
    // For 20 this is 145 / 7 = 20.714, cut down to the next lower step of 1/256, 20.7109375.
    // Multiples of 1/256 are exact in a double, which the plain equality of the width maps in
    // compareSheet relies on.
    return std::floor((width * 7 + 5) / 7 * 256) / 256;
}

// The curve columns of every chart for the samples of the sample fixture,
// in the order of the chart column.
QVector<CurveColumn> curveColumns()
{
    // The order is part of the contract: expectedFirstSheet lays the list out from column 4 on,
    // and takes FPS as entry 0 and power as entry 11. A curve put in ahead of power shifts that
    // index.
    QVector<CurveColumn> columns{{"FPS", [](int i) { return 50.0 + i % 10; }}};
    for (int n = 0; n < 8; ++n)
        columns.append({QStringLiteral("CPUClock%1[MHz]").arg(n), [n](int i) { return 1000.0 + 100 * n + i; }});
    columns.append({"current[mA]", [](int i) { return 500.0 + i; }});
    columns.append({"voltage[mV]", [](int) { return 4000.0; }});
    // Current times voltage: sample 0 gives 500 x 4000 / 1000 = 2000 mW, and each later sample 4
    // mW more.
    columns.append({"power[mW]", [](int i) { return (500 + i) * 4000 / 1000.0; }});
    columns.append({"batTemp[°C]", [](int i) { return (30000 + i) / 1000.0; }});
    columns.append({"virTemp[°C]", [](int i) { return (36000 + i) / 1000.0; }});
    for (int n = 0; n < 8; ++n)
        columns.append({QStringLiteral("CPUUsage%1[%]").arg(n), [n](int i) { return double((i + n) % 100); }});
    columns.append({"GClock[MHz]", [](int i) { return 500.0 + i; }});
    columns.append({"GUsage[%]", [](int i) { return double(i % 100); }});
    const char* figures[] = {"vmHWM", "vmPeak", "vmRSS", "vmSize", "vmSwap"};
    // A rise of 1/1024 MB per sample yields values with more than two decimals, so the rounded
    // data cells and the unrounded maximum can differ.
    for (int k = 0; k < 5; ++k)
        columns.append({QStringLiteral("%1[MB]").arg(figures[k]),
                        [k](int i) { return ((100 + k) * 1024 + i) / 1024.0; }});
    columns.append({"DDR[MHz]", [](int i) { return 1000.0 + i; }});
    return columns;
}

// The first sheet as the layout describes it, with its column widths.
Sheet expectedFirstSheet(const SessionFixture& session, bool songti, QMap<QString, double>* widths)
{
    Sheet sheet;
    // The font flag is passed per cell because the curve part further down asks for 宋体 whatever
    // songti says.
    auto put = [&sheet](int row, int column, const QVariant& value, bool font) {
        sheet.insert(coordinate(row, column), {value, font});
    };
    put(1, 1, "Packge Name", songti);
    put(2, 1, "Device Type", songti);
    // u is the row of "Stat": 3 without a device, 4 with one, since the device then takes row 3.
    // All rows below hang on it; the sample header r is u + 3, so row 6 or 7.
    int u = 3;
    if (session.m_withDevice) {
        // The leading "=" would turn this name into a formula if it were not stored as text, and
        // compareSheet insists on a text cell.
        put(3, 1, "=Mi 10", songti);
        put(3, 2, "PolicyNum:3", songti);
        // Core counts of the three policies, 4 + 3 + 1. savedSessionRestores relies on the same
        // figures when it expects the second policy to start at core 4 and to hold cores 4, 5 and
        // 6.
        put(3, 3, "4", songti);
        put(3, 4, "3", songti);
        put(3, 5, "1", songti);
        u = 4;
    }
    put(u, 1, "Stat", songti);
    put(u + 1, 1, "Avg(FPS)", songti);
    put(u + 1, 2, "Avg(Power)[mW]", songti);
    put(u + 1, 3, "Sum(Battery)[mWh]", songti);
    // FPS and power of the sample fixture, as the curve columns have them.
    const QVector<CurveColumn> curves = curveColumns();
    const int samples = session.m_records.size();
    double fps = 0;
    double powerMw = 0;
    for (int i = 0; i < samples; ++i) {
        fps += curves.at(0).value(i);
        powerMw += curves.at(11).value(i);
    }
    // With 5 samples FPS runs from 50 to 54 and averages 52, while power adds up to 10040 mW and
    // averages 2008. Each sample counts as one second, so the energy is 10040 / 3600 = 2.79 mWh.
    put(u + 2, 1, cents(fps / samples), songti);
    put(u + 2, 2, cents(powerMw / samples), songti);
    put(u + 2, 3, cents(powerMw / 3600), songti);
    const int r = u + 3;
    put(r, 1, "Num", songti);
    put(r, 2, "Time", songti);
    put(r, 3, "Label", songti);
    widths->insert("B", storedWidth(20));

    const int n = session.m_records.size();
    for (int i = 0; i < n; ++i) {
        put(r + 1 + i, 1, double(i + 1), songti);
        put(r + 1 + i, 2, QStringLiteral("2024-01-31_12:00:%1").arg(i, 2, 10, QLatin1Char('0')), songti);
        put(r + 1 + i, 3, SessionFixture::labelOf(i, 3), songti);
    }

    // The curves start right of Num, Time and Label. Row r + n + 1 stays empty between samples and
    // statistics: with a device and 5 samples the data fills rows 8 to 12, and header, average,
    // maximum and minimum follow in rows 14 to 17.
    int column = 4;
    for (const CurveColumn& curve : curveColumns()) {
        put(r, column, curve.header, true);
        double sum = 0;
        // Both extremes start from sample 0 and the averages divide by n, so the session needs at
        // least one sample.
        double largest = curve.value(0);
        double smallest = largest;
        for (int i = 0; i < n; ++i) {
            const double value = curve.value(i);
            put(r + 1 + i, column, cents(value), true);
            sum += value;
            largest = qMax(largest, value);
            smallest = qMin(smallest, value);
        }
        put(r + n + 2, column, curve.header, true);
        put(r + n + 3, column, cents(sum / n), true);
        // Maximum and minimum go in unrounded, unlike the samples and the average: over 5 samples
        // the batTemp maximum is 30.004, while the cell of that same sample holds 30.
        put(r + n + 4, column, largest, true);
        put(r + n + 5, column, smallest, true);
        // Row 1 has a single digit, so cutting one character off the coordinate leaves the column
        // letters.
        widths->insert(coordinate(1, column).chopped(1), storedWidth(curve.header.size() + 1));
        ++column;
    }
    put(r + n + 3, 3, "Avg", true);
    put(r + n + 4, 3, "MAX", true);
    put(r + n + 5, 3, "MIN", true);

    // column now stands one past the last curve. This width is expected with or without frame
    // times, so it has to be set before the early return.
    widths->insert(coordinate(1, column).chopped(1), storedWidth(12));
    if (!session.m_items.frame)
        return sheet;
    put(r, column, "frame_1[ms]", true);
    int widest = 0;
    for (int i = 0; i < n; ++i) {
        const QVector<double> times = SessionFixture::frameTimesOf(i);
        // Samples may differ in their number of frame times, so the widest one decides how many
        // frame_k headers are needed. The first header carries the unit, the others do not.
        widest = qMax(widest, times.size());
        for (int j = 0; j < times.size(); ++j)
            put(r + 1 + i, column + j, times.at(j), true);
    }
    for (int k = 2; k <= widest; ++k)
        put(r, column + k - 1, QStringLiteral("frame_%1").arg(k), true);
    return sheet;
}

Sheet expectedThermalSheet(int samples, bool songti, QMap<QString, double>* widths)
{
    Sheet sheet;
    // Sample 0 supplies the zone names and their count for the header row; the temperatures start
    // in row 2, one row per sample.
    const UTIL_DATA_THERM first = SessionFixture::thermOf(0);
    for (int z = 0; z < first.zoneCount; ++z) {
        sheet.insert(coordinate(1, z + 1), {first.zones.at(z).type, songti});
        widths->insert(coordinate(1, z + 1).chopped(1), storedWidth(first.zones.at(z).type.size() + 1));
    }
    for (int i = 0; i < samples; ++i) {
        const UTIL_DATA_THERM therm = SessionFixture::thermOf(i);
        for (int z = 0; z < therm.zoneCount; ++z)
            sheet.insert(coordinate(i + 2, z + 1), {double(therm.zones.at(z).temp), songti});
    }
    return sheet;
}

// What openpyxl reads from the workbook (tests/client/xlsx/dump_workbook.py).
QJsonArray openpyxlDump(const QString& fileName)
{
    QByteArray dumped;
    // If the script fails, the empty array makes the caller's sheet count come out as 0, so the
    // test fails there.
    if (!runPython({QStringLiteral(QUOR_DUMP_SCRIPT), fileName}, &dumped))
        return {};
    return QJsonDocument::fromJson(dumped).array();
}

// Checks both ways, the expected cells against the dump and the dump against the expected cells,
// so a surplus cell fails as well as a missing one. The macros return from this helper alone; a
// caller that wants to go on has to ask QTest::currentTestFailed() first.
void compareSheet(const QJsonObject& dumped, const Sheet& expected, const QMap<QString, double>& widths)
{
    const QJsonObject cells = dumped.value("cells").toObject();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString where = dumped.value("name").toString() + "!" + it.key();
        QVERIFY2(cells.contains(it.key()), qPrintable(where + " is missing"));
        const QJsonObject cell = cells.value(it.key()).toObject();
        const QVariant value = cell.value("value").toVariant();
        QVERIFY2(value == it->value,
                 qPrintable(QStringLiteral("%1: %2 instead of %3")
                                .arg(where, value.toString(), it->value.toString())));
        // Texts stay texts, even one that begins with "=".
        QCOMPARE(cell.value("type").toString(), QString(it->value.type() == QVariant::String ? "s" : "n"));
        QCOMPARE(cell.value("font").toString() == QStringLiteral("宋体") && cell.value("size").toDouble() == 10,
                 it->songti);
        QCOMPARE(cell.value("align").toString(), QString("center"));
    }
    for (const QString& key : cells.keys())
        QVERIFY2(expected.contains(key), qPrintable(dumped.value("name").toString() + "!" + key + " is extra"));
    QMap<QString, double> dumpedWidths;
    const QJsonObject widthObject = dumped.value("widths").toObject();
    for (const QString& key : widthObject.keys())
        dumpedWidths.insert(key, widthObject.value(key).toDouble());
    // Comparing the maps whole also catches a width that was set for a column where none is
    // expected.
    QCOMPARE(dumpedWidths, widths);
}

QVector<double> valuesOf(const CustomPlot* plot, int curve)
{
    return plot->m_curves.at(curve)->values();
}

} // namespace

void TestSessionWorkbook::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(m_config.isValid());
    // The remembered save folder goes to a settings folder of the test's own.
    qputenv("VISTRANE_CONFIG_PATH", m_config.path().toLocal8Bit());
    // A data folder from an earlier run would break fileNames, which expects defaultName to create
    // it.
    QDir("data").removeRecursively();
}

void TestSessionWorkbook::fileNames()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    QVERIFY(!QDir("data").exists());
    // With no save folder remembered the name falls under ./data, and asking for it creates that
    // folder as a side effect.
    QCOMPARE(SessionWorkbook::defaultName(when), QString("./data/Quor_20240305_14_07_09"));
    QVERIFY(QDir("data").exists());

    const QString chosen = "C:/results/run1.xlsx";
    QCOMPARE(SessionWorkbook::folderOf(chosen), QString("C:/results/"));
    QCOMPARE(SessionWorkbook::folderOf("./data/Quor_20240305_14_07_09.xlsx"), QString("./data/"));
    Config::getInstance()->setSavePath(SessionWorkbook::folderOf(chosen));
    QCOMPARE(SessionWorkbook::defaultName(when), QString("C:/results/Quor_20240305_14_07_09"));
    // Clears the remembered folder again, so that the path chosen above is not carried into the
    // tests that follow.
    Config::getInstance()->setSavePath(QString());

    QCOMPARE(SessionWorkbook::withExtension("run1"), QString("run1.xlsx"));
    QCOMPARE(SessionWorkbook::withExtension("run1.xlsx"), QString("run1.xlsx"));
    // An ".xlsx" in the middle of the name is enough to leave it as it is, and the match minds the
    // case, so run1.XLSX gets a second ending.
    QCOMPARE(SessionWorkbook::withExtension("report.xlsx.bak"), QString("report.xlsx.bak"));
    QCOMPARE(SessionWorkbook::withExtension("run1.XLSX"), QString("run1.XLSX.xlsx"));
}

void TestSessionWorkbook::uniqueAutomaticNames()
{
    const QString name = m_folder.filePath("Quor_20240305_14_07_09");
    QCOMPARE(SessionWorkbook::unusedName(name), name + ".xlsx");
    // Empty files will do, since a name is taken as soon as the file exists. Numbering begins at
    // _2, so with the plain name and _2 in use the next one is _3.
    for (const QString& taken : {name + ".xlsx", name + "_2.xlsx"}) {
        QFile file(taken);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(SessionWorkbook::unusedName(name), name + "_3.xlsx");
}

void TestSessionWorkbook::layoutReadByOpenpyxl_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<bool>("frameTimes");
    QTest::addColumn<bool>("thermalZones");
    QTest::addColumn<bool>("songti");
    QTest::newRow("device, frame times, zones, chosen name") << true << true << true << true;
    QTest::newRow("device, no frame times, automatic name") << true << false << false << false;
    QTest::newRow("no device, frame times") << false << true << false << true;
    QTest::newRow("no device, zones, automatic name") << false << false << true << false;
}

void TestSessionWorkbook::layoutReadByOpenpyxl()
{
    QFETCH(bool, withDevice);
    QFETCH(bool, frameTimes);
    QFETCH(bool, thermalZones);
    QFETCH(bool, songti);
    constexpr int samples = 5;
    SessionFixture session(samples, withDevice, SessionFixture::allItems(frameTimes, thermalZones));
    // The row's tag becomes the file name, so the tags must be valid in one and differ from each
    // other.
    const QString fileName = m_folder.filePath(QStringLiteral("%1.xlsx").arg(QTest::currentDataTag()));
    QVERIFY(session.save(fileName, songti));

    const QJsonArray sheets = openpyxlDump(fileName);
    QCOMPARE(sheets.size(), thermalZones ? 2 : 1);
    QCOMPARE(sheets.at(0).toObject().value("name").toString(), QString("Sheet1"));
    QMap<QString, double> widths;
    const Sheet first = expectedFirstSheet(session, songti, &widths);
    compareSheet(sheets.at(0).toObject(), first, widths);
    // A failed check inside compareSheet does not end this function, so it is asked for here
    // before the second sheet is looked at.
    if (QTest::currentTestFailed() || !thermalZones)
        return;
    QCOMPARE(sheets.at(1).toObject().value("name").toString(), QString("thermalZone"));
    // The widths of the first sheet would otherwise stay in the map and count as missing from the
    // second.
    widths.clear();
    const Sheet zones = expectedThermalSheet(samples, songti, &widths);
    compareSheet(sheets.at(1).toObject(), zones, widths);
}

void TestSessionWorkbook::savedSessionRestores_data()
{
    QTest::addColumn<bool>("withDevice");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("labelAt");
    QTest::newRow("device, 100 samples") << true << 100 << 20;
    QTest::newRow("no device: header in row 6") << false << 70 << 65;
}

void TestSessionWorkbook::savedSessionRestores()
{
    QFETCH(bool, withDevice);
    QFETCH(int, samples);
    QFETCH(int, labelAt);
    SessionFixture session(samples, withDevice, SessionFixture::allItems(true, true), labelAt);
    // The bool goes in as 1 or 0, which gives the two rows separate files, restore1.xlsx and
    // restore0.xlsx.
    const QString fileName = m_folder.filePath(QStringLiteral("restore%1.xlsx").arg(withDevice));
    QVERIFY(session.save(fileName, true));

    const WorkbookRestore workbook(fileName);
    QVERIFY(workbook.isLoaded());
    QCOMPARE(workbook.hasDeviceBlock(), withDevice);
    // The device block adds one row above the header. The last sample row is then 7 + 100 = 107
    // for the first data row and 6 + 70 = 76 for the second; the statistics below it are not
    // counted.
    const int header = withDevice ? 7 : 6;
    QCOMPARE(workbook.headerRow(), header);
    QCOMPARE(workbook.getDataMaxRow(), header + samples);
    QVERIFY(workbook.hasCpuUsage());

    // A chart column as a newly started client has it: default items, no
    // device, no "virTemp" curve.
    DisplayView view;
    DeviceProfile restored;
    if (withDevice) {
        restored.policies = workbook.policies();
        QCOMPARE(restored.policies.size(), 3);
        QCOMPARE(restored.policies.at(1).firstCore, 4);
        QCOMPARE(restored.policies.at(1).cpus, (QVector<int>{4, 5, 6}));
        view.m_device = &restored;
        view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    }
    if (workbook.hasVirtualTemperature())
        view.addVirtualTemperatureCurve();
    QCOMPARE(workbook.rowCount(), samples);
    workbook.appendRows(view, 0, samples);
    // The second label opened after labelAt samples, as in the session.
    QCOMPARE(workbook.labelStarts(), QVector<int>{labelAt});

    const DisplayView& saved = session.m_view;
    // Each pair holds the plot of the saved session and its counterpart in the new view. Frame
    // times and thermal zones are in the file too, but are not compared here.
    for (const auto& [from, to] : {std::pair{saved.m_fpsPlot, view.m_fpsPlot},
                                   {saved.m_cpuClockPlot, view.m_cpuClockPlot},
                                   {saved.m_batteryPlot, view.m_batteryPlot},
                                   {saved.m_temperaturePlot, view.m_temperaturePlot},
                                   {saved.m_cpuUsagePlot, view.m_cpuUsagePlot}}) {
        QCOMPARE(to->curveCount(), from->curveCount());
        for (int c = 0; c < from->curveCount(); ++c) {
            // The file keeps two decimals, so the restored values are held against the rounded
            // session: a batTemp of 30.099 has to come back as 30.1.
            QVector<double> rounded;
            for (const double value : valuesOf(from, c))
                rounded.append(cents(value));
            QCOMPARE(valuesOf(to, c), rounded);
        }
        QCOMPARE(to->m_yMax, from->m_yMax);
    }
    // Columns that are not read back.
    for (const CustomPlot* plot : {view.m_gpuClockPlot, view.m_memoryPlot, view.m_ddrPlot})
        QVERIFY(plot->m_curves.at(0)->isEmpty());
}

void TestSessionWorkbook::failedSaveIsReported()
{
    SessionFixture session(3, true, SessionFixture::allItems(false, false));
    QFile blocker(m_folder.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Three ways to fail: the folder does not exist, a plain file stands where the folder should
    // be, and the target is itself a folder.
    for (const QString& fileName : {m_folder.filePath("missing/folder/run.xlsx"), m_folder.filePath("blocker/run.xlsx"),
                                    m_folder.path()}) {
        QString error;
        QVERIFY2(!session.save(fileName, true, &error), qPrintable(fileName));
        QVERIFY(!error.isEmpty());
    }
    // A failed save must not leave behind the folders it would have needed.
    QVERIFY(!QFileInfo::exists(m_folder.filePath("missing")));
}

// The test class is defined in a .cpp file, so its meta-object code has to be pulled in by the
// .moc include that follows.
QTEST_MAIN(TestSessionWorkbook)
#include "tst_sessionworkbook.moc"
