/*
 * Chains each thread's live deadlines through outer, with innermost as the head, so they must end
 * in reverse order on the thread that made them.
 */
#include "tool_deadline_class.h"

#include <algorithm>
#include <thread>

namespace {

thread_local const ToolDeadline *innermost = nullptr;

} // namespace

ToolDeadline::ToolDeadline(Clock::time_point deadline) : outer(innermost), deadline(deadline)
{
    innermost = this;
}

ToolDeadline::~ToolDeadline()
{
    innermost = outer;
}

ToolDeadline::Clock::time_point ToolDeadline::forToolStartedNow()
{
    const Clock::time_point own = Clock::now() + toolLimit;
    // With 2 s left in the scope, a tool gets 2 s, not 5.
    return innermost ? std::min(own, innermost->deadline) : own;
}

void ToolDeadline::pause(std::chrono::milliseconds pause)
{
    const Clock::time_point end = Clock::now() + pause;
    std::this_thread::sleep_until(innermost ? std::min(end, innermost->deadline) : end);
}
