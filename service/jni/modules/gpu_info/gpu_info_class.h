#pragma once

#include "utils/failure_run.h"

#include <json/json.h>

// The sample record's GPU part: GPU clock and load, read only as root.
class GpuInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    void getMTKGPUFreq();
    void getMTKGPULoad();

    int clock = 0;
    int loadPercent = 0;
    bool freq = false;
    bool load = false;

private:
    FailureRun clockFailures;
    FailureRun loadFailures;
};
