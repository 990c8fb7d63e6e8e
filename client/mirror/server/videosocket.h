#ifndef VIDEOSOCKET_H
#define VIDEOSOCKET_H

#include <QMutex>
#include <QTcpSocket>
#include <QWaitCondition>

// The video connection. It lives on the GUI thread and is read by the
// device's stream thread: readBlocking hands a request to the socket's own
// thread, which fills it once the whole size has arrived.
class VideoSocket : public QTcpSocket
{
    Q_OBJECT

public:
    // A request is never answered in part, so the read buffer holds the
    // largest video packet (16 MiB) with room for its header; beyond that
    // the device waits for the client instead of the client's memory growing.
    static constexpr qint64 kReadBufferBytes = 16 * 1024 * 1024 + 64 * 1024;

    explicit VideoSocket(QObject *parent = nullptr);
    ~VideoSocket() override;

    // Stream thread only. size bytes into buffer and returns size, or 0
    // once the socket is closing; never part of a request.
    qint32 readBlocking(quint8 *buffer, qint32 size);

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
    void answerRequest();

    QMutex m_mutex;
    QWaitCondition m_recvDataCond;
    quint8 *m_buffer = nullptr;
    qint32 m_bufferSize = 0;
    qint32 m_dataSize = 0;
    bool m_recvData = false;
    bool m_quit = false;
    bool m_peerClosed = false;
};

#endif // VIDEOSOCKET_H
