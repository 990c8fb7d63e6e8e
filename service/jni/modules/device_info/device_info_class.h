#pragma once

// Facts about the device that change how some samplers read: chip platform,
// brand, Android version and whether the service runs as root.
struct DeviceInfo {
    int platform = 0;
    int brand = 0;
    int androidVersion = 0;
    bool root = false;
};

extern DeviceInfo deviceInfo;

// Reads the facts once at start-up, after the session log is open.
void initDeviceInfo();
