#include "valuescaledraw.h"

#include "chartstate.h"

#include <qwt_text.h>

ValueScaleDraw::ValueScaleDraw(const QDateTime& base)
    : m_mode(TimeMode)
    , m_baseTime(base)
{
}

ValueScaleDraw::ValueScaleDraw(double value)
    : m_value(value)
    , m_mode(ValueMode)
{
}

QwtText ValueScaleDraw::label(double v) const
{
    return m_mode == TimeMode ? timeLabel(v) : valueLabel(v);
}

void ValueScaleDraw::invalidateLabels()
{
    invalidateCache();
}

QwtText ValueScaleDraw::timeLabel(double v) const
{
    const double left = sampleWindow * sliderLeftPercent / 100;
    const double width = sampleWindow * sliderRightPercent / 100 - left;
    // Wide ranges are drawn shifted to start at 0, narrow ones at their own
    // positions.
    const bool relative = width >= 10 || width < 1;
    const int s = relative ? truncToInt(left + v + 0.5) : truncToInt(v);
    return QwtText(elapsedText(m_baseTime, s));
}

QwtText ValueScaleDraw::valueLabel(double v)
{
    if (v < 0)
        return QwtText();
    const QString t = QString::number(v, 'g', 6);
    if (v >= 10 && v < 100)
        return QwtText(QStringLiteral("   ") + t);
    if (v >= 100 && v < 1000)
        return QwtText(QStringLiteral("  ") + t);
    if (v >= 1000 && v < 10000)
        return QwtText(QStringLiteral(" ") + t);
    return QwtText(t);
}
