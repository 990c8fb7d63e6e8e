/*
 * Switches groups on and off through a command, then checks the sample text that writeDataToJson
 * makes of the record byte for byte, and separately the form of its time stamp.
 */
#include "phone_fixture.h"
#include "services/tcp_service/tcp_service_class.h"

#include <regex>

namespace {

TEST(SampleMessage, CompactKeysInByteOrderAndOnlySwitchedOnGroups)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    // Cores 8 to 11 bring in two-digit numbers, without which byte order and numeric order would
    // look the same.
    for (int cpu = 8; cpu < 12; ++cpu)
        phone.write("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/online", "1\n");
    PerformData record;
    ASSERT_TRUE(TcpService::readDataFromJson(
        R"({ "BAT": { "bat": false }, "CPU": { "freq": true, "load": false }, "DDR": { "ddr": false },
             "FPS": { "fps": false, "frame": false }, "GPU": { "freq": false, "load": false },
             "MEMORY": { "mem": false }, "THERM": { "therm": false, "zone": false } })",
        record));
    record.time = "2024-01-31_12:34:56";

    std::string cpus;
    // Keys sort as text, so cpu10 and cpu11 come before cpu2.
    for (const char *cpu : {"0", "1", "10", "11", "2", "3", "4", "5", "6", "7", "8", "9"})
        cpus += std::string(",\"cpu") + cpu + "\":{\"Freq\":0,\"Online\":1}";
    // Text left from before must be replaced, not appended to.
    std::string text = "stale";
    TcpService::writeDataToJson(text, record);
    EXPECT_EQ(text, R"({"BAT":null,"CPU":{"count":12)" + cpus
                        + R"(},"DDR":null,"FPS":null,"GPU":null,"MEMORY":null,"THERM":null,)"
                          R"("TIME":"2024-01-31_12:34:56"})"
                          "\n ");
}

TEST(SampleMessage, TimeIsTheCollectionsLocalTime)
{
    PerformData record;
    record.updateTime();
    // Only the form is checked, as the value depends on the clock.
    EXPECT_TRUE(std::regex_match(record.time, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})"))) << record.time;
}

} // namespace
