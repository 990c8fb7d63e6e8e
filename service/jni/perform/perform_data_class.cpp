/*
 * Runs the samplers one after another to fill one record, and copies command settings from one
 * record to another. takeSwitches() should come before collect(), since the switches decide what
 * the samplers read.
 */
#include "perform_data_class.h"

#include <chrono>
#include <ctime>

void PerformData::collect()
{
    updateTime();
    bat.collect();
    cpu.collect();
    gpu.collect();
    // This must run before memory.collect(), which builds its path from FpsInfo::sampledPid.
    fps.collect();
    therm.collect();
    memory.collect();
    ddr.collect();
}

// A new switch must be copied here too, or a command's change to it never reaches the record that
// collects.
void PerformData::takeSwitches(const PerformData &from)
{
    order = from.order;
    operate = from.operate;
    cpu.freq = from.cpu.freq;
    cpu.load = from.cpu.load;
    fps.fpsSwitch = from.fps.fpsSwitch;
    fps.frameSwitch = from.fps.frameSwitch;
    fps.sflock = from.fps.sflock;
    fps.configuredLayer = from.fps.configuredLayer;
    fps.configuredLayerFlag = from.fps.configuredLayerFlag;
    gpu.freq = from.gpu.freq;
    gpu.load = from.gpu.load;
    therm.therm = from.therm.therm;
    therm.zone = from.therm.zone;
    bat.bat = from.bat.bat;
    memory.mem = from.memory.mem;
    ddr.ddr = from.ddr.ddr;
}

void PerformData::updateTime()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // The format gives 19 characters for a four-digit year, and strftime's return value is the
    // length without the zero.
    time.assign(text, std::strftime(text, sizeof text, "%F_%T", &local));
}

void PerformData::setFpsFirstRun()
{
    fps.setFirstRun();
}
