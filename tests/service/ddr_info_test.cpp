/*
 * Runs the memory clock sampler against a simulated phone's files and checks which text changes
 * the clock it holds. Each test builds the phone, adjusts the shared deviceInfo to choose root and
 * platform, and calls collect, which leaves its result in clock and dumpPath. A reading that
 * yields no number keeps the previous clock, so the steps within a test build on each other.
 */
#include "phone_fixture.h"

#include "modules/ddr_info/ddr_info_class.h"

namespace {

const char clkMeasure[] = "/sys/kernel/debug/clk/measure_only_mccc_clk/clk_measure";
const char dvfsrcDump[] = "/sys/devices/platform/10012000.dvfsrc/helio-dvfsrc/dvfsrc_dump";

TEST(DdrSampler, QualcommClockMeasureInHz)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    deviceInfo.root = true;
    DdrInfo ddr;
    // One sampler takes the cases in order, so the two unreadable ones expect the clock of the
    // first. The last, 3196800000 Hz, is beyond a 32-bit int before it is divided by 1000.
    const struct {
        const char *text; // null: the file is missing
        int64_t clock;
    } readings[] = {{"2092800000\n", 2092800}, {nullptr, 2092800}, {"n/a\n", 2092800}, {"3196800000\n", 3196800}};
    for (const auto &r : readings) {
        phone.put(clkMeasure, r.text);
        ddr.collect();
        EXPECT_EQ(ddr.clock, r.clock) << (r.text ? r.text : "missing");
    }
    EXPECT_EQ(compact(ddr.toJson()), R"({"freq":3196800})");
    EXPECT_TRUE(ddr.dumpPath.empty()) << "the dvfsrc dump is looked for on MediaTek only";
    ddr.ddr = false;
    EXPECT_TRUE(ddr.toJson().isNull());
}

TEST(DdrSampler, MediaTekDvfsrcDump)
{
    PhoneFixture phone("mtk");
    ASSERT_TRUE(phone.created);
    deviceInfo.root = true;
    deviceInfo.platform = platformMediaTek;
    DdrInfo ddr;
    ddr.collect();
    EXPECT_EQ(ddr.dumpPath, "./sys/devices/platform/10012000.dvfsrc/helio-dvfsrc/dvfsrc_dump");
    EXPECT_EQ(ddr.clock, 2133000);
    phone.write(dvfsrcDump, "uv  : 650000 uv\nDDR   : 1600000  khz\nDDR   : 5  khz\n");
    ddr.collect();
    EXPECT_EQ(ddr.clock, 1600000) << "the first khz line";
    phone.write(dvfsrcDump, "no clock\n");
    ddr.collect();
    EXPECT_EQ(ddr.clock, 1600000);
}

TEST(DdrSampler, OddDumpPathsAreReadAsTheyAreAndAMissingDumpReadsNothing)
{
    PhoneFixture phone("mtk");
    ASSERT_TRUE(phone.created);
    deviceInfo.root = true;
    deviceInfo.platform = platformMediaTek;
    phone.remove("/sys/devices/platform");
    DdrInfo missing;
    // A value no dump here holds, so finding it again shows that nothing was read.
    missing.clock = 7;
    missing.collect();
    EXPECT_TRUE(missing.dumpPath.empty());
    EXPECT_EQ(missing.clock, 7);

    // The quote and the substitutions would create the pwned files if the path went through a
    // shell.
    phone.write("/sys/devices/platform/x';touch${IFS}pwned;'$(touch${IFS}pwned2)/dvfsrc_dump", "DDR : 800000 khz\n");
    DdrInfo odd;
    odd.collect();
    EXPECT_EQ(odd.clock, 800000);
    EXPECT_FALSE(std::ifstream(phone.path("/pwned")).good());
    EXPECT_FALSE(std::ifstream(phone.path("/pwned2")).good());
}

TEST(DdrSampler, NotRootReportsZero)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    DdrInfo ddr;
    ddr.collect();
    EXPECT_EQ(compact(ddr.toJson()), R"({"freq":0})");
    // Root alone is not enough: on this platform the clock stays at 0.
    deviceInfo.root = true;
    deviceInfo.platform = platformKirin;
    ddr.collect();
    EXPECT_EQ(ddr.clock, 0);
}

} // namespace
