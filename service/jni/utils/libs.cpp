#include "libs.h"

#include "failure_run.h"
#include "session_log_class.h"
#include "tool_deadline_class.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include <map>
#include <mutex>
#include <thread>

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

// The value is set only from a tool that ended within its deadline.
template <typename Value, typename Scanner>
int readCommand(const ToolArgs &command, Value &value, Scanner scan)
{
    FILE *stream = startTool(command);
    if (!stream) {
        SLOG_ERROR("Failed to open %s", toolText(command).c_str());
        return 0;
    }
    Value read = value;
    scan(stream, read);
    if (!finishTool(stream))
        return 0;
    value = read;
    return 1;
}

template <typename Reader>
int readFile(const std::string &path, Reader reader)
{
    FILE *stream = openFileForReading(devicePath(path));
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
// outputFd, in a process group of its own so that a tool killed at its
// deadline takes its children with it: its process id, or -1 when it could
// not be started.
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
        if (redirected && setpgid(0, 0) == 0)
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

void killTool(pid_t pid)
{
    if (kill(-pid, SIGKILL) != 0)
        kill(pid, SIGKILL);
}

enum class ToolState { running, exited, reaped };

// Looks without reaping: while the exited tool is not reaped, its process id,
// and with it the id of its process group, cannot pass to another process.
ToolState toolState(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR)
            return ToolState::reaped;
    }
    return info.si_pid == pid ? ToolState::exited : ToolState::running;
}

// Once the tool has exited, ends its process group, so that a child it left
// running in the background goes with it; false while the tool runs.
bool endGroupOnceExited(pid_t pid)
{
    const ToolState state = toolState(pid);
    if (state == ToolState::exited)
        killTool(pid);
    return state != ToolState::running;
}

bool reapWithGroup(pid_t pid)
{
    if (!endGroupOnceExited(pid))
        return false;
    waitFor(pid);
    return true;
}

// False when the tool still runs at the deadline.
bool waitForExit(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds(1);
    while (toolState(pid) == ToolState::running) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

// A tool's output pipe, read through stdio: a read waits no longer than the
// tool's deadline. A child the tool left in the background may hold the pipe
// open after the tool has exited, so while nothing comes, whether the tool is
// still there is looked at now and then; once it has exited, its group is
// ended and its output ends with what the pipe holds.
struct ToolOutput {
    int fd = -1;
    pid_t pid = -1;
    std::chrono::steady_clock::time_point deadline;
    bool cut = false;    // the deadline passed before the output ended
    bool exited = false; // the tool has exited, its group is ended
};

// Most tools answer within the first span, so that a reading costs no more
// wake-ups than before; a silent one is looked at less and less often.
constexpr auto firstExitCheck = std::chrono::milliseconds(40);
constexpr auto longestExitCheck = std::chrono::milliseconds(200);

ssize_t readToolOutput(void *cookie, char *buffer, size_t size)
{
    ToolOutput &output = *static_cast<ToolOutput *>(cookie);
    auto check = firstExitCheck;
    while (true) {
        pollfd ready = {output.fd, POLLIN, 0};
        const int waitMs = std::min(millisecondsUntil(output.deadline), static_cast<int>(check.count()));
        const int polled = poll(&ready, 1, output.exited ? 0 : waitMs);
        if (polled != 0) {
            const ssize_t n = polled < 0 ? -1 : read(output.fd, buffer, size);
            if (n >= 0 || errno != EINTR)
                return n;
            continue;
        }
        if (output.exited)
            return 0;
        if (endGroupOnceExited(output.pid)) {
            output.exited = true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= output.deadline) {
            output.cut = true;
            errno = ETIMEDOUT;
            return -1;
        }
        check = std::min(check * 2, longestExitCheck);
    }
}

int closeToolOutput(void *cookie)
{
    const ToolOutput *output = static_cast<ToolOutput *>(cookie);
    const int closed = close(output->fd);
    delete output;
    return closed;
}

// A tool's name and first argument: the runs of one kind of reading.
std::string toolKind(const ToolArgs &command)
{
    return command.size() > 1 ? command[0] + " " + command[1] : command[0];
}

// Spawns each tool with its output on a pipe. A tool whose output was read to
// its end has done its work and is only reaped, once it has exited: it closes
// its output a moment before it exits, and waiting for that moment would cost
// the service one more sleep and wake-up per tool, so it is reaped at a later
// start or finish, or when the caller settles its tools. A tool whose output
// was closed before its end (a tap, whose output nobody reads) is waited for,
// up to its deadline, so that what it does is done before the service goes
// on. A tool's process group is ended when it is reaped, and a tool still
// running at its deadline is killed with its group; a run of such kills of
// one kind of reading is logged when it begins and when it ends.
class SpawningLauncher : public ToolLauncher {
public:
    FILE *start(const ToolArgs &command) override
    {
        if (command.empty())
            return nullptr;
        const auto deadline = ToolDeadline::forToolStartedNow();
        if (std::chrono::steady_clock::now() >= deadline) {
            std::lock_guard<std::mutex> lock(mutex);
            noteRun(toolKind(command), false);
            return nullptr;
        }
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
        auto *output = new ToolOutput{pipeEnds[0], pid, deadline};
        FILE *stream = pid < 0 ? nullptr : fopencookie(output, "r", {readToolOutput, nullptr, nullptr, closeToolOutput});
        if (!stream) {
            closeToolOutput(output);
            if (pid > 0)
                waitFor(pid);
            return nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex);
        running[stream] = Run{pid, output, toolKind(command)};
        reapExited();
        return stream;
    }

    bool finish(FILE *stream) override
    {
        Run run;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = running.find(stream);
            if (found == running.end()) {
                std::fclose(stream);
                return true;
            }
            run = found->second;
            running.erase(found);
        }
        const bool cut = run.output->cut;
        const auto deadline = run.output->deadline;
        const bool outputEnded = std::feof(stream);
        std::fclose(stream); // frees run.output
        const bool inTime = !cut && (outputEnded || waitForExit(run.pid, deadline));
        if (!inTime)
            killTool(run.pid);
        std::lock_guard<std::mutex> lock(mutex);
        ended.push_back(run.pid);
        reapExited();
        noteRun(run.kind, inTime);
        return inTime;
    }

    void settle()
    {
        std::vector<pid_t> waiting;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reapExited();
            waiting.swap(ended);
        }
        const auto deadline = ToolDeadline::forToolStartedNow();
        for (const pid_t pid : waiting) {
            if (!waitForExit(pid, deadline))
                killTool(pid);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended.insert(ended.end(), waiting.begin(), waiting.end());
        reapExited();
    }

private:
    struct Run {
        pid_t pid = -1;
        ToolOutput *output = nullptr; // owned by the stream
        std::string kind;
    };

    // With the mutex held.
    void reapExited() { ended.erase(std::remove_if(ended.begin(), ended.end(), reapWithGroup), ended.end()); }

    // With the mutex held.
    void noteRun(const std::string &kind, bool inTime)
    {
        if (!inTime) {
            if (killed[kind].failed())
                SLOG_ERROR("%s killed: no end within its deadline", kind.c_str());
            return;
        }
        const auto found = killed.find(kind);
        if (found == killed.end())
            return;
        SLOG_INFO("%s ended in time again after %d runs killed", kind.c_str(), found->second.recovered());
        killed.erase(found);
    }

    std::mutex mutex;
    std::map<FILE *, Run> running;
    std::vector<pid_t> ended; // finished, not reaped yet
    std::map<std::string, FailureRun> killed;
};

ToolLauncher *currentLauncher = nullptr;

SpawningLauncher &spawningLauncher()
{
    static SpawningLauncher launcher;
    return launcher;
}

} // namespace

ToolLauncher &processLauncher()
{
    return spawningLauncher();
}

void settleTools()
{
    spawningLauncher().settle();
}

void setToolLauncher(ToolLauncher *launcher)
{
    currentLauncher = launcher;
}

FILE *startTool(const ToolArgs &command)
{
    return (currentLauncher ? *currentLauncher : processLauncher()).start(command);
}

bool finishTool(FILE *stream)
{
    return (currentLauncher ? *currentLauncher : processLauncher()).finish(stream);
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
    return readCommand(command, value, scanInt);
}

int readPValue2(const ToolArgs &command, int64_t &value)
{
    return readCommand(command, value, scanInt64);
}

int readPStr(const ToolArgs &command, std::string &word)
{
    return readCommand(command, word, scanWord);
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
    readFile(path, [&](FILE *stream) {
        for (int value = 0; scanInt(stream, value);)
            values.push_back(value);
    });
    return values;
}

FILE *openFileForReading(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    FILE *stream = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? fdopen(fd, "r") : nullptr;
    if (!stream)
        close(fd);
    return stream;
}

bool readFileText(const std::string &path, std::string &text)
{
    FILE *stream = openFileForReading(path);
    if (!stream)
        return false;
    text.clear();
    char buffer[4096];
    for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        text.append(buffer, n);
    std::fclose(stream);
    return true;
}

int millisecondsUntil(std::chrono::steady_clock::time_point moment)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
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
