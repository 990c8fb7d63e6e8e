/*
 * Holds the start values of the shared chart globals, a full 0 to 100 percent range over a window
 * of 60 with no selection, and the conversions used on such values.
 */
#include "chartstate.h"

#include <QDateTime>

#include <cmath>
#include <limits>

double sampleWindow = 60;
double sliderLeftPercent = 0;
double sliderRightPercent = 100;
double sliderLeftPos = 0;
double sliderRightPos = 0;
double plotLeftPercent = 0;
double plotRightPercent = 100;

bool chartMouseInside = false;
bool chartMouseHeld = false;
int chartMouseX = 0;
int chartPressX = 0;

double chartSelectionStart = 0;
double chartSelectionExtent = 0;
double chartRangeFrom = 0;
double chartRangeTo = 0;

QString longestPointText;
QString longestAverageText;

int truncToInt(double value)
{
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

// With a base at midnight, 75 seconds give "01:15" and 3661 give "01:01:01"; hours beyond a day
// start again at 00.
QString elapsedText(const QDateTime& base, int seconds)
{
    constexpr int kSecondsPerHour = 3600;
    const QString format = seconds >= kSecondsPerHour ? QStringLiteral("hh:mm:ss") : QStringLiteral("mm:ss");
    return base.addSecs(seconds).toString(format);
}
