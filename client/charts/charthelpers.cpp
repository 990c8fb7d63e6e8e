/*
 * Number and time conversions that keep odd sample values from upsetting the chart arithmetic.
 */
#include "charthelpers.h"

#include <QDateTime>

#include <cmath>
#include <limits>

int truncToInt(double value)
{
    // Must come first: NaN compares false with both bounds and would reach the cast, which is
    // undefined for it. Infinities give 0 too, not a bound.
    if (!std::isfinite(value))
        return 0;
    if (value >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

QString elapsedText(const QDateTime& base, int seconds)
{
    constexpr int kSecondsPerHour = 3600;
    const QString format = seconds >= kSecondsPerHour ? QStringLiteral("hh:mm:ss") : QStringLiteral("mm:ss");
    return base.addSecs(seconds).toString(format);
}
