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

private:
    QMutex m_mutex;
    QWaitCondition m_recvDataCond;
    quint8 *m_buffer = nullptr;
    qint32 m_bufferSize = 0;
    qint32 m_dataSize = 0;
    bool m_recvData = false;
    bool m_quit = false;
};

#endif // VIDEOSOCKET_H
