#ifndef CURVESERIES_H
#define CURVESERIES_H

#include <QPointF>
#include <QRectF>
#include <QVector>
#include <qwt_series_data.h>

// A view on a window of a curve's stored values: sample i of the view is
// drawn at x = i with the value at offset + i. The view refers to the owner's
// vector object, never to its buffer, so appending (which may move the
// buffer) is safe; a window beyond the stored values shows what is there.
class CurveSeries : public QwtSeriesData<QPointF>
{
public:
    explicit CurveSeries(const QVector<double>& values);

    void setWindow(int offset, int count);
    int offset() const;

    size_t size() const override;
    QPointF sample(size_t i) const override;
    QRectF boundingRect() const override;

private:
    const QVector<double>& m_values;
    int m_offset = 0;
    int m_count = 0;
};

#endif // CURVESERIES_H
