#include "loopbackpair.h"
#include "tcpserver.h"
#include "videosocket.h"
#include "vistraneevent.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QScopedPointer>
#include <QTest>
#include <QVector>
#include <future>
#include <thread>

namespace {

// The stream thread's part: one blocking read after the other, each result
// kept for the test.
class Reader
{
public:
    Reader(VideoSocket *socket, QVector<int> sizes)
        : m_thread([this, socket, sizes] {
              for (const int size : sizes) {
                  QByteArray buffer(size, '\0');
                  const qint32 count =
                      socket->readBlocking(reinterpret_cast<quint8 *>(buffer.data()), size);
                  QMutexLocker locker(&m_mutex);
                  m_results << buffer.left(count);
              }
          })
    {
    }
    ~Reader() { m_thread.join(); }

    QList<QByteArray> results() const
    {
        QMutexLocker locker(&m_mutex);
        return m_results;
    }
    int done() const { return results().size(); }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_results;
    std::thread m_thread;
};

// Counts the read requests a socket posts to itself.
class RequestCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Type(VistraneEvent::VideoSocketEventType))
            ++count;
        return false;
    }
};

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

} // namespace

class TestVideoSocket : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsWholeRequests_data();
    void readsWholeRequests();
    void bufferedRequestsNeedNoRoundTrip();
    void backlogWhileTheReaderIsBusyStaysBounded();
    void endWhileWaitingReturnsZero_data();
    void endWhileWaitingReturnsZero();
    void requestAfterCloseReturnsAtOnce();
    void onlyTheFirstConnectionIsVideo();
    void refusesPeersOffLoopback();

private:
    TcpServer *m_listener = nullptr;
    QTcpSocket *m_device = nullptr;
    QPointer<VideoSocket> m_video;
};

void TestVideoSocket::init()
{
    m_listener = new TcpServer(this);
    QVERIFY(m_listener->listen(QHostAddress::LocalHost, 0));
    m_device = new QTcpSocket(this);
    m_video = qobject_cast<VideoSocket *>(acceptDevice(*m_listener, *m_device));
    QVERIFY(m_video);
}

void TestVideoSocket::cleanup()
{
    delete m_video;
    delete m_device;
    delete m_listener;
}

void TestVideoSocket::readsWholeRequests_data()
{
    QTest::addColumn<QVector<int>>("requests");
    QTest::addColumn<QVector<int>>("chunks");

    QTest::newRow("header in 5 and 7") << QVector<int>{12} << QVector<int>{5, 7};
    QTest::newRow("header byte by byte") << QVector<int>{12} << QVector<int>(12, 1);
    QTest::newRow("more than asked stays buffered") << QVector<int>{12, 4} << QVector<int>{20};
    QTest::newRow("header and payload in one segment") << QVector<int>{12, 1000} << QVector<int>{1012};
    QTest::newRow("payload across segments") << QVector<int>{12, 3000} << QVector<int>{112, 1400, 1500};
    QTest::newRow("next header behind a payload")
        << QVector<int>{12, 30, 12} << QVector<int>{40, 10, 4};
    QTest::newRow("large payload") << QVector<int>{12, 600000} << QVector<int>{12, 250000, 350000};
}

// After every chunk the reader must have taken exactly the requests that the
// bytes so far fill whole, and left the rest in the socket.
void TestVideoSocket::readsWholeRequests()
{
    QFETCH(QVector<int>, requests);
    QFETCH(QVector<int>, chunks);

    int total = 0;
    for (const int chunk : chunks)
        total += chunk;
    const QByteArray data = pattern(total);

    Reader reader(m_video, requests);
    int written = 0;
    int consumed = 0;
    int answered = 0;
    for (const int chunk : chunks) {
        m_device->write(data.mid(written, chunk));
        written += chunk;
        while (answered < requests.size() && consumed + requests[answered] <= written)
            consumed += requests[answered++];
        QTRY_COMPARE(reader.done(), answered);
        QTRY_COMPARE(m_video->bufferedBytes(), qint64(written - consumed));
        // Whatever is buffered stays there through more passes of the loop.
        QCoreApplication::processEvents();
        QCOMPARE(reader.done(), answered);
        QCOMPARE(m_video->bufferedBytes(), qint64(written - consumed));
    }
    QCOMPARE(answered, requests.size());

    int offset = 0;
    const QList<QByteArray> results = reader.results();
    for (int i = 0; i < requests.size(); ++i) {
        QCOMPARE(results[i], data.mid(offset, requests[i]));
        offset += requests[i];
    }
}

// Once the reader has asked, whatever has arrived is handed over in one go:
// the requests it already fills are answered on the reader's thread, without
// a request to the socket's thread.
void TestVideoSocket::bufferedRequestsNeedNoRoundTrip()
{
    const QByteArray data = pattern(3 * (12 + 900));
    m_device->write(data);
    QTRY_COMPARE(m_video->bufferedBytes(), qint64(data.size()));
    RequestCounter counter;
    m_video->installEventFilter(&counter);

    Reader reader(m_video, {12, 900, 12, 900, 12, 900});
    QTRY_COMPARE(reader.done(), 6);
    QCOMPARE(counter.count, 1);
    QCOMPARE(reader.results().join(), data);
    QCOMPARE(m_video->bufferedBytes(), qint64(0));
}

// Far more than the client takes arrives while the reader is busy: the
// client holds a few pictures' worth and reads no further, so that the rest
// waits with the device; the reader's requests get it moving again, in
// order.
void TestVideoSocket::backlogWhileTheReaderIsBusyStaysBounded()
{
    {
        Reader first(m_video, {12});
        m_device->write(pattern(12));
        QTRY_COMPARE(first.done(), 1);
    }
    const qint64 bound = VideoSocket::kBacklogBytes + VideoSocket::kReadBufferBytes;
    // More than the system's socket buffers on both ends hold.
    const int chunk = 1024 * 1024;
    const int chunks = 32;
    const QByteArray data = pattern(chunks * chunk);
    m_device->write(data);
    QTRY_COMPARE_WITH_TIMEOUT(m_video->bufferedBytes(), bound, 20000);
    for (int pass = 0; pass < 50; ++pass) {
        QCoreApplication::processEvents();
        QCOMPARE(m_video->bufferedBytes(), bound);
    }
    QVERIFY(m_device->bytesToWrite() > 0);

    Reader reader(m_video, QVector<int>(chunks, chunk));
    QTRY_COMPARE_WITH_TIMEOUT(reader.done(), chunks, 20000);
    QVERIFY(reader.results().join() == data);
}

void TestVideoSocket::endWhileWaitingReturnsZero_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("device disconnects") << QStringLiteral("disconnect");
    QTest::newRow("socket closed") << QStringLiteral("close");
    QTest::newRow("socket deleted") << QStringLiteral("delete");
}

void TestVideoSocket::endWhileWaitingReturnsZero()
{
    QFETCH(QString, how);

    m_device->write(pattern(5));
    QTRY_COMPARE(m_video->bufferedBytes(), qint64(5));
    Reader reader(m_video, {12});
    RequestCounter counter;
    m_video->installEventFilter(&counter);
    QTRY_COMPARE(counter.count, 1);
    QCOMPARE(reader.done(), 0);

    if (how == QLatin1String("disconnect"))
        m_device->disconnectFromHost();
    else if (how == QLatin1String("close"))
        m_video->close();
    else
        delete m_video;

    QTRY_COMPARE(reader.done(), 1);
    QCOMPARE(reader.results().first(), QByteArray());
}

void TestVideoSocket::requestAfterCloseReturnsAtOnce()
{
    m_device->write(pattern(12));
    QTRY_COMPARE(m_video->bufferedBytes(), qint64(12));
    m_video->close();

    RequestCounter counter;
    m_video->installEventFilter(&counter);
    quint8 buffer[12];
    // No event loop runs meanwhile: a request that waited would hang here.
    std::future<qint32> read =
        std::async(std::launch::async, [&] { return m_video->readBlocking(buffer, 12); });
    QCOMPARE(read.get(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(counter.count, 0);
}

void TestVideoSocket::onlyTheFirstConnectionIsVideo()
{
    QTcpSocket second;
    QTcpSocket third;
    QScopedPointer<QTcpSocket> control(acceptDevice(*m_listener, second));
    QScopedPointer<QTcpSocket> extra(acceptDevice(*m_listener, third));
    QVERIFY(control && extra);
    QVERIFY(!qobject_cast<VideoSocket *>(control.data()));
    QVERIFY(!qobject_cast<VideoSocket *>(extra.data()));

    // Listening again does not make the next connection a video one.
    m_listener->close();
    QVERIFY(m_listener->listen(QHostAddress::LocalHost, 0));
    QTcpSocket fourth;
    QScopedPointer<QTcpSocket> again(acceptDevice(*m_listener, fourth));
    QVERIFY(again);
    QVERIFY(!qobject_cast<VideoSocket *>(again.data()));
}

void TestVideoSocket::refusesPeersOffLoopback()
{
    // The test runs in a network namespace of its own: an address of its
    // own on lo is a peer that is not a loopback address.
    const QString outside = QStringLiteral("10.11.12.13");
    QCOMPARE(QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"),
                                                      outside + QStringLiteral("/32"),
                                                      QStringLiteral("dev"), QStringLiteral("lo")}),
             0);
    TcpServer listener;
    QVERIFY(listener.listen(QHostAddress::AnyIPv4, 0));

    QTcpSocket stranger;
    stranger.bind(QHostAddress(outside));
    stranger.connectToHost(QHostAddress(outside), listener.serverPort());
    QVERIFY(stranger.waitForConnected(5000));
    QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!listener.hasPendingConnections());

    QTcpSocket device;
    QScopedPointer<QTcpSocket> video(acceptDevice(listener, device));
    QVERIFY(qobject_cast<VideoSocket *>(video.data()));
}

QTEST_GUILESS_MAIN(TestVideoSocket)
#include "tst_videosocket.moc"
