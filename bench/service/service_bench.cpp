// The cost of rendering one SampleMessage from a record that a collection on
// a simulated phone filled with every group switched on. (One collection's
// own cost is sampler_bench's.)
#include "modules/device_info/device_info_class.h"
#include "services/tcp_service/tcp_service_class.h"
#include "utils/libs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

const char allSwitchesOn[] = R"({ "BAT": { "bat": true }, "CPU": { "freq": true, "load": true },
    "DDR": { "ddr": true }, "FPS": { "frame": true }, "GPU": { "freq": true, "load": true },
    "MEMORY": { "mem": true }, "OPERATE": { }, "ORDER": 1, "THERM": { "therm": true, "zone": true } })";

// A qcom phone with a moving screen, collected from once.
PerformData collectedRecord()
{
    char work[] = "/tmp/quor-service-bench-XXXXXX";
    PerformData record;
    if (!mkdtemp(work))
        return record;
    const std::string root = std::string(work) + "/phone";
    const std::string phone = std::string("QUOR_SIM_HOME=") + work + "/home '" QUOR_SIM_PHONE "' ";
    if (std::system((phone + "create " + root + " --profile qcom --service /nonexistent >/dev/null 2>&1").c_str()) == 0) {
        setDeviceRoot(root);
        initDeviceInfo();
        PerformData fresh;
        TcpService::readDataFromJson(allSwitchesOn, fresh);
        fresh.setFpsFirstRun();
        std::system((phone + "live " + root + " & sleep 2; kill $!").c_str());
        fresh.collect();
        record = fresh;
        setDeviceRoot("");
    }
    std::system((phone + "stop " + root + " >/dev/null 2>&1; rm -rf " + work).c_str());
    return record;
}

void BM_WriteDataToJson(benchmark::State &state)
{
    const PerformData record = collectedRecord();
    std::string text;
    for (auto _ : state) {
        TcpService::writeDataToJson(text, record);
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_WriteDataToJson)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
