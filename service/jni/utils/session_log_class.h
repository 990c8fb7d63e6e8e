#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

// The service has no console: every report goes to one text file per run,
// opened afresh at each start and closed with "Session closed." at exit.
// The file is kept within a size, the lines before it moving to one previous
// file; after a failed write (a full file system) it is opened again, at most
// once per retry interval.
struct SessionLogLimits {
    size_t maxBytes = 8 * 1024 * 1024;
    std::chrono::seconds retryInterval{60};
};

class SessionLog : public std::fstream {
public:
    using Limits = SessionLogLimits;

    SessionLog(const std::string &path, const std::string &title, bool showTime, bool showDate,
               Limits limits = Limits());
    ~SessionLog() override;

    SessionLog(const SessionLog &) = delete;
    SessionLog &operator=(const SessionLog &) = delete;

    static std::string makeHeader(const std::string &title);
    void writeLine(const std::string &text);

    // Where the lines before the last size cut went.
    std::string previousPath() const { return path + ".1"; }

private:
    std::string makePrefix() const;
    void writeUnlocked(const std::string &line);
    void startNextFile();
    void reopenAfterFailure();

    bool showTime = false;
    bool showDate = false;
    std::mutex lineMutex;
    std::string path;
    Limits limits;
    size_t writtenBytes = 0;
    bool writeFailed = false;
    std::chrono::steady_clock::time_point lastOpenAttempt;
};

// The process-wide log. Until it is opened (unit tests never open the real
// one), module lines are dropped.
extern std::unique_ptr<SessionLog> sessionLog;

constexpr size_t logLineSize = 1024;

// Formats into a caller's buffer of logLineSize bytes, cutting at 1023 characters.
void formatLog(char (&buffer)[logLineSize], const char *format, ...) __attribute__((format(printf, 2, 3)));

// Writes "[file:function:line][LEVEL]message" to the session log; the file is
// the source path without its extension.
void writeModuleLog(const char *file, const char *function, int line, const char *level, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

#define SLOG_INFO(...) writeModuleLog(__FILE__, __func__, __LINE__, "LOG_INFO", __VA_ARGS__)
#define SLOG_ERROR(...) writeModuleLog(__FILE__, __func__, __LINE__, "LOG_ERROR", __VA_ARGS__)
