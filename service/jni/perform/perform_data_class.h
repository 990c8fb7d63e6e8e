#pragma once

#include "modules/battery_info/battery_info_class.h"
#include "modules/cpu_info/cpu_info_class.h"
#include "modules/ddr_info/ddr_info_class.h"
#include "modules/fps_info/fps_info_class.h"
#include "modules/gpu_info/gpu_info_class.h"
#include "modules/pid_memory_info/pid_memory_info_class.h"
#include "modules/thermal_info/thermal_info_class.h"

#include <string>

// The last tap position an OrderMessage carried.
struct OperateInfo {
    int type = 0;
    double x = 0.0;
    double y = 0.0;
};

// One sample: every sampler's state and the command fields. The controller
// keeps one record that each collection updates in place; the queue holds
// copies.
class PerformData {
public:
    void collect();
    // The command fields and every sampler's switches, leaving the readings
    // and the samplers' state as they are.
    void takeSwitches(const PerformData &from);
    void updateTime();
    void setFpsFirstRun();

    std::string time;
    int order = 0;
    CpuInfo cpu;
    FpsInfo fps;
    GpuInfo gpu;
    ThermalInfo therm;
    BatteryInfo bat;
    PidMemoryInfo memory;
    OperateInfo operate;
    DdrInfo ddr;
};
