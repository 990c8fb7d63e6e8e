#pragma once

#include <json/json.h>

// The sample record's DDR part: the memory clock, read only as root.
class DdrInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    bool ddr = true;
};
