#include "fps_info_class.h"

#include "utils/json_fields.h"

void FpsInfo::collect()
{
}

bool FpsInfo::readConfig(const Json::Value &group)
{
    if (!readSwitch(group, "fps", fpsSwitch) || !readSwitch(group, "frame", frameSwitch)
        || !readSwitch(group, "sflock", sflock))
        return false;
    const Json::Value &layer = group["layer"];
    if (layer.isNull())
        return true;
    return layer.isObject() && toSwitch(layer["flag"], configuredLayerFlag)
        && toText(layer["str"], configuredLayer);
}

Json::Value FpsInfo::toJson() const
{
    return Json::Value();
}
