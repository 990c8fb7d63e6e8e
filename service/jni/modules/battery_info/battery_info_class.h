#pragma once

#include "services/binder/binder_client_class.h"

#include <json/json.h>

#include <cstdint>

// The sample record's battery part: current (signed by the charging status)
// from the platform's battery properties service, and the voltage from
// dumpsys battery, read again only when the battery percentage changed.
class BatteryInfo {
public:
    BatteryInfo();

    void collect();
    bool readConfig(const Json::Value &group);
    Json::Value toJson() const;

    void updateCurrent();
    void updateVoltage();

    // Shared by every copy of the record.
    static int voltageCapacity;

    int voltage = 0;
    int current = 0;
    int capacity = 0;
    int status = 0;
    int64_t magnitude = 0;
    int divisor = 0;
    BinderClient client;
    bool bat = true;

private:
    int64_t readProperty(int32_t propertyId) const;
};
