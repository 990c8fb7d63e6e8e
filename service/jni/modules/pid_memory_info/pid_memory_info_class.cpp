#include "pid_memory_info_class.h"

#include "utils/json_fields.h"

void PidMemoryInfo::collect()
{
}

bool PidMemoryInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "mem", mem);
}

Json::Value PidMemoryInfo::toJson() const
{
    return Json::Value();
}
