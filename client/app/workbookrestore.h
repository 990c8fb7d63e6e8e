#ifndef WORKBOOKRESTORE_H
#define WORKBOOKRESTORE_H

#include "cpupolicy.h"
#include "document.h"

#include <QString>
#include <QVector>

class CustomPlot;
class DisplayView;

// A saved session workbook read back for the charts: the CPU clusters of
// its device block, and its FPS, CPU clock, battery, temperature and CPU
// usage columns with the changes of its "Label" column. The file is read
// once; everything below works on the first sheet in memory.
class WorkbookRestore
{
public:
    explicit WorkbookRestore(const QString& fileName);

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

    // Appends the data rows to the FPS, CPU clock, battery, temperature and
    // CPU usage curves of the view, raising their value axes, and gives for
    // every change of the label text the number of samples before it (where
    // the session opened that label). Returns the number of data rows.
    int restoreCurves(DisplayView& view, QVector<int>& labelStarts) const;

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

    int findHeaderRow() const;
    int findColumn(const QString& text) const;
    QString textAt(int row, int column) const;
    double numberAt(int row, int column) const;
    void restoreRow(DisplayView& view, int row) const;
    void appendCores(CustomPlot* plot, int row, int column) const;

    QXlsx::Document m_xlsx;
    int m_headerRow = 0;
    int m_dataMaxRow = -1;
    Columns m_columns;
};

#endif // WORKBOOKRESTORE_H
