/*
 * Turns each connection accepted by the listener into a socket object, drops it unless its peer is
 * loopback, and queues the others as pending connections.
 */
#include "tcpserver.h"

#include "videosocket.h"

#include <QDebug>

TcpServer::TcpServer(QObject *parent)
    : QTcpServer(parent)
{
}

TcpServer::~TcpServer() = default;

void TcpServer::incomingConnection(qintptr handle)
{
    QTcpSocket *socket = m_isVideoSocket ? new VideoSocket() : new QTcpSocket();
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // The tunnel's end is on this machine; anybody else has no business here.
    if (!socket->peerAddress().isLoopback()) {
        qWarning().noquote() << QStringLiteral("refused connection from %1")
                                    .arg(socket->peerAddress().toString());
        socket->abort();
        delete socket;
        return;
    }
    addPendingConnection(socket);
    // Cleared only here, so a refused or failed connection leaves the video role to the next one.
    m_isVideoSocket = false;
}
