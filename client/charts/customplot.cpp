/*
 * Draws one chart of the column: its curves, a value axis that grows with the data, a time axis
 * and the pointer overlay. addData() turns a sample into one value per curve, raises the value
 * axis if needed and applies the shown range again. Changes do not paint directly; they mark the
 * plot dirty with the shared scheduler, and updatePlot() does the replot. Painting also writes to
 * the shared ChartViewState, as the selection and the longest texts are worked out in
 * drawOverlay(). Any change to the set of curves forgets the remembered CPU clusters.
 */
#include "customplot.h"

#include "charthelpers.h"
#include "chartviewstate.h"
#include "mousetracker.h"
#include "plotcurve.h"
#include "replotscheduler.h"
#include "screenscale.h"
#include "util_data_total.h"
#include "valuescaledraw.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <algorithm>

namespace {

const QColor kGreen(1, 204, 0);
const QColor kOrange(204, 154, 0);
const QColor kPurple(201, 78, 243);
const QColor kRed(239, 84, 100);

// The value axis stops growing above this bound.
constexpr int kFrozenAxisBound = 89999;
// The most cores taken from one sample; a curve beyond them is fed 0 by addData().
constexpr int kCoreSlots = 8;
// Clusters beyond the third get no curves of their own.
constexpr int kChartedClusters = 3;
const QColor kClusterColors[kChartedClusters] = {kGreen, kOrange, kPurple};
// The clusters a CPU chart shows until a device tells its own: 4, 3 and 1
// cores.
const QVector<CpuPolicy> kStartClusters = {{0, 4, {}}, {4, 3, {}}, {7, 1, {}}};

struct CurveTraits
{
    QString name;
    QColor color;
    QString unit;
};

// What a chart kind starts with. yMax is the largest value expected at first, not the axis end:
// rescaleYAxis() derives the end from it, and reset() returns to it.
struct KindTraits
{
    QString title;
    QString axisTitle;
    int yMax;
    QVector<CurveTraits> curves;
};

KindTraits kindTraits(CustomPlot::ITEM_TYPE type)
{
    const QString mhz = QStringLiteral("MHz");
    const QString mb = QStringLiteral("MB");
    const QString celsius = QStringLiteral("°C");
    switch (type) {
    case CustomPlot::IT_FPS:
        return {"FPS", "FPS", 60, {{"FPS", kRed, ""}}};
    case CustomPlot::IT_BATTERY:
        return {"Battery", " ", 4000,
                {{"current", QColor(204, 0, 174), "mA"}, {"voltage", kGreen, "mV"}, {"power", kOrange, "mW"}}};
    // The CPU charts take their curves from the clusters.
    case CustomPlot::IT_CPU_CLOCK:
        return {"CPU Clock", mhz, 1600, {}};
    case CustomPlot::IT_CPU_USAGE:
        return {"CPU Usage", "%", 40, {}};
    case CustomPlot::IT_TEMPERATURE:
        return {"Temperature", celsius, 48, {{"batTemp", kGreen, celsius}}};
    case CustomPlot::IT_GPU_CLOCK:
        return {"GPU Clock", mhz, 800, {{"GClock", kOrange, mhz}}};
    case CustomPlot::IT_GPU_USAGE:
        return {"GPU Usage", "%", 40, {{"GUsage", kGreen, "%"}}};
    case CustomPlot::IT_MEMORY:
        return {"Memory", mb, 800,
                {{"vmHWM", kGreen, mb},
                 {"vmPeak", kOrange, mb},
                 {"vmRSS", kPurple, mb},
                 {"vmSize", QColor(178, 208, 154), mb},
                 {"vmSwap", QColor(208, 154, 154), mb}}};
    case CustomPlot::IT_DDR:
        return {"DDR", mhz, 500, {{"DDR", kRed, mhz}}};
    case CustomPlot::IT_EMPTY:
        break;
    }
    return {QString(), QString(), 0, {}};
}

// Midnight, so that adding a number of seconds and printing the clock time reads as elapsed time.
QDateTime timeBase()
{
    return QDateTime::fromString(QStringLiteral("00:00:00"), QStringLiteral("hh:mm:ss"));
}

// The clusters as the CPU curves are made of them: each with its count and
// the core of each of its curves.
QVector<CpuPolicy> resolvedClusters(const QVector<CpuPolicy>& clusters)
{
    QVector<CpuPolicy> resolved;
    for (const CpuPolicy& cluster : clusters) {
        // The first field is 0 in every resolved cluster, as the cores are now listed one by one.
        // A cluster of 4 starting at core 4 that lists only 4 and 5 becomes 4, 5, 6, 7.
        CpuPolicy made{0, cluster.count, {}};
        // A cluster listing fewer cores than it counts names the rest by
        // their place in the cluster order.
        for (int j = 0; j < cluster.count; ++j)
            made.cpus.append(cluster.cpus.value(j, cluster.firstCore + j));
        resolved.append(made);
    }
    return resolved;
}

bool isCpuKind(CustomPlot::ITEM_TYPE type)
{
    return type == CustomPlot::IT_CPU_CLOCK || type == CustomPlot::IT_CPU_USAGE;
}

} // namespace

// The state and the scheduler are borrowed and must outlive the plot: painting reads the state,
// and the destructor still calls the scheduler.
CustomPlot::CustomPlot(ITEM_TYPE type, ChartViewState* state, ReplotScheduler* scheduler, QWidget* parent)
    : QwtPlot(parent)
    , m_state(state)
    , m_scheduler(scheduler)
    , m_type(type)
{
    build();
    m_scheduler->add(this);
    // Every plot draws the pointer, wherever it is.
    connect(m_state, &ChartViewState::pointerChanged, this, &CustomPlot::scheduleReplot);
}

CustomPlot::~CustomPlot()
{
    // Comes first, so that the scheduler no longer holds this plot while its parts are taken down.
    // Deleting a Qwt item also detaches it, so the base class does not free the attached ones a
    // second time.
    m_scheduler->remove(this);
    // Grouped curves are detached, so the plot would not free them.
    qDeleteAll(m_curves);
    m_curves.clear();
    delete m_grid;
}

void CustomPlot::build()
{
    const KindTraits traits = kindTraits(m_type);
    if (m_type != IT_EMPTY) {
        m_yMax = traits.yMax;
        setTitle(traits.title);
        setAxisTitle(QwtPlot::yLeft, traits.axisTitle);
        for (const CurveTraits& curve : traits.curves)
            addCurve(curve.name, curve.color, curve.unit);
        if (isCpuKind(m_type))
            setCpuClusters(kStartClusters);
    }

    m_legend = new QwtLegend(this);
    m_grid = new QwtPlotGrid;
    m_tracker = new MouseTracker(this, m_state);

    rescaleYAxis();

    // The plot takes ownership of the scale draws. This pointer is kept only so that setRange()
    // can invalidate the labels.
    m_timeScale = new ValueScaleDraw(timeBase(), m_state);
    setAxisScaleDraw(QwtPlot::xBottom, m_timeScale);
    setAxisScaleDraw(QwtPlot::yLeft, new ValueScaleDraw(0.0));
    const double window = m_state->sampleWindow();
    // Ten steps over the window: 60 sample positions give a tick every 6.
    setAxisScale(QwtPlot::xBottom, 0, window, window / 10);

    insertLegend(m_legend, QwtPlot::RightLegend, -1);
    plotLayout()->setAlignCanvasToScales(true);
    canvas()->setCursor(Qt::ArrowCursor);
    // A replot paints its canvas at once, so that the replots of one frame,
    // taken one per pass of the event loop, do not all paint in one pass.
    static_cast<QwtPlotCanvas*>(canvas())->setPaintAttribute(QwtPlotCanvas::ImmediatePaint, true);

    m_grid->setMajorPen(QColor(134, 147, 215), 1, Qt::DotLine);
    m_grid->attach(this);

    setStyleSheet(QStringLiteral("color:rgb(52,74,160);border-radius:0px;"));
    axisWidget(QwtPlot::yLeft)->setMargin(0);
    axisWidget(QwtPlot::xBottom)->setMargin(0);
}

// The curve joins m_curves as well as the plot: the list owns it and feeds it samples even while
// it is detached.
void CustomPlot::addCurve(const QString& name, const QColor& color, const QString& unit)
{
    m_cpuClusters.clear();
    auto* curve = new PlotCurve(name, color, unit, m_state);
    m_curves.append(curve);
    curve->attach(this);
    scheduleReplot();
}

// A range that does not fit the list removes nothing, though the remembered clusters are forgotten
// even then. Each deleted curve takes itself off the plot, and its dangling pointer leaves the
// list right after.
void CustomPlot::removeCurves(int index, int count)
{
    m_cpuClusters.clear();
    if (index < 0 || count < 0 || m_curves.size() < index + count)
        return;
    for (int i = index; i < index + count; ++i)
        delete m_curves.at(i);
    m_curves.remove(index, count);
    scheduleReplot();
}

void CustomPlot::detachCurves()
{
    m_cpuClusters.clear();
    for (PlotCurve* curve : qAsConst(m_curves))
        curve->detach();
    scheduleReplot();
}

void CustomPlot::clearCurves()
{
    detachCurves();
    qDeleteAll(m_curves);
    m_curves.clear();
}

// Folds count curves into one: the first stays on the plot and may take the group's title, the
// rest are detached and lose their line and legend entry. They stay in m_curves, so addData()
// keeps them at the same length. A group reaching past the last curve is cut short, and an empty
// title keeps the old one.
void CustomPlot::setLegendGroup(int index, int count, const QString& title)
{
    if (index < 0 || count < 1 || index >= m_curves.size())
        return;
    m_cpuClusters.clear();
    if (!title.isEmpty())
        m_curves.at(index)->setTitle(title);
    const int end = qMin(index + count, m_curves.size());
    for (int i = index + 1; i < end; ++i)
        m_curves.at(i)->detach();
    scheduleReplot();
}

// Unlike setLegendGroup(), skips a group that is not wholly there instead of cutting it short.
void CustomPlot::setLegendGroupChecked(int index, int count, const QString& title)
{
    if (m_curves.size() >= index + count)
        setLegendGroup(index, count, title);
}

void CustomPlot::setCpuClusters(const QVector<CpuPolicy>& clusters)
{
    // Remaking the same empty curves would only cost legend widgets and a
    // relayout: most devices have the clusters the chart starts with.
    const QVector<CpuPolicy> resolved = resolvedClusters(clusters);
    // Equal clusters are skipped only while no curve has samples, because callers also get emptied
    // curves from a remake.
    if (resolved == m_cpuClusters && longestCurve() == 0)
        return;
    clearCurves();
    const bool clock = m_type == IT_CPU_CLOCK;
    const QString prefix = clock ? QStringLiteral("CPUClock") : QStringLiteral("CPUUsage");
    const QString unit = clock ? QStringLiteral("MHz") : QStringLiteral("%");
    for (int i = 0; i < qMin(kChartedClusters, resolved.size()); ++i) {
        for (const int core : resolved.at(i).cpus)
            addCurve(prefix + QString::number(core), kClusterColors[i], unit);
    }

    // Here first is a position in m_curves, not a core number. The start clusters of 4, 3 and 1
    // give "cpu:0-3", "cpu:4-6" and "cpu:7". A fourth cluster has no curves, so its group would
    // reach past the list and the checked call drops it.
    int first = 0;
    for (const CpuPolicy& cluster : resolved) {
        const QString title = cluster.count == 1
                                  ? QStringLiteral("cpu:%1").arg(first)
                                  : QStringLiteral("cpu:%1-%2").arg(first).arg(first + cluster.count - 1);
        setLegendGroupChecked(first, cluster.count, title);
        first += cluster.count;
    }
    // Stored last, since clearCurves(), addCurve() and setLegendGroup() above each clear it.
    m_cpuClusters = resolved;
}

int CustomPlot::curveCount() const
{
    return m_curves.size();
}

int CustomPlot::attachedCount() const
{
    return static_cast<int>(std::count_if(m_curves.cbegin(), m_curves.cend(),
                                          [](const PlotCurve* curve) { return curve->isAttached(); }));
}

CustomPlot::ITEM_TYPE CustomPlot::itemType() const
{
    return m_type;
}

// The order of the values has to match the order of the curves in kindTraits(), because addData()
// pairs them by index. Values without a curve are dropped.
QVector<double> CustomPlot::sampleValues(const UTIL_DATA_TOTAL& sample) const
{
    switch (m_type) {
    case IT_FPS:
        return {sample.fps};
    case IT_BATTERY:
        return {sample.current, sample.voltage, sample.power};
    case IT_CPU_CLOCK:
    case IT_CPU_USAGE: {
        QVector<double> values;
        // The smallest of three limits, so a core count larger than the list does not read past
        // its end.
        const int cores = qMin(qMin(sample.cpuCount, kCoreSlots), sample.cores.size());
        for (int i = 0; i < cores; ++i)
            values.append(m_type == IT_CPU_CLOCK ? sample.cores.at(i).freq : sample.cores.at(i).load);
        return values;
    }
    case IT_TEMPERATURE:
        return {sample.therm.bTemp, sample.therm.vTemp};
    case IT_GPU_CLOCK:
        return {sample.gpuFreq};
    case IT_GPU_USAGE:
        return {sample.gpuLoad};
    case IT_MEMORY:
        return {sample.vmHWM, sample.vmPeak, sample.vmRSS, sample.vmSize, sample.vmSwap};
    case IT_DDR:
        return {sample.ddrFreq};
    case IT_EMPTY:
        break;
    }
    return {};
}

void CustomPlot::addData(const UTIL_DATA_TOTAL& sample)
{
    const QVector<double> values = sampleValues(sample);
    for (int i = 0; i < m_curves.size(); ++i) {
        // Curves beyond the sample's values take 0, so all keep one length.
        const double value = finiteOrZero(values.value(i, 0.0));
        // The maximum only grows here. An FPS chart starts at 60; a sample of 120 raises it to
        // 120, and the axis then ends at 150.
        if (m_yMax < value) {
            m_yMax = truncToInt(value);
            rescaleYAxis();
        }
        m_curves.at(i)->append(value);
    }
    // Applied even when the percentages are unchanged, so that the curves' windows and the time
    // axis follow the new sample.
    setRange(m_state->shownLeftPercent(), m_state->shownRightPercent());
}

// Empties the curves but keeps them, their grouping and the shown range. The starting maximum is
// put back before rescaleYAxis() reads it, which also frees an axis that had stopped growing.
void CustomPlot::reset()
{
    if (m_type != IT_EMPTY)
        m_yMax = kindTraits(m_type).yMax;
    for (PlotCurve* curve : qAsConst(m_curves))
        curve->clear();
    setRange(m_state->shownLeftPercent(), m_state->shownRightPercent());
    rescaleYAxis();
}

// Picks a round step g near a quarter of the maximum and draws five of them, which leaves
// headroom. d is the power of ten below the quarter, and the quotient is rounded to a whole or a
// half. For 1600 the quarter is 400, d is 100 and g is 400, so the axis ends at 2000; for 60 the
// quarter 15 gives 1.5, a step of 15 and an end of 75.
void CustomPlot::rescaleYAxis()
{
    if (m_yMax > kFrozenAxisBound)
        return;
    double c = m_yMax / 4;
    int d = 10000;
    if (c >= 0 && c < 10)
        d = 1;
    else if (c >= 10 && c < 100)
        d = 10;
    else if (c >= 100 && c < 1000)
        d = 100;
    else if (c >= 1000 && c < 10000)
        d = 1000;
    c = c / d;
    const int e = static_cast<int>(c);
    const double f = c - e;
    int g;
    // A leading 1 is raised to 1.5 instead of rounded down: a maximum of 48 has the quarter 12,
    // the step 15 and the end 75.
    if (f < 0.25)
        g = e == 1 ? static_cast<int>(1.5 * d) : d * e;
    else if (f < 0.75)
        g = static_cast<int>(d * e + 0.5 * d);
    else
        g = d * (e + 1);
    setAxisScale(QwtPlot::yLeft, 0, 5 * g, g);
    scheduleReplot();
}

// Stores the percentages first, then reads them back as sample positions of the current window.
// With a window of 60, 25 and 75 percent give 15 to 45. For a width of 10 or more the curves get
// that window and, as a series counts x from its own start, the axis runs from 0 to the width,
// here 0 to 30 in steps of 3.
void CustomPlot::setRange(double leftPercent, double rightPercent)
{
    m_state->setShownRange(leftPercent, rightPercent);
    const SampleSpan span = m_state->shownSpan();
    const double left = span.left;
    const double right = span.right;
    const double width = span.width();
    if (width >= 10) {
        for (PlotCurve* curve : qAsConst(m_curves))
            curve->showRange(truncToInt(left), truncToInt(right));
        setAxisScale(QwtPlot::xBottom, 0, width, width / 10);
    } else if (width < 1) {
        // Less than one sample position: a fixed axis of one step avoids a scale of no width, and
        // the curves keep their last window.
        setAxisScale(QwtPlot::xBottom, 0, 1, 1);
    } else {
        // For a narrow range the curves start at sample 0 and the axis itself begins at the left
        // end, so x is the true sample position and ticks fall on whole samples.
        for (PlotCurve* curve : qAsConst(m_curves))
            curve->showRange(0, truncToInt(right));
        setAxisScale(QwtPlot::xBottom, truncToInt(left), truncToInt(right), 1);
    }
    // The time labels count from the range's left end, which may move while
    // the scale itself stays the same.
    m_timeScale->invalidateLabels();
    axisWidget(QwtPlot::xBottom)->update();
    scheduleReplot();
}

// Each curve fills its own column from col on, detached ones included, so every core of a cluster
// is written.
void CustomPlot::saveXlsx(QXlsx::Document& doc, int row, int col, int rows) const
{
    for (int i = 0; i < m_curves.size(); ++i)
        m_curves.at(i)->saveXlsx(doc, row, col + i, rows);
}

int CustomPlot::longestCurve() const
{
    int longest = 0;
    for (const PlotCurve* curve : m_curves)
        longest = qMax(longest, curve->sampleCount());
    return longest;
}

// Linear over the range between the slider handles: on a canvas 600 pixels wide showing 15 to 45,
// pixel 200 is sample 25. A canvas without width gives the left end instead of a division by zero.
double CustomPlot::pixelToSample(double px) const
{
    const SampleSpan span = m_state->handleSpan();
    const int width = canvas()->width();
    if (width <= 0)
        return span.left;
    return span.left + px * span.width() / width;
}

double CustomPlot::sampleToPixel(double s) const
{
    // Handles at the same place leave no width to divide by.
    const SampleSpan span = m_state->handleSpan();
    if (span.right == span.left)
        return 0;
    return canvas()->width() / span.width() * (s - span.left);
}

QString CustomPlot::timeText(double s)
{
    // Adding a half before truncating rounds to the nearest second: 74.6 is shown as "01:15".
    return elapsedText(timeBase(), truncToInt(s + 0.5));
}

// A hidden plot skips the work; showEvent() asks for a replot when it appears again. The canvas
// place is reported before painting, from the layout as it stands.
void CustomPlot::updatePlot()
{
    if (!isVisible())
        return;
    if (m_alignsSliderRow)
        reportCanvasPlace();
    replot();
}

void CustomPlot::setAlignsSliderRow(bool aligns)
{
    if (aligns == m_alignsSliderRow)
        return;
    m_alignsSliderRow = aligns;
    // The row takes this plot's place at its next replot.
    m_reportedCanvas = QPoint(-1, -1);
    scheduleReplot();
}

// Plots differ in their legends' widths, so each canvas sits elsewhere: one
// plot lines up the row, and reports only when its canvas moved. Every report
// lays out the slider row and the label strip again.
void CustomPlot::reportCanvasPlace()
{
    // The gaps left and right of the canvas: a plot 800 wide with its canvas at 50 and 650 wide
    // reports 50 and 100.
    const int x = canvas()->x();
    const QPoint place(x, width() - x - canvas()->width());
    if (place == m_reportedCanvas)
        return;
    m_reportedCanvas = place;
    emit resizeSlider(place.x(), place.y());
}

// The overlay is painted after the base class has drawn the curves, so it lies on top. Save and
// restore keep its pen, brush and font from leaking into later painting.
void CustomPlot::drawCanvas(QPainter* painter)
{
    QwtPlot::drawCanvas(painter);
    painter->save();
    drawOverlay(painter);
    painter->restore();
}

// Works in two halves: first the pointer state updates the texts and the selection, then the texts
// are drawn. Hovering and holding exclude each other, and with the pointer outside neither
// applies, so a finished selection and its texts stay as last written. The state's setters used
// here do not emit pointerChanged, the signal that schedules a replot, so painting does not set
// off another replot through it.
void CustomPlot::drawOverlay(QPainter* painter)
{
    const int canvasWidth = canvas()->width();
    const int canvasHeight = canvas()->height();
    QPen pen(QColor(100, 100, 100));
    pen.setWidth(truncToInt(screenScaleX));
    painter->setPen(pen);
    painter->setFont(QFont());
    const int offset = truncToInt(3 * screenScaleX);
    const QFontMetrics metrics(painter->font());

    const int mouseX = m_state->pointerX();
    const bool hovering = m_state->pointerInside() && !m_state->pointerHeld();
    const bool holding = m_state->pointerInside() && m_state->pointerHeld();
    if (hovering) {
        painter->drawLine(mouseX, 0, mouseX, canvasHeight);
        const double s = pixelToSample(mouseX);
        m_timeText = QStringLiteral("Time:%1").arg(timeText(s));
        // Replaces the longest text instead of comparing, so a long line from an earlier position
        // does not keep the block wide.
        m_state->setLongestPointText(m_timeText);
        for (PlotCurve* curve : qAsConst(m_curves))
            curve->updateHoverText(s);
    }
    if (holding) {
        // The press is kept in pixels and converted at each paint, so the selection follows the
        // range now between the handles.
        const double pressed = pixelToSample(m_state->pressX());
        m_state->setSelection(pressed, pixelToSample(mouseX) - pressed);
    }

    pen.setColor(Qt::blue);
    painter->setPen(pen);
    painter->setBrush(QBrush(QColor(0, 0, 255, 20), Qt::SolidPattern));
    const double start = m_state->selectionStart();
    const double extent = m_state->selectionExtent();
    const double end = start + extent;
    // Zero start with zero extent stands for no selection. The rectangle begins one pixel above
    // the canvas and uses the whole plot's height, so its top and bottom edges fall outside and
    // only the sides show.
    if (start != 0 || extent != 0) {
        const double startPx = sampleToPixel(start);
        painter->drawRect(truncToInt(startPx), -1, truncToInt(sampleToPixel(end) - startPx), height());
    }

    // A drag of less than one sample position in either direction counts as a click on a single
    // point, and the text then shows that point's values instead of averages.
    const bool point = extent > -1 && extent < 1;
    const SampleSpan range = m_state->selectedSpan();
    if (point) {
        if (end > 0 && holding) {
            m_pointTimeText = QStringLiteral("Time:%1").arg(timeText(end));
            m_state->keepLongerPointText(m_pointTimeText);
            for (PlotCurve* curve : qAsConst(m_curves))
                curve->updatePointText(end);
        }
    } else if (holding) {
        m_rangeText = QStringLiteral("Time:%1-%2").arg(timeText(range.left), timeText(range.right));
        m_state->setLongestAverageText(m_rangeText);
        // The curves get the press and the pointer position in drag order, while the time line
        // above uses the ordered ends.
        for (PlotCurve* curve : qAsConst(m_curves))
            curve->updateAverageText(start, end);
    }

    if (hovering) {
        painter->setPen(QColor(100, 100, 100));
        const int textWidth = metrics.horizontalAdvance(m_state->longestPointText());
        // The text moves to the left of the pointer when the room on the right is too small: at
        // pixel 500 of 600, a text 120 wide starts at 380.
        const int x = canvasWidth - mouseX < textWidth ? mouseX - textWidth : mouseX + offset;
        drawTextBlock(painter, x, m_timeText, &PlotCurve::hoverText);
    }
    painter->setPen(pen);
    if (point) {
        const double p = sampleToPixel(end);
        const int textWidth = metrics.horizontalAdvance(m_state->longestPointText());
        const double x = textWidth > canvasWidth - p ? p - textWidth : p + offset;
        drawTextBlock(painter, truncToInt(x), m_pointTimeText, &PlotCurve::pointText);
    } else {
        const double from = sampleToPixel(range.left);
        const int textWidth = metrics.horizontalAdvance(m_state->longestAverageText());
        // An averages block that does not fit right of the range's left end is moved so that it
        // ends at the right end.
        const double x = textWidth > canvasWidth - from ? sampleToPixel(range.right) - textWidth : from + offset;
        drawTextBlock(painter, truncToInt(x), m_rangeText, &PlotCurve::averageText);
    }
}

// The member pointer selects which of a curve's texts is drawn, so hover, point and average blocks
// share one layout. The start height centres one line per attached curve: with a line height of
// 20, a canvas 200 high and three curves, the lines sit at 80, 100 and 120.
void CustomPlot::drawTextBlock(QPainter* painter, int x, const QString& timeLine,
                               QString (PlotCurve::*text)() const) const
{
    const int h = QFontMetrics(painter->font()).height();
    int y = canvas()->height() / 2 + h / 2 - h * attachedCount() / 2;
    for (int i = 0; i < m_curves.size(); ++i) {
        const QString line = (m_curves.at(i)->*text)();
        if (line.isEmpty())
            continue;
        // The time goes one line above the block, and only along with the first curve's text; if
        // that is empty, no time is drawn.
        if (i == 0)
            painter->drawText(x, y - h, timeLine);
        painter->drawText(x, y, line);
        y += h;
    }
}

bool CustomPlot::eventFilter(QObject* object, QEvent* event)
{
    // The canvas can change size while the plot does not, for instance when an axis or the legend
    // gets wider.
    if (object == canvas() && event->type() == QEvent::Resize)
        scheduleReplot();
    return QwtPlot::eventFilter(object, event);
}

void CustomPlot::showEvent(QShowEvent* event)
{
    QwtPlot::showEvent(event);
    // Makes up for the replots that updatePlot() skipped while the plot was hidden.
    scheduleReplot();
}

// Only marks the plot, so several changes in a row need not each cost a replot.
void CustomPlot::scheduleReplot()
{
    m_scheduler->markDirty(this);
}
