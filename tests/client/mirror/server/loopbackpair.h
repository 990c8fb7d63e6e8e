#ifndef LOOPBACKPAIR_H
#define LOOPBACKPAIR_H

#include "tcpserver.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

// Connects a device-side socket to the listener on loopback and takes the
// accepted connection; null when none arrived.
inline QTcpSocket *acceptDevice(TcpServer &listener, QTcpSocket &device)
{
    device.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    if (!device.waitForConnected(5000))
        return nullptr;
    // The listener sees the connection on a later pass of the event loop.
    if (!QTest::qWaitFor([&] { return listener.hasPendingConnections(); }, 5000))
        return nullptr;
    return listener.nextPendingConnection();
}

#endif // LOOPBACKPAIR_H
