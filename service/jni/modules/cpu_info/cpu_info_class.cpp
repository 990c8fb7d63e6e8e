/*
 * Counts the CPUs, groups them by shared clock and turns kernel files into per-CPU clock, load and
 * online state for the JSON sample. The constructor fixes the CPU count and the policies, and
 * later readings index cores by CPU number within that count. A reading refreshes online state and
 * clocks first, then load, because an offline core reports load 0. Load is a difference between
 * two readings of /proc/stat, so the counters kept for each core and for the total carry over
 * between calls.
 */
#include "cpu_info_class.h"

#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

namespace {

const char cpuFolder[] = "/sys/devices/system/cpu/";
const char cpufreqFolder[] = "/sys/devices/system/cpu/cpufreq/";
constexpr int statColumns = 10;
// Counted from 0 after the label; every other column, time waiting for I/O included, counts as
// busy.
constexpr int idleColumn = 3;
constexpr size_t statLineLength = 1023;

// The counters of one "cpu" line of /proc/stat.
struct StatLine {
    int cpu = -1; // -1 for the line of all CPUs together
    int64_t total = 0;
    int64_t idle = 0;
};

// Kernel counters stay far below the 64-bit range; a line beyond it is no
// kernel's, and its sums stop at the range's ends instead of overflowing.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t saturatingSubtract(int64_t a, int64_t b)
{
    int64_t difference = 0;
    // A difference overflows only when the signs differ, so a negative b means the upper end: 0
    // minus INT64_MIN gives INT64_MAX.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

// False for a line that does not begin with "cpu".
bool parseStatLine(const std::string &line, StatLine &parsed)
{
    if (line.compare(0, 3, "cpu") != 0)
        return false;
    const char *rest = line.c_str() + 3;
    // A blank right after "cpu" marks the line of all CPUs; cpu then keeps the value it came with,
    // so the caller must pass a fresh StatLine.
    if (*rest != ' ' && *rest != '\t') {
        char *end = nullptr;
        parsed.cpu = static_cast<int>(std::strtol(rest, &end, 10));
        if (end == rest || parsed.cpu < 0)
            parsed.cpu = INT32_MAX; // a word such as "cpuX" names no CPU
        rest = end;
    }
    // strtoll stops at the range's ends where sscanf's behaviour is undefined.
    for (int column = 0; column < statColumns; ++column) {
        char *end = nullptr;
        const int64_t value = std::strtoll(rest, &end, 10);
        // A line with fewer columns keeps the sum so far: "cpu0 100 0 50 850" gives total 1000 and
        // idle 850.
        if (end == rest)
            break;
        parsed.total = saturatingAdd(parsed.total, value);
        if (column == idleColumn)
            parsed.idle = value;
        rest = end;
    }
    return true;
}

bool namesCpu(const std::string &name)
{
    // Tries each "cpu" in the name, so "cpu0" counts while "cpufreq" and "cpuidle" do not.
    for (size_t at = name.find("cpu"); at != std::string::npos && at + 3 < name.size(); at = name.find("cpu", at + 1)) {
        if (std::isdigit(static_cast<unsigned char>(name[at + 3])))
            return true;
    }
    return false;
}

} // namespace

int LoadCounters::advance(int64_t total, int64_t idle)
{
    deltaTotal = saturatingSubtract(total, lastTotal);
    deltaIdle = saturatingSubtract(idle, lastIdle);
    // Stored before any early return, so the next difference starts from this reading even when
    // this one yields 0. The first call measures against 0 and so covers all the time counted so
    // far.
    lastTotal = total;
    lastIdle = idle;
    if (deltaTotal <= 0)
        return 0;
    // Idle time can step back a little on some kernels.
    const int64_t busy = saturatingSubtract(deltaTotal, deltaIdle);
    if (busy <= 0)
        return 0;
    // Reached when idle stood still or stepped back: a total up by 100 with idle down by 5 makes
    // busy 105.
    if (busy >= deltaTotal)
        return 100;
    // Multiplying first keeps precision: 150 busy of 200 gives 75. Where that product would
    // overflow, the total is divided by 100 instead; its truncation can lift the quotient above
    // 100, hence the cap below.
    const int64_t percent = busy <= INT64_MAX / 100 ? busy * 100 / deltaTotal : busy / (deltaTotal / 100);
    return static_cast<int>(std::min<int64_t>(percent, 100));
}

CpuInfo::CpuInfo()
{
    count = countCPUs();
    cores.resize(static_cast<size_t>(count));
    scanPolicies();
}

// The entries of the cpu folder whose names hold "cpu" and a digit, hidden
// ones left out, as a listing filtered for that pattern counts them.
int countCPUs()
{
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(devicePath(cpuFolder).c_str()), closedir);
    if (!folder) {
        SLOG_ERROR("Failed to open %s", cpuFolder);
        return 0;
    }
    int count = 0;
    while (const dirent *entry = readdir(folder.get())) {
        const std::string name = entry->d_name;
        count += name[0] != '.' && namesCpu(name);
    }
    return count;
}

void CpuInfo::scanPolicies()
{
    policies.clear();
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(opendir(devicePath(cpufreqFolder).c_str()), closedir);
    // A folder that cannot be opened skips the loop and leaves the list empty, so no core gets a
    // clock.
    while (folder) {
        const dirent *entry = readdir(folder.get());
        if (!entry)
            break;
        FreqPolicy policy;
        if (fnmatch("policy*", entry->d_name, 0) != 0 || std::sscanf(entry->d_name, "policy%d", &policy.id) != 1)
            continue;
        std::string text;
        if (!readFileText(devicePath(std::string(cpufreqFolder) + entry->d_name + "/affected_cpus"), text))
            continue;
        std::istringstream affected(text);
        // Extraction stops at the end of the text or at the first word that is no number: "0 1 2
        // 3" gives four CPUs.
        for (int cpu = 0; affected >> cpu;)
            policy.cpus.push_back(cpu);
        policies.push_back(policy);
    }
    policyCount = static_cast<int>(policies.size());
}

void CpuInfo::collect()
{
    if (freq)
        updateFreq();
    if (load)
        calculateCPULoad();
}

int getCPUClusterFreq(int policyId)
{
    int clock = 0;
    readValue(std::string(cpufreqFolder) + "policy" + std::to_string(policyId) + "/scaling_cur_freq", clock);
    return clock;
}

void CpuInfo::updateFreq()
{
    for (int i = 0; i < count; ++i) {
        // CPU 0 often has no online file: it cannot go offline.
        if (!readValue(std::string(cpuFolder) + "cpu" + std::to_string(i) + "/online", cores[i].online))
            cores[i].online = 1;
    }
    for (FreqPolicy &policy : policies) {
        policy.clock = getCPUClusterFreq(policy.id);
        for (const int cpu : policy.cpus) {
            // The kernel's CPU number indexes cores directly, so numbers outside the counted range
            // are dropped. The online states must be read before this loop, as they decide whether
            // a core shows the policy's clock or 0.
            if (cpu >= 0 && cpu < count)
                cores[cpu].clock = cores[cpu].online ? policy.clock : 0;
        }
    }
}

void CpuInfo::calculateCPULoad()
{
    const std::unique_ptr<FILE, int (*)(FILE *)> stat(openFileForReading(devicePath("/proc/stat")), std::fclose);
    if (!stat) {
        if (statFailures.failed())
            SLOG_ERROR("Failed to open /proc/stat");
        return;
    }
    if (const int failures = statFailures.recovered())
        SLOG_INFO("/proc/stat read again after %d failures", failures);
    std::string line;
    StatLine parsed;
    // The cpu lines lead /proc/stat, so the first line of another kind ends the reading.
    while (readLine(stat.get(), line, statLineLength) && parseStatLine(line, parsed)) {
        if (parsed.cpu < 0) {
            totalLoad = totalCounters.advance(parsed.total, parsed.idle);
        } else if (parsed.cpu < count) {
            CpuCore &core = cores[parsed.cpu];
            // The counters advance for an offline core too; only its reported load is forced to 0.
            const int busy = core.counters.advance(parsed.total, parsed.idle);
            core.load = core.online ? busy : 0;
        }
        // parseStatLine adds to the total it is given, so without this reset each CPU would
        // inherit the sums of the lines before it.
        parsed = StatLine();
    }
}

bool CpuInfo::readConfig(const Json::Value &group)
{
    // A refused "freq" ends the check, and "load" is then not looked at.
    return readSwitch(group, "freq", freq) && readSwitch(group, "load", load);
}

Json::Value CpuInfo::toJson() const
{
    Json::Value group(Json::objectValue);
    group["count"] = count;
    for (int i = 0; i < count; ++i) {
        Json::Value core(Json::objectValue);
        if (freq)
            core["Freq"] = cores[i].clock;
        if (load)
            core["Load"] = cores[i].load;
        core["Online"] = cores[i].online;
        group["cpu" + std::to_string(i)] = core;
    }
    if (load)
        group["totalcpu"] = totalLoad;
    return group;
}
