#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

// The sample record's DDR part: the memory clock, read only as root.
class DdrInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    // Looks for MediaTek's dvfsrc dump under the platform devices.
    void findDump();

    int64_t clock = 0;
    std::string dumpPath;
    bool ddr = true;

private:
    bool dumpSearched = false;
};
