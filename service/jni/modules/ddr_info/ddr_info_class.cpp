#include "ddr_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

const char clockMeasurePath[] = "/sys/kernel/debug/clk/measure_only_mccc_clk/clk_measure";
const char platformFolder[] = "./sys/devices/platform/";
const char dumpName[] = "dvfsrc_dump";
constexpr size_t maxDumpPathLength = 127;
// The platform tree is shallow; a deeper one is no device tree.
constexpr int maxDepth = 32;

bool isFolder(const dirent &entry, const std::string &path)
{
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat info {};
    return lstat(devicePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The first entry named dvfsrc_dump in a depth-first walk that lists each
// entry before descending into it and follows no links, as find walks.
bool findEntry(const std::string &folder, int depth, std::string &found)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(devicePath(folder).c_str()), closedir);
    if (!dir || depth > maxDepth)
        return false;
    while (const dirent *entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + entry->d_name;
        if (std::strcmp(entry->d_name, dumpName) == 0) {
            found = path;
            return true;
        }
        if (isFolder(*entry, path) && findEntry(path, depth + 1, found))
            return true;
    }
    return false;
}

// The third blank-separated field of every line that holds "khz", one per
// line, empty for a line with fewer fields.
std::string khzFields(std::istream &dump)
{
    std::string fields;
    for (std::string line; std::getline(dump, line);) {
        if (line.find("khz") == std::string::npos)
            continue;
        std::istringstream words(line);
        std::string word;
        for (int i = 0; i < 3 && words >> word; ++i) {
        }
        fields += (words ? word : std::string()) + "\n";
    }
    return fields;
}

} // namespace

// The search walks the whole platform tree, so it runs on the sampling
// thread at the first reading, never while the service starts listening.
void DdrInfo::findDump()
{
    dumpSearched = true;
    std::string found;
    findEntry(platformFolder, 0, found);
    dumpPath = found.size() <= maxDumpPathLength ? found : std::string();
}

void DdrInfo::collect()
{
    if (!deviceInfo.root || !ddr)
        return;
    if (deviceInfo.platform == platformMediaTek) {
        if (!dumpSearched)
            findDump();
        // The value of the first khz line, as the dump prints it.
        std::string text;
        int64_t khz = 0;
        if (!dumpPath.empty() && readFileText(devicePath(dumpPath), text)) {
            std::istringstream dump(text);
            if (std::sscanf(khzFields(dump).c_str(), "%" SCNd64, &khz) == 1)
                clock = khz;
        }
    } else if (deviceInfo.platform == platformQualcomm) {
        // In Hz; an unreadable file keeps the last kHz value.
        int64_t hertz = -1;
        if (readValue2(clockMeasurePath, hertz) && hertz >= 0)
            clock = hertz / 1000;
    }
}

bool DdrInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "ddr", ddr);
}

Json::Value DdrInfo::toJson() const
{
    if (!ddr)
        return Json::Value();
    Json::Value group(Json::objectValue);
    group["freq"] = Json::Int64(clock);
    return group;
}
