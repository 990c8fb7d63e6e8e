#ifndef UTIL_DATA_THERM_H
#define UTIL_DATA_THERM_H

#include "util_data_zone.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

// The thermal block of a sample: temperatures in °C, zones as sent.
struct UTIL_DATA_THERM
{
    QString scene;
    double vTemp = 0;
    double bTemp = 0;
    int zoneCount = 0;
    QVector<UTIL_DATA_ZONE> zones;

    void readJson(QJsonObject &therm);
};

#endif // UTIL_DATA_THERM_H
