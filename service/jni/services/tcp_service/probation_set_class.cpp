/*
 * Keeps accepted sockets in accept order, so the front has the earliest deadline and the time
 * checks look at it alone. The set closes the sockets it still holds; take passes that duty to the
 * caller. add does not check the limit, so callers make room first.
 */
#include "probation_set_class.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <utility>

ProbationSet::~ProbationSet()
{
    clear();
}

void ProbationSet::clear()
{
    for (const Newcomer &newcomer : newcomers)
        close(newcomer.socket);
    newcomers.clear();
}

bool ProbationSet::takesAnother(Clock::time_point now) const
{
    return newcomers.size() < maxNewcomers || now >= newcomers.front().acceptedAt + fairShare;
}

bool ProbationSet::oldestExpired(Clock::time_point now) const
{
    return !newcomers.empty() && now >= newcomers.front().acceptedAt + firstCommandTimeout;
}

ProbationSet::Clock::time_point ProbationSet::nextChange(Clock::time_point now) const
{
    if (newcomers.empty())
        return Clock::time_point::max();
    const Clock::time_point accepted = newcomers.front().acceptedAt;
    // In a full set whose oldest is 100 ms old, the next change is 150 ms away; after that, its 5
    // s deadline counts.
    return takesAnother(now) ? accepted + firstCommandTimeout : accepted + fairShare;
}

void ProbationSet::add(int socket, const sockaddr_in &peerAddress, Clock::time_point now)
{
    Newcomer &added = newcomers.emplace_back();
    added.socket = socket;
    added.peerAddress = peerAddress;
    added.acceptedAt = now;
}

ProbationSet::Newcomer ProbationSet::take(size_t i)
{
    const auto at = newcomers.begin() + static_cast<std::ptrdiff_t>(i);
    Newcomer taken = std::move(*at);
    // Later newcomers move down one index, so indices held across this call go stale.
    newcomers.erase(at);
    return taken;
}
