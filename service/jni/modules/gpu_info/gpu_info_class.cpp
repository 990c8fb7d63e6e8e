#include "gpu_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <regex>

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

// Runs the command and matches its first line; false when it could not be
// started. value is set only when a line was read and the match succeeded.
bool readMatch(const char *command, const std::regex &pattern, int group, int &value)
{
    FILE *stream = openCommand(command);
    if (!stream)
        return false;
    std::string line;
    if (readLine(stream, line, lineLength)) {
        try {
            std::smatch found;
            value = std::regex_search(line, found, pattern) ? capturedInt(found[group].str()) : 0;
        } catch (const std::regex_error &) {
            // A line the matcher cannot handle leaves the value.
        }
    }
    closeCommand(stream);
    return true;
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

void GpuInfo::getMTKGPUFreq()
{
    if (!readMatch("cat proc/gpufre*/gpufreq_* | grep -i freq | tail -1", mtkClockPattern(), 4, clock))
        SLOG_ERROR("Failed shell to get MTK GPU");
}

void GpuInfo::getMTKGPULoad()
{
    if (!readMatch("cat /sys/kernel/ged/hal/gpu_utilization", mtkLoadPattern(), 1, loadPercent))
        SLOG_ERROR("Failed shell to get MTK GPUload");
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
