#pragma once

#include <netinet/in.h>

#include <chrono>
#include <map>
#include <string>

// Connections turned away before they could command anything, reported so
// that no number of them can fill the log. Each cause is logged at the first
// refusal of a run, further ones of the run are only counted, and an accepted
// command ends the run with one line of counts per cause. The client's
// commands would start a new run each, so every line also draws on a budget
// that refills with time; a line the budget has no room for is left out and
// its refusals stay counted for a later line.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;

    // A burst of this many lines, then one line per refill interval.
    static constexpr int burstLines = 16;
    static constexpr std::chrono::seconds refillInterval{4};

    // The line is a format holding one "%s", for the peer's address.
    void note(const char *cause, const char *line, const sockaddr_in &peer, Clock::time_point now);
    void endRun(Clock::time_point now);

private:
    bool takeLine(Clock::time_point now);

    struct Cause {
        bool logged = false;  // this run's first line went out
        int unreported = 0;   // refusals in no line yet
    };
    std::map<std::string, Cause> causes;
    int lines = burstLines;
    Clock::time_point refilledAt;
};
