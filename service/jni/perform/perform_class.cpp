#include "perform_class.h"

std::mutex sampleQueueMutex;
std::condition_variable sampleQueueCondition;

namespace {
constexpr int samplePeriodMs = 1000;
}

Perform::Perform() = default;

int Perform::startCollect()
{
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        record.setFpsFirstRun();
    }
    mETimer.start(samplePeriodMs, [this] { collectSample(); });
    return 0;
}

int Perform::stopCollect()
{
    mETimer.stop();
    return 0;
}

void Perform::shutdown()
{
    mETimer.shutdown();
}

int Perform::collectSample()
{
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        record.collect();
        samples.push_back(record);
    }
    sampleQueueCondition.notify_one();
    return 0;
}
