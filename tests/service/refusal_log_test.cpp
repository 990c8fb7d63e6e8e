/*
 * Drives RefusalLog with chosen peer addresses and time points and counts the lines that reach the
 * captured log. Within a run, note() writes the first refusal of a cause with its address and only
 * counts the later ones, and endRun() writes that count. A budget of lines limits both kinds, and
 * a count that finds it spent waits for a later endRun(). Times are passed in, so no test has to
 * sleep.
 */
#include "services/tcp_service/refusal_log_class.h"
#include "test_support.h"

#include <arpa/inet.h>

namespace {

sockaddr_in peer(const char *address)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    inet_pton(AF_INET, address, &peer.sin_addr);
    return peer;
}

size_t count(const std::string &text, const std::string &part)
{
    size_t found = 0;
    // Resuming one character after a match means that overlapping matches count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

const char tokenLine[] = "refused command from %s: wrong or missing token";
const char closedLine[] = "connection from %s closed before its first command";

TEST(RefusalLog, EachCauseIsLoggedAtTheFirstRefusalOfARunAndCountedAtItsEnd)
{
    CapturedLog log;
    RefusalLog refusals;
    const auto now = RefusalLog::Clock::now();
    // Of the three token refusals the first is written and the other two become "2 more". The
    // single closed one leaves nothing to count.
    refusals.note("token", tokenLine, peer("10.0.0.7"), now);
    refusals.note("token", tokenLine, peer("10.0.0.8"), now);
    refusals.note("token", tokenLine, peer("10.0.0.9"), now);
    refusals.note("closed", closedLine, peer("10.0.0.8"), now);
    refusals.endRun(now);
    refusals.note("token", tokenLine, peer("10.0.0.10"), now);
    const std::string text = log.text();
    EXPECT_EQ(count(text, "[LOG_ERROR]refused command from 10.0.0.7: wrong or missing token\n"), 1u) << text;
    EXPECT_EQ(count(text, "[LOG_ERROR]connection from 10.0.0.8 closed before its first command\n"), 1u);
    EXPECT_EQ(count(text, "[LOG_ERROR]2 more connections turned away the same way (token)\n"), 1u);
    EXPECT_EQ(count(text, "(closed)"), 0u) << "a cause refused once has nothing more to count";
    EXPECT_EQ(count(text, "[LOG_ERROR]refused command from 10.0.0.10: wrong or missing token\n"), 1u)
        << "the next run logs the cause again";
}

// Runs that the client's commands end one after another: once the budget is
// spent, their refusals are only counted, and the count goes out when the
// budget has refilled.
TEST(RefusalLog, LinesBeyondTheBudgetWaitUntilItRefills)
{
    CapturedLog log;
    RefusalLog refusals;
    const auto start = RefusalLog::Clock::now();
    // Time stands still at start, so nothing refills: the first burstLines runs spend the budget,
    // and the four after them are only counted.
    const int runs = RefusalLog::burstLines + 4;
    for (int i = 0; i < runs; ++i) {
        refusals.note("token", tokenLine, peer("10.0.0.7"), start);
        refusals.endRun(start);
    }
    EXPECT_EQ(count(log.text(), "wrong or missing token"), size_t(RefusalLog::burstLines));
    EXPECT_EQ(count(log.text(), "more connections"), 0u);

    refusals.endRun(start + RefusalLog::refillInterval - std::chrono::milliseconds(1));
    EXPECT_EQ(count(log.text(), "more connections"), 0u) << "not refilled yet";
    refusals.endRun(start + RefusalLog::refillInterval);
    EXPECT_EQ(count(log.text(), "[LOG_ERROR]4 more connections turned away the same way (token)\n"), 1u)
        << log.text();

    // The one line that had refilled went to the count above, so this refusal is counted, not
    // written.
    refusals.note("token", tokenLine, peer("10.0.0.7"), start + RefusalLog::refillInterval);
    EXPECT_EQ(count(log.text(), "wrong or missing token"), size_t(RefusalLog::burstLines)) << "the budget is spent";
    // No endRun() came in between, so this is the second refusal of the same run and is counted
    // although the budget has refilled: 1 + 1 gives the 2 expected below.
    refusals.note("token", tokenLine, peer("10.0.0.7"), start + 20 * RefusalLog::refillInterval);
    refusals.endRun(start + 20 * RefusalLog::refillInterval);
    EXPECT_EQ(count(log.text(), "[LOG_ERROR]2 more connections turned away the same way (token)\n"), 1u)
        << log.text();
}

} // namespace
