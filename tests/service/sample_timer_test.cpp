#include "perform/sample_timer_class.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts callback runs; waits are generous so that a slow machine (or
// qemu) never fails a test, and only absence checks take a fixed time.
class CallCounter {
public:
    std::function<void()> callback()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            changed.notify_all();
        };
    }
    bool waitFor(int wanted)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return calls >= wanted; });
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

TEST(SampleTimer, CallsBackEveryPeriodUntilStopped)
{
    SampleTimer timer;
    CallCounter counter;
    timer.start(20, counter.callback());
    ASSERT_TRUE(counter.waitFor(3));
    timer.stop();
    const int atStop = counter.count();
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(counter.count(), atStop + 1) << "at most the call already under way";
    const int settled = counter.count();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(counter.count(), settled);
}

TEST(SampleTimer, StopWithinThePeriodPreventsAnyCall)
{
    SampleTimer timer;
    CallCounter counter;
    timer.start(300, counter.callback());
    timer.stop();
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(counter.count(), 0);
}

TEST(SampleTimer, RestartsAfterAStopWithTheNewCallback)
{
    SampleTimer timer;
    CallCounter first;
    CallCounter second;
    timer.start(20, first.callback());
    ASSERT_TRUE(first.waitFor(1));
    timer.stop();
    timer.start(20, second.callback());
    ASSERT_TRUE(second.waitFor(2));
    const int firstCalls = first.count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(first.count(), firstCalls);
}

TEST(SampleTimer, ShutdownWaitsForARunningCallback)
{
    SampleTimer timer;
    std::mutex mutex;
    std::condition_variable entered;
    bool inside = false;
    bool finished = false;
    timer.start(10, [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            inside = true;
        }
        entered.notify_all();
        std::this_thread::sleep_for(100ms);
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(entered.wait_for(lock, 20s, [&] { return inside; }));
    }
    timer.shutdown();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(finished);
}

// A call that outlasts the period delays only itself: the ticks that fell
// due meanwhile are skipped, and the next call waits for a tick of its own
// instead of following the late one at once.
TEST(SampleTimer, SlowCallbackSkipsTheTicksItMissed)
{
    SampleTimer timer;
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int tickAtFirstEnd = 0;
    int tickAtSecondStart = 0;
    timer.start(20, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const int call = ++calls;
        if (call == 1) {
            lock.unlock();
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (timer.ticksFired() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(5ms);
            lock.lock();
            tickAtFirstEnd = timer.ticksFired();
        }
        if (call == 2) {
            tickAtSecondStart = timer.ticksFired();
            timer.stop();
        }
        changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return calls >= 2; }));
    lock.unlock();
    EXPECT_GE(tickAtFirstEnd, 3) << "ticks fell due during the first call";
    EXPECT_GT(tickAtSecondStart, tickAtFirstEnd) << "the second call came with a tick after the first ended";
    std::this_thread::sleep_for(200ms);
    lock.lock();
    EXPECT_EQ(calls, 2);
}

} // namespace
