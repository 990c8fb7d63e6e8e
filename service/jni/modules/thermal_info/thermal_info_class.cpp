#include "thermal_info_class.h"

#include "utils/json_fields.h"

void ThermalInfo::collect()
{
}

bool ThermalInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "therm", therm) && readSwitch(group, "zone", zone);
}

Json::Value ThermalInfo::toJson() const
{
    return Json::Value();
}
