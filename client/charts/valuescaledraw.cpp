/*
 * Turns axis positions into label texts, as times or as numbers. The constructor fixes the mode,
 * and only time mode reads the view state, which must therefore outlive the scale draw.
 */
#include "valuescaledraw.h"

#include "charthelpers.h"
#include "chartviewstate.h"

#include <qwt_text.h>

ValueScaleDraw::ValueScaleDraw(const QDateTime& base, const ChartViewState* state)
    : m_mode(TimeMode)
    , m_baseTime(base)
    , m_state(state)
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
    const SampleSpan span = m_state->handleSpan();
    // Wide ranges are drawn shifted to start at 0, narrow ones at their own
    // positions.
    const bool relative = span.width() >= 10 || span.width() < 1;
    // With the span starting at 100, a relative tick at 20 labels position 120; the added 0.5
    // rounds to the nearest sample.
    const int s = relative ? truncToInt(span.left + v + 0.5) : truncToInt(v);
    return QwtText(elapsedText(m_baseTime, s));
}

QwtText ValueScaleDraw::valueLabel(double v)
{
    if (v < 0)
        return QwtText();
    const QString t = QString::number(v, 'g', 6);
    // Leading spaces bring whole numbers from 10 up to five characters: 42 gets three, 420 two and
    // 4200 one.
    if (v >= 10 && v < 100)
        return QwtText(QStringLiteral("   ") + t);
    if (v >= 100 && v < 1000)
        return QwtText(QStringLiteral("  ") + t);
    if (v >= 1000 && v < 10000)
        return QwtText(QStringLiteral(" ") + t);
    return QwtText(t);
}
