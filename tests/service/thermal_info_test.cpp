/*
 * Checks ThermalInfo against a prepared sysfs tree: which zones it keeps, which switches and
 * brands make it read a value, and what lands in the JSON. PhoneFixture supplies the files, and
 * tests rewrite the zones they need before constructing a ThermalInfo, since the zone list is
 * already filled by then. The therm and zone switches steer collect(), and toJson() shows the
 * result. Platform and brand come from the global deviceInfo.
 */
#include "phone_fixture.h"

#include "modules/thermal_info/thermal_info_class.h"

#include <algorithm>

namespace {

const char thermal[] = "/sys/devices/virtual/thermal/";
const char boardSensor[] = "/sys/class/thermal/thermal_message/board_sensor_temp";
const char sconfig[] = "/sys/class/thermal/thermal_message/sconfig";

class ThermalSampler : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(phone.created); }

    // Replaces the phone's zones by these types, each at 40000 + 100 × its number.
    void zones(const std::vector<std::string> &types) const
    {
        // Clears the earlier tree first, so that no zone beyond the new list is left over.
        phone.remove(thermal);
        for (size_t i = 0; i < types.size(); ++i) {
            const std::string dir = thermal + std::string("thermal_zone") + std::to_string(i);
            phone.write(dir + "/type", types[i] + "\n");
            phone.write(dir + "/temp", std::to_string(40000 + 100 * i) + "\n");
        }
    }

    PhoneFixture phone{"qcom"};
};

TEST_F(ThermalSampler, KnownZonesAfterTheTwoBoardSensors)
{
    zones({"battery", "cpu-0-0-usr", "tsens_tz_sensor7"});
    ThermalInfo therm;
    // Two board sensors plus battery and cpu-0-0-usr make 4; tsens_tz_sensor7 is not a known zone
    // and is left out.
    ASSERT_EQ(therm.zoneCount, 4);
    EXPECT_EQ(therm.zones[0].type, "board_sensor_temp");
    EXPECT_EQ(therm.zones[0].path, boardSensor);
    EXPECT_EQ(therm.zones[1].type, "board_sensor_second_temp");
    std::vector<std::string> found = {therm.zones[2].type, therm.zones[3].type};
    // Sorted so that the check does not depend on the order in which the folder lists its zones.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"battery", "cpu-0-0-usr"}));
    EXPECT_EQ(therm.zones[static_cast<size_t>(therm.batteryIndex)].type, "battery");
    EXPECT_EQ(therm.batteryPath, "/sys/devices/virtual/thermal/thermal_zone0/temp");

    for (const char *known : {"apcs_gold_freq", "xo-therm-usr", "cpu0_dcvsh_limit", "cpu-0-0", "cpu_big1", "mtktsAP",
                              "thermal-devfreq-0", "brightness0-clone"})
        EXPECT_TRUE(ThermalInfo::isKnownZone(known)) << known;
    for (const char *unknown : {"tsens_tz_sensor7", "Battery", "battery ", "", "mtktsap"})
        EXPECT_FALSE(ThermalInfo::isKnownZone(unknown)) << unknown;
}

TEST_F(ThermalSampler, NoThermalFolderNoZones)
{
    phone.remove(thermal);
    ThermalInfo therm;
    // Without the folder even the two board sensors are missing, so the count is 0, not 2.
    EXPECT_EQ(therm.zoneCount, 0);
    therm.zone = true;
    therm.collect();
    EXPECT_EQ(compact(therm.toJson()["ZONE"]), R"({"count":0})");
}

TEST_F(ThermalSampler, SwitchesDecideWhatIsRead)
{
    // battery is thermal_zone1 and so reads 40100. In ThermalInfo the board sensor comes first,
    // hence 33500 for zones[0] once the zones are switched on.
    zones({"cpu-0-0-usr", "battery"});
    phone.write(boardSensor, "33500\n");
    phone.write(sconfig, "13\n");
    const struct {
        bool therm;
        bool zone;
        int brand;
        int bTemp;
        int vTemp;
        const char *scene;
        int zone0;
    } cases[] = {
        {true, false, brandOther, 40100, 0, "", 0},
        {true, false, brandXiaomi, 40100, 33500, "TGame", 0},
        {false, true, brandXiaomi, 0, 0, "", 33500},
        {true, true, brandXiaomi, 40100, 33500, "TGame", 33500},
        {false, false, brandXiaomi, 0, 0, "", 0},
    };
    for (const auto &c : cases) {
        deviceInfo.brand = c.brand;
        ThermalInfo therm;
        therm.therm = c.therm;
        therm.zone = c.zone;
        therm.collect();
        const std::string what = std::to_string(c.therm) + std::to_string(c.zone) + " brand " + std::to_string(c.brand);
        EXPECT_EQ(therm.bTemp, c.bTemp) << what;
        EXPECT_EQ(therm.vTemp, c.vTemp) << what;
        EXPECT_EQ(therm.scene, c.scene) << what;
        EXPECT_EQ(therm.zones[0].temp, c.zone0) << what;
        const Json::Value json = therm.toJson();
        EXPECT_EQ(json.isMember("bTemp"), c.therm) << what;
        // scene and vTemp appear only with therm on and a Xiaomi brand; with both switches off no
        // member is set and the value stays null.
        EXPECT_EQ(json.isMember("scene") && json.isMember("vTemp"), c.therm && c.brand == brandXiaomi) << what;
        EXPECT_EQ(json.isMember("ZONE"), c.zone) << what;
        EXPECT_EQ(json.isNull(), !c.therm && !c.zone) << what;
    }
}

TEST_F(ThermalSampler, WithoutABatteryZone)
{
    zones({"cpu-0-0-usr"});
    phone.write(boardSensor, "33500\n");
    ThermalInfo therm;
    therm.collect();
    EXPECT_EQ(therm.bTemp, 0) << "therm alone reads no battery zone";
    therm.zone = true;
    therm.collect();
    EXPECT_EQ(therm.bTemp, 33500) << "with the zones, the first one stands in";
    const Json::Value json = therm.toJson();
    // Two board sensors and one known zone, numbered zone0 to zone2, so the cpu zone is zone2 here
    // though its folder is thermal_zone0.
    EXPECT_EQ(json["ZONE"]["count"].asInt(), 3);
    EXPECT_EQ(compact(json["ZONE"]["zone2"]), R"({"temp":40000,"type":"cpu-0-0-usr"})");
    EXPECT_EQ(json["ZONE"]["zone1"]["temp"].asInt(), 32800);
}

TEST_F(ThermalSampler, SceneKeepsItsNameForValuesWithoutOne)
{
    deviceInfo.brand = brandXiaomi;
    // One object serves all readings, since scene carries over: after 13 sets TGame a 5 leaves it,
    // and after 20 sets MGame so does n/a. The order of the rows therefore matters.
    ThermalInfo therm;
    const struct {
        const char *sconfig;
        const char *scene;
    } readings[] = {{"13", "TGame"}, {"5", "TGame"}, {"0", "Restore"}, {"21", "Restore"}, {"-1", "Restore"},
                    {"20", "MGame"}, {"n/a", "MGame"}, {"17", "Camera_4k_video_start"}, {"19", "Camera_4k_video_start"}};
    for (const auto &r : readings) {
        phone.write(sconfig, std::string(r.sconfig) + "\n");
        therm.collect();
        EXPECT_EQ(therm.scene, r.scene) << r.sconfig;
    }
    // A missing file counts like a value without a name: the last scene stays.
    phone.remove(sconfig);
    therm.collect();
    EXPECT_EQ(therm.scene, "Camera_4k_video_start");
}

TEST_F(ThermalSampler, KirinReadsNothing)
{
    deviceInfo.platform = platformKirin;
    deviceInfo.brand = brandXiaomi;
    ThermalInfo therm;
    therm.zone = true;
    therm.collect();
    // No reading is taken, yet the switches and the brand still decide which members appear, so
    // they are present with zero or empty values.
    EXPECT_EQ(compact(therm.toJson()), R"({"ZONE":{"count":0},"bTemp":0,"scene":"","vTemp":0})");

    deviceInfo.platform = platformMediaTek;
    ThermalInfo mediatek;
    mediatek.collect();
    EXPECT_NE(mediatek.bTemp, 0) << "MediaTek reads like Qualcomm";
}

} // namespace
