#include "videosocket.h"

#include "videosocketevent.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <cstring>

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
    // A released reader still needs the mutex and the conditions on its
    // way out of readBlocking.
    {
        QMutexLocker locker(&m_mutex);
        while (m_readers > 0)
            m_readerLeft.wait(&m_mutex);
    }
    // The socket's own destructor closes it; by then this part is gone and
    // must not be reached through the connections above.
    disconnect(this, nullptr, this, nullptr);
}

qint32 VideoSocket::readBlocking(quint8 *buffer, qint32 size)
{
    QMutexLocker locker(&m_mutex);
    if (m_quit)
        return 0;
    ++m_readers;
    const qint32 got = readLocked(buffer, size);
    --m_readers;
    m_readerLeft.wakeAll();
    return got;
}

// Stream thread, caller holds m_mutex.
qint32 VideoSocket::readLocked(quint8 *buffer, qint32 size)
{
    m_streaming = true;
    if (handedOver() >= size) {
        serve(buffer, size);
        // The socket's thread stopped moving bytes over for want of room.
        if (m_socketHeldBack) {
            m_socketHeldBack = false;
            QCoreApplication::postEvent(this, new VideoSocketEvent());
        }
        return size;
    }
    m_buffer = buffer;
    m_bufferSize = size;
    m_dataSize = 0;
    QCoreApplication::postEvent(this, new VideoSocketEvent());
    while (!m_recvData)
        m_recvDataCond.wait(&m_mutex);
    m_recvData = false;
    return m_dataSize;
}

qint64 VideoSocket::bufferedBytes()
{
    QMutexLocker locker(&m_mutex);
    return bytesAvailable() + handedOver();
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
    takeIn();
    answerRequest();
}

void VideoSocket::peerClosed()
{
    QMutexLocker locker(&m_mutex);
    m_peerClosed = true;
    takeIn();
    answerRequest();
}

// Caller holds m_mutex.
qint64 VideoSocket::handedOver() const
{
    return qint64(m_handOver.size() - m_handOverAt);
}

// Caller holds m_mutex. Once the device has left, all it sent is taken, so
// that nothing depends on the closed socket any more.
qint64 VideoSocket::room() const
{
    if (m_peerClosed)
        return bytesAvailable();
    const qint64 request = m_buffer ? m_bufferSize : 0;
    return qMax(request, kBacklogBytes) - handedOver();
}

// Socket's thread, caller holds m_mutex.
void VideoSocket::takeIn()
{
    if (!m_streaming || m_quit)
        return;
    if (!m_receiveBufferSet) {
        setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
        m_receiveBufferSet = true;
    }
    const qint64 available = bytesAvailable();
    const qint64 count = qMin(available, room());
    m_socketHeldBack = count < available;
    if (count <= 0)
        return;
    // What was served goes; the capacity stays for the next packets.
    m_handOver.erase(m_handOver.begin(), m_handOver.begin() + qint64(m_handOverAt));
    m_handOverAt = 0;
    const size_t kept = m_handOver.size();
    m_handOver.resize(kept + size_t(count));
    const qint64 got = read(m_handOver.data() + kept, count);
    m_handOver.resize(kept + size_t(qMax<qint64>(got, 0)));
}

// Caller holds m_mutex and has checked that size bytes are handed over.
void VideoSocket::serve(quint8 *buffer, qint32 size)
{
    std::memcpy(buffer, m_handOver.data() + m_handOverAt, size_t(size));
    m_handOverAt += size_t(size);
}

// Socket's thread, caller holds m_mutex.
void VideoSocket::answerRequest()
{
    if (!m_buffer)
        return;
    const bool enough = handedOver() >= m_bufferSize;
    if (!enough && !m_peerClosed)
        return;
    if (enough)
        serve(m_buffer, m_bufferSize);
    m_dataSize = enough ? m_bufferSize : 0;
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_recvData = true;
    m_recvDataCond.wakeOne();
}

void VideoSocket::quitNotify()
{
    QMutexLocker locker(&m_mutex);
    m_quit = true;
    m_handOver.clear();
    m_handOverAt = 0;
    if (!m_buffer)
        return;
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_dataSize = 0;
    m_recvData = true;
    m_recvDataCond.wakeOne();
}
