#include "ddr_info_class.h"

#include "utils/json_fields.h"

void DdrInfo::collect()
{
}

bool DdrInfo::readConfig(const Json::Value &group)
{
    return readSwitch(group, "ddr", ddr);
}

Json::Value DdrInfo::toJson() const
{
    return Json::Value();
}
