/*
 * Turns the first sheet of a saved session workbook into plain vectors for the charts. The
 * constructor does all the reading in a fixed order: the device block, then the layout, which
 * finds the header row, the last data row and the columns and sets up an empty chart for each
 * column group present, then the rows, which fill those charts and note label changes. Each row's
 * position comes from the layout, so the layout must be read first. Afterwards the accessors only
 * report what was stored, and appendRows passes ranges of it to a view.
 */
#include "workbookrestore.h"

#include "applog.h"
#include "charthelpers.h"
#include "displayview.h"
#include "workbookreader.h"
#include "worksheet.h"

#include <QDebug>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kDeviceRow = 3;
constexpr int kPolicyColumn = 2;
constexpr int kLabelColumn = 3;
// Where a workbook saved with a device has its header.
constexpr int kDefaultHeaderRow = 7;
constexpr int kStatisticsOffset = 3;
constexpr int kLastSearchedRow = 1000000;
// cpufreq never lists more clusters than cores, nor a cluster more cores
// than the sample record holds.
constexpr int kMaxPolicies = 8;
constexpr int kMaxCoresPerPolicy = 8;
// Eight columns are read for a CPU chart whatever the policies say; absent cells become 0.
constexpr int kCoreColumns = 8;
// Current, voltage and power stand side by side.
constexpr int kBatteryColumns = 3;

double numberOf(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? finiteOrZero(value) : 0.0;
}

QString textAt(const QXlsx::Worksheet& sheet, int row, int column)
{
    const std::optional<QXlsx::Cell> cell = sheet.cellAt(row, column);
    return cell ? cell->value().toString() : QString();
}

// A cell that is no finite number, nor a text that reads as one, counts
// as 0.
double numberAt(const QXlsx::Worksheet& sheet, int row, int column)
{
    const std::optional<QXlsx::Cell> cell = sheet.cellAt(row, column);
    if (!cell)
        return 0.0;
    if (cell->cellType() == QXlsx::Cell::NumberType)
        return finiteOrZero(cell->number());
    return numberOf(cell->text());
}

// A null flag means the reading cannot be cancelled. Relaxed order is enough, since no other data
// is handed over through the flag.
bool isRaised(const std::atomic_bool* flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

} // namespace

WorkbookRestore::WorkbookRestore(const QString& fileName, const std::atomic_bool* cancelled)
{
    // The charts need the first sheet only.
    QXlsx::WorkbookReader reader;
    reader.setSheetLimit(1);
    reader.setCancelFlag(cancelled);
    std::vector<std::unique_ptr<QXlsx::Worksheet>> sheets;
    if (!reader.read(fileName, sheets)) {
        m_error = reader.errorString();
        return;
    }
    m_loaded = readSheet(*sheets.front(), cancelled);
}

// After a cancel the charts may hold some of their rows, so isLoaded() has to be asked before the
// data is used.
bool WorkbookRestore::readSheet(const QXlsx::Worksheet& sheet, const std::atomic_bool* cancelled)
{
    readDeviceBlock(sheet);
    readLayout(sheet);
    if (readRows(sheet, cancelled))
        return true;
    m_error = QStringLiteral("The reading was cancelled.");
    return false;
}

// The policy cell's number follows its colon, and the core counts stand in the cells to its right.
// "PolicyNum:3" followed by 4, 3 and 1 gives cores 0-3, 4-6 and 7. Without a colon or a readable
// number there are no policies, yet the block still counts as present because the cell exists.
void WorkbookRestore::readDeviceBlock(const QXlsx::Worksheet& sheet)
{
    m_hasDeviceBlock = sheet.cellAt(kDeviceRow, kPolicyColumn).has_value();
    const QString policyText = textAt(sheet, kDeviceRow, kPolicyColumn);
    const int colon = policyText.indexOf(QLatin1Char(':'));
    const int count = colon < 0 ? 0 : truncToInt(numberOf(policyText.mid(colon + 1)));
    int firstCore = 0;
    for (int i = 0; i < qBound(0, count, kMaxPolicies); ++i) {
        CpuPolicy policy;
        policy.firstCore = firstCore;
        policy.count =
            qBound(0, truncToInt(numberAt(sheet, kDeviceRow, kPolicyColumn + 1 + i)), kMaxCoresPerPolicy);
        for (int core = firstCore; core < firstCore + policy.count; ++core)
            policy.cpus.append(core);
        firstCore += policy.count;
        m_policies.append(policy);
    }
}

void WorkbookRestore::readLayout(const QXlsx::Worksheet& sheet)
{
    const QXlsx::CellRange used = sheet.dimension();
    m_headerRow = kDefaultHeaderRow;
    for (int row = 1; row <= used.lastRow(); ++row) {
        if (textAt(sheet, row, 1) == QLatin1String("Num")) {
            m_headerRow = row;
            break;
        }
    }
    for (int row = 1; row <= std::min(used.lastRow(), kLastSearchedRow); ++row) {
        if (textAt(sheet, row, kLabelColumn) == QLatin1String("Avg")) {
            // An "Avg" in row 107 makes row 104 the last data row; with the header in row 7 that
            // is 97 rows.
            m_dataMaxRow = row - kStatisticsOffset;
            break;
        }
    }
    for (int column = 1; column <= used.lastColumn(); ++column)
        m_headers.append(textAt(sheet, m_headerRow, column));

    // These lookups search m_headers, so it must be filled by now. A column that is not found
    // stays 0.
    m_columns.fps = findColumn(QStringLiteral("FPS"));
    m_columns.cpuClock = findColumn(QStringLiteral("CPUClock0[MHz]"));
    m_columns.current = findColumn(QStringLiteral("current[mA]"));
    m_columns.batteryTemperature = findColumn(QStringLiteral("batTemp[°C]"));
    m_columns.virtualTemperature = findColumn(QStringLiteral("virTemp[°C]"));
    m_columns.cpuUsage = findColumn(QStringLiteral("CPUUsage0[%]"));
    m_columns.label = findColumn(QStringLiteral("Label"));

    addChart(CustomPlot::IT_FPS, m_columns.fps, 1);
    addChart(CustomPlot::IT_CPU_CLOCK, m_columns.cpuClock, kCoreColumns);
    addChart(CustomPlot::IT_BATTERY, m_columns.current, kBatteryColumns);
    // The virtual temperature stands right of the battery's.
    addChart(CustomPlot::IT_TEMPERATURE, m_columns.batteryTemperature, hasVirtualTemperature() ? 2 : 1);
    addChart(CustomPlot::IT_CPU_USAGE, m_columns.cpuUsage, kCoreColumns);
}

// Adds a chart of count curves, read from neighbouring columns starting at column. A missing
// column adds no chart. Both lists grow together, so one index serves a chart and its first
// column.
void WorkbookRestore::addChart(CustomPlot::ITEM_TYPE kind, int column, int count)
{
    if (column == 0)
        return;
    m_charts.append({kind, QVector<QVector<double>>(count)});
    m_chartColumns.append(column);
}

bool WorkbookRestore::readRows(const QXlsx::Worksheet& sheet, const std::atomic_bool* cancelled)
{
    const int rows = rowCount();
    for (RestoredChart& chart : m_charts) {
        for (QVector<double>& values : chart.curves)
            values.reserve(rows);
    }
    QString label;
    for (int i = 0; i < rows; ++i) {
        // Asked once per row, so a cancel takes effect before the next row is read.
        if (isRaised(cancelled))
            return false;
        const int row = m_headerRow + 1 + i;
        // Every curve gets one value per row, blank cells included, so index i means the same
        // sample in all charts.
        for (int c = 0; c < m_charts.size(); ++c) {
            QVector<QVector<double>>& curves = m_charts[c].curves;
            for (int j = 0; j < curves.size(); ++j)
                curves[j].append(numberAt(sheet, row, m_chartColumns.at(c) + j));
        }
        if (m_columns.label == 0)
            continue;
        // A label opens after the samples of the rows above its first row.
        const QString text = textAt(sheet, row, m_columns.label);
        // Labels A, A, B, B, A give the starts 2 and 4. The first row is left out, as no samples
        // come before it.
        if (i > 0 && text != label)
            m_labelStarts.append(i);
        label = text;
    }
    return true;
}

bool WorkbookRestore::isLoaded() const
{
    return m_loaded;
}

QString WorkbookRestore::errorString() const
{
    return m_error;
}

bool WorkbookRestore::hasDeviceBlock() const
{
    return m_hasDeviceBlock;
}

QVector<CpuPolicy> WorkbookRestore::policies() const
{
    return m_policies;
}

int WorkbookRestore::headerRow() const
{
    return m_headerRow;
}

int WorkbookRestore::getDataMaxRow() const
{
    return m_dataMaxRow;
}

// The row is set even when the text is not found; only the return value and col tell.
bool WorkbookRestore::findHeaderColumn(const QString& text, int& row, int& col) const
{
    row = m_headerRow;
    col = findColumn(text);
    return col > 0;
}

// The column logged as colPower is that of the current, where the battery group begins.
void WorkbookRestore::logLayout() const
{
    appLog.write(QStringLiteral("XQT: dataMaxRow"), QString::number(m_dataMaxRow));
    qDebug() << "XQT:" << "dataMaxRow:" << m_dataMaxRow;
    appLog.write(QStringLiteral("colFPS:"), QString::number(m_columns.fps));
    appLog.write(QStringLiteral("colCPUClock:"), QString::number(m_columns.cpuClock));
    appLog.write(QStringLiteral("colPower:"), QString::number(m_columns.current));
    appLog.write(QStringLiteral("colTemp:"), QString::number(m_columns.batteryTemperature));
}

bool WorkbookRestore::hasCpuUsage() const
{
    return m_columns.cpuUsage > 0;
}

bool WorkbookRestore::hasVirtualTemperature() const
{
    return m_columns.virtualTemperature > 0;
}

// The lower bound covers a sheet without "Avg", where m_dataMaxRow is -1, and one without data:
// header in row 7 and "Avg" in row 9 would give 6 - 7 = -1.
int WorkbookRestore::rowCount() const
{
    return std::max(0, m_dataMaxRow - m_headerRow);
}

const QVector<RestoredChart>& WorkbookRestore::charts() const
{
    return m_charts;
}

const QVector<int>& WorkbookRestore::labelStarts() const
{
    return m_labelStarts;
}

// The range is passed on unchecked, so callers must keep it within 0 and rowCount().
void WorkbookRestore::appendRows(DisplayView& view, int from, int to) const
{
    for (const RestoredChart& chart : m_charts)
        view.appendRestored(chart.kind, chart.curves, from, to);
}

// Headers are stored from index 0 but columns count from 1. indexOf's -1 for a missing text thus
// becomes 0, the value the other methods take as absent.
int WorkbookRestore::findColumn(const QString& text) const
{
    return m_headers.indexOf(text) + 1;
}
