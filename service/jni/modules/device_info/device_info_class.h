#pragma once

#include <string>

// Facts about the device that change how some samplers read: chip platform,
// brand, Android version and whether the service runs as root.
struct DeviceInfo {
    int platform = 0;
    int brand = 0;
    int androidVersion = 0;
    bool root = false;
};

extern DeviceInfo deviceInfo;

// Chip platforms.
constexpr int platformQualcomm = 0;
constexpr int platformMediaTek = 1;
constexpr int platformKirin = 2;

// Brand codes.
constexpr int brandOther = 0;
constexpr int brandXiaomi = 1;
constexpr int brandOnePlus = 2;
constexpr int brandVivo = 3;
constexpr int brandBlackShark = 4;
constexpr int brandOppo = 5;
constexpr int brandRealme = 6;

// Reads the facts once at start-up, after the session log is open.
void initDeviceInfo();

void getCPUPerform();
void getBrandName();
void getAndroidVersion();
void isRoot();

// The codes for the words getprop prints.
int platformFromHardware(const std::string &hardware);
int brandFromName(const std::string &brand);
int androidVersionFromRelease(int release);
