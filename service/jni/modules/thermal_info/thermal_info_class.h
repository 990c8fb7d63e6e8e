#pragma once

#include <json/json.h>

// The sample record's thermal part: battery and board temperatures, the
// thermal scene and the known thermal zones.
class ThermalInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    bool therm = true;
    bool zone = false;
};
