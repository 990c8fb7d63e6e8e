#include "workbookrestore.h"

#include "applog.h"
#include "chartstate.h"
#include "customplot.h"
#include "displayview.h"
#include "plotcurve.h"

#include <QDebug>

#include <algorithm>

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
constexpr int kCoreColumns = 8;

double numberOf(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? finiteOrZero(value) : 0.0;
}

void appendToCurve(CustomPlot* plot, int index, double value)
{
    if (index < plot->m_curves.size())
        plot->m_curves.at(index)->append(value);
}

void raiseValueAxis(CustomPlot* plot, double largest)
{
    if (largest > plot->m_yMax) {
        plot->m_yMax = truncToInt(largest);
        plot->rescaleYAxis();
    }
}

} // namespace

WorkbookRestore::WorkbookRestore(const QString& fileName)
    : m_xlsx(fileName)
{
    if (!m_xlsx.isLoaded())
        return;
    m_headerRow = findHeaderRow();
    const int lastRow = std::min(m_xlsx.dimension().lastRow(), kLastSearchedRow);
    for (int row = 1; row <= lastRow; ++row) {
        if (textAt(row, kLabelColumn) == QLatin1String("Avg")) {
            m_dataMaxRow = row - kStatisticsOffset;
            break;
        }
    }
    m_columns.fps = findColumn(QStringLiteral("FPS"));
    m_columns.cpuClock = findColumn(QStringLiteral("CPUClock0[MHz]"));
    m_columns.current = findColumn(QStringLiteral("current[mA]"));
    m_columns.batteryTemperature = findColumn(QStringLiteral("batTemp[°C]"));
    m_columns.virtualTemperature = findColumn(QStringLiteral("virTemp[°C]"));
    m_columns.cpuUsage = findColumn(QStringLiteral("CPUUsage0[%]"));
    m_columns.label = findColumn(QStringLiteral("Label"));
}

bool WorkbookRestore::isLoaded() const
{
    return m_xlsx.isLoaded();
}

QString WorkbookRestore::errorString() const
{
    return m_xlsx.errorString();
}

bool WorkbookRestore::hasDeviceBlock() const
{
    return m_xlsx.cellAt(kDeviceRow, kPolicyColumn).has_value();
}

QVector<CpuPolicy> WorkbookRestore::policies() const
{
    const QString policyText = textAt(kDeviceRow, kPolicyColumn);
    const int colon = policyText.indexOf(QLatin1Char(':'));
    const int count = colon < 0 ? 0 : truncToInt(numberOf(policyText.mid(colon + 1)));
    QVector<CpuPolicy> policies;
    int firstCore = 0;
    for (int i = 0; i < qBound(0, count, kMaxPolicies); ++i) {
        CpuPolicy policy;
        policy.firstCore = firstCore;
        policy.count = qBound(0, truncToInt(numberAt(kDeviceRow, kPolicyColumn + 1 + i)), kMaxCoresPerPolicy);
        for (int core = firstCore; core < firstCore + policy.count; ++core)
            policy.cpus.append(core);
        firstCore += policy.count;
        policies.append(policy);
    }
    return policies;
}

int WorkbookRestore::headerRow() const
{
    return m_headerRow;
}

int WorkbookRestore::getDataMaxRow() const
{
    return m_dataMaxRow;
}

bool WorkbookRestore::findHeaderColumn(const QString& text, int& row, int& col) const
{
    row = m_headerRow;
    col = findColumn(text);
    return col > 0;
}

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

int WorkbookRestore::restoreCurves(DisplayView& view, QVector<int>& labelStarts) const
{
    if (m_columns.virtualTemperature > 0)
        view.addVirtualTemperatureCurve();

    int count = 0;
    QString label;
    for (int row = m_headerRow + 1; row <= m_dataMaxRow; ++row) {
        ++count;
        restoreRow(view, row);
        if (m_columns.label == 0)
            continue;
        // A label opens after the samples of the rows above its first row.
        const QString text = textAt(row, m_columns.label);
        if (count > 1 && text != label)
            labelStarts.append(count - 1);
        label = text;
    }

    const std::pair<int, CustomPlot*> groups[] = {
        {m_columns.fps, view.m_fpsPlot},
        {m_columns.cpuClock, view.m_cpuClockPlot},
        {m_columns.current, view.m_batteryPlot},
        {m_columns.batteryTemperature, view.m_temperaturePlot},
        {m_columns.cpuUsage, view.m_cpuUsagePlot},
    };
    for (const auto& [column, plot] : groups) {
        if (column > 0)
            plot->setRange(plotLeftPercent, plotRightPercent);
    }
    return count;
}

void WorkbookRestore::restoreRow(DisplayView& view, int row) const
{
    if (m_columns.fps > 0) {
        const double fps = numberAt(row, m_columns.fps);
        appendToCurve(view.m_fpsPlot, 0, fps);
        raiseValueAxis(view.m_fpsPlot, fps);
    }
    if (m_columns.cpuClock > 0)
        appendCores(view.m_cpuClockPlot, row, m_columns.cpuClock);
    if (m_columns.current > 0) {
        // Current, voltage and power stand side by side.
        double largest = numberAt(row, m_columns.current);
        for (int k = 0; k < 3; ++k) {
            const double value = numberAt(row, m_columns.current + k);
            appendToCurve(view.m_batteryPlot, k, value);
            largest = std::max(largest, value);
        }
        raiseValueAxis(view.m_batteryPlot, largest);
    }
    if (m_columns.batteryTemperature > 0) {
        const double battery = numberAt(row, m_columns.batteryTemperature);
        appendToCurve(view.m_temperaturePlot, 0, battery);
        double largest = std::max(battery, 0.0);
        if (m_columns.virtualTemperature > 0) {
            const double virtualTemperature = numberAt(row, m_columns.batteryTemperature + 1);
            appendToCurve(view.m_temperaturePlot, 1, virtualTemperature);
            largest = std::max(battery, virtualTemperature);
        }
        raiseValueAxis(view.m_temperaturePlot, largest);
    }
    if (m_columns.cpuUsage > 0)
        appendCores(view.m_cpuUsagePlot, row, m_columns.cpuUsage);
}

void WorkbookRestore::appendCores(CustomPlot* plot, int row, int column) const
{
    const int cores = std::min(kCoreColumns, plot->curveCount());
    double largest = 0;
    for (int j = 0; j < cores; ++j) {
        const double value = numberAt(row, column + j);
        appendToCurve(plot, j, value);
        largest = std::max(largest, value);
    }
    raiseValueAxis(plot, largest);
}

int WorkbookRestore::findHeaderRow() const
{
    const int lastRow = m_xlsx.dimension().lastRow();
    for (int row = 1; row <= lastRow; ++row) {
        if (textAt(row, 1) == QLatin1String("Num"))
            return row;
    }
    return kDefaultHeaderRow;
}

int WorkbookRestore::findColumn(const QString& text) const
{
    const int lastColumn = m_xlsx.dimension().lastColumn();
    for (int column = 1; column <= lastColumn; ++column) {
        if (textAt(m_headerRow, column) == text)
            return column;
    }
    return 0;
}

QString WorkbookRestore::textAt(int row, int column) const
{
    const std::optional<QXlsx::Cell> cell = m_xlsx.cellAt(row, column);
    return cell ? cell->value().toString() : QString();
}

// A cell that is no finite number, nor a text that reads as one, counts
// as 0.
double WorkbookRestore::numberAt(int row, int column) const
{
    const std::optional<QXlsx::Cell> cell = m_xlsx.cellAt(row, column);
    if (!cell)
        return 0.0;
    if (cell->cellType() == QXlsx::Cell::NumberType)
        return finiteOrZero(cell->number());
    return numberOf(cell->text());
}
