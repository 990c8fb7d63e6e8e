/*
 * Exercises the helpers that run tools, read small files, hold processor sets, create directories
 * and detach a daemon, using real processes and temporary files. A tool goes through startTool,
 * readLine and finishTool; the readPValue family returns whether the tool ran and leaves the
 * caller's value alone when no number is found. The process tests look at /proc, or at files their
 * scripts write, to learn what became of a tool and its children. Their polling loops give up
 * after about ten seconds, so a failure ends the test instead of hanging it.
 */
#include "test_support.h"
#include "utils/libs.h"
#include "utils/tool_deadline_class.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <map>
#include <thread>

namespace {

TEST(ShellReaders, ReadTheFirstValueOfACommandsOutput)
{
    int value = 7;
    EXPECT_EQ(readPValue({"echo", " 42 apples"}, value), 1);
    EXPECT_EQ(value, 42);

    int64_t wide = 0;
    EXPECT_EQ(readPValue2({"echo", "2092800000000"}, wide), 1);
    EXPECT_EQ(wide, 2092800000000);

    std::string word = "old";
    EXPECT_EQ(readPStr({"printf", "  mt6893 rest\\n"}, word), 1);
    EXPECT_EQ(word, "mt6893");
}

TEST(ShellReaders, KeepTheValueWhenTheOutputHoldsNone)
{
    int value = 7;
    // The return value tells that the tool ran, not that a number was found, so a caller learns of
    // missing text only from its unchanged value.
    EXPECT_EQ(readPValue({"echo", "no number here"}, value), 1);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(readPValue({"echo", "99999999999"}, value), 1) << "out of int range";
    EXPECT_EQ(value, 7);
    std::string word = "old";
    EXPECT_EQ(readPStr({"true"}, word), 1);
    EXPECT_EQ(word, "old");
}

TEST(ShellReaders, AToolThatCannotStartIsAFailureAndLogged)
{
    CapturedLog log;
    int value = 7;
    EXPECT_EQ(readPValue({"quor-no-such-tool", "--flag"}, value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(log.contains("][LOG_ERROR]Failed to open quor-no-such-tool --flag\n"));
    std::string word = "old";
    // The path exists, so the failure comes from executing it, not from looking it up.
    EXPECT_EQ(readPStr({"/dev/null"}, word), 0) << "not executable";
    EXPECT_EQ(word, "old");
}

// The children of this process, each with its state letter ('Z' once it has
// exited and waits to be reaped).
std::map<pid_t, char> childProcesses()
{
    std::map<pid_t, char> children;
    DIR *all = opendir("/proc");
    while (dirent *entry = all ? readdir(all) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        // The command name stands in brackets and may itself hold spaces or a closing bracket, so
        // the fields are counted from the last one. Text without a bracket does not describe a
        // process.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &parent) == 2 && parent == getpid())
            children[std::atoi(entry->d_name)] = state;
    }
    if (all)
        closedir(all);
    return children;
}

// Whether the process runs: an orphan that has ended may wait a while for
// its reaper.
bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // After the last bracket come a space and the state letter, hence the 2. A process whose stat
    // file is gone counts as ended.
    return std::getline(stat, line) && line.rfind(')') != std::string::npos && line[line.rfind(')') + 2] != 'Z';
}

// Its output read to the end, as the samplers read.
std::vector<std::string> outputLines(const ToolArgs &command)
{
    std::vector<std::string> lines;
    FILE *stream = startTool(command);
    std::string line;
    while (stream && readLine(stream, line, 100))
        lines.push_back(line);
    if (stream)
        finishTool(stream);
    return lines;
}

TEST(Tools, AToolGoingOnAfterItsOutputIsReapedByALaterOne)
{
    // The tool goes on until the test lets it end, however slow the machine.
    TempDir dir;
    const std::string gate = dir.file("go");
    // The shell closes its own output and then loops until the gate file, passed as $0, exists.
    // Reading therefore ends while the process still runs, and finishTool must return without
    // waiting for it.
    EXPECT_EQ(outputLines({"sh", "-c", "echo 1; exec >&-; until [ -e \"$0\" ]; do sleep 0.01; done", gate}),
              std::vector<std::string>{"1"});
    std::map<pid_t, char> lingering = childProcesses();
    std::ofstream(gate).put('\n');
    ASSERT_FALSE(lingering.empty()) << "its output closed, the tool goes on";
    const auto running = [](const auto &child) { return child.second != 'Z'; };
    // Waits until each process left over has become a zombie, so that the next tool has something
    // to reap.
    for (int tries = 0; tries < 1000 && std::any_of(lingering.begin(), lingering.end(), running); ++tries) {
        usleep(10000);
        lingering = childProcesses();
    }
    // Running a later tool collects the ended ones, so none of their process numbers may remain.
    EXPECT_EQ(outputLines({"echo", "2"}), std::vector<std::string>{"2"});
    const std::map<pid_t, char> left = childProcesses();
    for (const auto &child : lingering)
        EXPECT_EQ(left.count(child.first), 0u) << "process " << child.first << " was not reaped";
}

TEST(Tools, AToolWhoseOutputIsNotReadHasEndedWhenFinished)
{
    TempDir dir;
    FILE *stream = startTool({"sh", "-c", "sleep 0.2; echo tapped > \"$0\"", dir.file("done")});
    ASSERT_NE(stream, nullptr);
    // Nothing was read, so only a wait in here explains why the file is there right afterwards,
    // despite the sleep of 0.2 s.
    finishTool(stream);
    EXPECT_EQ(access(dir.file("done").c_str(), F_OK), 0) << "what it does is done";
}

// A tool still running at its deadline is killed with its children, and
// what it printed does not count; a run of such kills is logged once, and
// once more when a tool of that kind ends in time again.
TEST(Tools, AToolStillRunningAtItsDeadlineIsKilledAndItsReadingFails)
{
    CapturedLog log;
    TempDir dir;
    // The shell prints 5, notes the number of its background child in a file and waits for it, so
    // both would go on for 100 s.
    const ToolArgs hanging = {"sh", "-c", "echo 5; sleep 100 & echo $! > \"$0\"; wait", dir.file("child")};
    int value = 7;
    {
        const ToolDeadline deadline(ToolDeadline::Clock::now() + std::chrono::milliseconds(300));
        EXPECT_EQ(readPValue(hanging, value), 0);
        // One deadline covers both calls. This one starts no process, yet it adds to the count of
        // killed runs in the log.
        EXPECT_EQ(readPValue(hanging, value), 0) << "the deadline has passed: not started";
    }
    EXPECT_EQ(value, 7);
    const pid_t child = std::atoi(readFile(dir.file("child")).c_str());
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only tells whether the process exists; the loop gives its reaper
    // time.
    for (int tries = 0; tries < 1000 && kill(child, 0) == 0; ++tries)
        usleep(10000);
    EXPECT_NE(kill(child, 0), 0) << "the tool's child is killed too";

    // The deadline is out of scope, so this tool ends normally. The script is another one, but the
    // log groups it under sh -c as well, and that closes the run of kills.
    EXPECT_EQ(readPValue({"sh", "-c", "echo 6"}, value), 1);
    EXPECT_EQ(value, 6);
    const std::string text = log.text();
    EXPECT_NE(text.find("[LOG_ERROR]sh -c killed: no end within its deadline\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("killed: no end"), text.rfind("killed: no end")) << "logged once";
    EXPECT_NE(text.find("[LOG_INFO]sh -c ended in time again after 2 runs killed\n"), std::string::npos) << text;
}

// A child that a tool leaves running in the background ends with the tool:
// when the tool is reaped, or, for a tool read to its end whose child does
// not hold its output, when its tools are settled. A child that holds the
// output open does not hold up the reading.
TEST(Tools, AChildLeftInTheBackgroundEndsWithItsTool)
{
    CapturedLog log;
    // The children differ in what they do with the output: the first holds it open after the shell
    // has ended, the second writes elsewhere, and the third belongs to a tool whose output nobody
    // reads.
    const struct {
        const char *script;
        bool read; // to the end, as the samplers read; a tap's output is not read
    } cases[] = {
        {"echo 5; sleep 100 & echo $! > \"$0\"", true},
        {"echo 5; sleep 100 > /dev/null & echo $! > \"$0\"", true},
        {"sleep 100 & echo $! > \"$0\"", false},
    };
    for (const auto &tool : cases) {
        SCOPED_TRACE(tool.script);
        TempDir dir;
        FILE *stream = startTool({"sh", "-c", tool.script, dir.file("child")});
        ASSERT_NE(stream, nullptr);
        std::string line;
        std::vector<std::string> lines;
        while (tool.read && readLine(stream, line, 100))
            lines.push_back(line);
        EXPECT_TRUE(finishTool(stream)) << "ended in time, with the tool";
        if (tool.read) {
            EXPECT_EQ(lines, std::vector<std::string>{"5"});
        }
        // Needed for the second case, where the end of the output says nothing about the child.
        settleTools();
        const pid_t child = std::atoi(readFile(dir.file("child")).c_str());
        ASSERT_GT(child, 0);
        // Asks for the state instead of sending signal 0, because a zombie not yet reaped would
        // still answer the signal.
        for (int tries = 0; tries < 1000 && running(child); ++tries)
            usleep(10000);
        EXPECT_FALSE(running(child)) << "the child ended with its tool";
    }
    EXPECT_FALSE(log.contains("killed")) << log.text();
}

TEST(ShellReaders, CutAnOverlongWordInsteadOfOverflowing)
{
    std::string word;
    // 100,000 letters without a space are one word, of which 4096 are kept.
    EXPECT_EQ(readPStr({"sh", "-c", "head -c 100000 /dev/zero | tr '\\0' x"}, word), 1);
    EXPECT_EQ(word.size(), 4096u);
}

TEST(FileReaders, ReportWhetherTheFileOpened)
{
    TempDir dir;
    dir.write("freq", "1804800\n");
    dir.write("text", "  battery\nmore\n");
    dir.write("junk", "n/a\n");

    int value = 5;
    EXPECT_EQ(readValue(dir.file("freq"), value), 1);
    EXPECT_EQ(value, 1804800);
    // The file opens, so the answer is 1 although n/a holds no number and the value stays.
    EXPECT_EQ(readValue(dir.file("junk"), value), 1);
    EXPECT_EQ(value, 1804800);
    EXPECT_EQ(readValue(dir.file("missing"), value), 0);
    EXPECT_EQ(value, 1804800);

    int64_t wide = 0;
    EXPECT_EQ(readValue2(dir.file("freq"), wide), 1);
    EXPECT_EQ(wide, 1804800);

    std::string word;
    EXPECT_TRUE(readStr(dir.file("text"), word));
    EXPECT_EQ(word, "battery");
}

// A reader that waited for a writer would hang here for good.
TEST(FileReaders, AFifoOrADeviceInPlaceOfAFileIsNotRead)
{
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends.
    // The mode lets the owner read, so a refusal is due to the kind of file.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string &path : {dir.file("fifo"), std::string("/dev/zero"), dir.path}) {
        int value = 5;
        EXPECT_EQ(readValue(path, value), 0) << path;
        EXPECT_EQ(value, 5);
        std::string text;
        EXPECT_FALSE(readFileText(path, text)) << path;
        EXPECT_TRUE(readIntList(path).empty()) << path;
    }
}

TEST(FileReaders, MissingFileForReadStrIsLogged)
{
    CapturedLog log;
    std::string word = "kept";
    EXPECT_FALSE(readStr("/nonexistent/type", word));
    EXPECT_EQ(word, "kept");
    EXPECT_TRUE(log.contains("[jni/utils/libs:readStr:"));
    EXPECT_TRUE(log.contains("][LOG_ERROR]Failed to open /nonexistent/type\n"));
}

TEST(CapturedInt, ReadsAnIntAndNothingBeyondIt)
{
    EXPECT_EQ(capturedInt("850000"), 850000);
    EXPECT_EQ(capturedInt("-12"), -12);
    EXPECT_EQ(capturedInt(""), 0);
    EXPECT_EQ(capturedInt("2147483647"), INT_MAX);
    // One beyond the range gives 0, not the nearest limit, so the result alone does not tell it
    // from a real 0.
    EXPECT_EQ(capturedInt("2147483648"), 0);
    EXPECT_EQ(capturedInt("-2147483649"), 0);
    EXPECT_EQ(capturedInt("99999999999999999999"), 0);
}

TEST(ReadIntList, StopsAtTheFirstTextThatIsNoNumber)
{
    TempDir dir;
    dir.write("all", "0 1 2 3\n");
    dir.write("broken", "0 1 x 3\n");
    // The outer parentheses keep the commas in the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(readIntList(dir.file("all")), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(readIntList(dir.file("broken")), (std::vector<int>{0, 1}));
    EXPECT_TRUE(readIntList(dir.file("missing")).empty());
}

TEST(CpuSet, HoldsTheListedCpusWithinRange)
{
    TempDir dir;
    struct Case {
        const char *text;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"0 1 2 3", {0, 1, 2, 3}},
        {"0 1 x 3", {0, 1}},
        {"-1 4 1023 1024", {4, 1023}},
        {"", {}},
    };
    for (const Case &c : cases) {
        dir.write("affected_cpus", c.text);
        CpuSet set;
        // Must be gone after the load: the file's list replaces the set, even when the file is
        // empty.
        set.add(9);
        loadCpuSet(dir.file("affected_cpus"), set);
        std::vector<int> cpus;
        // Runs one step past each end, so contains is also asked about -1 and the capacity itself.
        for (int cpu = -1; cpu <= CpuSet::capacity; ++cpu) {
            if (set.contains(cpu))
                cpus.push_back(cpu);
        }
        EXPECT_EQ(cpus, c.expected) << c.text;
    }
}

TEST(CpuSet, BindsTheCallingThreadAndAnEmptySetLeavesItUnbound)
{
    const auto boundTo = [](const CpuSet &set) {
        int count = 0;
        // A thread of its own takes the binding, so the test's thread keeps its processors; join
        // makes count ready before it is returned.
        std::thread([&] {
            set.bindCallingThread();
            cpu_set_t now;
            sched_getaffinity(0, sizeof now, &now);
            count = CPU_COUNT(&now);
        }).join();
        return count;
    };
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    CpuSet set;
    EXPECT_EQ(boundTo(set), CPU_COUNT(&all));
    // Takes a processor the test may already use, since binding to one outside that set could
    // fail.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            set.add(cpu);
            break;
        }
    }
    EXPECT_EQ(boundTo(set), 1);
}

TEST(CreateFileDir, CreatesOnlyTheLastMissingComponent)
{
    CapturedLog log;
    TempDir dir;
    EXPECT_EQ(createFileDir(dir.file("Quor")), 0);
    struct stat info {};
    ASSERT_EQ(stat(dir.file("Quor").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_TRUE(log.contains("[LOG_INFO]create dir path:" + dir.file("Quor")));

    // An existing directory returns -1 just like the missing parent below, but only the latter is
    // logged as an error.
    EXPECT_EQ(createFileDir(dir.file("Quor")), -1);
    EXPECT_TRUE(log.contains("[LOG_INFO]file already exists"));

    EXPECT_EQ(createFileDir(dir.file("missing/Debug")), -1);
    EXPECT_TRUE(log.contains("[LOG_ERROR]create path failed! error code : " + dir.file("missing/Debug")));
}

// What the daemon found about itself, written through a pipe that survives
// the daemonising.
struct DaemonReport {
    // The fields are plain ints, so the whole struct can cross the pipe as bytes.
    int sessionLeader = 0;
    int devNullBefore = 0;
    int devNullCount = 0;
    int stdioOnDevNull = 0;
    int cwdIsRoot = 0;
    int umaskZero = 0;
};

// Descriptors on /dev/null: all of them, and those of standard I/O.
std::pair<int, int> devNullDescriptors()
{
    int nullFds = 0;
    int stdio = 0;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (dirent *entry = readdir(fds)) {
            // readlink adds no terminating null, so the array starts zeroed and its last byte is
            // held back.
            char target[PATH_MAX] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (entry->d_name[0] == '.' || readlink(link.c_str(), target, sizeof target - 1) < 0)
                continue;
            if (std::string(target) == "/dev/null") {
                ++nullFds;
                stdio += atoi(entry->d_name) <= 2;
            }
        }
        closedir(fds);
    }
    return {nullFds, stdio};
}

void inspectDaemon(DaemonReport &report)
{
    // Holds when creat_daemon started a new session and did not fork again afterwards.
    report.sessionLeader = getsid(0) == getpid();
    const auto [nullFds, stdio] = devNullDescriptors();
    report.devNullCount = nullFds;
    report.stdioOnDevNull = stdio;
    char cwd[PATH_MAX] = {};
    report.cwdIsRoot = getcwd(cwd, sizeof cwd) && std::string(cwd) == "/";
    const mode_t old = umask(0);
    report.umaskZero = old == 0;
}

TEST(CreatDaemon, DetachesWithStdioOnDevNull)
{
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        DaemonReport report;
        const auto [nullFds, stdio] = devNullDescriptors();
        report.devNullBefore = nullFds - stdio; // inherited from whoever runs the test
        creat_daemon(); // the child ends here; its daemon goes on
        inspectDaemon(report);
        (void)!write(pipeFds[1], &report, sizeof report);
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // program.
        _exit(0);
    }
    // Without this the read below could wait for good if the daemon died before writing, as the
    // parent itself would keep the pipe's write end open.
    close(pipeFds[1]);
    int status = 0;
    // The process forked here ends inside creat_daemon with status 0; the report comes from its
    // descendant, which waitpid does not cover.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    DaemonReport report;
    ASSERT_EQ(read(pipeFds[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
    close(pipeFds[0]);
    EXPECT_TRUE(report.sessionLeader);
    EXPECT_EQ(report.stdioOnDevNull, 3);
    // Descriptors above 2 that were on /dev/null before are allowed for; one left open by the
    // detaching would make the count one higher.
    EXPECT_EQ(report.devNullCount, 3 + report.devNullBefore) << "no extra /dev/null descriptor";
    EXPECT_TRUE(report.cwdIsRoot);
    EXPECT_TRUE(report.umaskZero);
}

} // namespace
