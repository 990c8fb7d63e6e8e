#include "services/tcp_service/tcp_service_class.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(SampleMessage, CompactObjectWithEveryGroupAndTheSeparator)
{
    PerformData record;
    record.time = "2024-01-31_12:34:56";
    std::string text = "stale";
    TcpService::writeDataToJson(text, record);
    EXPECT_EQ(text, R"({"BAT":null,"CPU":null,"DDR":null,"FPS":null,"GPU":null,"MEMORY":null,"THERM":null,)"
                    R"("TIME":"2024-01-31_12:34:56"})"
                    "\n ");
}

TEST(SampleMessage, TimeIsTheCollectionsLocalTime)
{
    PerformData record;
    record.updateTime();
    EXPECT_TRUE(std::regex_match(record.time, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})"))) << record.time;
}

} // namespace
