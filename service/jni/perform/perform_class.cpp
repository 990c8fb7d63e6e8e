#include "perform_class.h"

#include "utils/libs.h"
#include "utils/tool_deadline_class.h"

std::mutex sampleQueueMutex;
std::condition_variable sampleQueueCondition;

namespace {
constexpr int samplePeriodMs = 1000;
// The tools of one collection must be done by then: a tool that never ends
// costs one late sample, and a command waits no longer for the collection.
constexpr auto collectionLimit = std::chrono::seconds(2);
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
    {
        const ToolDeadline deadline(ToolDeadline::Clock::now() + collectionLimit);
        collected.collect();
        settleTools();
    }
    {
        std::lock_guard<std::mutex> lock(sampleQueueMutex);
        if (started != round)
            return 0;
        samples.push_back(collected);
    }
    sampleQueueCondition.notify_one();
    return 0;
}
