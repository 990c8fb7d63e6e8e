#include "libs.h"

#include "session_log_class.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

CpuSet serviceCpuSet;

namespace {

// Words read here are short (a hardware or brand name, a file path); a
// longer run of characters is cut rather than overflowing anything.
constexpr size_t maxWordLength = 4096;

bool scanInt64(FILE *stream, int64_t &value)
{
    int64_t read = 0;
    if (std::fscanf(stream, "%" SCNd64, &read) != 1)
        return false;
    value = read;
    return true;
}

bool scanInt(FILE *stream, int &value)
{
    int64_t wide = 0;
    if (!scanInt64(stream, wide) || wide < INT_MIN || wide > INT_MAX)
        return false;
    value = static_cast<int>(wide);
    return true;
}

bool scanWord(FILE *stream, std::string &word)
{
    int c = std::fgetc(stream);
    while (c != EOF && std::isspace(c))
        c = std::fgetc(stream);
    if (c == EOF)
        return false;
    std::string read;
    while (c != EOF && !std::isspace(c) && read.size() < maxWordLength) {
        read.push_back(static_cast<char>(c));
        c = std::fgetc(stream);
    }
    word = read;
    return true;
}

std::string deviceRoot;

template <typename Reader>
int readCommand(const ToolArgs &command, Reader reader)
{
    FILE *stream = startTool(command);
    if (!stream) {
        SLOG_ERROR("Failed to open %s", toolText(command).c_str());
        return 0;
    }
    reader(stream);
    finishTool(stream);
    return 1;
}

template <typename Reader>
int readFile(const std::string &path, Reader reader)
{
    FILE *stream = std::fopen(devicePath(path).c_str(), "re");
    if (!stream)
        return 0;
    reader(stream);
    std::fclose(stream);
    return 1;
}

// Below a fixture root, the tool runs in the phone: a user namespace lets the
// chroot work without privileges, and the phone's own tools answer, found on
// its own search path.
ToolArgs inDevice(const ToolArgs &command)
{
    if (deviceRoot.empty())
        return command;
    ToolArgs wrapped = {"unshare", "--map-root-user", "--root=" + deviceRoot, "--wd=/", "/system/bin/env", "-i",
                        "PATH=/sbin:/system/bin:/system/xbin:/vendor/bin"};
    wrapped.insert(wrapped.end(), command.begin(), command.end());
    return wrapped;
}

void waitFor(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts a tool found on the search path with its standard output on
// outputFd: its process id, or -1 when it could not be started.
//
// vfork lends the child the service's memory until the exec: nothing is
// copied for it, where a fork copies the page tables of the whole service and
// posix_spawn maps and unmaps a stack for every tool (and is missing below
// Android 9). The child only calls dup2, execvp, write and _exit; the service
// catches no signal, so no handler can run in the child while it borrows the
// memory. A failed exec reports through a close-on-exec pipe, which an exec
// closes unwritten; that holds where vfork is a plain fork too (qemu).
pid_t spawnTool(char *const argv[], int outputFd)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = vfork();
    if (pid == 0) {
        const bool redirected = outputFd == STDOUT_FILENO ? fcntl(outputFd, F_SETFD, 0) == 0
                                                          : dup2(outputFd, STDOUT_FILENO) == STDOUT_FILENO;
        if (redirected)
            execvp(argv[0], argv);
        (void)!write(report[1], "x", 1);
        _exit(127);
    }
    close(report[1]);
    char failed = 0;
    ssize_t reported = -1;
    while (pid > 0 && (reported = read(report[0], &failed, 1)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (reported > 0) {
        waitFor(pid);
        return -1;
    }
    return pid;
}

// Spawns each tool with its output on a pipe. A tool whose output was read to
// its end has done its work and is only reaped, once it has exited: it closes
// its output a moment before it exits, and waiting for that moment would cost
// the service one more sleep and wake-up per tool, so it is reaped at a later
// start or finish. A tool whose output was closed before its end (a tap,
// whose output nobody reads) is waited for, so that what it does is done
// before the service goes on.
class SpawningLauncher : public ToolLauncher {
public:
    FILE *start(const ToolArgs &command) override
    {
        if (command.empty())
            return nullptr;
        const ToolArgs args = inDevice(command);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0)
            return nullptr;
        const pid_t pid = spawnTool(argv.data(), pipeEnds[1]);
        close(pipeEnds[1]);
        FILE *stream = pid < 0 ? nullptr : fdopen(pipeEnds[0], "r");
        if (!stream) {
            close(pipeEnds[0]);
            if (pid > 0)
                waitFor(pid);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex);
        running[stream] = pid;
        reapExited();
        return stream;
    }

    void finish(FILE *stream) override
    {
        pid_t pid = -1;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = running.find(stream);
            if (found != running.end()) {
                pid = found->second;
                running.erase(found);
            }
        }
        const bool outputEnded = std::feof(stream);
        std::fclose(stream);
        if (pid > 0 && !outputEnded)
            waitFor(pid);
        std::lock_guard<std::mutex> lock(mutex);
        if (pid > 0 && outputEnded)
            ended.push_back(pid);
        reapExited();
    }

private:
    // With the mutex held.
    void reapExited()
    {
        ended.erase(std::remove_if(ended.begin(), ended.end(),
                                   [](pid_t pid) {
                                       const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
                                       return reaped == pid || (reaped < 0 && errno != EINTR);
                                   }),
                    ended.end());
    }

    std::mutex mutex;
    std::map<FILE *, pid_t> running;
    std::vector<pid_t> ended; // read to the end, not reaped yet
};

ToolLauncher *currentLauncher = nullptr;

} // namespace

ToolLauncher &processLauncher()
{
    static SpawningLauncher launcher;
    return launcher;
}

void setToolLauncher(ToolLauncher *launcher)
{
    currentLauncher = launcher;
}

FILE *startTool(const ToolArgs &command)
{
    return (currentLauncher ? *currentLauncher : processLauncher()).start(command);
}

void finishTool(FILE *stream)
{
    (currentLauncher ? *currentLauncher : processLauncher()).finish(stream);
}

std::string toolText(const ToolArgs &command)
{
    std::string text;
    for (const std::string &arg : command)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

void setDeviceRoot(const std::string &root)
{
    deviceRoot = root;
}

std::string devicePath(const std::string &path)
{
    if (deviceRoot.empty())
        return path;
    if (path.compare(0, 2, "./") == 0)
        return deviceRoot + path.substr(1);
    return deviceRoot + (path.compare(0, 1, "/") == 0 ? "" : "/") + path;
}

bool readLine(FILE *stream, std::string &line, size_t maxLength)
{
    line.clear();
    int c = std::fgetc(stream);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        if (line.size() < maxLength)
            line.push_back(static_cast<char>(c));
        c = std::fgetc(stream);
    }
    return true;
}

int readPValue(const ToolArgs &command, int &value)
{
    return readCommand(command, [&](FILE *stream) { scanInt(stream, value); });
}

int readPValue2(const ToolArgs &command, int64_t &value)
{
    return readCommand(command, [&](FILE *stream) { scanInt64(stream, value); });
}

int readPStr(const ToolArgs &command, std::string &word)
{
    return readCommand(command, [&](FILE *stream) { scanWord(stream, word); });
}

int readValue(const std::string &path, int &value)
{
    return readFile(path, [&](FILE *stream) { scanInt(stream, value); });
}

int readValue2(const std::string &path, int64_t &value)
{
    return readFile(path, [&](FILE *stream) { scanInt64(stream, value); });
}

bool readStr(const std::string &path, std::string &word)
{
    if (readFile(path, [&](FILE *stream) { scanWord(stream, word); }))
        return true;
    SLOG_ERROR("Failed to open %s", path.c_str());
    return false;
}

int capturedInt(const std::string &digits)
{
    errno = 0;
    const long long value = std::strtoll(digits.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return 0;
    return static_cast<int>(value);
}

int createFileDir(const std::string &path)
{
    if (access(path.c_str(), F_OK) == 0) {
        SLOG_INFO("file already exists");
        return -1;
    }
    if (mkdir(path.c_str(), 0777) == 0) {
        SLOG_INFO("create dir path:%s", path.c_str());
        return 0;
    }
    SLOG_ERROR("create path failed! error code : %s", path.c_str());
    return -1;
}

std::vector<int> readIntList(const std::string &path)
{
    std::vector<int> values;
    std::ifstream file(devicePath(path));
    int value = 0;
    while (file >> value)
        values.push_back(value);
    return values;
}

void creat_daemon()
{
    const pid_t pid = fork();
    if (pid < 0)
        SLOG_ERROR("fork error");
    else if (pid > 0)
        _exit(0); // the log's closing line belongs to the daemon's own end
    if (setsid() < 0)
        SLOG_ERROR("SETSID ERROR");
    if (chdir("/") != 0)
        SLOG_ERROR("chdir failed");
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull == STDIN_FILENO) {
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    umask(0);
}

void loadCpuSet(const std::string &path, CpuSet &set)
{
    set.clear();
    for (const int cpu : readIntList(path))
        set.add(cpu);
}
