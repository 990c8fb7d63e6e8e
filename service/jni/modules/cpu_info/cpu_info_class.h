#pragma once

#include <json/json.h>

#include <cstdint>
#include <vector>

// One cpufreq policy: the CPUs that share its clock.
struct FreqPolicy {
    int id = 0;
    std::vector<int> cpus;
    int clock = 0;
};

// One CPU. Its counters are those of its /proc/stat line; they are 64-bit
// because they pass the 32-bit range after weeks of uptime.
struct CpuCore {
    int online = 1;
    int load = 0;
    int clock = 0;
    int64_t deltaTotal = 0;
    int64_t deltaIdle = 0;
    int64_t lastTotal = 0;
    int64_t lastIdle = 0;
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
    int64_t totalDeltaTotal = 0;
    int64_t totalDeltaIdle = 0;
    int64_t totalLastTotal = 0;
    int64_t totalLastIdle = 0;
    std::vector<CpuCore> cores;
    bool freq = true;
    bool load = false;
};

// The number of CPUs the kernel lists; 0 when it cannot be learnt.
int countCPUs();
// The policy's current clock in kHz; 0 when unreadable.
int getCPUClusterFreq(int policyId);
