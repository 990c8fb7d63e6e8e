/*
 * Checks the text that SessionLog leaves in its file: the opening and closing lines, whole lines
 * from several threads, the size limit with one previous file, and recovery after failed writes.
 * Most tests keep the log in an inner scope and read the file after it, because the destructor
 * writes the closing line. The last test checks the prefix and the length limit of the SLOG macros
 * instead, through CapturedLog.
 */
#include "test_support.h"

#include <sys/resource.h>

#include <csignal>
#include <regex>
#include <thread>

namespace {

const std::string rule(50, '=');
// Matches the form of a stamp with any date and time, so the tests do not depend on the clock.
const std::string stamp = R"(\[\d{4}\.\d{2}\.\d{2}\] \[\d{2}:\d{2}:\d{2}\] )";

TEST(SessionLog, FirstStartWritesTheHeaderAndANormalEndTheClosing)
{
    TempDir dir;
    const std::string path = dir.file("QuorLog.txt");
    {
        SessionLog log(path, "QuorService", true, true);
        log.writeLine("[jni/x:f:1][LOG_INFO]hello");
    }
    const std::regex expected(rule + "\nQuorService\n" + rule + "\n\n\n" + stamp + "Session opened\\.\n" + stamp
                              + R"(\[jni/x:f:1\]\[LOG_INFO\]hello)" + "\n" + stamp + "Session closed\\.\n\n");
    const std::string text = readFile(path);
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(SessionLog, SecondStartBeginsANewLogWithoutHeader)
{
    TempDir dir;
    const std::string path = dir.file("QuorLog.txt");
    { SessionLog first(path, "QuorService", true, true); }
    { SessionLog second(path, "QuorService", false, false); second.writeLine("bare"); }
    // The match covers the whole file, so nothing of the first session may remain in it.
    const std::string text = readFile(path);
    EXPECT_TRUE(std::regex_match(text, std::regex("\n" + stamp + "Session opened\\.\nbare\n" + stamp
                                                  + "Session closed\\.\n\n")))
        << text;
}

TEST(SessionLog, UnopenableFileDropsLinesSilently)
{
    SessionLog log("/nonexistent-folder/QuorLog.txt", "QuorService", true, true);
    log.writeLine("lost");
    // Neither the constructor nor writeLine may throw here; the closed state is the only sign of
    // the failure.
    EXPECT_FALSE(log.is_open());
}

TEST(SessionLog, LinesFromManyThreadsNeverInterleave)
{
    TempDir dir;
    const std::string path = dir.file("QuorLog.txt");
    const std::string payload(300, 'x');
    {
        SessionLog log(path, "QuorService", true, true);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&log, &payload, t] {
                for (int i = 0; i < 200; ++i)
                    log.writeLine(std::to_string(t) + payload);
            });
        for (std::thread &writer : writers)
            writer.join();
    }
    std::istringstream lines(readFile(path));
    std::string line;
    int written = 0;
    // A line must be one stamp, one thread digit and one payload. Two writes run together would
    // contain the payload but fail this match.
    const std::regex whole(stamp + "[0-3]" + payload);
    while (std::getline(lines, line)) {
        if (line.find(payload) != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, whole)) << line;
            ++written;
        }
    }
    // Four threads with 200 lines each: none may be lost.
    EXPECT_EQ(written, 800);
}

TEST(SessionLog, StaysWithinItsSizeKeepingOnePreviousFile)
{
    TempDir dir;
    const std::string path = dir.file("QuorLog.txt");
    SessionLog::Limits limits;
    // 200 lines of about 90 bytes come to some 18000, so the file has to be cut several times.
    limits.maxBytes = 4096;
    {
        SessionLog log(path, "QuorService", false, false, limits);
        for (int i = 0; i < 200; ++i)
            log.writeLine("line " + std::to_string(i) + " " + std::string(80, 'x'));
    }
    const std::string current = readFile(path);
    const std::string previous = readFile(path + ".1");
    EXPECT_LE(current.size(), 4096u);
    EXPECT_LE(previous.size(), 4096u);
    EXPECT_NE(current.find("Session continued.\n"), std::string::npos);
    EXPECT_NE(current.find("line 199 "), std::string::npos);
    EXPECT_NE(previous.find("line " + std::to_string(199 - 4096 / 87) + " "), std::string::npos)
        << "the lines before the last cut are in the previous file";
    EXPECT_TRUE(std::regex_search(current, std::regex("Session closed\\.\n\n$")));
}

// A file size limit stands in for a full file system: writes fail until it is lifted.
TEST(SessionLog, ResumesAfterTheFileSystemWasFull)
{
    TempDir dir;
    const std::string path = dir.file("QuorLog.txt");
    SessionLog::Limits limits;
    // With no waiting time, the first write after the limit is lifted may try the file again at
    // once.
    limits.retryInterval = std::chrono::seconds(0);
    SessionLog log(path, "QuorService", false, false, limits);
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit full = unlimited;
    // A limit equal to the present size leaves no room for even one more byte.
    full.rlim_cur = readFile(path).size();
    setrlimit(RLIMIT_FSIZE, &full);
    log.writeLine("while full");
    // The limit holds for the whole process, so it is lifted before anything else needs to write a
    // file.
    setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, oldHandler);
    log.writeLine("written once freed");
    // The log is still open here, so the line must have reached the file without waiting for the
    // close.
    const std::string text = readFile(path);
    EXPECT_NE(text.find("written once freed\n"), std::string::npos) << text;
}

TEST(ModuleLog, NamesSourceFunctionAndLineAndCutsAt1023)
{
    CapturedLog log;
    // The two calls must stay directly below this line, as the expected line numbers are counted
    // from it. TestBody is the function that the TEST macro defines.
    const int line = __LINE__ + 1;
    SLOG_INFO("value %d", 42);
    SLOG_ERROR("%s", std::string(3000, 'y').c_str());
    const std::string text = log.text();
    EXPECT_NE(text.find("[tests/service/session_log_test:TestBody:" + std::to_string(line) + "][LOG_INFO]value 42\n"),
              std::string::npos)
        << text;
    const size_t start = text.find("[tests/service/session_log_test:TestBody:" + std::to_string(line + 1));
    ASSERT_NE(start, std::string::npos);
    // The 1023 include the prefix with source, function and line, but not the newline.
    EXPECT_EQ(text.find('\n', start) - start, 1023u);
}

} // namespace
