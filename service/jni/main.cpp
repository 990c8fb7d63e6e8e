#include "modules/device_info/device_info_class.h"
#include "services/tcp_service/access_gate_class.h"
#include "services/tcp_service/tcp_service_class.h"
#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <sys/stat.h>

#include <string>

namespace {

// What must be in place before anything else runs, in this order. The log's
// folders come first, silently, so that the first run's log is complete.
// Returns the client's access token.
std::string initEarly()
{
    std::string token = AccessGate::takeTokenFromEnvironment();
    mkdir("/sdcard/Quor", 0777);
    mkdir("/sdcard/Quor/Debug", 0777);
    sessionLog = std::make_unique<SessionLog>("sdcard/Quor/Debug/QuorLog.txt", "QuorService", true, true);
    initDeviceInfo();
    return token;
}

} // namespace

int main()
{
    const std::string token = initEarly();
    creat_daemon();
    loadCpuSet("/sys/devices/system/cpu/cpufreq/policy0/affected_cpus", serviceCpuSet);
    createFileDir("/sdcard/Quor");
    createFileDir("/sdcard/Quor/Debug");
    TcpService service(token);
    service.createConnect();
    return 0;
}
