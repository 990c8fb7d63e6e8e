/*
 * Runs PidMemoryInfo on a simulated phone whose process status text each test writes itself, with
 * FpsInfo::sampledPid choosing the process. collect() reads that text and parses the figures out
 * of it, and toJson() reports them only while the mem switch is on.
 */
#include "phone_fixture.h"

#include "modules/pid_memory_info/pid_memory_info_class.h"

namespace {

const char *const appStatus = "/proc/12345/status";

TEST(MemorySampler, FiguresOfTheSampledProcess)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    PidMemoryInfo memory;
    memory.mem = true;
    memory.collect();
    // The fixture has set sampledPid to 0, so the path names process 0 and the figures stay at
    // zero.
    EXPECT_EQ(memory.path, "proc/0/status");
    EXPECT_EQ(memory.vmRSS, 0) << "no process found yet";

    FpsInfo::sampledPid = 12345;
    phone.write(appStatus, "Name:\tcom.example.gam\nState:\tS (sleeping)\nVmPeak:\t 17302548 kB\n"
                           "VmSize:\t 17283000 kB\nVmHWM:\t  420016 kB\nVmRSS:\t  \t 123456 kB\nThreads:\t97\n");
    memory.collect();
    EXPECT_EQ(memory.path, "proc/12345/status");
    EXPECT_EQ(compact(memory.toJson()),
              R"({"Name":"com.example.gam","VmHWM":420016,"VmPeak":17302548,"VmRSS":123456,"VmSize":17283000,)"
              R"("VmSwap":0})");

    phone.remove(appStatus);
    memory.collect();
    EXPECT_EQ(memory.vmRSS, 123456) << "an ended process: the last figures are reported again";
    memory.mem = false;
    EXPECT_TRUE(memory.toJson().isNull());
}

TEST(MemorySampler, StatusTextStaysWithinItsSize)
{
    PhoneFixture phone("qcom");
    ASSERT_TRUE(phone.created);
    FpsInfo::sampledPid = 12345;
    const std::string longLine = "Groups:\t" + std::string(1500, '1') + "\n";
    phone.write(appStatus, "Name:\tkworker/0:1-events_power_efficient\n" + longLine + longLine
                               + "VmSwap:\t-12 kB\nVmRSS:\t99999999999 kB\n");
    PidMemoryInfo memory;
    memory.mem = true;
    memory.collect();
    EXPECT_LT(memory.status.size(), PidMemoryInfo::statusSize);
    // The search starts beyond the beginning of the first long line, so only a second copy could
    // match.
    EXPECT_EQ(memory.status.find(longLine.substr(0, 1000), 1000), std::string::npos) << "the second long line is left out";
    EXPECT_EQ(memory.name, "kworker/0:1-events_power_efficient");
    // VmSwap stands after both long lines, so a line that does not fit is skipped and reading goes
    // on.
    EXPECT_EQ(memory.vmSwap, -12) << "later short lines still fit";
    EXPECT_EQ(memory.vmRSS, 0) << "a figure beyond an int is none";
}

} // namespace
