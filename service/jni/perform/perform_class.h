#pragma once

#include "perform_data_class.h"
#include "sample_timer_class.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

// Guard the sample queue and the record that commands write; the condition
// wakes the sending loop. Lock order: sampleQueueMutex before the timer's own
// mutex. Neither is held while a collection runs.
extern std::mutex sampleQueueMutex;
extern std::condition_variable sampleQueueCondition;

// The sampling controller: one collection per second, a copy of each queued
// for the sending loop.
class Perform {
public:
    Perform();

    Perform(const Perform &) = delete;
    Perform &operator=(const Perform &) = delete;

    // Call both without holding sampleQueueMutex.
    int startCollect();
    void shutdown();

    // May be called with sampleQueueMutex held.
    int stopCollect();
    int collectSample();

    // Guarded by sampleQueueMutex.
    std::deque<PerformData> &queue() { return samples; }
    // The record commands write; its switches steer the next collection.
    PerformData &current() { return record; }

private:
    std::deque<PerformData> samples;
    PerformData record;
    // Every start and stop begins a new round: a collection that began in an
    // earlier one queues nothing, so a pause is silent at once.
    std::atomic<unsigned> round{0};
    std::atomic<bool> fpsFirstRunDue{false};
    // The timer's worker alone touches it: the samplers' state from sample to
    // sample, read without any lock so that a slow collection holds up nobody.
    PerformData collected;
    SampleTimer mETimer;
};
