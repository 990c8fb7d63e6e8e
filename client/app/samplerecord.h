#ifndef SAMPLERECORD_H
#define SAMPLERECORD_H

#include "util_data_therm.h"

#include <QString>
#include <QVector>

// One received sample as the session workbook needs it.
struct SampleRecord
{
    int num = 0;
    QString time;
    // The full text of the time label that was open when the sample arrived.
    QString label;
    UTIL_DATA_THERM therm;
    QVector<double> frameTimes;
    double fps = 0;
    double powerMw = 0;
};

#endif // SAMPLERECORD_H
