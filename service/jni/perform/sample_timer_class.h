#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A periodic timer on two threads: the tick thread measures the period and
// hands ticks to the worker thread, which runs the callback. A slow callback
// therefore never shifts the ticks; the ticks that fall due while it runs
// make one further call right after it, never one per tick, so that the
// calls keep up as far as the callback allows. Every start or stop begins a
// new generation, so ticks of an earlier one never fire.
class SampleTimer {
public:
    SampleTimer();
    ~SampleTimer();

    SampleTimer(const SampleTimer &) = delete;
    SampleTimer &operator=(const SampleTimer &) = delete;

    void start(int periodMs, std::function<void()> callback);
    void stop();
    // Ends both threads after a running callback returns. Must not be called
    // from the callback, nor while holding a lock the callback takes.
    void shutdown();

    // The ticks fired since the last start; -1 while stopped.
    int ticksFired() const { return generation; }

private:
    void startThreads();
    void tickLoop();
    bool waitForTick();
    void fire();
    void workerLoop();
    void runCallback(std::unique_lock<std::mutex> &lock);

    std::mutex mutex;
    std::condition_variable tickCondition;
    std::condition_variable workerCondition;
    std::thread tickThread;
    std::thread workerThread;
    std::atomic<bool> running{false};
    std::atomic<bool> active{false};
    std::atomic<int> generation{-1};
    bool threadsStarted = false;
    std::function<void()> callback;
    int64_t periodUs = 1000000;
    std::deque<int> fireQueue;
    std::deque<int> tickQueue;
    std::chrono::steady_clock::time_point waitBegan;
    std::chrono::steady_clock::time_point waitEnded;
    int64_t waitedUs = 0;
};
