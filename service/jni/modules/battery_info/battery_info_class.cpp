/*
 * Reads battery current, status and level over binder, and the voltage from the output of dumpsys,
 * then reports current and voltage as JSON. The bat switch turns both collecting and reporting
 * off. The level behind the last voltage query is static, so all instances share it.
 */
#include "battery_info_class.h"

#include "modules/device_info/device_info_class.h"
#include "services/binder/battery_properties.h"
#include "utils/json_fields.h"
#include "utils/libs.h"

#include <cstdio>
#include <cstdlib>

int BatteryInfo::voltageCapacity = 0;

namespace {

// A first reading above this is in microamperes.
constexpr int64_t largestMilliamps = 10000;
constexpr size_t batteryLineLength = 63;

} // namespace

BatteryInfo::BatteryInfo()
{
    client.getBinder(batteryProperties::serviceName);
}

void BatteryInfo::collect()
{
    if (!bat)
        return;
    updateCurrent();
    updateVoltage();
}

// A property that is not delivered reads as 0.
int64_t BatteryInfo::readProperty(int32_t propertyId) const
{
    int64_t value = 0;
    if (client.hasService())
        client.batteryTransact(batteryProperties::descriptor, batteryProperties::getPropertyCode, propertyId, value);
    return value;
}

void BatteryInfo::updateCurrent()
{
    // Only the low 32 bits count, as a signed number: 0xFFFFFE0C reads as -500.
    const int64_t raw = static_cast<int>(readProperty(batteryProperties::currentNow));
    magnitude = std::llabs(raw);
    int64_t milliamps = magnitude;
    // Once set, the divisor stays: after a reading of 350000 gives 350, a later 8000 gives 8.
    if (divisor == 0 && magnitude > largestMilliamps)
        divisor = 1000;
    if (divisor != 0)
        milliamps = magnitude / divisor;
    status = static_cast<int>(readProperty(batteryProperties::status));
    const bool reversed = deviceInfo.brand == brandOnePlus || deviceInfo.brand == brandOppo
        || deviceInfo.brand == brandRealme;
    const int64_t positiveStatus = reversed ? batteryProperties::statusNotCharging
                                            : batteryProperties::statusDischarging;
    // The sign comes from the status alone; that of the raw reading was dropped above.
    current = static_cast<int>(status == positiveStatus ? milliamps : -milliamps);
}

void BatteryInfo::updateVoltage()
{
    capacity = static_cast<int>(readProperty(batteryProperties::capacity));
    // Starting dumpsys costs a process, so voltage is refreshed only when the level changes.
    if (capacity == voltageCapacity)
        return;
    voltageCapacity = capacity;
    FILE *stream = startTool({"dumpsys", "battery"});
    if (!stream)
        return;
    std::string line;
    // Starts from the old voltage, which therefore survives output without a matching line.
    int read = voltage;
    while (readLine(stream, line, batteryLineLength))
        std::sscanf(line.c_str(), "  voltage: %d", &read);
    if (finishTool(stream))
        voltage = read;
}

bool BatteryInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "bat", bat);
}

Json::Value BatteryInfo::toJson() const
{
    // Switched off, the group is a JSON null, not an empty object.
    if (!bat)
        return Json::Value();
    Json::Value group(Json::objectValue);
    group["i"] = current;
    group["u"] = voltage;
    return group;
}
