#include "perform_class.h"

std::mutex sampleQueueMutex;
std::condition_variable sampleQueueCondition;

namespace {
constexpr int samplePeriodMs = 1000;
}

Perform::Perform() = default;

int Perform::startCollect()
{
    fpsFirstRunDue = true;
    ++round;
    mETimer.start(samplePeriodMs, [this] { collectSample(); });
    return 0;
}

int Perform::stopCollect()
{
    ++round;
    mETimer.stop();
    return 0;
}

void Perform::shutdown()
{
    mETimer.shutdown();
}

int Perform::collectSample()
{
    const unsigned started = round;
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        collected.takeSwitches(record);
    }
    if (fpsFirstRunDue.exchange(false))
        collected.setFpsFirstRun();
    collected.collect();
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        if (started != round)
            return 0;
        samples.push_back(collected);
    }
    sampleQueueCondition.notify_one();
    return 0;
}
