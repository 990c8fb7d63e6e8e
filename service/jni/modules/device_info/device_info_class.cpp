/*
 * Fills the global deviceInfo from system properties and the process's user id. Each getter reads
 * one raw word, maps it through a function that needs no device, and logs the outcome. The DDR and
 * GPU samplers branch on the stored platform and skip their reading unless root is set, so
 * initDeviceInfo has to run before their first reading.
 */
#include "device_info_class.h"

#include "utils/libs.h"
#include "utils/session_log_class.h"

#include <strings.h>
#include <unistd.h>

DeviceInfo deviceInfo;

void initDeviceInfo()
{
    getCPUPerform();
    getBrandName();
    getAndroidVersion();
    isRoot();
}

int platformFromHardware(const std::string &hardware)
{
    if (hardware == "qcom")
        return platformQualcomm;
    // Only the prefix counts, so "mt6893" is MediaTek; an empty or unknown name falls through to
    // Qualcomm.
    if (hardware.compare(0, 2, "mt") == 0)
        return platformMediaTek;
    if (hardware.compare(0, 5, "kirin") == 0)
        return platformKirin;
    return platformQualcomm;
}

int brandFromName(const std::string &brand)
{
    for (const char *xiaomi : {"Xiaomi", "Redmi", "POCO", "Mi"}) {
        // These names match in any letter case, while the table below needs the exact spelling.
        if (strcasecmp(brand.c_str(), xiaomi) == 0)
            return brandXiaomi;
    }
    const struct {
        const char *name;
        int code;
    } exact[] = {{"blackshark", brandBlackShark}, {"OnePlus", brandOnePlus}, {"OPPO", brandOppo},
                 {"vivo", brandVivo}, {"realme", brandRealme}};
    for (const auto &entry : exact) {
        if (brand == entry.name)
            return entry.code;
    }
    return brandOther;
}

int androidVersionFromRelease(int release)
{
    // Releases outside 9 to 12 share the code 8: both 7 and 13 give 8, as does the 0 that
    // getAndroidVersion starts from.
    return release >= 9 && release <= 12 ? release : 8;
}

void getCPUPerform()
{
    std::string hardware;
    readPStr({"getprop", "ro.hardware"}, hardware);
    SLOG_INFO("CPU perform: %s", hardware.c_str());
    deviceInfo.platform = platformFromHardware(hardware);
}

void getBrandName()
{
    std::string brand;
    readPStr({"getprop", "ro.product.brand"}, brand);
    deviceInfo.brand = brandFromName(brand);
    SLOG_INFO("product brand: %s,%d", brand.c_str(), deviceInfo.brand);
}

void getAndroidVersion()
{
    int release = 0;
    readPValue({"getprop", "ro.build.version.release"}, release);
    deviceInfo.androidVersion = androidVersionFromRelease(release);
    SLOG_INFO("build version: %d", deviceInfo.androidVersion);
}

void isRoot()
{
    deviceInfo.root = geteuid() == 0;
    if (deviceInfo.root)
        SLOG_INFO("Run as root");
    else
        SLOG_INFO("Not Run as root");
}
