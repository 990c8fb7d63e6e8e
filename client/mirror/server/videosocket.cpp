#include "videosocket.h"

#include "videosocketevent.h"

#include <QCoreApplication>
#include <QMutexLocker>

VideoSocket::VideoSocket(QObject *parent)
    : QTcpSocket(parent)
{
    setReadBufferSize(kReadBufferBytes);
    connect(this, &QTcpSocket::readyRead, this, &VideoSocket::onReadyRead);
    connect(this, &QTcpSocket::aboutToClose, this, &VideoSocket::quitNotify);
    connect(this, &QTcpSocket::disconnected, this, &VideoSocket::peerClosed);
}

VideoSocket::~VideoSocket()
{
    quitNotify();
    // The socket's own destructor closes it; by then this part is gone and
    // must not be reached through the connections above.
    disconnect(this, nullptr, this, nullptr);
}

qint32 VideoSocket::readBlocking(quint8 *buffer, qint32 size)
{
    QMutexLocker locker(&m_mutex);
    if (m_quit)
        return 0;
    m_buffer = buffer;
    m_bufferSize = size;
    m_dataSize = 0;
    QCoreApplication::postEvent(this, new VideoSocketEvent());
    while (!m_recvData)
        m_recvDataCond.wait(&m_mutex);
    m_recvData = false;
    return m_dataSize;
}

bool VideoSocket::event(QEvent *event)
{
    if (event->type() == QEvent::Type(VistraneEvent::VideoSocketEventType)) {
        onReadyRead();
        return true;
    }
    return QTcpSocket::event(event);
}

void VideoSocket::onReadyRead()
{
    QMutexLocker locker(&m_mutex);
    answerRequest();
}

void VideoSocket::peerClosed()
{
    QMutexLocker locker(&m_mutex);
    m_peerClosed = true;
    answerRequest();
}

// Caller holds m_mutex.
void VideoSocket::answerRequest()
{
    if (!m_buffer)
        return;
    const bool enough = bytesAvailable() >= m_bufferSize;
    if (!enough && !m_peerClosed) {
        // A full read buffer stops the socket from reading, and Qt resumes
        // only once the buffer was read empty, which a request waiting for
        // the rest of a packet never does: setting the size again makes it
        // read on while there is room.
        setReadBufferSize(0);
        setReadBufferSize(kReadBufferBytes);
        return;
    }
    const qint64 count = enough ? read(reinterpret_cast<char *>(m_buffer), m_bufferSize) : 0;
    m_dataSize = qint32(qMax<qint64>(count, 0));
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_recvData = true;
    m_recvDataCond.wakeOne();
}

void VideoSocket::quitNotify()
{
    QMutexLocker locker(&m_mutex);
    m_quit = true;
    if (!m_buffer)
        return;
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_dataSize = 0;
    m_recvData = true;
    m_recvDataCond.wakeOne();
}
