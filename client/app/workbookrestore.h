#ifndef WORKBOOKRESTORE_H
#define WORKBOOKRESTORE_H

#include "cpupolicy.h"
#include "customplot.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class DisplayView;

namespace QXlsx {
class Worksheet;
}

// The columns of one chart read back from a workbook: curves[j][i] is the
// value of curve j in data row i.
struct RestoredChart
{
    CustomPlot::ITEM_TYPE kind;
    QVector<QVector<double>> curves;
};

// A saved session workbook read back for the charts: the CPU clusters of
// its device block, and its FPS, CPU clock, battery, temperature and CPU
// usage columns with the changes of its "Label" column. Plain data, made on
// any thread: the first sheet is read once, what the charts need is taken
// from it, and the sheet is let go.
class WorkbookRestore
{
public:
    // The reading stops early, failing, once cancelled is raised.
    explicit WorkbookRestore(const QString& fileName, const std::atomic_bool* cancelled = nullptr);

    // False when the file is no readable workbook, or exceeds the sizes a
    // session workbook can have; errorString() says why.
    bool isLoaded() const;
    QString errorString() const;

    // Whether cell (3, 2), "PolicyNum:" and the policy count, exists.
    bool hasDeviceBlock() const;
    // The policies of the device block, numbered in order from core 0. A
    // count read from the file is kept within what a device can have.
    QVector<CpuPolicy> policies() const;

    // The row holding "Num" in column 1: 7 with a device block, 6 without;
    // 7 when there is none.
    int headerRow() const;
    // The last data row: three rows above the first "Avg" in column 3, or
    // -1 without one.
    int getDataMaxRow() const;
    // Looks for text in the header row; col is 0 when it is not there.
    bool findHeaderColumn(const QString& text, int& row, int& col) const;

    // Writes the data rows' layout to the action log.
    void logLayout() const;
    bool hasCpuUsage() const;
    bool hasVirtualTemperature() const;

    // The data rows, one sample each, whether or not a chart column was
    // found.
    int rowCount() const;
    // The charts the file has columns for, in the order FPS, CPU clock,
    // battery, temperature, CPU usage; eight core columns for each CPU
    // chart, of which the chart takes as many as it has curves.
    const QVector<RestoredChart>& charts() const;
    // For every change of the label text, the number of samples before it
    // (where the session opened that label), ascending.
    const QVector<int>& labelStarts() const;
    // Appends the data rows from up to, not including, to to the view's
    // charts.
    void appendRows(DisplayView& view, int from, int to) const;

private:
    struct Columns
    {
        int fps = 0;
        int cpuClock = 0;
        int current = 0;
        int batteryTemperature = 0;
        int virtualTemperature = 0;
        int cpuUsage = 0;
        int label = 0;
    };

    bool readSheet(const QXlsx::Worksheet& sheet, const std::atomic_bool* cancelled);
    void readDeviceBlock(const QXlsx::Worksheet& sheet);
    void readLayout(const QXlsx::Worksheet& sheet);
    bool readRows(const QXlsx::Worksheet& sheet, const std::atomic_bool* cancelled);
    void addChart(CustomPlot::ITEM_TYPE kind, int column, int count);
    int findColumn(const QString& text) const;

    bool m_loaded = false;
    QString m_error;
    bool m_hasDeviceBlock = false;
    QVector<CpuPolicy> m_policies;
    int m_headerRow = 0;
    int m_dataMaxRow = -1;
    QStringList m_headers;
    Columns m_columns;
    QVector<RestoredChart> m_charts;
    // The first column of each chart's columns, beside m_charts.
    QVector<int> m_chartColumns;
    QVector<int> m_labelStarts;
};

#endif // WORKBOOKRESTORE_H
