/*
 * Builds a column of ten charts with their range slider and passes on to them what happens in a
 * session. The chosen items decide which plots stand in the layout; new samples go to the plots
 * that are not hidden, restored columns straight into the curves of one plot. A slider drag
 * arrives as two percents that are handed to the plots, while the canvas edges reported by a plot
 * travel the other way and set the spacers beside the slider. Plots and slider share one view
 * state, so they must be deleted before it.
 */
#include "displayview.h"

#include "charthelpers.h"
#include "chartviewstate.h"
#include "deviceprofile.h"
#include "doubleslider.h"
#include "plotcurve.h"
#include "replotscheduler.h"
#include "document.h"
#include "screenscale.h"
#include "util_data_total.h"
#include "workbookformat.h"

#include <QMouseEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

DisplayView::DisplayView(QWidget* parent)
    : QWidget(parent)
    , m_viewState(new ChartViewState(this))
    , m_replotScheduler(new ReplotScheduler(this))
{
    m_slider = new DoubleSlider(m_viewState);
    // The slider is handed to another widget's row and may be deleted there first. Clearing the
    // pointer then keeps the destructor from deleting it twice and lets resizeSlider() see that it
    // is gone.
    connect(m_slider, &QObject::destroyed, this, [this] { m_slider = nullptr; });
    m_layout = new QVBoxLayout(this);

    auto makePlot = [this](CustomPlot::ITEM_TYPE kind) {
        return new CustomPlot(kind, m_viewState, m_replotScheduler, this);
    };
    m_fpsPlot = makePlot(CustomPlot::IT_FPS);
    m_batteryPlot = makePlot(CustomPlot::IT_BATTERY);
    m_cpuClockPlot = makePlot(CustomPlot::IT_CPU_CLOCK);
    m_temperaturePlot = makePlot(CustomPlot::IT_TEMPERATURE);
    m_cpuUsagePlot = makePlot(CustomPlot::IT_CPU_USAGE);
    m_gpuClockPlot = makePlot(CustomPlot::IT_GPU_CLOCK);
    m_gpuUsagePlot = makePlot(CustomPlot::IT_GPU_USAGE);
    m_memoryPlot = makePlot(CustomPlot::IT_MEMORY);
    m_emptyPlot = makePlot(CustomPlot::IT_EMPTY);
    m_ddrPlot = makePlot(CustomPlot::IT_DDR);
    m_plots = {m_fpsPlot,     m_cpuClockPlot, m_batteryPlot, m_temperaturePlot, m_cpuUsagePlot,
               m_gpuClockPlot, m_gpuUsagePlot, m_memoryPlot,  m_emptyPlot,       m_ddrPlot};
    m_emptyPlot->hide();

    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(truncToInt(20 * screenScaleY));

    connect(m_slider, &DoubleSlider::sliding, this, &DisplayView::applyRange);
    for (CustomPlot* plot : qAsConst(m_plots))
        connect(plot, &CustomPlot::resizeSlider, this, &DisplayView::resizeSlider);

    setItems(m_items, DeviceProfile());
}

DisplayView::~DisplayView()
{
    // The slider holds the view state, so it must go before the base class deletes that as a
    // child. If the slider is already gone, the pointer is null and this does nothing.
    delete m_slider;
    // The plots and their trackers hold the view state and the scheduler as
    // long as they live; those, children made before them, would otherwise
    // go first.
    qDeleteAll(m_plots);
}

ChartViewState* DisplayView::viewState() const
{
    return m_viewState;
}

ReplotScheduler* DisplayView::replotScheduler() const
{
    return m_replotScheduler;
}

void DisplayView::applyRange(double l, double r)
{
    for (CustomPlot* plot : qAsConst(m_plots)) {
        if (plot != m_emptyPlot)
            plot->setRange(l, r);
    }
}

void DisplayView::setItems(const UTIL_PARA_TOTAL& items, const DeviceProfile& device)
{
    showPlot(m_fpsPlot, items.fps);
    showPlot(m_cpuClockPlot, items.cpuFreq);
    showPlot(m_cpuUsagePlot, items.cpuLoad);
    showPlot(m_batteryPlot, items.bat);
    if (items.therm)
        prepareTemperature(device);
    showPlot(m_temperaturePlot, items.therm);
    showPlot(m_gpuClockPlot, items.gpuFreq);
    showPlot(m_gpuUsagePlot, items.gpuLoad);
    showPlot(m_memoryPlot, items.mem);
    showPlot(m_ddrPlot, items.ddr);
    // Must come after the last showPlot(), because any of those calls can change which plot is
    // lowest.
    alignSliderRowWithLowestPlot();
}

// The slider row lies under the lowest plot; the label strip follows it too.
void DisplayView::alignSliderRowWithLowestPlot()
{
    // Plots are added at the end, so the last layout item is the lowest one. With an empty layout
    // this is null and no plot is given the slider row.
    QLayoutItem* lowest = m_layout->count() > 0 ? m_layout->itemAt(m_layout->count() - 1) : nullptr;
    for (CustomPlot* plot : qAsConst(m_plots))
        plot->setAlignsSliderRow(lowest && lowest->widget() == plot);
}

void DisplayView::showPlot(CustomPlot* plot, bool shown)
{
    // A plot already in the layout keeps its place, and one switched off loses it. With FPS above
    // battery, switching FPS off and on again leaves battery above FPS.
    const bool inLayout = m_layout->indexOf(plot) >= 0;
    if (shown) {
        if (!inLayout)
            m_layout->addWidget(plot);
        plot->show();
    } else {
        if (inLayout)
            m_layout->removeWidget(plot);
        plot->hide();
    }
}

// The virtual temperature is charted only for the Xiaomi family of brands.
// Samples it already holds stay, whichever phone the items are drawn for.
void DisplayView::prepareTemperature(const DeviceProfile& device)
{
    if (device.brand == 0)
        addVirtualTemperatureCurve();
    else if (m_temperaturePlot->curveCount() > 1 && m_temperaturePlot->m_curves.at(1)->isEmpty())
        m_temperaturePlot->removeCurves(1, 1);
}

void DisplayView::addVirtualTemperatureCurve()
{
    // Only a plot with exactly one curve gets the second, so repeated calls add nothing and the
    // virtual curve stands at index 1, where prepareTemperature() looks for it.
    if (m_temperaturePlot->curveCount() == 1)
        m_temperaturePlot->addCurve(QStringLiteral("virTemp"), QColor(201, 78, 243), QStringLiteral("°C"));
}

void DisplayView::appendRestored(CustomPlot::ITEM_TYPE kind, const QVector<QVector<double>>& curves, int from,
                                 int to)
{
    const auto plot = std::find_if(m_plots.cbegin(), m_plots.cend(),
                                   [kind](const CustomPlot* p) { return p->itemType() == kind; });
    if (plot == m_plots.cend())
        return;
    CustomPlot* target = *plot;
    // Surplus columns or curves are left alone: five columns for a plot of three curves fill
    // three. Each column used must hold at least "to" values, since at() requires a valid index.
    const int count = std::min(curves.size(), target->curveCount());
    for (int i = from; i < to; ++i) {
        // The bound never falls below 0, so a sample below it raises nothing.
        double largest = 0;
        for (int j = 0; j < count; ++j) {
            const double value = curves.at(j).at(i);
            target->m_curves.at(j)->append(value);
            largest = std::max(largest, value);
        }
        if (largest > target->m_yMax) {
            target->m_yMax = truncToInt(largest);
            target->rescaleYAxis();
        }
    }
    target->setRange(m_viewState->shownLeftPercent(), m_viewState->shownRightPercent());
}

void DisplayView::addData(const UTIL_DATA_TOTAL& sample)
{
    for (CustomPlot* plot : qAsConst(m_plots)) {
        // isHidden() tells whether the plot itself is switched off. isVisible() would also be
        // false while the window around it is hidden, and samples arriving then would be lost.
        if (!plot->isHidden())
            plot->addData(sample);
    }
}

void DisplayView::reset()
{
    for (CustomPlot* plot : qAsConst(m_plots))
        plot->reset();
}

int DisplayView::visiblePlotCount() const
{
    int count = 0;
    for (const CustomPlot* plot : m_plots) {
        if (!plot->isHidden())
            ++count;
    }
    return count;
}

bool DisplayView::hasData() const
{
    for (const CustomPlot* plot : m_plots) {
        for (const PlotCurve* curve : plot->m_curves) {
            if (!curve->isEmpty())
                return true;
        }
    }
    return false;
}

QVector<CustomPlot*> DisplayView::workbookPlots() const
{
    QVector<CustomPlot*> plots;
    for (CustomPlot* plot : m_plots) {
        if (!plot->isHidden() && plot->itemType() != CustomPlot::IT_EMPTY)
            plots.append(plot);
    }
    return plots;
}

void DisplayView::saveXlsx(QXlsx::Document& xlsx, int row, int col)
{
    const QVector<CustomPlot*> plots = workbookPlots();
    // A plot switched on late holds fewer samples. The longest curve of all the plots sets one
    // common row count, so their statistics begin on the same row.
    int rows = 0;
    for (const CustomPlot* plot : plots)
        rows = qMax(rows, plot->longestCurve());
    for (const CustomPlot* plot : plots) {
        plot->saveXlsx(xlsx, row, col, rows);
        // Plots with 1, 8 and 2 curves from column 3 on start at columns 3, 4 and 12, and the
        // frame header lands in column 14.
        col += plot->curveCount();
    }
    const QString frameHeader = QStringLiteral("frame_1[ms]");
    xlsx.write(row, col, frameHeader, workbookFormat());
    xlsx.setColumnWidth(col, frameHeader.size() + 1);
    emit SIG_FrameCoordinate(xlsx, row, col);
}

void DisplayView::changeCustomMessageSlot(CustomPlot::ITEM_TYPE type)
{
    // Either CPU kind asks for the same rebuild; it is idempotent.
    if (type != CustomPlot::IT_CPU_CLOCK && type != CustomPlot::IT_CPU_USAGE)
        return;
    if (!m_device)
        return;
    m_cpuClockPlot->setCpuClusters(m_device->policies);
    m_cpuUsagePlot->setCpuClusters(m_device->policies);
}

void DisplayView::resizeSlider(int lSpacerWidth, int rSpacerWidth)
{
    // Sent before the slider is checked, so the label strip is still told when the slider is gone.
    emit resizeLabelArea(lSpacerWidth, rSpacerWidth);
    if (!m_slider)
        return;
    // The track is painted half a handle in from each side of the slider, so each spacer gives up
    // that half. With a handle of 24 and a left width of 72 the spacer is 60, and the track starts
    // at 60 + 12 = 72.
    const int half = m_slider->handleWidth() / 2;
    m_slider->m_leftSpacer->changeSize(lSpacerWidth - half, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_slider->m_rightSpacer->changeSize(rSpacerWidth - half, 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    // Spacers do not tell their layout that they changed.
    QWidget* row = m_slider->parentWidget();
    if (row && row->layout())
        row->layout()->invalidate();
}

void DisplayView::mousePressEvent(QMouseEvent* e)
{
    m_viewState->pressPointer();
    e->accept();
}

void DisplayView::mouseReleaseEvent(QMouseEvent* e)
{
    m_viewState->releasePointer();
    e->accept();
}
