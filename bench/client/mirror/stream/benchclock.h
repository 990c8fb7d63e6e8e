#ifndef BENCHCLOCK_H
#define BENCHCLOCK_H

#include <QFile>
#include <QtGlobal>

#include <algorithm>
#include <vector>

#include <time.h>

// Microseconds of the monotonic clock: the clock the device stamps its
// pictures with, so pts can be compared with it directly.
inline qint64 monotonicUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The p-th percentile of values (p 100 is the maximum); -1 for none.
inline double percentile(std::vector<double> values, int p)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * size_t(p) / 100)];
}

// The machine's one-minute load average (other work on a shared machine
// shows in every timing); -1 when unknown.
inline double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').first().toDouble() : -1;
}

#endif // BENCHCLOCK_H
