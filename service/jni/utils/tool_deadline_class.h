#pragma once

#include <chrono>

// A deadline for every tool that the calling thread runs while it lives. The
// tools of one collection share the collection's deadline, so that a tool
// that never ends, or a string of slow ones, cannot hold up the collection
// and the commands that wait for it. Outside such a scope each tool run (a
// tap) has a deadline of its own.
class ToolDeadline {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds toolLimit{5};

    explicit ToolDeadline(Clock::time_point deadline);
    ~ToolDeadline();

    ToolDeadline(const ToolDeadline &) = delete;
    ToolDeadline &operator=(const ToolDeadline &) = delete;

    // The deadline of a tool started now on the calling thread.
    static Clock::time_point forToolStartedNow();
    // Sleeps for the pause, or until the calling thread's deadline when that comes first.
    static void pause(std::chrono::milliseconds pause);

private:
    const ToolDeadline *outer;
    Clock::time_point deadline;
};
