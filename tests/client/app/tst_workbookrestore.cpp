/*
 * Restores workbooks generated by a Python script and checks what reaches the charts. The script
 * fills a temporary folder once, and the value functions here repeat its formulas, so charted
 * columns can be compared with numbers computed in the test. One group of tests builds a
 * WorkbookRestore directly, some of them passing its rows to a DisplayView through restore(). The
 * other drives WorkbookRestoreTask, where start() leads to a read signal, feed() with that
 * workbook leads to rowsDue slices, and finished follows the last slice.
 */
#include "deviceprofile.h"
#include "displayview.h"
#include "plotcurve.h"
#include "workbookrestore.h"
#include "workbookrestoretask.h"
#include "../pythonrun.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Workbooks that openpyxl made, not this client, restored into the charts:
// restored, or refused with a reason, never a crash.
class TestWorkbookRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void restoresForeignWorkbooks_data();
    void restoresForeignWorkbooks();
    void cellsWithoutNumberReadAsZero();
    void policyCountsAreClamped();
    void otherWorkbookCountsRowsOnly();
    void refusesDamagedOrOversizedFiles_data();
    void refusesDamagedOrOversizedFiles();
    void cancelledReadingFails();
    void taskHandsOutEveryRowInSlices();
    void taskDropsWhatAnEndedRestoreRead();
    void taskStopsWhenCancelledBetweenSlices();
    void taskEndsOnARefusedFile();

private:
    QString file(const char* name) const { return m_folder.filePath(QLatin1String(name)); }

    QTemporaryDir m_folder;
};

namespace {

constexpr int kRows = 100;

// The values make_session_workbooks.py puts in data row i.
double fpsOf(int i)
{
    // Runs from 0.5 to 60.5 and repeats every seven rows; row 6 gives 60.5, row 7 gives 0.5 again.
    return (i % 7) * 10 + 0.5;
}

// Builds the expected content of one chart curve by calling the formula for each data row with a
// fixed second index j.
QVector<double> column(double (*value)(int, int), int j)
{
    QVector<double> values;
    for (int i = 0; i < kRows; ++i)
        values.append(value(i, j));
    return values;
}

double cpuClock(int i, int j)
{
    // With i below 100 the cores' ranges never overlap: core 0 covers 1000 to 1099, core 1 covers
    // 1100 to 1199. A column restored into the wrong curve therefore shows up.
    return 1000 + 100 * j + i;
}

double cpuUsage(int i, int j)
{
    // The modulo wraps the higher cores: core 7 starts at 70, reaches 99 in row 29 and goes on
    // from 0 in row 30.
    return (i + 10 * j) % 100;
}

double battery(int i, int k)
{
    // The three values are indexed by curve. Row 0 gives -50, 3900 and -200, so negative numbers
    // have to survive the restore too.
    const double values[] = {-50.0 + i, 3900, (-50.0 + i) * 4};
    return values[k];
}

double temperature(int i, int k)
{
    // Quarters and eighths are exact in binary, so the restored values can be compared without a
    // tolerance.
    return k == 0 ? 30 + i / 4.0 : 40 + i / 8.0;
}

// The unused second parameter gives this the signature that column() takes.
double fps(int i, int)
{
    return fpsOf(i);
}

QVector<double> valuesOf(const CustomPlot* plot, int curve)
{
    return plot->m_curves.at(curve)->values();
}

// The restore as the main window runs it on a chart column in its start
// state: the device block's clusters first, then the curves, in slices of
// a few rows as the passes of the event loop take them.
int restore(const WorkbookRestore& workbook, DisplayView& view, DeviceProfile& device)
{
    // The policies have to be in the device before the view is switched to the CPU clock, since
    // the clusters decide which curves the rows are appended to.
    if (workbook.hasDeviceBlock()) {
        device.policies = workbook.policies();
        view.m_device = &device;
        view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    }
    if (workbook.hasVirtualTemperature())
        view.addVirtualTemperatureCurve();
    // Seven does not divide 100, so the last slice is a short one: it starts at 98 and std::min
    // ends it at 100 instead of 105. The ranges are half-open, each starting where the previous
    // one ended.
    constexpr int slice = 7;
    for (int from = 0; from < workbook.rowCount(); from += slice)
        workbook.appendRows(view, from, std::min(from + slice, workbook.rowCount()));
    return workbook.rowCount();
}

} // namespace

void TestWorkbookRestore::initTestCase()
{
    // QtTest runs this before the other tests and skips them all if a check here fails, so none of
    // them runs on a folder the script did not fill.
    QVERIFY(m_folder.isValid());
    QVERIFY(runPython({QStringLiteral(QUOR_WORKBOOK_SCRIPT), m_folder.path()}));
}

void TestWorkbookRestore::restoresForeignWorkbooks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deviceBlock");
    QTest::addColumn<int>("headerRow");
    QTest::newRow("inline strings") << "session.xlsx" << true << 7;
    QTest::newRow("shared strings") << "shared.xlsx" << true << 7;
    QTest::newRow("rich text") << "richtext.xlsx" << true << 7;
    // Without the device block the header sits one row higher, so the reader has to locate it
    // rather than assume row 7.
    QTest::newRow("no device block") << "nodevice.xlsx" << false << 6;
}

void TestWorkbookRestore::restoresForeignWorkbooks()
{
    QFETCH(QString, name);
    QFETCH(bool, deviceBlock);
    QFETCH(int, headerRow);
    const WorkbookRestore workbook(m_folder.filePath(name));
    QVERIFY2(workbook.isLoaded(), qPrintable(workbook.errorString()));
    QCOMPARE(workbook.hasDeviceBlock(), deviceBlock);
    QCOMPARE(workbook.headerRow(), headerRow);
    // This is the sheet row of the last data row, not a count: header row 7 plus 100 rows gives
    // 107.
    QCOMPARE(workbook.getDataMaxRow(), headerRow + kRows);
    int row = 0;
    int col = 0;
    QVERIFY(workbook.findHeaderColumn("FPS", row, col));
    QCOMPARE(row, headerRow);
    QCOMPARE(col, 4);
    // col still holds 4 from the successful search, so the 0 proves that a failed search resets
    // it.
    QVERIFY(!workbook.findHeaderColumn("GClock[MHz]", row, col));
    QCOMPARE(col, 0);

    DisplayView view;
    DeviceProfile device;
    QCOMPARE(restore(workbook, view, device), kRows);
    QCOMPARE(workbook.labelStarts(), QVector<int>{20});
    if (deviceBlock) {
        QCOMPARE(device.policies.size(), 3);
        QCOMPARE(device.policies.at(2).firstCore, 7);
        // The last cluster is a single core. The curve at index 4 is the first of the cluster
        // before it and carries that cluster's whole core range as its title.
        QCOMPARE(device.policies.at(2).cpus, QVector<int>{7});
        QCOMPARE(view.m_cpuClockPlot->m_curves.at(4)->title().text(), QString("cpu:4-6"));
    }

    QCOMPARE(valuesOf(view.m_fpsPlot, 0), column(fps, 0));
    // This also runs for the workbook without a device block, where restore() passes no policies
    // on; eight core curves are expected there as well.
    for (int j = 0; j < 8; ++j) {
        QCOMPARE(valuesOf(view.m_cpuClockPlot, j), column(cpuClock, j));
        QCOMPARE(valuesOf(view.m_cpuUsagePlot, j), column(cpuUsage, j));
    }
    for (int k = 0; k < 3; ++k)
        QCOMPARE(valuesOf(view.m_batteryPlot, k), column(battery, k));
    // The file's virtual temperature brings its curve back.
    QCOMPARE(view.m_temperaturePlot->curveCount(), 2);
    QCOMPARE(view.m_temperaturePlot->m_curves.at(1)->name(), QString("virTemp"));
    for (int k = 0; k < 2; ++k)
        QCOMPARE(valuesOf(view.m_temperaturePlot, k), column(temperature, k));

    // Value axes grow to the truncated largest value: 1000 + 700 + 99 MHz,
    // 99 %; FPS, battery and temperature stay within their start bounds.
    QCOMPARE(view.m_cpuClockPlot->m_yMax, 1799);
    QCOMPARE(view.m_cpuUsagePlot->m_yMax, 99);
    QCOMPARE(view.m_fpsPlot->m_yMax, 60);
    // The largest temperature is 30 + 99 / 4.0 = 54.75, which truncates to 54.
    QCOMPARE(view.m_temperaturePlot->m_yMax, 54);
}

void TestWorkbookRestore::cellsWithoutNumberReadAsZero()
{
    const WorkbookRestore workbook(file("textcells.xlsx"));
    QVERIFY(workbook.isLoaded());
    DisplayView view;
    DeviceProfile device;
    QCOMPARE(restore(workbook, view, device), kRows);
    // "n/a", "45.5", "inf", "nan", a boolean, a missing cell.
    const QVector<double> fps = valuesOf(view.m_fpsPlot, 0);
    // The text "45.5" still counts as a number. The seventh value is the first ordinary cell,
    // 60.5; finding it at index 6 shows that the missing cell before it left a zero and did not
    // shift the rows.
    QCOMPARE(fps.mid(0, 7), (QVector<double>{0, 45.5, 0, 0, 0, 0, fpsOf(6)}));
    // "1e400" overflows to infinity.
    QCOMPARE(valuesOf(view.m_cpuClockPlot, 0).at(0), 0.0);
    // The next row reads 1001 as usual, so one overflowing cell does not spoil its column.
    QCOMPARE(valuesOf(view.m_cpuClockPlot, 0).at(1), cpuClock(1, 0));
}

void TestWorkbookRestore::policyCountsAreClamped()
{
    const WorkbookRestore workbook(file("hugepolicy.xlsx"));
    QVERIFY(workbook.isLoaded());
    // PolicyNum:2147483647 with the counts "1000000", -5 and 4 and no more.
    const QVector<CpuPolicy> policies = workbook.policies();
    // The declared number of policies is cut to 8, and so is a count of 1000000, while -5 becomes
    // 0. Policies without a count in the file get 0.
    QCOMPARE(policies.size(), 8);
    QCOMPARE(policies.at(0).count, 8);
    QCOMPARE(policies.at(0).cpus, (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(policies.at(1).count, 0);
    // First cores add up from the clamped counts: 8 + 0 = 8.
    QCOMPARE(policies.at(2).firstCore, 8);
    QCOMPARE(policies.at(2).count, 4);
    for (int i = 3; i < 8; ++i)
        QCOMPARE(policies.at(i).count, 0);

    DisplayView view;
    DeviceProfile device;
    QCOMPARE(restore(workbook, view, device), kRows);
    // Three charted clusters: 8 + 0 + 4 curves; eight core columns are read.
    QCOMPARE(view.m_cpuClockPlot->curveCount(), 12);
    QCOMPARE(valuesOf(view.m_cpuClockPlot, 7), column(cpuClock, 7));
    // Curve 8 belongs to the third cluster but has no core column to read from, so it exists
    // without values.
    QVERIFY(view.m_cpuClockPlot->m_curves.at(8)->isEmpty());
}

void TestWorkbookRestore::otherWorkbookCountsRowsOnly()
{
    // No "Num", no known header, "Avg" in C20.
    const WorkbookRestore workbook(file("other.xlsx"));
    QVERIFY(workbook.isLoaded());
    QVERIFY(!workbook.hasDeviceBlock());
    QCOMPARE(workbook.headerRow(), 7);
    // Data rows 8 to 17 follow the header in row 7, which makes the row count 17 - 7 = 10.
    QCOMPARE(workbook.getDataMaxRow(), 17);
    QVERIFY(!workbook.hasCpuUsage());
    QCOMPARE(workbook.rowCount(), 10);
    QVERIFY(workbook.charts().isEmpty());
    QVERIFY(workbook.labelStarts().isEmpty());
}

void TestWorkbookRestore::refusesDamagedOrOversizedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // Each reason is only a fragment of the error text: here the damaged part inside the archive,
    // for the missing file its own name.
    QTest::newRow("damaged sheet data") << "corrupt.xlsx" << "xl/worksheets/sheet1.xml";
    QTest::newRow("truncated zip") << "truncated.xlsx" << "not a readable zip archive";
    QTest::newRow("sheet declared huge") << "hugesheet.xlsx" << "larger than this program reads";
    QTest::newRow("not a zip") << "notzip.xlsx" << "not a readable zip archive";
    QTest::newRow("missing file") << "missing.xlsx" << "missing.xlsx";
}

void TestWorkbookRestore::refusesDamagedOrOversizedFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const WorkbookRestore workbook(m_folder.filePath(name));
    QVERIFY(!workbook.isLoaded());
    QVERIFY2(workbook.errorString().contains(reason), qPrintable(workbook.errorString()));
    QVERIFY(!workbook.hasDeviceBlock());
    // A refused file reports -1 as its last data row, which no real sheet row can equal.
    QCOMPARE(workbook.getDataMaxRow(), -1);
}

void TestWorkbookRestore::cancelledReadingFails()
{
    // The flag is set before the constructor starts, so the reading is cancelled from the outset
    // and no timing is involved. The workbook then has no rows, and a loop over them does nothing.
    const std::atomic_bool cancelled(true);
    const WorkbookRestore workbook(file("session.xlsx"), &cancelled);
    QVERIFY(!workbook.isLoaded());
    QVERIFY2(workbook.errorString().contains("cancelled"), qPrintable(workbook.errorString()));
    QCOMPARE(workbook.rowCount(), 0);
}

namespace {

using Workbook = std::shared_ptr<const WorkbookRestore>;

// What a restore task told, in order.
struct TaskRecord
{
    explicit TaskRecord(WorkbookRestoreTask& task)
    {
        // The lambdas hold this, so a record must not be copied or moved while its task can still
        // emit.
        QObject::connect(&task, &WorkbookRestoreTask::read, &task,
                         [this](const Workbook& workbook) { reads.append(workbook); });
        QObject::connect(&task, &WorkbookRestoreTask::rowsDue, &task,
                         [this](const WorkbookRestore&, int from, int to) { slices.append({from, to}); });
        QObject::connect(&task, &WorkbookRestoreTask::finished, &task, [this] { ++finished; });
    }

    QVector<Workbook> reads;
    QVector<QPair<int, int>> slices;
    int finished = 0;
};

} // namespace

void TestWorkbookRestore::taskHandsOutEveryRowInSlices()
{
    WorkbookRestoreTask task;
    TaskRecord record(task);
    task.start(file("session.xlsx"));
    QVERIFY(task.isRunning());
    // QTRY_COMPARE keeps the event loop running while it waits, which lets the task deliver its
    // signals.
    QTRY_COMPARE(record.reads.size(), 1);
    QVERIFY(record.reads.first()->isLoaded());
    // Nothing is handed out before the window has taken the workbook.
    QVERIFY(task.isRunning());
    QVERIFY(record.slices.isEmpty());
    task.feed(record.reads.first());
    QTRY_COMPARE(record.finished, 1);
    QVERIFY(!task.isRunning());
    // The first slice is small; each starts where the last ended.
    QVERIFY(record.slices.size() > 1);
    QCOMPARE(record.slices.first().first, 0);
    // Slices are half-open, so the last one ends at the row count. Together with the start at 0
    // and the matching borders this covers each row exactly once.
    QCOMPARE(record.slices.last().second, kRows);
    for (int i = 1; i < record.slices.size(); ++i)
        QCOMPARE(record.slices.at(i).first, record.slices.at(i - 1).second);
}

// The read of a replaced or cancelled restore, ending later, is dropped.
void TestWorkbookRestore::taskDropsWhatAnEndedRestoreRead()
{
    auto task = std::make_unique<WorkbookRestoreTask>();
    QVector<Workbook> reads;
    connect(task.get(), &WorkbookRestoreTask::read, this, [&reads](const Workbook& workbook) { reads.append(workbook); });
    task->start(file("session.xlsx"));
    // No event loop runs between these calls, so the first two readings are already ended before
    // anything could be delivered. Both a cancel and a second start have to drop the earlier
    // reading.
    task->cancel();
    QVERIFY(!task->isRunning());
    task->start(file("session.xlsx"));
    task->start(file("other.xlsx"));
    QTRY_COMPARE(reads.size(), 1);
    // Ten rows identify other.xlsx; session.xlsx would give 100.
    QCOMPARE(reads.first()->rowCount(), 10);
    // Destroying the task waits for the readings it ended.
    task.reset();
    QCOMPARE(reads.size(), 1);
}

void TestWorkbookRestore::taskStopsWhenCancelledBetweenSlices()
{
    WorkbookRestoreTask task;
    TaskRecord record(task);
    // The connection is kept so that it can be removed below; otherwise the later restore would be
    // cancelled at its first slice as well and never finish.
    const QMetaObject::Connection cancelling =
        connect(&task, &WorkbookRestoreTask::rowsDue, this, [&task] { task.cancel(); });
    task.start(file("session.xlsx"));
    QTRY_COMPARE(record.reads.size(), 1);
    task.feed(record.reads.first());
    QTRY_COMPARE(record.slices.size(), 1);
    QVERIFY(!task.isRunning());
    // A later restore runs to its end.
    disconnect(cancelling);
    task.start(file("other.xlsx"));
    QTRY_COMPARE(record.reads.size(), 2);
    task.feed(record.reads.last());
    // The count covers both restores, so the cancelled one must not have emitted finished.
    QTRY_COMPARE(record.finished, 1);
    QCOMPARE(record.slices.size(), 2);
    // Ten rows fit into the first slice, so this restore adds just one to the slice left from the
    // cancelled one.
    QCOMPARE(record.slices.last(), qMakePair(0, 10));
}

void TestWorkbookRestore::taskEndsOnARefusedFile()
{
    WorkbookRestoreTask task;
    TaskRecord record(task);
    task.start(file("notzip.xlsx"));
    // A refused file is still announced through read, so the receiver can show its error, but the
    // task has ended by then instead of waiting for feed().
    QTRY_COMPARE(record.reads.size(), 1);
    QVERIFY(!record.reads.first()->isLoaded());
    QVERIFY(!task.isRunning());
    // A refused file has nothing to hand out.
    task.feed(record.reads.first());
    QVERIFY(!task.isRunning());
}

QTEST_MAIN(TestWorkbookRestore)
#include "tst_workbookrestore.moc"
