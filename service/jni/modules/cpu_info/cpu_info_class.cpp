#include "cpu_info_class.h"

#include "utils/json_fields.h"

void CpuInfo::collect()
{
}

bool CpuInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "freq", freq) && readSwitch(group, "load", load);
}

Json::Value CpuInfo::toJson() const
{
    return Json::Value();
}
