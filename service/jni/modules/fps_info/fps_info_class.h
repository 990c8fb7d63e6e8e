#pragma once

#include <json/json.h>

#include <string>

// The sample record's FPS part: the foreground app's frame rate and frame times.
class FpsInfo {
public:
    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    // The next reading measures over the whole latency window.
    void setFirstRun() { firstRun = true; }

    bool firstRun = true;
    bool sflock = false;
    bool fpsSwitch = true;
    bool frameSwitch = true;
    std::string configuredLayer;
    bool configuredLayerFlag = false;
};
