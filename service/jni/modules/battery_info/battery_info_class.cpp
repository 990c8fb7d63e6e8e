#include "battery_info_class.h"

#include "utils/json_fields.h"

void BatteryInfo::collect()
{
}

bool BatteryInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "bat", bat);
}

Json::Value BatteryInfo::toJson() const
{
    return Json::Value();
}
