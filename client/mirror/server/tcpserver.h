#ifndef TCPSERVER_H
#define TCPSERVER_H

#include <QTcpServer>

// The listener of the reverse tunnel. Its first connection ever is the video
// connection and becomes a VideoSocket; every later one is a plain socket,
// so the server tells the two apart by type. Only loopback peers (the adb
// tunnel) are taken.
class TcpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit TcpServer(QObject *parent = nullptr);
    ~TcpServer() override;

protected:
    void incomingConnection(qintptr handle) override;

private:
    bool m_isVideoSocket = true;
};

#endif // TCPSERVER_H
