/*
 * Finds the thermal zones of known type once, at construction, then reads temperatures from the
 * remembered paths at each collection. Two switches steer the reading: zone reads the whole list,
 * therm reports the battery temperature and, on Xiaomi devices, the board temperature and scene.
 * With both on, the two temperatures are taken from the list just read instead of being read
 * again. The scan depends on the platform in deviceInfo, so that must be set before an object is
 * constructed.
 */
#include "thermal_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

const char thermalFolder[] = "/sys/devices/virtual/thermal/";
const char boardSensorPath[] = "/sys/class/thermal/thermal_message/board_sensor_temp";
const char boardSecondSensorPath[] = "/sys/class/thermal/thermal_message/board_sensor_second_temp";
const char sconfigPath[] = "/sys/class/thermal/thermal_message/sconfig";

// Sorted byte-wise, for binary search.
constexpr const char *knownZones[] = {
    "apcs_gold_freq", "apcs_goldplus_freq", "apcs_silver_freq", "apu1", "apu2", "apu3",
    "apu4", "backlight_therm", "battery", "battery_temp", "board_sensor_second_temp", "board_sensor_temp",
    "brightness0-clone", "cam_therm0", "cam_therm1", "charger_therm", "charger_therm0", "charger_therm1",
    "conn_therm", "cpu-0-0", "cpu-0-0-usr", "cpu-0-1", "cpu-0-1-usr", "cpu-0-2",
    "cpu-0-2-usr", "cpu-0-3", "cpu-0-3-usr", "cpu-1-0", "cpu-1-0-usr", "cpu-1-1",
    "cpu-1-1-usr", "cpu-1-2", "cpu-1-2-usr", "cpu-1-3", "cpu-1-3-usr", "cpu-1-4",
    "cpu-1-4-usr", "cpu-1-5", "cpu-1-5-usr", "cpu-1-6", "cpu-1-6-usr", "cpu-1-7",
    "cpu-1-7-usr", "cpu-1-8", "cpu0_dcvsh_limit", "cpu4_dcvsh_limit", "cpu7_dcvsh_limit", "cpu_big1",
    "cpu_big2", "cpu_big3", "cpu_big4", "cpu_big5", "cpu_big6", "cpu_bigbig1",
    "cpu_bigbig2", "cpu_little1", "cpu_little2", "cpu_little3", "cpu_little4", "cpu_therm",
    "cpuss-0-usr", "cpuss-1-usr", "flash_therm", "gpu1", "gpu2", "gpuss-0",
    "gpuss-0-usr", "gpuss-1", "gpuss-1-usr", "laser_therm0", "led_l_therm", "led_r_therm",
    "modem1_pa0", "modem1_pa1", "modem1_quiet", "modem1_wifi", "modem1_xo", "modem_therm",
    "mtktsAP", "mtktsbattery", "mtktsbtsmdpa", "mtktsbtsnrpa", "mtktscharger", "mtktscpu",
    "mtktspmic", "mtktswmt", "pa_2gtherm", "pa_4gtherm", "pa_therm0", "pa_therm1",
    "quiet_therm", "slave_therm", "soc_max", "thermal-devfreq-0", "wifi_therm", "wireless_therm",
    "wp_therm", "xm_charge", "xm_charger", "xm_quite", "xo-therm-usr", "xo_therm",
};

// A strict byte-wise order, so equal names do not precede each other and a duplicate in the table
// also fails the assertion below. Comparing as unsigned char matches the order of std::string that
// the search uses. A prefix comes first: "gpuss-0" ends in zero where "gpuss-0-usr" has '-'.
constexpr bool precedes(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

constexpr bool sortedNames()
{
    for (size_t i = 1; i < std::size(knownZones); ++i) {
        if (!precedes(knownZones[i - 1], knownZones[i]))
            return false;
    }
    return true;
}
static_assert(sortedNames(), "knownZones must stay sorted for the binary search");

// The scene for each sconfig value from 0 to 20; null leaves the scene as it was.
const char *const scenes[] = {"Restore", nullptr, "Extremel", nullptr, nullptr, nullptr, nullptr,
                              nullptr, "Incall", "TGame", "Evaluation", "Class0", "Camera", "TGame",
                              "Youtube", "Arvr", "TGame", "Camera_4k_video_start", "Camera_8k_video_start",
                              nullptr, "MGame"};

} // namespace

ThermalInfo::ThermalInfo()
{
    scanZones();
}

// The match is exact and case-sensitive, so an empty type or one with extra characters is unknown.
bool ThermalInfo::isKnownZone(const std::string &type)
{
    return std::binary_search(std::begin(knownZones), std::end(knownZones), type,
                              [](const std::string &a, const std::string &b) { return a < b; });
}

// A platform above MediaTek is never read, so its zones are not looked for.
void ThermalInfo::scanZones()
{
    // Clearing first lets a repeated scan start over instead of listing the zones twice.
    zones.clear();
    zoneCount = 0;
    if (deviceInfo.platform > platformMediaTek)
        return;
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(devicePath(thermalFolder).c_str()), closedir);
    if (!folder)
        return;
    // The board sensors go in before the folder is walked, so they hold places 0 and 1, and
    // collect() relies on the first being board_sensor_temp. They are listed without a check that
    // their files exist, and zoneCount includes them.
    zones.push_back({"board_sensor_temp", boardSensorPath, 0});
    zones.push_back({"board_sensor_second_temp", boardSecondSensorPath, 0});
    // readdir promises no order, so a zone's place in the list need not follow the number in its
    // folder name.
    while (const dirent *entry = readdir(folder.get())) {
        if (fnmatch("thermal_zone*", entry->d_name, 0) != 0)
            continue;
        const std::string dir = std::string(thermalFolder) + entry->d_name;
        std::string type;
        readStr(dir + "/type", type);
        if (!isKnownZone(type))
            continue;
        if (type == "battery") {
            // Taken before the push below, the size is the place this zone is about to get: 2 when
            // it is the first known zone found. If several zones have this type, the last one
            // found wins.
            batteryIndex = static_cast<int>(zones.size());
            batteryType = type;
            batteryPath = dir + "/temp";
            bTemp = 0;
        }
        zones.push_back({type, dir + "/temp", 0});
    }
    zoneCount = static_cast<int>(zones.size());
}

void ThermalInfo::collect()
{
    // Platforms are compared by their order, with the same test as in scanZones(), so a platform
    // that was not scanned is not read either.
    if (deviceInfo.platform > platformMediaTek || (!therm && !zone))
        return;
    if (zone)
        readZones();
    if (!therm)
        return;
    // Without the zone list only the battery file is read here, and the board sensor and scene
    // follow on Xiaomi devices alone.
    if (!zone) {
        if (!batteryPath.empty())
            readValue(batteryPath, bTemp);
        if (deviceInfo.brand != brandXiaomi)
            return;
        readValue(boardSensorPath, vTemp);
    } else {
        if (zones.empty())
            return;
        // readZones() has already run in this call, so the list holds this collection's readings
        // and no second read is needed.
        bTemp = zones[static_cast<size_t>(batteryIndex)].temp;
        if (deviceInfo.brand != brandXiaomi)
            return;
        vTemp = zones.front().temp;
    }
    readScene();
}

void ThermalInfo::readZones()
{
    for (ThermalZone &known : zones)
        readValue(known.path, known.temp);
}

void ThermalInfo::readScene()
{
    // An sconfig of 12 gives "Camera"; 19 has a null entry and 21 lies past the table, so both
    // keep the previous scene. The range test must come before the lookup, as the value comes from
    // a file.
    readValue(sconfigPath, sconfig);
    if (sconfig >= 0 && sconfig < static_cast<int>(std::size(scenes)) && scenes[sconfig])
        scene = scenes[sconfig];
}

bool ThermalInfo::readConfig(const Json::Value &group)
{
    // The switches are read in this order, and if the first read returns false the second is not
    // tried and zone keeps its value.
    return readSwitch(group, "therm", therm) && readSwitch(group, "zone", zone);
}

// With both switches off the group stays a null value. Zones are keyed by their place in the list,
// so zone0 and zone1 are the two board sensors.
Json::Value ThermalInfo::toJson() const
{
    Json::Value group;
    if (zone) {
        Json::Value &listed = group["ZONE"];
        listed["count"] = zoneCount;
        for (int i = 0; i < zoneCount; ++i) {
            Json::Value &entry = listed["zone" + std::to_string(i)];
            entry["temp"] = zones[static_cast<size_t>(i)].temp;
            entry["type"] = zones[static_cast<size_t>(i)].type;
        }
    }
    if (therm) {
        group["bTemp"] = bTemp;
        if (deviceInfo.brand == brandXiaomi) {
            group["scene"] = scene;
            group["vTemp"] = vTemp;
        }
    }
    return group;
}
