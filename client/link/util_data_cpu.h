#ifndef UTIL_DATA_CPU_H
#define UTIL_DATA_CPU_H

// One CPU core of a sample, in display units.
struct UTIL_DATA_CPU
{
    int online = 0; // 1 online, 0 offline
    int load = 0;   // percent
    int freq = 0;   // MHz, whole number
};

#endif // UTIL_DATA_CPU_H
