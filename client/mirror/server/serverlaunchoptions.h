#ifndef SERVERLAUNCHOPTIONS_H
#define SERVERLAUNCHOPTIONS_H

#include <QString>
#include <QtGlobal>

// What Server::start launches the device-side component with.
struct ServerLaunchOptions {
    QString serial;
    quint16 localPort = 27183;
    quint16 maxSize = 720;
    quint32 bitRate = 8000000;
    quint32 maxFps = 60;
    // "W:H:X:Y"; empty leaves the argument out.
    QString crop;
    bool control = true;
    // Tries the reverse tunnel first; false goes straight to forward.
    bool useReverse = true;
    // -1: not locked.
    qint32 lockVideoOrientation = -1;
    bool stayAwake = false;
};

#endif // SERVERLAUNCHOPTIONS_H
