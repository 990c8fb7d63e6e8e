#include "plotcurve.h"

#include "chartstate.h"
#include "curveseries.h"
#include "screenscale.h"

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
constexpr double kDefaultSampleWindow = 60;

QString paddedTitle(const QString& title)
{
    return title.leftJustified(kLegendTitleWidth, QLatin1Char(' '));
}

void keepLongest(QString& longest, const QString& text)
{
    if (longest.size() < text.size())
        longest = text;
}

} // namespace

PlotCurve::PlotCurve(const QString& name, const QColor& color, const QString& unit)
    : QwtPlotCurve(paddedTitle(name))
    , m_name(name)
    , m_color(color)
    , m_unit(unit)
{
    setLegendIconSize(QSize(truncToInt(8 * screenScaleX), truncToInt(8 * screenScaleY)));
    setPen(color, screenScaleX, Qt::SolidLine);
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
    if (n > sampleWindow)
        sampleWindow += 1;
    m_ys.append(finiteOrZero(value));
}

void PlotCurve::clear()
{
    sampleWindow = kDefaultSampleWindow;
    m_ys.clear();
    m_ys.squeeze();
}

bool PlotCurve::isEmpty() const
{
    return m_ys.isEmpty();
}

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
    if (!m_attached || pos <= 0 || index >= m_ys.size())
        return QString();
    return QStringLiteral("%1:%2%3").arg(m_name, QString::number(m_ys.at(index), 'f', 2), m_unit);
}

void PlotCurve::updateHoverText(double pos)
{
    m_hoverText = valueText(pos);
    keepLongest(longestPointText, m_hoverText);
}

void PlotCurve::updatePointText(double pos)
{
    m_pointText = valueText(pos);
    keepLongest(longestPointText, m_pointText);
}

void PlotCurve::updateAverageText(double from, double to)
{
    const int a = truncToInt(from);
    const int b = truncToInt(to);
    const int n = m_ys.size();
    m_averageText.clear();
    if (m_attached && a != b && a >= 0 && b >= 0 && a < n && b < n) {
        const int low = qMin(a, b);
        const int high = qMax(a, b);
        double sum = 0;
        for (int i = low; i <= high; ++i)
            sum += m_ys.at(i);
        const double mean = sum / (high - low + 1);
        m_averageText = QStringLiteral("Avg(%1):%2%3").arg(m_name, QString::number(mean, 'f', 2), m_unit);
    }
    keepLongest(longestAverageText, m_averageText);
}

void PlotCurve::setLegendTitle(const QString& title)
{
    setTitle(paddedTitle(title.isEmpty() ? m_name : title));
}

void PlotCurve::saveXlsx(QXlsx::Document& doc, int row, int col) const
{
    // The column is written by the session workbook writer.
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
    return m_attached;
}

void PlotCurve::setAttachedFlag(bool attached)
{
    m_attached = attached;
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
    if (to - from + 1 <= canvasRect.width()) {
        QwtPlotCurve::drawLines(painter, xMap, yMap, canvasRect, from, to);
        return;
    }
    const QPolygonF line = columnExtremes(xMap, yMap, from, to, QwtPainter::roundingAlignment(painter));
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
        const double boundary = xMap.invTransform(round ? column + 0.5 : column + 1.0);
        int j = qBound(i + 1, truncToInt(std::ceil(boundary)), to + 1);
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
