/*
 * Starts both factors at 1.0, which leaves multiplied sizes unchanged.
 */
#include "screenscale.h"

double screenScaleX = 1.0;
double screenScaleY = 1.0;
