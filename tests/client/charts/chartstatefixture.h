#ifndef CHARTSTATEFIXTURE_H
#define CHARTSTATEFIXTURE_H

#include "chartstate.h"

// Puts the process-wide chart state back to its start values, so that every
// test case starts from a fresh chart column.
inline void resetChartState()
{
    sampleWindow = 60;
    sliderLeftPercent = 0;
    sliderRightPercent = 100;
    sliderLeftPos = 0;
    sliderRightPos = 0;
    plotLeftPercent = 0;
    plotRightPercent = 100;
    chartMouseInside = false;
    chartMouseHeld = false;
    chartMouseX = 0;
    chartPressX = 0;
    chartSelectionStart = 0;
    chartSelectionExtent = 0;
    chartRangeFrom = 0;
    chartRangeTo = 0;
    longestPointText.clear();
    longestAverageText.clear();
}

#endif // CHARTSTATEFIXTURE_H
