#include "sample_timer_class.h"

SampleTimer::SampleTimer()
{
    std::lock_guard<std::mutex> lock(mutex);
    startThreads();
}

SampleTimer::~SampleTimer()
{
    shutdown();
}

void SampleTimer::start(int periodMs, std::function<void()> newCallback)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        fireQueue.clear();
        active = true;
        generation = 0;
        callback = std::move(newCallback);
        periodUs = int64_t{periodMs} * 1000 - 500;
        tickQueue.push_back(0);
        startThreads();
    }
    tickCondition.notify_one();
}

void SampleTimer::stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    fireQueue.clear();
    active = false;
    generation = -1;
    callback = nullptr;
}

void SampleTimer::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        active = false;
        generation = -1;
        callback = nullptr;
        fireQueue.clear();
    }
    tickCondition.notify_all();
    workerCondition.notify_all();
    if (tickThread.joinable())
        tickThread.join();
    if (workerThread.joinable())
        workerThread.join();
}

// Called with the mutex held; the threads start once for the timer's life.
void SampleTimer::startThreads()
{
    if (threadsStarted)
        return;
    threadsStarted = true;
    running = true;
    tickThread = std::thread(&SampleTimer::tickLoop, this);
    workerThread = std::thread(&SampleTimer::workerLoop, this);
}

void SampleTimer::tickLoop()
{
    while (running) {
        if (waitForTick())
            fire();
    }
}

// A tick is due only when a whole wait of the same generation passed: an
// early wake (a start's notification, or a spurious one) never ticks.
bool SampleTimer::waitForTick()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!tickQueue.empty()) {
        tickQueue.clear();
        return false;
    }
    if (!running)
        return false;
    const int waitGeneration = generation;
    waitBegan = std::chrono::steady_clock::now();
    if (periodUs > 0)
        tickCondition.wait_for(lock, std::chrono::microseconds(periodUs));
    waitEnded = std::chrono::steady_clock::now();
    waitedUs = std::chrono::duration_cast<std::chrono::microseconds>(waitEnded - waitBegan).count();
    if (!running || !active || generation != waitGeneration || waitedUs < periodUs / 2)
        return false;
    tickQueue.push_back(waitGeneration);
    return true;
}

void SampleTimer::fire()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (tickQueue.empty())
            return;
        const int token = tickQueue.front();
        tickQueue.pop_front();
        if (token != generation || !active)
            return;
        fireQueue.push_back(++generation);
    }
    workerCondition.notify_one();
}

void SampleTimer::workerLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (running) {
        workerCondition.wait(lock, [this] { return !fireQueue.empty() || !running; });
        if (running)
            runCallback(lock);
    }
}

// Takes every pending tick, keeps the last and runs the callback once for
// it, without the mutex held. The ticks that fall due meanwhile stay queued:
// together they make the worker run the callback once more right after.
void SampleTimer::runCallback(std::unique_lock<std::mutex> &lock)
{
    const int last = fireQueue.back();
    fireQueue.clear();
    if (last == 0 || !active || last != generation || !callback)
        return;
    const std::function<void()> call = callback;
    lock.unlock();
    call();
    lock.lock();
}
