#ifndef SAMPLEMESSAGES_H
#define SAMPLEMESSAGES_H

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

// SampleMessage texts as the service writes them (compact JSON, keys in
// order), and reads cut from them, for feeding the client's sampling link.
namespace samplemessages {

inline QByteArray message(int cpus, int frames, int zones, const QString &time, int fps = 6000)
{
    QJsonObject cpu{{"count", cpus}, {"totalcpu", 41}};
    for (int i = 0; i < cpus; ++i)
        cpu.insert(QStringLiteral("cpu%1").arg(i),
                   QJsonObject{{"Freq", 1804800 + i}, {"Load", 30 + i}, {"Online", 1}});
    QJsonArray frameTimes;
    for (int i = 0; i < frames; ++i)
        frameTimes.append(1600 + i);
    QJsonObject zoneObject{{"count", zones}};
    for (int i = 0; i < zones; ++i)
        zoneObject.insert(QStringLiteral("zone%1").arg(i),
                          QJsonObject{{"temp", 41000 + i}, {"type", QStringLiteral("cpu-%1-usr").arg(i)}});
    const QJsonObject root{
        {"BAT", QJsonObject{{"i", -512}, {"u", 3987}}},
        {"CPU", cpu},
        {"DDR", QJsonObject{{"freq", 2092800}}},
        {"FPS", QJsonObject{{"fps", fps}, {"frame", frameTimes}}},
        {"GPU", QJsonObject{{"freq", 585000}, {"load", 37}}},
        {"MEMORY", QJsonObject{{"Name", "com.example.game"}, {"VmHWM", 420016}, {"VmPeak", 17302548},
                               {"VmRSS", 412300}, {"VmSize", 17283000}, {"VmSwap", 10240}}},
        {"THERM", QJsonObject{{"ZONE", zoneObject}, {"bTemp", 31200}, {"scene", "13"}, {"vTemp", 33500}}},
        {"TIME", time},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + "\n ";
}

// The largest message the service sends: 12 CPUs, 144 frame times, 64 zones.
inline QByteArray largest(const QString &time = QStringLiteral("2024-01-31_12:34:56"))
{
    return message(12, 144, 64, time, 14400);
}

// The bytes cut into reads of size bytes each (the last may be shorter).
inline QList<QByteArray> chunked(const QByteArray &bytes, int size)
{
    QList<QByteArray> chunks;
    for (int at = 0; at < bytes.size(); at += size)
        chunks << bytes.mid(at, size);
    return chunks;
}

} // namespace samplemessages

#endif // SAMPLEMESSAGES_H
