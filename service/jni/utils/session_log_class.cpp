/*
 * Writes stamped lines to a text file that stays within a size and recovers from failed writes.
 * writeModuleLog formats a message and hands it to writeLine, which stamps it, takes lineMutex
 * and, before writing, reopens a failed file or starts the next one when needed. writeUnlocked
 * does the writing and keeps writtenBytes and writeFailed, the state on which those two decisions
 * rest, so it must run with lineMutex held.
 */
#include "session_log_class.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

std::unique_ptr<SessionLog> sessionLog;

namespace {

std::string formatLocalTime(const char *format)
{
    const std::time_t now = std::time(nullptr);
    // makePrefix runs outside lineMutex, so threads may be here together; localtime_r fills this
    // local tm, not one they share.
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

void formatLogV(char (&buffer)[logLineSize], const char *format, va_list args)
{
    std::vsnprintf(buffer, sizeof buffer, format, args);
}

} // namespace

SessionLog::SessionLog(const std::string &path, const std::string &title, bool showTime, bool showDate,
                       Limits limits)
    : path(path), limits(limits)
{
    open(path, std::ios::in);
    const bool existed = is_open();
    if (existed) {
        close();
        std::remove(path.c_str());
        open(path, std::ios::out | std::ios::app);
    } else {
        open(path, std::ios::out | std::ios::trunc);
        *this << makeHeader(title);
    }
    *this << "\n";
    flush();
    // tellp gives -1 on a failed stream; the cut at 0 keeps that from becoming a huge size.
    writtenBytes = is_open() ? static_cast<size_t>(std::max<std::streamoff>(0, tellp())) : 0;
    this->showTime = true;
    this->showDate = true;
    writeLine("Session opened.");
    this->showTime = showTime;
    this->showDate = showDate;
}

SessionLog::~SessionLog()
{
    showTime = true;
    showDate = true;
    writeLine("Session closed.");
    *this << "\n";
    close();
}

std::string SessionLog::makeHeader(const std::string &title)
{
    const std::string rule(50, '=');
    return rule + "\n" + title + "\n" + rule + "\n\n";
}

std::string SessionLog::makePrefix() const
{
    std::string prefix;
    if (showDate)
        prefix += "[" + formatLocalTime("%Y.%m.%d") + "] ";
    if (showTime)
        prefix += "[" + formatLocalTime("%H:%M:%S") + "] ";
    return prefix;
}

void SessionLog::writeLine(const std::string &text)
{
    const std::string line = makePrefix() + text + "\n";
    std::lock_guard<std::mutex> lock(lineMutex);
    if (writeFailed)
        reopenAfterFailure();
    if (writeFailed || !is_open())
        return;
    // With 90 bytes written and a limit of 100, a line of 10 still fits and one of 11 goes to a
    // new file. Lines are not split.
    if (writtenBytes + line.size() > limits.maxBytes)
        startNextFile();
    writeUnlocked(line);
}

void SessionLog::writeUnlocked(const std::string &line)
{
    write(line.data(), static_cast<std::streamsize>(line.size()));
    // Flushing each line makes a full file system show in fail() now, not at some later line.
    flush();
    if (fail()) {
        writeFailed = true;
        lastOpenAttempt = std::chrono::steady_clock::now();
        return;
    }
    writtenBytes += line.size();
}

// The lines so far become the previous file (replacing an older one).
void SessionLog::startNextFile()
{
    close();
    std::rename(path.c_str(), previousPath().c_str());
    open(path, std::ios::out | std::ios::trunc);
    writtenBytes = 0;
    // The caller holds lineMutex, so writeLine would deadlock here.
    writeUnlocked("\n" + makePrefix() + "Session continued.\n");
}

void SessionLog::reopenAfterFailure()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - lastOpenAttempt < limits.retryInterval)
        return;
    lastOpenAttempt = now;
    clear();
    close();
    open(path, std::ios::out | std::ios::app);
    writeFailed = !is_open();
}

void formatLog(char (&buffer)[logLineSize], const char *format, ...)
{
    va_list args;
    va_start(args, format);
    formatLogV(buffer, format, args);
    va_end(args);
}

void writeModuleLog(const char *file, const char *function, int line, const char *level, const char *format, ...)
{
    if (!sessionLog)
        return;
    const char *base = std::strrchr(file, '/');
    // Searching from the last slash keeps a dot in a folder name out: a.d/log gives a.d/log, not
    // a.
    const char *extension = std::strrchr(base ? base : file, '.');
    const int fileLength = static_cast<int>(extension ? extension - file : std::strlen(file));
    char message[logLineSize];
    va_list args;
    va_start(args, format);
    formatLogV(message, format, args);
    va_end(args);
    // The prefix counts towards the 1023 characters, so a long message loses its end here.
    char buffer[logLineSize];
    formatLog(buffer, "[%.*s:%s:%d][%s]%s", fileLength, file, function, line, level, message);
    sessionLog->writeLine(buffer);
}
