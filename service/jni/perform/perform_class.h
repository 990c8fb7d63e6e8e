#pragma once

#include "perform_data_class.h"
#include "sample_timer_class.h"

#include <condition_variable>
#include <deque>
#include <mutex>

// Guard the sample queue and the current record; the condition wakes the
// sending loop. Lock order: sampleQueueMutex before the timer's own mutex.
extern std::mutex sampleQueueMutex;
extern std::condition_variable sampleQueueCondition;

// The sampling controller: one collection per second into the current
// record, a copy of each queued for the sending loop.
class Perform {
public:
    Perform();

    Perform(const Perform &) = delete;
    Perform &operator=(const Perform &) = delete;

    // Call both without holding sampleQueueMutex.
    int startCollect();
    void shutdown();

    int stopCollect();
    int collectSample();

    // Guarded by sampleQueueMutex.
    std::deque<PerformData> &queue() { return samples; }
    PerformData &current() { return record; }

private:
    std::deque<PerformData> samples;
    PerformData record;
    SampleTimer mETimer;
};
