#ifndef LOOPBACKPAIR_H
#define LOOPBACKPAIR_H

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Two connected loopback sockets: near stands for the client's control
// socket, far for the device's end of it.
class LoopbackPair
{
public:
    static constexpr int kWaitMs = 10000;

    // False when the pair could not be connected in time.
    bool open()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        m_near.connectToHost(QHostAddress::LocalHost, m_server.serverPort());
        if (!QTest::qWaitFor([this] { return m_server.hasPendingConnections(); }, kWaitMs))
            return false;
        m_far = m_server.nextPendingConnection();
        return QTest::qWaitFor([this] { return m_near.state() == QAbstractSocket::ConnectedState; }, kWaitMs);
    }

    QTcpSocket *nearEnd() { return &m_near; }
    QTcpSocket *farEnd() { return m_far; }

    // Everything the far end has received once its bytes end with tail (tail
    // included), or what came before the deadline.
    QByteArray readFarUntil(const QByteArray &tail)
    {
        // The caller sees a missing tail.
        static_cast<void>(QTest::qWaitFor([&] {
            m_received += m_far->readAll();
            return m_received.endsWith(tail);
        }, kWaitMs));
        return std::exchange(m_received, {});
    }

    // Writes bytes from the far end; true once they are all on their way.
    [[nodiscard]] bool writeFar(const QByteArray &bytes)
    {
        m_far->write(bytes);
        return QTest::qWaitFor([this] { return m_far->bytesToWrite() == 0; }, kWaitMs);
    }

private:
    QTcpServer m_server;
    QTcpSocket m_near;
    QPointer<QTcpSocket> m_far;
    QByteArray m_received;
};

#endif // LOOPBACKPAIR_H
