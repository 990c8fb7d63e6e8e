// The cost of one collection on each simulated phone profile, on a moving
// and on a still screen: the processes the service starts, the CPU time of
// the service itself and of the tools it runs (the FPS sampler's half-second
// sleep costs none), and beside it the floor: the same collection with every
// tool answered in-process from a recording of its output.
//
//   sampler_bench [COLLECTIONS]   creates the phones, runs itself inside each
//                                 and prints one line per profile and screen
//
// Inside a phone it runs in a process-id namespace of its own, where new
// processes take consecutive ids: the id of a probe before and after a
// collection tells how many processes it started in all, the tools' own
// children included; the service's own starts are counted at its launcher.
#include "modules/device_info/device_info_class.h"
#include "services/tcp_service/tcp_service_class.h"
#include "utils/libs.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

const char allSwitchesOn[] = R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": true },
    "DDR": { "ddr": true }, "FPS": { "frame": true }, "GPU": { "freq": true, "load": true },
    "MEMORY": { "mem": true }, "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": true } })";

double cpuMilliseconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The id the next new process gets, less one. The probe borrows the bench's
// memory (vfork): a fork would leave the pages copy-on-write, and the
// collection measured next would pay for their faults.
pid_t lastProcessId()
{
    const pid_t probe = vfork();
    if (probe == 0)
        _exit(0);
    waitpid(probe, nullptr, 0);
    return probe;
}

// Counts the starts of the launcher it passes them on to.
class CountingLauncher : public ToolLauncher {
public:
    explicit CountingLauncher(ToolLauncher &launcher) : launcher(launcher) {}
    FILE *start(const ToolArgs &command) override
    {
        ++starts;
        return launcher.start(command);
    }
    bool finish(FILE *stream) override { return launcher.finish(stream); }

    int starts = 0;

private:
    ToolLauncher &launcher;
};

// Starts the real tools and keeps what each printed, by command line.
class RecordingLauncher : public ToolLauncher {
public:
    FILE *start(const ToolArgs &command) override
    {
        FILE *tool = processLauncher().start(command);
        std::string &output = outputs[command];
        output.clear();
        char buffer[4096];
        for (size_t n = 0; tool && (n = std::fread(buffer, 1, sizeof buffer, tool)) > 0;)
            output.append(buffer, n);
        if (tool)
            processLauncher().finish(tool);
        return fmemopen(output.data(), output.size(), "r");
    }
    bool finish(FILE *stream) override { return std::fclose(stream) == 0; }

    std::map<ToolArgs, std::string> outputs;
};

// Answers every tool from a recording, without a process.
class ReplayingLauncher : public ToolLauncher {
public:
    explicit ReplayingLauncher(const std::map<ToolArgs, std::string> &outputs) : outputs(outputs) {}
    FILE *start(const ToolArgs &command) override
    {
        static char nothing[1];
        const auto found = outputs.find(command);
        return found == outputs.end() || found->second.empty()
            ? fmemopen(nothing, 0, "r")
            : fmemopen(const_cast<char *>(found->second.data()), found->second.size(), "r");
    }
    bool finish(FILE *stream) override { return std::fclose(stream) == 0; }

private:
    const std::map<ToolArgs, std::string> &outputs;
};

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A record with every group switched on, after a first collection through
// the launcher: it finds the layer, the app and the dvfsrc dump.
PerformData firstCollected(ToolLauncher &launcher)
{
    PerformData record;
    TcpService::readDataFromJson(allSwitchesOn, record);
    record.setFpsFirstRun();
    setToolLauncher(&launcher);
    record.collect();
    setToolLauncher(nullptr);
    return record;
}

// A record collected again and again through one launcher, each collection
// measured alone.
class MeasuredRun {
public:
    MeasuredRun(PerformData record, ToolLauncher &launcher) : record(std::move(record)), counting(launcher) {}

    void collect()
    {
        setToolLauncher(&counting);
        const pid_t before = lastProcessId();
        const int startsBefore = counting.starts;
        const double own = cpuMilliseconds(RUSAGE_SELF);
        const double tools = cpuMilliseconds(RUSAGE_CHILDREN);
        record.collect();
        ownCpu.push_back(cpuMilliseconds(RUSAGE_SELF) - own);
        toolCpu.push_back(cpuMilliseconds(RUSAGE_CHILDREN) - tools);
        started.push_back(counting.starts - startsBefore);
        spawned.push_back(lastProcessId() - before - 1);
        setToolLauncher(nullptr);
    }

    PerformData record;
    std::vector<double> ownCpu;
    std::vector<double> toolCpu;
    std::vector<int> started; // by the service
    std::vector<int> spawned; // in all, the tools' own children included

private:
    CountingLauncher counting;
};

// Inside the phone, as pid 1 of its own namespace. The real collections and
// the floor's take turns, so that both meet the same load of the machine.
int measure(int collections)
{
    initDeviceInfo();
    RecordingLauncher recording;
    MeasuredRun real(firstCollected(processLauncher()), processLauncher());
    PerformData recorded = firstCollected(recording);
    ReplayingLauncher replaying(recording.outputs);
    MeasuredRun floor(std::move(recorded), replaying);
    for (int i = 0; i < collections; ++i) {
        real.collect();
        floor.collect();
    }
    const auto [fewest, most] = std::minmax_element(real.started.begin(), real.started.end());
    const auto [fewestInAll, mostInAll] = std::minmax_element(real.spawned.begin(), real.spawned.end());
    const double own = median(real.ownCpu);
    const double floorCpu = median(floor.ownCpu);
    std::printf("processes %d-%d (in all %d-%d); cpu ms: own %.2f, tools %.2f, floor %.2f, own/floor %.1fx; fps %d\n",
                *fewest, *most, *fewestInAll, *mostInAll, own, median(real.toolCpu), floorCpu,
                floorCpu > 0 ? own / floorCpu : 0.0, real.record.fps.fps);
    return 0;
}

int measureInOwnPidNamespace(int collections)
{
    if (unshare(CLONE_NEWPID) != 0) {
        std::perror("unshare");
        return 1;
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int result = measure(collections);
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// One phone per profile; the ticker moves the screen, or it ran just long
// enough to leave frames on it, as a still screen shows its last ones.
int benchAllProfiles(const std::string &self, int collections)
{
    const std::string phone = QUOR_SIM_PHONE;
    char work[] = "/tmp/quor-sampler-bench-XXXXXX";
    if (!mkdtemp(work))
        return 1;
    const std::string root = std::string(work) + "/phone";
    setenv("QUOR_SIM_HOME", (std::string(work) + "/home").c_str(), 1);
    int status = 0;
    for (const char *profile : {"qcom", "mtk", "generic"}) {
        for (const bool live : {true, false}) {
            std::printf("%-8s %-7s ", profile, live ? "moving" : "still");
            std::fflush(stdout);
            const std::string stillFrames = "'" + phone + "' live " + root + " & ticker=$!; until [ \"$(wc -l 2>/dev/null < " + root
                + "/.sim/surfaceflinger/latency)\" -gt 60 ] 2>/dev/null; do sleep 0.05; done; kill $ticker; wait $ticker; ";
            status |= run("'" + phone + "' create " + root + " --profile " + profile + " --service '" + self
                          + "' >/dev/null && " + (live ? "" : stillFrames) + "cp '" + self + "' " + root
                          + "/data/local/tmp/sampler_bench && '" + phone + "' run " + root + (live ? " --live" : "") + " -- /data/local/tmp/sampler_bench --inside "
                          + std::to_string(collections));
            run("'" + phone + "' stop " + root + "; rm -rf " + root);
        }
    }
    run(std::string("rm -rf ") + work);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--inside")
        return measureInOwnPidNamespace(std::max(1, std::atoi(argv[2])));
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    return benchAllProfiles(self, argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
}
