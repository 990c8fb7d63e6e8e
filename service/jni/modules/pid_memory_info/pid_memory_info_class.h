#pragma once

#include <json/json.h>

// The sample record's memory part: the sampled app's process figures.
class PidMemoryInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    bool mem = false;
};
