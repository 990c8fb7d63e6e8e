#pragma once

#include <json/json.h>

// The sample record's battery part: current and voltage.
class BatteryInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    bool bat = true;
};
