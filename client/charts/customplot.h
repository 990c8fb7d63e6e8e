#ifndef CUSTOMPLOT_H
#define CUSTOMPLOT_H

#include "cpupolicy.h"
#include "replottable.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QVector>
#include <qwt_plot.h>

class ChartViewState;
class MouseTracker;
class PlotCurve;
class QwtLegend;
class QwtPlotGrid;
class ReplotScheduler;
class ValueScaleDraw;
struct UTIL_DATA_TOTAL;

namespace QXlsx {
class Document;
}

// One performance chart: the curves of one measurement kind on a shared
// time axis, a value axis that grows in round steps, and the pointer
// overlay (cursor values, a held point, averages over a dragged range).
// The time window, the range, the pointer and the selection are those of
// the view state it is given; its replots are timed by the scheduler it is
// given. Both must outlive it.
class CustomPlot : public QwtPlot, public Replottable
{
    Q_OBJECT

public:
    enum ITEM_TYPE {
        IT_FPS = 0,
        IT_BATTERY = 1,
        IT_CPU_CLOCK = 2,
        IT_CPU_USAGE = 3,
        IT_TEMPERATURE = 4,
        IT_GPU_CLOCK = 5,
        IT_GPU_USAGE = 6,
        IT_MEMORY = 7,
        IT_EMPTY = 8, // reserved: no title, no curves, no values
        IT_DDR = 9,
    };
    Q_ENUM(ITEM_TYPE)

    CustomPlot(ITEM_TYPE type, ChartViewState* state, ReplotScheduler* scheduler, QWidget* parent = nullptr);
    ~CustomPlot() override;

    void addCurve(const QString& name, const QColor& color, const QString& unit);
    void removeCurves(int index, int count);
    void detachCurves();
    void clearCurves();
    // Lists and draws curves index .. index + count - 1 by the first one
    // only; the others keep their samples.
    void setLegendGroup(int index, int count, const QString& title);
    void setLegendGroupChecked(int index, int count, const QString& title);
    // For the CPU charts: one curve per core of the first three clusters, in
    // the cluster's colour, and one legend entry per cluster.
    void setCpuClusters(const QVector<CpuPolicy>& clusters);
    int curveCount() const;
    int attachedCount() const;
    ITEM_TYPE itemType() const;

    void addData(const UTIL_DATA_TOTAL& sample);
    void reset();
    void rescaleYAxis();
    void setRange(double leftPercent, double rightPercent);

    // One workbook column per curve, attached or not, from column col on;
    // the statistics follow the first rows data rows (PlotCurve::saveXlsx).
    void saveXlsx(QXlsx::Document& doc, int row, int col, int rows) const;
    // The sample count of the longest curve.
    int longestCurve() const;

    // Whether this plot's canvas places the slider row and the time-label
    // strip (through resizeSlider); the chart column gives it to its lowest plot.
    void setAlignsSliderRow(bool aligns);

    double pixelToSample(double px) const;
    double sampleToPixel(double s) const;
    static QString timeText(double s);

    // The workbook restore appends to the curves and raises the bound
    // directly.
    QVector<PlotCurve*> m_curves;
    int m_yMax = 0;

signals:
    void resizeSlider(int lSpacerWidth, int rSpacerWidth);

public slots:
    void updatePlot() override;

protected:
    void drawCanvas(QPainter* painter) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    QVector<double> sampleValues(const UTIL_DATA_TOTAL& sample) const;
    void drawOverlay(QPainter* painter);
    void drawTextBlock(QPainter* painter, int x, const QString& timeLine,
                       QString (PlotCurve::*text)() const) const;
    void scheduleReplot();
    void reportCanvasPlace();

    QwtLegend* m_legend = nullptr;
    QwtPlotGrid* m_grid = nullptr;
    MouseTracker* m_tracker = nullptr;
    ChartViewState* m_state;
    ReplotScheduler* m_scheduler;
    ValueScaleDraw* m_timeScale = nullptr; // owned by the time axis
    // The clusters the CPU curves were made for, resolved to the core of
    // each curve; any other change of the curves forgets them.
    QVector<CpuPolicy> m_cpuClusters;
    QString m_timeText;
    QString m_pointTimeText;
    QString m_rangeText;
    ITEM_TYPE m_type;
    bool m_alignsSliderRow = false;
    // The canvas's left edge and its distance from the plot's right edge, as
    // last reported; (-1, -1) before the first report.
    QPoint m_reportedCanvas{-1, -1};
};

#endif // CUSTOMPLOT_H
