#include "gpu_info_class.h"

#include "utils/json_fields.h"

void GpuInfo::collect()
{
}

bool GpuInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "freq", freq) && readSwitch(group, "load", load);
}

Json::Value GpuInfo::toJson() const
{
    return Json::Value();
}
