#ifndef DEVICESTARTOPTIONS_H
#define DEVICESTARTOPTIONS_H

#include <QString>
#include <QtGlobal>

// How one device is mirrored; copied into its Device.
struct DeviceStartOptions
{
    // File the stream is recorded to; recording happens only when it is not
    // blank.
    QString recordFileName;
    // Folder of the mirrored screen's screenshots.
    QString recordPath;
    // adb serial: the device's key in the registry and part of its title.
    QString serial;
    quint16 localPort = 27183;
    quint16 maxSize = 720;
    quint32 bitRate = 2000000;
    quint32 maxFps = 60;
    // Turn the device's screen off once connected (only with display).
    bool closeScreen = false;
    bool useReverse = true;
    // Show and decode the video; false records only.
    bool display = true;
    // A key-map script; one selects game mode.
    QString gameScript;
    bool renderExpiredFrames = false;
    // -1: not locked.
    qint32 lockVideoOrientation = -1;
    bool stayAwake = false;
    bool framelessWindow = false;
};

#endif // DEVICESTARTOPTIONS_H
