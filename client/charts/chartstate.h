#ifndef CHARTSTATE_H
#define CHARTSTATE_H

#include <QString>

class QDateTime;

// State shared by every plot, the range slider and the pointer tracking.
// All of it lives on the GUI thread; nothing here is locked.

// Sample positions the time axis spans when the whole range is shown.
extern double sampleWindow;
// Range slider handles in percent of the window, and in pixels of the track.
extern double sliderLeftPercent;
extern double sliderRightPercent;
extern double sliderLeftPos;
extern double sliderRightPos;
// The last range applied to the plots, in percent.
extern double plotLeftPercent;
extern double plotRightPercent;

// Pointer over the chart column: canvas pixels from the left edge.
extern bool chartMouseInside;
extern bool chartMouseHeld;
extern int chartMouseX;
extern int chartPressX;

// Selection in sample positions: press position and drag extent, and the
// ordered ends of a dragged range.
extern double chartSelectionStart;
extern double chartSelectionExtent;
extern double chartRangeFrom;
extern double chartRangeTo;

// Longest overlay texts written so far; they size the text blocks.
extern QString longestPointText;
extern QString longestAverageText;

// Truncation toward zero that never overflows: a non-finite value gives 0,
// values beyond the int range are clamped to it.
int truncToInt(double value);

// value as a finite number: non-finite values count as 0.
double finiteOrZero(double value);

// The time seconds after base as the time axis and the overlay texts show
// it: "mm:ss", from one hour on "hh:mm:ss".
QString elapsedText(const QDateTime& base, int seconds);

#endif // CHARTSTATE_H
