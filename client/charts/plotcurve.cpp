/*
 * Keeps a curve's samples by index and serves them to Qwt's drawing, to the overlay texts and to
 * the workbook export. Drawing reads the samples through a movable window in the series, and a
 * window with more samples than pixels is thinned per pixel column before it is painted. Appending
 * and clearing also change the sample window in the view state, and each text update reports its
 * result there, even an empty one.
 */
#include "plotcurve.h"

#include "charthelpers.h"
#include "chartviewstate.h"
#include "curveseries.h"
#include "document.h"
#include "screenscale.h"
#include "workbookformat.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QtMath>
#include <qwt_clipper.h>
#include <qwt_painter.h>
#include <qwt_scale_map.h>

#include <cmath>

namespace {

constexpr int kLegendTitleWidth = 7;
// The "Avg", "MAX" and "MIN" captions stand beside the time labels.
constexpr int kStatisticsLabelColumn = 3;

QString paddedTitle(const QString& title)
{
    // Pads short titles only; a name of more than seven characters stays whole.
    return title.leftJustified(kLegendTitleWidth, QLatin1Char(' '));
}

} // namespace

PlotCurve::PlotCurve(const QString& name, const QColor& color, const QString& unit, ChartViewState* state)
    : QwtPlotCurve(paddedTitle(name))
    , m_name(name)
    , m_color(color)
    , m_unit(unit)
    , m_state(state)
{
    setLegendIconSize(QSize(truncToInt(8 * screenScaleX), truncToInt(8 * screenScaleY)));
    setPen(color, screenScaleX, Qt::SolidLine);
    // The series works on m_ys itself, so new samples need no further setData() call; the pointer
    // is kept to move the window.
    m_series = new CurveSeries(m_ys);
    setData(m_series);
}

PlotCurve::~PlotCurve()
{
    // Leave the plot while the values the series refers to still exist.
    detach();
}

void PlotCurve::append(double value)
{
    const int n = m_ys.size();
    const double window = m_state->sampleWindow();
    // The count is taken before the append: with a window of 60, the append that makes 61 samples
    // leaves it alone and the next one makes it 61.
    if (n > window)
        m_state->setSampleWindow(window + 1);
    m_ys.append(finiteOrZero(value));
}

void PlotCurve::clear()
{
    m_state->setSampleWindow(ChartViewState::kStartWindow);
    m_ys.clear();
    // clear() alone may keep the capacity, so this gives back the memory of a long session.
    m_ys.squeeze();
}

bool PlotCurve::isEmpty() const
{
    return m_ys.isEmpty();
}

// Clips the range to the samples held: with 100 samples, -5 to 40 shows 40 from index 0, and 80 to
// 120 shows 20 from index 80. A start past the end gives an empty window.
void PlotCurve::showRange(int from, int to)
{
    const int n = m_ys.size();
    if (from < 0)
        from = 0;
    if (from >= n) {
        m_series->setWindow(0, 0);
        return;
    }
    m_series->setWindow(from, qMin(to, n) - from);
}

QString PlotCurve::valueText(double pos) const
{
    pos = finiteOrZero(pos);
    const int index = truncToInt(pos);
    // Position 0 and below gives an empty text, as do a detached curve and an index past the last
    // sample.
    if (!isAttached() || pos <= 0 || index >= m_ys.size())
        return QString();
    return QStringLiteral("%1:%2%3").arg(m_name, QString::number(m_ys.at(index), 'f', 2), m_unit);
}

void PlotCurve::updateHoverText(double pos)
{
    m_hoverText = valueText(pos);
    m_state->keepLongerPointText(m_hoverText);
}

void PlotCurve::updatePointText(double pos)
{
    m_pointText = valueText(pos);
    m_state->keepLongerPointText(m_pointText);
}

void PlotCurve::updateAverageText(double from, double to)
{
    const int a = truncToInt(from);
    const int b = truncToInt(to);
    const int n = m_ys.size();
    m_averageText.clear();
    // An end outside the samples clears the text instead of shortening the range, and so do two
    // ends on the same sample.
    if (isAttached() && a != b && a >= 0 && b >= 0 && a < n && b < n) {
        const int low = qMin(a, b);
        const int high = qMax(a, b);
        double sum = 0;
        // Both ends count, in either order: from 5 to 2 averages the four samples 2, 3, 4 and 5.
        for (int i = low; i <= high; ++i)
            sum += m_ys.at(i);
        const double mean = sum / (high - low + 1);
        m_averageText = QStringLiteral("Avg(%1):%2%3").arg(m_name, QString::number(mean, 'f', 2), m_unit);
    }
    m_state->keepLongerAverageText(m_averageText);
}

void PlotCurve::setLegendTitle(const QString& title)
{
    // An empty title brings back the curve's own name.
    setTitle(paddedTitle(title.isEmpty() ? m_name : title));
}

QString PlotCurve::header() const
{
    return m_unit.isEmpty() ? m_name : QStringLiteral("%1[%2]").arg(m_name, m_unit);
}

void PlotCurve::saveXlsx(QXlsx::Document& doc, int row, int col, int rows) const
{
    const QXlsx::Format format = workbookFormat();
    const QString title = header();
    doc.setColumnWidth(col, title.size() + 1);
    doc.write(row, col, title, format);
    const int n = m_ys.size();
    for (int i = 0; i < n; ++i)
        doc.write(row + 1 + i, col, roundedToCents(m_ys.at(i)), format);

    // The statistics follow the longest curve of the workbook, so curves of
    // unequal length share their label cells instead of overwriting data.
    const int stats = row + qMax(rows, n) + 2;
    // With row 1, 100 rows and 80 samples here, the second header lands in row 103, one blank row
    // below the longest curve's last sample in row 101.
    doc.write(stats, col, title, format);
    doc.write(stats + 1, kStatisticsLabelColumn, QStringLiteral("Avg"), format);
    doc.write(stats + 2, kStatisticsLabelColumn, QStringLiteral("MAX"), format);
    doc.write(stats + 3, kStatisticsLabelColumn, QStringLiteral("MIN"), format);
    // An empty curve still gets its headers and captions; stopping here avoids first() on an empty
    // vector and a division by zero.
    if (n == 0)
        return;
    double sum = 0;
    double largest = m_ys.first();
    double smallest = m_ys.first();
    for (const double value : m_ys) {
        sum += value;
        largest = qMax(largest, value);
        smallest = qMin(smallest, value);
    }
    doc.write(stats + 1, col, roundedToCents(sum / n), format);
    doc.write(stats + 2, col, largest, format);
    doc.write(stats + 3, col, smallest, format);
}

QString PlotCurve::name() const
{
    return m_name;
}

QColor PlotCurve::color() const
{
    return m_color;
}

QString PlotCurve::unit() const
{
    return m_unit;
}

bool PlotCurve::isAttached() const
{
    return plot() != nullptr;
}

QString PlotCurve::hoverText() const
{
    return m_hoverText;
}

QString PlotCurve::pointText() const
{
    return m_pointText;
}

QString PlotCurve::averageText() const
{
    return m_averageText;
}

int PlotCurve::sampleCount() const
{
    return m_ys.size();
}

const QVector<double>& PlotCurve::values() const
{
    return m_ys;
}

void PlotCurve::drawLines(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
                          const QRectF& canvasRect, int from, int to) const
{
    // With no more samples than pixels there is nothing to thin, so the Qwt base draws them.
    if (to - from + 1 <= canvasRect.width()) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const QPolygonF line = columnExtremes(xMap, yMap, from, to, QwtPainter::roundingAlignment(painter));
    // A pen of width 0 still paints one pixel, hence the minimum. The clip rectangle grows by the
    // pen width so that the cut ends of the line fall outside the canvas.
    const qreal pw = qMax(qreal(1.0), painter->pen().widthF());
    const QRectF clipRect = canvasRect.adjusted(-pw, -pw, pw, pw);
    QwtPainter::drawPolyline(painter, QwtClipper::clipPolygonF(clipRect, line, false));
}

QPolygonF PlotCurve::columnExtremes(const QwtScaleMap& xMap, const QwtScaleMap& yMap, int from, int to,
                                    bool round) const
{
    // Sample i of the shown window is drawn at x = i; points are grouped by
    // the pixel column they are drawn in.
    const double* values = m_ys.constData() + m_series->offset();
    // Must round just as point() does, or samples would be grouped by a column other than the one
    // they are painted in.
    auto columnOf = [&](int i) {
        const double x = xMap.transform(i);
        return round ? double(qRound(x)) : std::floor(x);
    };
    auto point = [&](int i) {
        const QPointF p(xMap.transform(i), yMap.transform(values[i]));
        return round ? QPointF(qRound(p.x()), qRound(p.y())) : p;
    };

    // The first index drawn right of column i's: estimated from the linear
    // map, then settled on the exact column of each side.
    auto columnEnd = [&](int i, double column) {
        // At ten samples per pixel without rounding, column 3 ends at x = 4.0, which maps back to
        // index 40; with rounding it ends at 3.5, index 35.
        const double boundary = xMap.invTransform(round ? column + 0.5 : column + 1.0);
        // The lower bound of i + 1 makes the outer loop advance by at least one sample, and the
        // upper one keeps j within the range.
        int j = qBound(i + 1, truncToInt(std::ceil(boundary)), to + 1);
        // Floating point error can put the estimate a little off either way: step back while the
        // last sample is outside the column, then forward while the next is still inside.
        while (j > i + 1 && columnOf(j - 1) != column)
            --j;
        while (j <= to && columnOf(j) == column)
            ++j;
        return j;
    };

    QPolygonF line;
    int i = from;
    while (i <= to) {
        const int j = columnEnd(i, columnOf(i));
        int low = i;
        int high = i;
        for (int k = i + 1; k < j; ++k) {
            if (values[k] < values[low])
                low = k;
            if (values[k] > values[high])
                high = k;
        }
        const int last = j - 1;
        line.append(point(i));
        int previous = i;
        // The extremes go out in index order, so the line never runs back in x. Values 5, 9, 1, 4
        // give four points; a steady rise gives two, since its extremes are the first and last
        // samples.
        for (int inner : {qMin(low, high), qMax(low, high)}) {
            if (inner != previous && inner != last) {
                line.append(point(inner));
                previous = inner;
            }
        }
        if (last != i)
            line.append(point(last));
        i = j;
    }
    return line;
}
