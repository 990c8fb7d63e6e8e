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
class VideoSocket : public QTcpSocket
{
    Q_OBJECT

public:
    // A request is never answered in part, so the hand-over buffer holds the
    // largest video packet (16 MiB) with room for its header; beyond that
    // the device waits for the client instead of the client's memory
    // growing. The socket's own read buffer has the same bound until the
    // stream starts and then only passes bytes on, a chunk at a time.
    static constexpr qint64 kReadBufferBytes = 16 * 1024 * 1024 + 64 * 1024;
    static constexpr qint64 kStreamingReadBufferBytes = 256 * 1024;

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
    qint64 handedOver() const;
    void takeIn();
    void serve(quint8 *buffer, qint32 size);
    void answerRequest();

    QMutex m_mutex;
    QWaitCondition m_recvDataCond;
    quint8 *m_buffer = nullptr;
    qint32 m_bufferSize = 0;
    qint32 m_dataSize = 0;
    bool m_recvData = false;
    bool m_quit = false;
    bool m_peerClosed = false;
    // Set by the first request: until then the socket's bytes belong to the
    // connection set-up, which reads the device information itself.
    bool m_streaming = false;
    // The hand-over buffer full while the socket still held bytes.
    bool m_socketHeldBack = false;
    std::vector<char> m_handOver;
    size_t m_handOverAt = 0;
};

#endif // VIDEOSOCKET_H
