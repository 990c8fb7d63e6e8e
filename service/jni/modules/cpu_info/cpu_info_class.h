#pragma once

#include "utils/failure_run.h"

#include <json/json.h>

#include <cstdint>
#include <vector>

// One cpufreq policy: the CPUs that share its clock.
struct FreqPolicy {
    int id = 0;
    std::vector<int> cpus;
    int clock = 0;
};

// The counters of one /proc/stat line at the last reading and their last
// differences. 64-bit: they pass the 32-bit range after weeks of uptime.
struct LoadCounters {
    int64_t deltaTotal = 0;
    int64_t deltaIdle = 0;
    int64_t lastTotal = 0;
    int64_t lastIdle = 0;

    // Percent busy since the last reading, 0 when no time passed.
    int advance(int64_t total, int64_t idle);
};

// One CPU.
struct CpuCore {
    int online = 1;
    int load = 0;
    int clock = 0;
    LoadCounters counters;
};

// The sample record's CPU part: per-CPU online state, clock and load.
class CpuInfo {
public:
    CpuInfo();

    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    void scanPolicies();
    void updateFreq();
    void calculateCPULoad();

    int count = 0;
    std::vector<FreqPolicy> policies;
    int policyCount = 0;
    int totalLoad = 0;
    LoadCounters totalCounters;
    std::vector<CpuCore> cores;
    bool freq = true;
    bool load = false;
    FailureRun statFailures;
};

// The number of CPUs the kernel lists; 0 when it cannot be learnt.
int countCPUs();
// The policy's current clock in kHz; 0 when unreadable.
int getCPUClusterFreq(int policyId);
