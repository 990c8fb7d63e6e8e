#ifndef SAMPLEFIXTURE_H
#define SAMPLEFIXTURE_H

#include "util_data_total.h"

#include <QJsonDocument>
#include <QJsonObject>

// The JSON object of a SampleMessage as the service writes it, with values
// that follow the sample index i: fps 50..59, core n at (1000 + 100 n + i)
// MHz and (i + n) % 100 percent, current 500 + i mA at 4000 mV, battery
// 30 + i/1000 °C and virtual 36 + i/1000 °C, GPU (500 + i) MHz and i % 100
// percent, memory figures of (100 + k) MB + i kB, DDR (1000 + i) MHz.
inline QJsonObject sampleObject(int i)
{
    QJsonObject cpu{{"count", 8}};
    for (int n = 0; n < 8; ++n)
        cpu.insert(QStringLiteral("cpu%1").arg(n),
                   QJsonObject{{"Freq", (1000 + 100 * n + i) * 1000}, {"Load", (i + n) % 100}, {"Online", 1}});
    QJsonObject memory{{"Name", "com.example.game"}};
    const char* figures[] = {"VmHWM", "VmPeak", "VmRSS", "VmSize", "VmSwap"};
    for (int k = 0; k < 5; ++k)
        memory.insert(figures[k], (100 + k) * 1024 + i);
    return QJsonObject{
        {"BAT", QJsonObject{{"i", 500 + i}, {"u", 4000}}},
        {"CPU", cpu},
        {"DDR", QJsonObject{{"freq", (1000 + i) * 1000}}},
        {"FPS", QJsonObject{{"fps", (50 + i % 10) * 100}}},
        {"GPU", QJsonObject{{"freq", (500 + i) * 1000}, {"load", i % 100}}},
        {"MEMORY", memory},
        {"THERM", QJsonObject{{"bTemp", 30000 + i}, {"vTemp", 36000 + i}, {"scene", "0"},
                              {"ZONE", QJsonObject{{"count", 0}}}}},
        {"TIME", "2024-01-31_12:00:00"},
    };
}

// The record the client's parser makes of one message text.
inline UTIL_DATA_TOTAL parsedSample(const QJsonObject& message)
{
    UTIL_DATA_TOTAL sample;
    sample.readJson(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return sample;
}

inline UTIL_DATA_TOTAL parsedSample(int i)
{
    return parsedSample(sampleObject(i));
}

#endif // SAMPLEFIXTURE_H
