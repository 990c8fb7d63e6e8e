/*
 * Counts refusals per cause and writes them out under a shared line budget. note logs or counts a
 * refusal, endRun reports the counts and forgets each cause it has settled, and both ask takeLine
 * before writing.
 */
#include "refusal_log_class.h"

#include "utils/session_log_class.h"

#include <arpa/inet.h>

#include <algorithm>

void RefusalLog::note(const char *cause, const char *line, const sockaddr_in &peer, Clock::time_point now)
{
    Cause &run = causes[cause];
    // A cause with a count still pending gets no new first line; its refusals add to that count.
    if (!run.logged && run.unreported == 0 && takeLine(now)) {
        SLOG_ERROR(line, inet_ntoa(peer.sin_addr));
        run.logged = true;
        return;
    }
    ++run.unreported;
}

void RefusalLog::endRun(Clock::time_point now)
{
    for (auto cause = causes.begin(); cause != causes.end();) {
        if (cause->second.unreported > 0) {
            if (!takeLine(now)) {
                cause->second.logged = false;
                ++cause;
                continue;
            }
            SLOG_ERROR("%d more connections turned away the same way (%s)", cause->second.unreported,
                       cause->first.c_str());
        }
        cause = causes.erase(cause);
    }
}

// A full budget starts refilling with the first line taken from it.
bool RefusalLog::takeLine(Clock::time_point now)
{
    if (lines < burstLines) {
        // After 10 s this yields 2 lines and moves refilledAt on by 8 s, so the remaining 2 s
        // count towards the next.
        const auto refills = (now - refilledAt) / refillInterval;
        lines = static_cast<int>(std::min<decltype(refills)>(burstLines, lines + refills));
        refilledAt += refills * refillInterval;
    }
    if (lines == 0)
        return false;
    if (lines == burstLines)
        refilledAt = now;
    --lines;
    return true;
}
