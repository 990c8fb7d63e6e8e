#ifndef UTIL_DATA_ZONE_H
#define UTIL_DATA_ZONE_H

#include <QString>

// One thermal zone of a sample; the temperature stays as the service sent it.
struct UTIL_DATA_ZONE
{
    QString type;
    int temp = 0;
};

#endif // UTIL_DATA_ZONE_H
