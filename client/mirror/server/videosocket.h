#ifndef VIDEOSOCKET_H
#define VIDEOSOCKET_H

#include <QMutex>
#include <QTcpSocket>
#include <QWaitCondition>

#include <vector>

// The video connection. It lives on the GUI thread and is read by the
// device's stream thread. Once the stream thread has asked for data, the
// socket's own thread moves what arrives into a hand-over buffer, from
// which readBlocking serves the stream thread directly while enough is
// there; only a request that must wait for more data costs a thread switch.
//
// Video that waits in the client is latency: while the stream thread is
// behind, the client holds only a few pictures' worth and reads no
// further, so that the device's writes wait and its encoder drops pictures
// instead of the client falling ever further behind.
class VideoSocket : public QTcpSocket
{
    Q_OBJECT

public:
    // What the hand-over buffer takes beyond the request it is filling. A
    // request is never answered in part, so a request for a packet of any
    // size gets all the room it needs.
    static constexpr qint64 kBacklogBytes = 64 * 1024;
    // The socket's own read buffer, another place where video waits.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    // The system's receive buffer for the socket once the stream reads it;
    // left to the system, it grows to hold more than the two above.
    static constexpr int kReceiveBufferBytes = 64 * 1024;

    explicit VideoSocket(QObject *parent = nullptr);
    ~VideoSocket() override;

    // Stream thread only. size bytes into buffer and returns size, or 0
    // once the socket is closing; never part of a request.
    qint32 readBlocking(quint8 *buffer, qint32 size);
    // Received bytes that no request has taken yet, in the socket and in
    // the hand-over buffer.
    qint64 bufferedBytes();

protected:
    bool event(QEvent *event) override;

public slots:
    void onReadyRead();
    // Releases a waiting reader with 0 and turns every later request away.
    void quitNotify();
    // The device went away: what it sent before is still served, a request
    // that it cannot fill gets 0.
    void peerClosed();

private:
    qint32 readLocked(quint8 *buffer, qint32 size);
    qint64 handedOver() const;
    qint64 room() const;
    void takeIn();
    void serve(quint8 *buffer, qint32 size);
    void answerRequest();

    QMutex m_mutex;
    QWaitCondition m_recvDataCond;
    // Readers inside readBlocking; the destructor waits for them to leave.
    int m_readers = 0;
    QWaitCondition m_readerLeft;
    quint8 *m_buffer = nullptr;
    qint32 m_bufferSize = 0;
    qint32 m_dataSize = 0;
    bool m_recvData = false;
    bool m_quit = false;
    bool m_peerClosed = false;
    // Set by the first request: until then the socket's bytes belong to the
    // connection set-up, which reads the device information itself.
    bool m_streaming = false;
    bool m_receiveBufferSet = false;
    // The hand-over buffer full while the socket still held bytes.
    bool m_socketHeldBack = false;
    std::vector<char> m_handOver;
    size_t m_handOverAt = 0;
};

#endif // VIDEOSOCKET_H
