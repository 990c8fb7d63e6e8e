#ifndef DISPLAYVIEW_H
#define DISPLAYVIEW_H

#include "customplot.h"
#include "util_para_total.h"

#include <QVector>
#include <QWidget>

class ChartViewState;
class DoubleSlider;
class QVBoxLayout;
class ReplotScheduler;
struct DeviceProfile;
struct UTIL_DATA_TOTAL;

namespace QXlsx {
class Document;
}

// The chart column: one plot per measurement kind, the shown ones stacked
// in the order they were switched on, fed with every sample, and the range
// slider that chooses the part of the time line they show. It owns the view
// state that the plots and the slider share, and the scheduler that times
// its plots' replots.
class DisplayView : public QWidget
{
    Q_OBJECT

public:
    explicit DisplayView(QWidget* parent = nullptr);
    ~DisplayView() override;

    void setItems(const UTIL_PARA_TOTAL& items, const DeviceProfile& device);
    void addData(const UTIL_DATA_TOTAL& sample);
    void reset();
    int visiblePlotCount() const;
    bool hasData() const;
    // Adds the temperature plot's virtual-temperature curve unless it is there.
    void addVirtualTemperatureCurve();
    // Appends the values from index from up to, not including, index to of
    // each curve's column to that curve of the kind's plot, as far as the
    // plot has curves, sample by sample as a session would, raising the
    // value axis to the largest value of a sample.
    void appendRestored(CustomPlot::ITEM_TYPE kind, const QVector<QVector<double>>& curves, int from, int to);
    // The curve columns of the shown plots from column col on, with row as
    // the header row, and the "frame_1[ms]" header after them; then
    // SIG_FrameCoordinate names that cell for the frame times.
    void saveXlsx(QXlsx::Document& xlsx, int row, int col);
    ChartViewState* viewState() const;
    ReplotScheduler* replotScheduler() const;

    // Made without a parent for the main window's slider row; deleted with
    // the view unless its new owner deleted it first.
    DoubleSlider* m_slider = nullptr;
    // The record the per-core curves are built from (the chosen phone's, a
    // session's own or a restored workbook's), owned elsewhere; set before
    // the main window asks for them.
    const DeviceProfile* m_device = nullptr;

    CustomPlot* m_fpsPlot = nullptr;
    CustomPlot* m_cpuClockPlot = nullptr;
    CustomPlot* m_cpuUsagePlot = nullptr;
    CustomPlot* m_batteryPlot = nullptr;
    CustomPlot* m_temperaturePlot = nullptr;
    CustomPlot* m_gpuUsagePlot = nullptr;
    CustomPlot* m_gpuClockPlot = nullptr;
    CustomPlot* m_memoryPlot = nullptr;
    CustomPlot* m_emptyPlot = nullptr;
    CustomPlot* m_ddrPlot = nullptr;

    // The order of feeding, of the workbook columns and of screenshots; the
    // order on screen is the order in which plots were switched on.
    QVector<CustomPlot*> m_plots;

signals:
    void resizeLabelArea(int lWidth, int rWidth);
    void SIG_FrameCoordinate(QXlsx::Document& xlsx, int row, int col);

public slots:
    void changeCustomMessageSlot(CustomPlot::ITEM_TYPE type);

private slots:
    void resizeSlider(int lSpacerWidth, int rSpacerWidth);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void showPlot(CustomPlot* plot, bool shown);
    void prepareTemperature(const DeviceProfile& device);
    void alignSliderRowWithLowestPlot();
    void applyRange(double l, double r);
    QVector<CustomPlot*> workbookPlots() const;

    UTIL_PARA_TOTAL m_items;
    QVBoxLayout* m_layout = nullptr;
    ChartViewState* m_viewState = nullptr;
    ReplotScheduler* m_replotScheduler = nullptr;
};

#endif // DISPLAYVIEW_H
