#include "perform_data_class.h"

#include <chrono>
#include <ctime>

void PerformData::collect()
{
    updateTime();
    bat.collect();
    cpu.collect();
    gpu.collect();
    fps.collect();
    therm.collect();
    memory.collect();
    ddr.collect();
}

void PerformData::updateTime()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    time.assign(text, std::strftime(text, sizeof text, "%F_%T", &local));
}

void PerformData::setFpsFirstRun()
{
    fps.setFirstRun();
}
