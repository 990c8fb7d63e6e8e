#ifndef UTIL_DATA_TOTAL_H
#define UTIL_DATA_TOTAL_H

#include "util_data_cpu.h"
#include "util_data_therm.h"

#include <QMetaType>
#include <QString>
#include <QVector>

// One performance sample converted to display units: clocks in MHz,
// temperatures in °C, memory in MB, frame times in ms, FPS in frames/s.
struct UTIL_DATA_TOTAL
{
    // Cores always holds this many entries after a parse.
    static constexpr int kCoreSlots = 8;
    // Upper bound of frame times taken from one sample.
    static constexpr int kMaxFrameTimes = 1000;

    QString time;
    double fps = 0;
    int cpuCount = 8;
    QVector<UTIL_DATA_CPU> cores;
    double voltage = 0; // mV
    double current = 0; // mA
    double power = 0;   // mW
    double gpuFreq = 0;
    double gpuLoad = 0;
    UTIL_DATA_THERM therm;
    QString processName;
    double vmHWM = 0;
    double vmPeak = 0;
    double vmRSS = 0;
    double vmSize = 0;
    double vmSwap = 0;
    QVector<double> frameTimes;
    double ddrFreq = 0;

    // Fills the record from one sample message; false (record untouched)
    // when the text is not valid JSON.
    bool readJson(const QString &text);
};

Q_DECLARE_METATYPE(UTIL_DATA_TOTAL)

#endif // UTIL_DATA_TOTAL_H
