#ifndef UTIL_PARA_TOTAL_H
#define UTIL_PARA_TOTAL_H

#include "util_para_operate.h"

#include <QMetaType>
#include <QString>

// The command record: what the service is told to do and which measurement
// items are switched on.
struct UTIL_PARA_TOTAL
{
    enum OrderCode {
        ORDER_NONE = -1,
        ORDER_CLOSE = 0,
        ORDER_SAMPLE = 1,
        ORDER_PAUSE = 2,
        ORDER_STOP = 3,
        ORDER_RESTORE = 4,
        ORDER_OPERATE = 5,
    };

    int order = ORDER_NONE;
    bool fps = true;
    bool bat = true;
    bool cpuFreq = true;
    bool cpuLoad = false;
    bool gpuFreq = false;
    bool gpuLoad = false;
    bool therm = true;
    bool zone = false;
    bool mem = false;
    // Not a phone step until one is set, so plain commands carry an empty
    // "OPERATE" group.
    UTIL_PARA_OPERATE operate = desktopStep();
    bool frame = false;
    bool ddr = false;

    static UTIL_PARA_OPERATE desktopStep()
    {
        UTIL_PARA_OPERATE step;
        step.object = 1;
        return step;
    }

    // The command as one line of JSON text. A non-empty token is carried as
    // "TOKEN" so the service can tell its own client from anyone else.
    QString toJson(const QString &token = QString()) const;
};

Q_DECLARE_METATYPE(UTIL_PARA_TOTAL)

#endif // UTIL_PARA_TOTAL_H
