#pragma once

#include <json/json.h>

// The sample record's CPU part: per-CPU online state, clock and load.
class CpuInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    bool freq = true;
    bool load = false;
};
