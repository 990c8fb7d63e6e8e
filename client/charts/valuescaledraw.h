#ifndef VALUESCALEDRAW_H
#define VALUESCALEDRAW_H

#include <QDateTime>
#include <qwt_scale_draw.h>

class ChartViewState;

// Labels of the time axis (sample positions shown as times after a base
// time) and of the value axis (right-aligned numbers, nothing below 0).
class ValueScaleDraw : public QwtScaleDraw
{
public:
    enum Mode { TimeMode = 1, ValueMode = 2 };

    // Time labels count from base over the range that state's handles
    // choose.
    ValueScaleDraw(const QDateTime& base, const ChartViewState* state);
    explicit ValueScaleDraw(double value);

    QwtText label(double v) const override;

    // Time labels depend on the shown range; drop the cached ones when it
    // moves.
    void invalidateLabels();

private:
    QwtText timeLabel(double v) const;
    static QwtText valueLabel(double v);

    double m_value = 0;
    int m_mode = TimeMode;
    QDateTime m_baseTime;
    const ChartViewState* m_state = nullptr;
};

#endif // VALUESCALEDRAW_H
