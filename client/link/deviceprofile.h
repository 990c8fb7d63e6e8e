#ifndef DEVICEPROFILE_H
#define DEVICEPROFILE_H

#include "cpupolicy.h"

#include <QSize>
#include <QString>
#include <QVector>

// What the client knows about the chosen device. The numeric facts start at
// the values the adb output parsers give when they find nothing.
struct DeviceProfile
{
    QString serial;
    QString model;
    bool wifi = false;
    bool usb = false;
    QString ip;
    bool root = false;
    int androidVersion = 8;
    int hardware = 3; // 0 Qualcomm, 1 MediaTek, 2 Kirin, 3 other
    int abi = 2;      // 0 arm64-v8a, 1 armeabi-v7a, 2 other
    int brand = 1;    // 0 Xiaomi family, 1 any other brand
    int SurfaceOrientation = 0;
    QSize screenSize{-1, -1};
    QVector<CpuPolicy> policies;
};

#endif // DEVICEPROFILE_H
