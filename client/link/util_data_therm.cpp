#include "util_data_therm.h"

#include <QJsonValue>

void UTIL_DATA_THERM::readJson(QJsonObject &therm)
{
    scene = therm.value(QStringLiteral("scene")).toString();
    vTemp = therm.value(QStringLiteral("vTemp")).toInt() / 1000.0;
    bTemp = therm.value(QStringLiteral("bTemp")).toInt() / 1000.0;

    const QJsonObject zone = therm.value(QStringLiteral("ZONE")).toObject();
    // The reported count is only trusted as far as zone entries were actually
    // sent, so a bogus count cannot make the record huge.
    const int sent = zone.size() - (zone.contains(QStringLiteral("count")) ? 1 : 0);
    zoneCount = qBound(0, zone.value(QStringLiteral("count")).toInt(), sent);

    zones.clear();
    zones.reserve(zoneCount);
    for (int i = 0; i < zoneCount; ++i) {
        const QJsonObject entry = zone.value(QStringLiteral("zone%1").arg(i)).toObject();
        zones.append({entry.value(QStringLiteral("type")).toString(),
                      entry.value(QStringLiteral("temp")).toInt()});
    }
}
