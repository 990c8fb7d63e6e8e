/*
 * Turns one JSON sample message into the display-unit record. readJson parses the text first and
 * gives up before touching any member if that fails; after that it looks up each group by name and
 * converts it, with helpers filling the core and frame-time lists and the thermal block reading
 * itself. Absent groups and values come out as empty objects, zeros or empty strings, so a valid
 * but sparse message overwrites old values instead of keeping them.
 */
#include "util_data_total.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace {

void readCores(const QJsonObject &cpu, QVector<UTIL_DATA_CPU> &cores)
{
    cores.clear();
    cores.reserve(UTIL_DATA_TOTAL::kCoreSlots);
    // Runs over the fixed slots, not the reported count, so a core missing from the message still
    // gets an entry of zeros, which reads as offline.
    for (int i = 0; i < UTIL_DATA_TOTAL::kCoreSlots; ++i) {
        const QJsonObject core = cpu.value(QStringLiteral("cpu%1").arg(i)).toObject();
        UTIL_DATA_CPU entry;
        // Integer division drops the remainder: 1804800 becomes 1804.
        entry.freq = core.value(QStringLiteral("Freq")).toInt() / 1000;
        entry.load = core.value(QStringLiteral("Load")).toInt();
        entry.online = core.value(QStringLiteral("Online")).toInt();
        cores.append(entry);
    }
}

// The service sends one frame time per frame of the last second; whole frames
// per second decide how many are taken, missing entries read as 0.
void readFrameTimes(const QJsonObject &fps, QVector<double> &frameTimes)
{
    frameTimes.clear();
    if (!fps.contains(QStringLiteral("frame")))
        return;
    // The rate arrives in hundredths: 5990 means 59.9 and takes 59 entries.
    const int count = qMin(int(fps.value(QStringLiteral("fps")).toInt() / 100.0),
                           UTIL_DATA_TOTAL::kMaxFrameTimes);
    if (count <= 0)
        return;
    const QJsonArray frames = fps.value(QStringLiteral("frame")).toArray();
    frameTimes.reserve(count);
    for (int j = 0; j < count; ++j)
        frameTimes.append(frames.at(j).toInt() / 100.0);
}

} // namespace

bool UTIL_DATA_TOTAL::readJson(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug() << QString::fromUtf8("JSON格式错误") << error.error;
        return false;
    }

    const QJsonObject root = document.object();
    const QJsonObject fpsGroup = root.value(QStringLiteral("FPS")).toObject();
    const QJsonObject cpu = root.value(QStringLiteral("CPU")).toObject();
    const QJsonObject bat = root.value(QStringLiteral("BAT")).toObject();
    const QJsonObject gpu = root.value(QStringLiteral("GPU")).toObject();
    // Not const like its neighbours, because the thermal block's readJson takes a non-const
    // reference.
    QJsonObject thermGroup = root.value(QStringLiteral("THERM")).toObject();
    const QJsonObject memory = root.value(QStringLiteral("MEMORY")).toObject();
    const QJsonObject ddr = root.value(QStringLiteral("DDR")).toObject();

    // The 1.0 keeps this a floating-point division; 1 / 1024 would be 0.
    constexpr double kbToMb = 1.0 / 1024;

    time = root.value(QStringLiteral("TIME")).toString();
    fps = fpsGroup.value(QStringLiteral("fps")).toInt() / 100.0;
    cpuCount = cpu.value(QStringLiteral("count")).toInt();
    readCores(cpu, cores);
    voltage = bat.value(QStringLiteral("u")).toInt();
    current = bat.value(QStringLiteral("i")).toInt();
    // Both factors are double members, so the fraction survives: 333 mA at 3850 mV gives 1282.05
    // mW.
    power = current * voltage / 1000;
    gpuFreq = gpu.value(QStringLiteral("freq")).toInt() / 1000.0;
    gpuLoad = gpu.value(QStringLiteral("load")).toInt();
    therm.readJson(thermGroup);
    processName = memory.value(QStringLiteral("Name")).toString();
    vmHWM = memory.value(QStringLiteral("VmHWM")).toInt() * kbToMb;
    vmPeak = memory.value(QStringLiteral("VmPeak")).toInt() * kbToMb;
    vmRSS = memory.value(QStringLiteral("VmRSS")).toInt() * kbToMb;
    vmSize = memory.value(QStringLiteral("VmSize")).toInt() * kbToMb;
    vmSwap = memory.value(QStringLiteral("VmSwap")).toInt() * kbToMb;
    readFrameTimes(fpsGroup, frameTimes);
    ddrFreq = ddr.value(QStringLiteral("freq")).toInt() / 1000.0;
    return true;
}
