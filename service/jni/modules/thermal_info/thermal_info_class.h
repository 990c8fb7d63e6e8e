#pragma once

#include <json/json.h>

#include <string>
#include <vector>

// One thermal zone whose type the sampler knows.
struct ThermalZone {
    std::string type;
    std::string path;
    int temp = 0;
};

// The sample record's thermal part: battery and board temperatures, the
// thermal scene and the known thermal zones, found once at start.
class ThermalInfo {
public:
    ThermalInfo();

    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    void scanZones();

    // True for the zone types the sampler reads.
    static bool isKnownZone(const std::string &type);

    int sconfig = 0;
    std::string scene;
    int vTemp = 0;
    int zoneCount = 0;
    int batteryIndex = 0;
    std::string batteryType;
    std::string batteryPath;
    int bTemp = 0;
    std::vector<ThermalZone> zones;
    bool therm = true;
    bool zone = false;

private:
    void readZones();
    void readScene();
};
