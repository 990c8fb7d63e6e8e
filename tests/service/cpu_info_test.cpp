/*
 * Runs CpuInfo against a simulated phone whose sysfs files and /proc/stat the tests rewrite
 * between calls of collect(). The constructor finds the CPUs and frequency policies, so files that
 * change their number are written before the object is made. Loads come from the difference
 * between two readings, so a test that expects a certain load has to keep track of the previous
 * one. Further tests cover offline CPUs, counters that are missing, out of range or running
 * backwards, and the JSON that is sent.
 */
#include "phone_fixture.h"

#include "modules/cpu_info/cpu_info_class.h"
#include "services/tcp_service/tcp_service_class.h"

#include <algorithm>

namespace {

const char *const policy4Clock = "/sys/devices/system/cpu/cpufreq/policy4/scaling_cur_freq";

// /proc/stat with the line of all CPUs and one line per CPU given as
// (total busy, idle) pairs spread over the ten columns.
std::string procStat(int64_t allBusy, int64_t allIdle, const std::vector<std::pair<int64_t, int64_t>> &cpus)
{
    // Idle is the fourth column. The other columns add up to busy, as (busy - 3) + 1 + 1 + 1, so
    // the fifth one, waiting for I/O, counts as busy.
    const auto line = [](const std::string &name, int64_t busy, int64_t idle) {
        return name + " " + std::to_string(busy - 3) + " 1 1 " + std::to_string(idle) + " 1 0 0 0 0 0\n";
    };
    // The blank in the name gives the summary line two blanks, as the kernel writes it.
    std::string text = line("cpu ", allBusy, allIdle);
    for (size_t i = 0; i < cpus.size(); ++i)
        text += line("cpu" + std::to_string(i), cpus[i].first, cpus[i].second);
    return text + "intr 1 2 3\nctxt 4\n";
}

TEST(CpuSampler, CountsCpusAndReadsEveryPolicy)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    CpuInfo cpu;
    EXPECT_EQ(cpu.count, 8);
    ASSERT_EQ(cpu.policyCount, 3);
    std::vector<std::pair<int, std::vector<int>>> policies;
    for (const FreqPolicy &policy : cpu.policies)
        policies.emplace_back(policy.id, policy.cpus);
    // Sorted because the test does not depend on the order in which the policies were found.
    std::sort(policies.begin(), policies.end());
    const std::vector<std::pair<int, std::vector<int>>> expected = {{0, {0, 1, 2, 3}}, {4, {4, 5, 6}}, {7, {7}}};
    EXPECT_EQ(policies, expected);
    // Nothing has been collected yet, so the clock is 0, and there is no Load key until load is
    // switched on.
    EXPECT_EQ(compact(cpu.toJson()).substr(0, 40), R"({"count":8,"cpu0":{"Freq":0,"Online":1},)");
}

TEST(CpuSampler, OfflineCpuReportsZeroWhileItsPolicyRunsOn)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    // cpu5 shares policy4 with cpu4 and cpu6, so the clock written below exists for it too but
    // must not be reported.
    phone.write("/sys/devices/system/cpu/cpu5/online", "0\n");
    phone.write(policy4Clock, "1766400\n");
    CpuInfo cpu;
    cpu.load = true;
    phone.write("/proc/stat", procStat(0, 0, std::vector<std::pair<int64_t, int64_t>>(8, {100, 100})));
    cpu.collect();
    // Since the first reading busy grew by 100 and idle by 50, and 100 / 150 gives 66 after
    // truncation.
    phone.write("/proc/stat", procStat(0, 0, std::vector<std::pair<int64_t, int64_t>>(8, {200, 150})));
    cpu.collect();
    const Json::Value json = cpu.toJson();
    EXPECT_EQ(compact(json["cpu5"]), R"({"Freq":0,"Load":0,"Online":0})");
    EXPECT_EQ(compact(json["cpu4"]), R"({"Freq":1766400,"Load":66,"Online":1})");
    EXPECT_EQ(json["cpu0"]["Online"].asInt(), 1) << "cpu0 has no online file";
    EXPECT_EQ(json["cpu7"]["Freq"].asInt(), 2841600);

    phone.remove(policy4Clock);
    cpu.collect();
    EXPECT_EQ(cpu.cores[4].clock, 0) << "an unreadable clock reads as 0";
}

TEST(CpuSampler, LoadsOverTheInterval)
{
    PhoneFixture phone("generic");
    ASSERT_TRUE(phone.created);
    CpuInfo cpu;
    ASSERT_EQ(cpu.count, 4);
    // Without freq the JSON has no Freq key, as the check at the end shows.
    cpu.freq = false;
    cpu.load = true;
    // 3 << 32 is busy time and a third of it idle time, so the fourth reading grows by 3 parts to
    // 1 and gives 75. Counters cut to 32 bits would lose that growth.
    const int64_t beyond32Bits = int64_t(3) << 32;
    const struct {
        const char *what;
        int64_t busy;
        int64_t idle;
        int total;
        int cpu0;
    } readings[] = {
        {"first: the average since boot", 300, 100, 75, 75},
        {"no change in the counters", 300, 100, 0, 0},
        {"half busy", 400, 200, 50, 50},
        {"counters beyond 32 bits", beyond32Bits + 400, beyond32Bits / 3 + 200, 75, 75},
        {"idle going backwards", beyond32Bits + 500, beyond32Bits / 3 + 150, 100, 100},
    };
    for (const auto &r : readings) {
        phone.write("/proc/stat", procStat(r.busy, r.idle, std::vector<std::pair<int64_t, int64_t>>(4, {r.busy, r.idle})));
        cpu.collect();
        EXPECT_EQ(cpu.totalLoad, r.total) << r.what;
        EXPECT_EQ(cpu.cores[0].load, r.cpu0) << r.what;
    }
    const Json::Value json = cpu.toJson();
    EXPECT_EQ(compact(json["cpu0"]), R"({"Load":100,"Online":1})");
    EXPECT_EQ(json["totalcpu"].asInt(), 100);
}

TEST(CpuSampler, TwelveCpusAndOutOfRangeNumbers)
{
    PhoneFixture phone("generic");
    ASSERT_TRUE(phone.created);
    // The generic phone has 4 CPUs; these files bring it to 12.
    for (int i = 4; i < 12; ++i)
        phone.write("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/online", "1\n");
    // 12 and -1 lie outside the CPUs 0 to 11 and must not be used as an index into cores.
    phone.write("/sys/devices/system/cpu/cpufreq/policy0/affected_cpus", "0 1 2 3 12 -1\n");
    CapturedLog log;
    CpuInfo cpu;
    ASSERT_EQ(cpu.count, 12);
    cpu.load = true;
    std::string stat = "cpu  100 0 0 100 0 0 0 0 0 0\n";
    // cpu12 has a line but no core, so its numbers have nowhere to go.
    stat += "cpu10 90 0 0 10 0 0 0 0 0 0\ncpu11 10 0 0 90 0 0 0 0 0 0\ncpu12 50 0 0 50 0 0 0 0 0 0\n";
    phone.write("/proc/stat", stat + "cpuX 1 1 1 1\nintr 0\ncpu1 50 0 0 50 0 0 0 0 0 0\n");
    cpu.collect();
    EXPECT_EQ(cpu.cores[10].load, 90);
    EXPECT_EQ(cpu.cores[11].load, 10);
    EXPECT_EQ(cpu.cores[1].load, 0) << "lines after the first that is not a cpu line are not read";
    EXPECT_EQ(cpu.cores[0].clock, 1794000);

    PerformData record;
    record.cpu = cpu;
    std::string message;
    TcpService::writeDataToJson(message, record);
    const std::string order = R"("CPU":{"count":12,"cpu0":{)";
    ASSERT_NE(message.find(order), std::string::npos) << message;
    std::vector<size_t> positions;
    // The keys come in string order, so cpu10 and cpu11 stand before cpu2.
    for (const char *key : {"\"cpu0\"", "\"cpu1\"", "\"cpu10\"", "\"cpu11\"", "\"cpu2\"", "\"cpu9\"", "\"totalcpu\""})
        positions.push_back(message.find(key));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << message;

    phone.remove("/proc/stat");
    // Two failures in a row: the second must not be logged again, yet it counts in the message
    // written once the file is back.
    cpu.collect();
    cpu.collect();
    EXPECT_EQ(cpu.cores[10].load, 90) << "the last loads stay";
    EXPECT_TRUE(log.contains("[jni/modules/cpu_info/cpu_info_class:calculateCPULoad:")) << log.text();
    const std::string text = log.text();
    EXPECT_NE(text.find("[LOG_ERROR]Failed to open /proc/stat\n"), std::string::npos);
    // The first and the last occurrence are the same one.
    EXPECT_EQ(text.find("Failed to open /proc/stat"), text.rfind("Failed to open /proc/stat")) << "logged once";
    phone.write("/proc/stat", stat);
    cpu.collect();
    EXPECT_TRUE(log.contains("[LOG_INFO]/proc/stat read again after 2 failures\n")) << log.text();
}

// Numbers no kernel writes: the sums stop at the 64-bit range's ends (the
// sanitizer build reports any overflow), and the loads stay between 0 and 100.
TEST(CpuSampler, CountersBeyondTheRangeAreSaturated)
{
    PhoneFixture phone("generic");
    ASSERT_TRUE(phone.created);
    CpuInfo cpu;
    cpu.load = true;
    // This is the largest signed 64-bit number; the next constant does not fit into 64 bits at
    // all.
    const std::string huge = "9223372036854775807";
    const std::string beyond = "99999999999999999999999";
    const std::string lines[] = {
        "cpu  " + huge + " " + huge + " " + huge + " 5 " + huge + " 0 0 0 0 0\ncpu0 1 1 1 1 1 1 1 1 1 1\n",
        "cpu  -" + huge + " -" + huge + " 0 -" + beyond + " 0 0 0 0 0 0\ncpu0 " + beyond + " 0 0 0 0 0 0 0 0 0\n",
        "cpu  " + beyond + " 0 0 " + huge + " 0 0 0 0 0 0\ncpu0 -" + beyond + " 0 0 " + beyond + " 0 0 0 0 0 0\n",
    };
    // One object reads all the lines, so the differences between readings go to the extremes as
    // well as the sums.
    for (const std::string &stat : lines) {
        phone.write("/proc/stat", stat);
        cpu.collect();
        EXPECT_GE(cpu.totalLoad, 0) << stat;
        EXPECT_LE(cpu.totalLoad, 100) << stat;
        EXPECT_GE(cpu.cores[0].load, 0) << stat;
        EXPECT_LE(cpu.cores[0].load, 100) << stat;
    }
    // This reading only sets the baseline. The next adds 75 busy and 25 idle in total, which gives
    // 75, and 10 of each for cpu0, which gives 50.
    phone.write("/proc/stat", "cpu  100 0 0 100 0 0 0 0 0 0\ncpu0 10 0 0 10 0 0 0 0 0 0\n");
    cpu.collect();
    phone.write("/proc/stat", "cpu  175 0 0 125 0 0 0 0 0 0\ncpu0 20 0 0 20 0 0 0 0 0 0\n");
    cpu.collect();
    EXPECT_EQ(cpu.totalLoad, 75) << "ordinary counters after the odd ones";
    EXPECT_EQ(cpu.cores[0].load, 50);
}

TEST(CpuSampler, NoCpusWhenTheCountCannotBeRead)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    // Only the CPU directory goes; collect() must still cope with having no core to store a load
    // in, and the JSON keeps just the two totals.
    phone.remove("/sys/devices/system/cpu");
    CpuInfo cpu;
    cpu.load = true;
    cpu.collect();
    EXPECT_EQ(cpu.count, 0);
    EXPECT_TRUE(cpu.cores.empty());
    EXPECT_EQ(cpu.toJson().getMemberNames(), (std::vector<std::string>{"count", "totalcpu"}));
}

} // namespace
