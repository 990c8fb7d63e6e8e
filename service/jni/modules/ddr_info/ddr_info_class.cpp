#include "ddr_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "utils/json_fields.h"
#include "utils/libs.h"

namespace {

const char clockMeasurePath[] = "/sys/kernel/debug/clk/measure_only_mccc_clk/clk_measure";
constexpr size_t maxDumpPathLength = 127;

} // namespace

// The search walks the whole platform tree, so it runs on the sampling
// thread at the first reading, never while the service starts listening.
void DdrInfo::buildCommand()
{
    commandBuilt = true;
    std::string found;
    readPStr("find ./sys/devices/platform/ -name dvfsrc_dump", found);
    dumpPath = found.size() <= maxDumpPathLength ? found : std::string();
    command = dumpPath.empty() ? std::string()
                               : "cat " + shellQuote(dumpPath) + " | grep khz | awk '{print $3}'";
}

void DdrInfo::collect()
{
    if (!deviceInfo.root || !ddr)
        return;
    if (deviceInfo.platform == platformMediaTek) {
        if (!commandBuilt)
            buildCommand();
        if (!command.empty())
            readPValue2(command, clock);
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
