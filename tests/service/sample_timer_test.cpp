#include "perform/sample_timer_class.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
// due meanwhile make one further call right after it, for the last of them,
// and the call after that waits for a tick of its own.
TEST(SampleTimer, ALateCallIsFollowedByOneMoreRightAfter)
{
    SampleTimer timer;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ticksAtStart;
    int ticksAtFirstEnd = 0;
    // Long enough that no tick falls due between one call's end and the next one's start.
    timer.start(300, [&] {
        std::unique_lock<std::mutex> lock(mutex);
        ticksAtStart.push_back(timer.ticksFired());
        const size_t call = ticksAtStart.size();
        if (call == 1) {
            lock.unlock();
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (timer.ticksFired() < 3 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            lock.lock();
            ticksAtFirstEnd = timer.ticksFired();
        }
        if (call == 3)
            timer.stop();
        changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return ticksAtStart.size() >= 3; }));
    EXPECT_GE(ticksAtFirstEnd, 3) << "ticks fell due during the first call";
    EXPECT_EQ(ticksAtStart[1], ticksAtFirstEnd) << "the second call came at once, for the last of them";
    EXPECT_GT(ticksAtStart[2], ticksAtStart[1]) << "the third call waited for a tick of its own";
}

} // namespace
