/*
 * Serves Qwt the part of a value vector that setWindow() selects, without copying it. The vector
 * has to outlive the series, and size() is worked out afresh at each call, so appended values show
 * up without a new window.
 */
#include "curveseries.h"

#include <QtGlobal>

CurveSeries::CurveSeries(const QVector<double>& values)
    : m_values(values)
{
}

void CurveSeries::setWindow(int offset, int count)
{
    m_offset = qMax(0, offset);
    m_count = qMax(0, count);
}

int CurveSeries::offset() const
{
    return m_offset;
}

size_t CurveSeries::size() const
{
    // Negative when the offset lies past the stored values; the clamp below then gives an empty
    // series.
    const int available = m_values.size() - m_offset;
    return static_cast<size_t>(qMax(0, qMin(m_count, available)));
}

QPointF CurveSeries::sample(size_t i) const
{
    const int index = static_cast<int>(i);
    return QPointF(index, m_values.at(m_offset + index));
}

QRectF CurveSeries::boundingRect() const
{
    const int n = static_cast<int>(size());
    if (n == 0)
        return QRectF(1.0, 1.0, -2.0, -2.0); // Qwt's invalid rectangle
    double low = m_values.at(m_offset);
    double high = low;
    for (int i = 1; i < n; ++i) {
        const double v = m_values.at(m_offset + i);
        low = qMin(low, v);
        high = qMax(high, v);
    }
    return QRectF(0.0, low, n - 1, high - low);
}
