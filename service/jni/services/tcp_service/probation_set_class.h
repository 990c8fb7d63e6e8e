#pragma once

#include "command_splitter_class.h"

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <deque>

// Connections that have not sent an accepted command yet, oldest first. A
// few are held at once, each until its own deadline counted from its accept.
// When every place is taken, the oldest gives way to a newer connection, but
// only once it has had a fair share of time to speak: a flood of connections
// then cannot push out a client whose first command follows its connect a
// moment later.
class ProbationSet {
public:
    using Clock = std::chrono::steady_clock;

    struct Newcomer {
        int socket = -1;
        sockaddr_in peerAddress{};
        Clock::time_point acceptedAt;
        // An unauthenticated connection buffers little: a first command,
        // with the longest layer name, fits several times over.
        CommandSplitter splitter{4096};
    };

    static constexpr size_t maxNewcomers = 16;
    static constexpr std::chrono::seconds firstCommandTimeout{5};
    static constexpr std::chrono::milliseconds fairShare{250};

    ProbationSet() = default;
    ~ProbationSet();

    ProbationSet(const ProbationSet &) = delete;
    ProbationSet &operator=(const ProbationSet &) = delete;

    bool empty() const { return newcomers.empty(); }
    size_t size() const { return newcomers.size(); }
    Newcomer &operator[](size_t i) { return newcomers[i]; }

    // A place is free, or the oldest has had its share and may give way.
    bool takesAnother(Clock::time_point now) const;
    // The oldest is past its deadline.
    bool oldestExpired(Clock::time_point now) const;
    // When one of the two above may next change; max() when empty.
    Clock::time_point nextChange(Clock::time_point now) const;

    void add(int socket, const sockaddr_in &peerAddress, Clock::time_point now);
    // Hands the connection over; the caller closes or keeps its socket.
    Newcomer take(size_t i);
    // Closes every connection.
    void clear();

private:
    std::deque<Newcomer> newcomers;
};
