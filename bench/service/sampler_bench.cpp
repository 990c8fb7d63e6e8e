// The cost of one collection on each simulated phone profile: CPU time of
// the service and of the tools it runs (the FPS sampler's half-second sleep
// costs none), and the processes it spawns, on a moving and on a still
// screen.
//
//   sampler_bench [COLLECTIONS]   creates the phones, runs itself inside each
//                                 and prints one line per profile and screen
//
// Inside a phone it runs in a process-id namespace of its own, where new
// processes take consecutive ids: the id of a probe before and after a
// collection tells how many processes the collection started.
#include "modules/device_info/device_info_class.h"
#include "services/tcp_service/tcp_service_class.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char allSwitchesOn[] = R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": true },
    "DDR": { "ddr": true }, "FPS": { "frame": true }, "GPU": { "freq": true, "load": true },
    "MEMORY": { "mem": true }, "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": true } })";

double cpuMilliseconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    }
    return total;
}

// The id the next new process gets, less one.
pid_t lastProcessId()
{
    const pid_t probe = fork();
    if (probe == 0)
        _exit(0);
    waitpid(probe, nullptr, 0);
    return probe;
}

// Inside the phone, as pid 1 of its own namespace.
int measure(int collections)
{
    initDeviceInfo();
    PerformData record;
    TcpService::readDataFromJson(allSwitchesOn, record);
    record.setFpsFirstRun();
    record.collect(); // the first one finds the layer, the app and the dvfsrc dump
    std::vector<double> cpu;
    std::vector<int> spawned;
    for (int i = 0; i < collections; ++i) {
        const pid_t before = lastProcessId();
        const double started = cpuMilliseconds();
        record.collect();
        cpu.push_back(cpuMilliseconds() - started);
        spawned.push_back(lastProcessId() - before - 1);
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("cpu ms median %.1f max %.1f; processes min %d max %d; fps %d\n", cpu[cpu.size() / 2], cpu.back(),
                *std::min_element(spawned.begin(), spawned.end()), *std::max_element(spawned.begin(), spawned.end()),
                record.fps.fps);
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

// One phone per profile; the ticker moves the screen, or not.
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
            status |= run("'" + phone + "' create " + root + " --profile " + profile + " --service '" + self
                          + "' >/dev/null && cp '" + self + "' " + root + "/data/local/tmp/sampler_bench && '" + phone
                          + "' run " + root + (live ? " --live" : "") + " -- /data/local/tmp/sampler_bench --inside "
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
