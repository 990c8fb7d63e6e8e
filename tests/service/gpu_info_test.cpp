/*
 * Checks the graphics clock and load that the sampler takes from simulated files on Qualcomm and
 * MediaTek phones. readInTurn changes one file at a time and collects again with the same sampler,
 * so an expected pair may include what an earlier case left. The platforms differ on failure:
 * unreadable KGSL files keep the old values, while MediaTek texts that cannot be parsed give 0.
 */
#include "phone_fixture.h"

#include "modules/gpu_info/gpu_info_class.h"

namespace {

const char kgslClock[] = "/sys/class/kgsl/kgsl-3d0/devfreq/cur_freq";
const char kgslLoad[] = "/sys/class/kgsl/kgsl-3d0/gpu_busy_percentage";
const char mtkClock[] = "/proc/gpufreq/gpufreq_var_dump";
const char mtkLoad[] = "/sys/kernel/ged/hal/gpu_utilization";

struct Reading {
    const char *what;
    const char *path;
    const char *text; // null: the file is missing
    int clock;
    int load;
};

// Reads each case in turn with one sampler, so that a case sees the values
// the one before it left.
void readInTurn(const PhoneFixture &phone, GpuInfo &gpu, const std::vector<Reading> &readings)
{
    for (const Reading &r : readings) {
        // A null text takes the file away. The other file keeps its content, which is why each
        // case expects both values.
        phone.put(r.path, r.text);
        gpu.collect();
        EXPECT_EQ(gpu.clock, r.clock) << r.what;
        EXPECT_EQ(gpu.loadPercent, r.load) << r.what;
    }
}

TEST(GpuSampler, QualcommKgslFiles)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    deviceInfo.root = true;
    GpuInfo gpu;
    gpu.freq = true;
    gpu.load = true;
    // 37 is the load the profile starts with. The clock is divided by 1000, so 585000000 Hz
    // becomes 585000.
    readInTurn(phone, gpu,
               {{"Hz to kHz", kgslClock, "585000000\n", 585000, 37},
                {"the load's first number", kgslLoad, "42 %\n", 585000, 42},
                {"an unreadable clock keeps the last kHz", kgslClock, nullptr, 585000, 42},
                {"a clock file without a number keeps it too", kgslClock, "busy\n", 585000, 42},
                {"a new clock", kgslClock, "257000000\n", 257000, 42},
                {"an unreadable load keeps its value", kgslLoad, nullptr, 257000, 42}});
    EXPECT_EQ(compact(gpu.toJson()), R"({"freq":257000,"load":42})");
    gpu.load = false;
    EXPECT_FALSE(gpu.toJson().isMember("load"));
    gpu.freq = false;
    EXPECT_TRUE(gpu.toJson().isNull());
}

TEST(GpuSampler, MediaTekProcAndGedFiles)
{
    PhoneFixture phone("mtk");
    ASSERT_TRUE(phone.created);
    deviceInfo.root = true;
    deviceInfo.platform = platformMediaTek;
    GpuInfo gpu;
    gpu.freq = true;
    gpu.load = true;
    // Where several lines name a freq the last one counts: 850000 here, not 390000. A freq line
    // without a usable number sets 0, and so does a number too large for an int, while a volt line
    // is not taken for a clock. The load needs three numbers and is the first of them.
    readInTurn(phone, gpu,
               {{"the last freq line", mtkClock, "g_cur_gpu_freq = 390000, volt = 1\n(0) cur_freq = 850000\n", 850000, 37},
                {"a colon form", mtkClock, "GPU Freq: 580000\n", 580000, 37},
                {"no digits after the name", mtkClock, "cur_freq = \n", 0, 37},
                {"a line that does not match", mtkClock, "frequency unknown\n", 0, 37},
                {"no freq line at all keeps it", mtkClock, "volt = 75000\n", 0, 37},
                {"a number beyond an int", mtkClock, "freq = 99999999999999\n", 0, 37},
                {"back to a clock", mtkClock, "freq = 700000\n", 700000, 37},
                {"the first of three numbers", mtkLoad, "63 37 0\n", 700000, 63},
                {"not three numbers", mtkLoad, "busy\n", 700000, 0},
                {"no file", mtkLoad, nullptr, 700000, 0}});
}

TEST(GpuSampler, NothingWithoutRootOrOnOtherPlatforms)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    GpuInfo gpu;
    gpu.freq = true;
    gpu.load = true;
    // The profile's files hold values, so the zeros show that without root they are not taken.
    gpu.collect();
    EXPECT_EQ(compact(gpu.toJson()), R"({"freq":0,"load":0})");

    deviceInfo.root = true;
    deviceInfo.platform = platformKirin;
    gpu.collect();
    EXPECT_EQ(gpu.clock, 0);
    EXPECT_EQ(gpu.loadPercent, 0);
}

} // namespace
