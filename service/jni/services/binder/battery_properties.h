#pragma once

#include <cstdint>

// The platform's battery properties service and the one call of its
// interface that the service makes: get property.
namespace batteryProperties {

constexpr char serviceName[] = "batteryproperties";
constexpr char descriptor[] = "android.os.IBatteryPropertiesRegistrar";
constexpr uint32_t getPropertyCode = 1;

constexpr int32_t currentNow = 2;
constexpr int32_t capacity = 4;
constexpr int32_t status = 6;

// Values of the status property.
constexpr int64_t statusUnknown = 1;
constexpr int64_t statusCharging = 2;
constexpr int64_t statusDischarging = 3;
constexpr int64_t statusNotCharging = 4;
constexpr int64_t statusFull = 5;

} // namespace batteryProperties
