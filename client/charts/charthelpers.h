#ifndef CHARTHELPERS_H
#define CHARTHELPERS_H

#include <QString>

class QDateTime;

// Truncation toward zero that never overflows: a non-finite value gives 0,
// values beyond the int range are clamped to it.
int truncToInt(double value);

// value as a finite number: non-finite values count as 0.
double finiteOrZero(double value);

// The time seconds after base as the time axis and the overlay texts show
// it: "mm:ss", from one hour on "hh:mm:ss".
QString elapsedText(const QDateTime& base, int seconds);

#endif // CHARTHELPERS_H
