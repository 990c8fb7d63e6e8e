#ifndef CPUPOLICY_H
#define CPUPOLICY_H

#include <QVector>

// One CPU cluster (cpufreq policy) of the device.
struct CpuPolicy
{
    int firstCore = 0; // first core when the clusters are counted in order
    int count = 0;     // cores in the cluster
    QVector<int> cpus; // core numbers as the device lists them

    bool operator==(const CpuPolicy &other) const
    {
        return firstCore == other.firstCore && count == other.count && cpus == other.cpus;
    }
};

#endif // CPUPOLICY_H
