/*
 * Loads the status file of the sampled process into one string and searches that string for the
 * name and for the five memory figures, which then go into the JSON record. The text must be
 * loaded before a figure is taken, and the process id comes from FpsInfo, so the figures follow
 * the process held there at the time. With the switch off nothing is read and the JSON value is
 * null.
 */
#include "pid_memory_info_class.h"

#include "modules/fps_info/fps_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"

#include <cstdio>
#include <map>
#include <memory>
#include <regex>

namespace {

constexpr size_t lineLength = 1023;
constexpr size_t nameLength = 99;

// The patterns are compiled once, on the first call, because building a regex is costly. A new
// figure needs its key in this list: at() throws out_of_range for other keys, which the
// regex_error handler in getStatusValue does not catch.
const std::regex &valuePattern(const std::string &key)
{
    static const std::map<std::string, std::regex> patterns = [] {
        std::map<std::string, std::regex> made;
        for (const char *known : {"VmPeak:", "VmSize:", "VmHWM:", "VmRSS:", "VmSwap:"})
            made.emplace(known, std::regex(std::string(known) + "[\\s]*(-?[0-9]\\d*)\\s"));
        return made;
    }();
    return patterns.at(key);
}

} // namespace

void PidMemoryInfo::collect()
{
    if (mem)
        updateMemInfo();
}

void PidMemoryInfo::updateMemInfo()
{
    path = "proc/" + std::to_string(FpsInfo::sampledPid) + "/status";
    getPidMemInfo();
    char word[nameLength + 1];
    if (std::sscanf(status.c_str(), "Name: %99s", word) == 1)
        name = word;
    vmPeak = getStatusValue("VmPeak:");
    vmSize = getStatusValue("VmSize:");
    vmHWM = getStatusValue("VmHWM:");
    vmRSS = getStatusValue("VmRSS:");
    vmSwap = getStatusValue("VmSwap:");
}

// An unreadable file keeps the text of the last readable one.
void PidMemoryInfo::getPidMemInfo()
{
    const std::unique_ptr<FILE, int (*)(FILE *)> file(openFileForReading(devicePath(path)), std::fclose);
    if (!file)
        return;
    status.clear();
    std::string line;
    while (readLine(file.get(), line, lineLength)) {
        // The 1 counts the joining blank. With 2000 bytes held, a 46-byte line makes 2047 and
        // fits; a 47-byte line is skipped, though a later shorter one may still fit.
        if (status.size() + line.size() + 1 < statusSize)
            status += line + " ";
    }
}

// "VmRSS:   5120 kB" gives 5120. A key that the text lacks gives 0, as with kernel threads, whose
// status has no Vm lines.
int PidMemoryInfo::getStatusValue(const std::string &key) const
{
    std::smatch found;
    try {
        if (!std::regex_search(status, found, valuePattern(key)))
            return 0;
    } catch (const std::regex_error &) {
        return 0;
    }
    return capturedInt(found[1].str());
}

bool PidMemoryInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "mem", mem);
}

Json::Value PidMemoryInfo::toJson() const
{
    if (!mem)
        return Json::Value();
    Json::Value group(Json::objectValue);
    group["Name"] = name;
    group["VmHWM"] = vmHWM;
    group["VmPeak"] = vmPeak;
    group["VmRSS"] = vmRSS;
    group["VmSize"] = vmSize;
    group["VmSwap"] = vmSwap;
    return group;
}
