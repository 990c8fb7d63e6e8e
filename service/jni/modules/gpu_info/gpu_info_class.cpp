#include "gpu_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <glob.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace {

const char kgslClockPath[] = "/sys/class/kgsl/kgsl-3d0/devfreq/cur_freq";
const char kgslLoadPath[] = "/sys/class/kgsl/kgsl-3d0/gpu_busy_percentage";
constexpr size_t lineLength = 1023;

const std::regex &mtkClockPattern()
{
    static const std::regex pattern("[Ff]req(:|\\s)(\\s|=)(\\s|)([0-9]*)");
    return pattern;
}

const std::regex &mtkLoadPattern()
{
    static const std::regex pattern("([0-9]*)\\s[0-9]*\\s[0-9]*");
    return pattern;
}

// MediaTek prints the clock among other lines of its gpufreq files.
const char mtkClockFiles[] = "proc/gpufre*/gpufreq_*";
const char mtkLoadPath[] = "/sys/kernel/ged/hal/gpu_utilization";

// Matches the line, cut as a reader of lineLength would cut it; value is set
// only when the match succeeded, to 0 when nothing matched.
void matchLine(std::string line, const std::regex &pattern, int group, int &value)
{
    line.resize(std::min(line.size(), lineLength));
    try {
        std::smatch found;
        value = std::regex_search(line, found, pattern) ? capturedInt(found[group].str()) : 0;
    } catch (const std::regex_error &) {
        // A line the matcher cannot handle leaves the value.
    }
}

bool containsFreq(const std::string &line)
{
    static const std::string freq = "freq";
    return std::search(line.begin(), line.end(), freq.begin(), freq.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != line.end();
}

// The last line that names a clock ("freq" in any case) in all the gpufreq
// files one after the other; false when no file could be read.
bool lastClockLine(std::string &last)
{
    glob_t found{};
    const std::string pattern = devicePath(mtkClockFiles);
    const bool matched = glob(pattern.c_str(), 0, nullptr, &found) == 0;
    std::string all;
    bool read = false;
    for (size_t i = 0; matched && i < found.gl_pathc; ++i) {
        std::string text;
        if (readFileText(found.gl_pathv[i], text)) {
            all += text;
            read = true;
        }
    }
    globfree(&found);
    std::istringstream lines(all);
    for (std::string line; std::getline(lines, line);) {
        if (containsFreq(line))
            last = line;
    }
    return read;
}

} // namespace

void GpuInfo::collect()
{
    if (!deviceInfo.root)
        return;
    if (freq) {
        if (deviceInfo.platform == platformMediaTek) {
            getMTKGPUFreq();
        } else if (deviceInfo.platform == platformQualcomm) {
            // In Hz; an unreadable file keeps the last kHz value.
            int hertz = -1;
            if (readValue(kgslClockPath, hertz) && hertz >= 0)
                clock = hertz / 1000;
        }
    }
    if (load) {
        if (deviceInfo.platform == platformMediaTek)
            getMTKGPULoad();
        else if (deviceInfo.platform == platformQualcomm)
            readValue(kgslLoadPath, loadPercent);
    }
}

// A clock line appears anywhere in the files; the newest, the last one, counts.
void GpuInfo::getMTKGPUFreq()
{
    std::string line;
    const bool read = lastClockLine(line);
    if (!read && clockFailures.failed())
        SLOG_ERROR("Failed shell to get MTK GPU");
    if (!read)
        return;
    if (const int failures = clockFailures.recovered())
        SLOG_INFO("MTK GPU clock read again after %d failures", failures);
    if (!line.empty())
        matchLine(line, mtkClockPattern(), 4, clock);
}

void GpuInfo::getMTKGPULoad()
{
    std::string text;
    if (!readFileText(devicePath(mtkLoadPath), text)) {
        if (loadFailures.failed())
            SLOG_ERROR("Failed shell to get MTK GPUload");
        return;
    }
    if (const int failures = loadFailures.recovered())
        SLOG_INFO("MTK GPU load read again after %d failures", failures);
    std::istringstream lines(text);
    std::string line;
    if (std::getline(lines, line))
        matchLine(line, mtkLoadPattern(), 1, loadPercent);
}

bool GpuInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "freq", freq) && readSwitch(group, "load", load);
}

Json::Value GpuInfo::toJson() const
{
    Json::Value group;
    if (freq)
        group["freq"] = clock;
    if (load)
        group["load"] = loadPercent;
    return group;
}
