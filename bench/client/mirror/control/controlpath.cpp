/*
 * Sends numbered touch moves along a given path into a loopback TCP socket and measures how long
 * each takes to come out at the other end. runPath drives Feeder on the caller's event loop, which
 * stamps and feeds move after move, while Reader, on a thread of its own, cuts the byte stream
 * into messages and stamps their arrival with the same steady clock, so the two stamps can be
 * subtracted. The reader ends the run by making the loop quit, and only then are its results read.
 * comparePaths runs several paths and sets each beside the first.
 */
#include "controlpath.h"

#include "controlmsg.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace controlpath {

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// CPU time of all the process's threads together, so the reader's work counts too: 1 s and 500,000
// ns give 1,000,500 us.
double processCpuUs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The device's end: accepts one connection, passes over the first leading
// messages and timestamps each of the moves after them; done is called on
// the reader's thread once all moves arrived or the connection ended.
class Reader
{
public:
    Reader(int leading, int moves, PointOfMove pointOf, std::function<void()> done)
        : m_leading(leading)
        , m_moves(moves)
        , m_pointOf(std::move(pointOf))
        , m_done(std::move(done))
        , m_arrived(size_t(moves))
    {
        // The port is left at zero, so the system picks a free one and getsockname reads it back
        // for port().
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 1);
        // Started last: run() uses the listener and every member, and the client may connect
        // before accept is reached because the socket already listens.
        m_thread = std::thread([this] { run(); });
    }
    ~Reader()
    {
        // The thread must end before the listener and the members it uses go away.
        m_thread.join();
        close(m_listener);
    }

    quint16 port() const { return m_port; }
    const std::vector<Clock::time_point> &arrived() const { return m_arrived; }
    bool inOrder() const { return m_inOrder; }
    int count() const { return m_count; }

private:
    void run()
    {
        const int connection = accept(m_listener, nullptr, nullptr);
        std::vector<char> pending;
        char chunk[65536];
        while (m_count < m_moves) {
            const ssize_t got = read(connection, chunk, sizeof(chunk));
            if (got <= 0)
                break;
            // One stamp for the whole chunk: messages that came in the same read count as arrived
            // together.
            const Clock::time_point now = Clock::now();
            pending.insert(pending.end(), chunk, chunk + got);
            size_t used = 0;
            // A read may end inside a message: a full chunk of 65,536 bytes from a message
            // boundary holds 2,340 messages and 16 bytes of the next. Those 16 stay in pending and
            // are completed by the next read.
            for (; pending.size() - used >= size_t(kTouchBytes) && m_count < m_moves; used += kTouchBytes) {
                if (m_leading > 0) {
                    --m_leading;
                    continue;
                }
                // Called on the reader's thread while the feeding side may be calling its own
                // copy, so the function must bear both at once. Two swapped moves show up only if
                // their points differ.
                if (pointAt(pending.data() + used) != m_pointOf(m_count))
                    m_inOrder = false;
                m_arrived[size_t(m_count++)] = now;
            }
            pending.erase(pending.begin(), pending.begin() + long(used));
        }
        close(connection);
        m_done();
    }

    // The offsets must match packTouchMove: x follows 1 + 1 + 8 bytes, and y the 4 bytes of x.
    static QPoint pointAt(const char *touch)
    {
        return QPoint(qFromBigEndian<qint32>(touch + 10), qFromBigEndian<qint32>(touch + 14));
    }

    int m_leading = 0;
    const int m_moves;
    const PointOfMove m_pointOf;
    const std::function<void()> m_done;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::vector<Clock::time_point> m_arrived;
    int m_count = 0;
    bool m_inOrder = true;
};

// Feeds one move per pass of the event loop by posting itself an event, or
// one every paceMs as a mouse of that rate makes them: a move is due at its
// point of the schedule, is timed from then, and a late pass of the loop
// feeds every move that fell due meanwhile.
class Feeder : public QObject
{
public:
    Feeder(std::vector<Clock::time_point> &sent, int paceMs, std::function<void(int)> feed)
        : m_sent(sent)
        , m_paceMs(paceMs)
        , m_feed(std::move(feed))
    {
    }

    void start()
    {
        m_start = Clock::now();
        if (m_paceMs > 0)
            m_timer = startTimer(m_paceMs, Qt::PreciseTimer);
        else
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            feedNext(Clock::now());
        else if (event->type() == QEvent::Timer)
            feedDue();
        else
            return QObject::event(event);
        return true;
    }

private:
    bool finished() const { return m_next == int(m_sent.size()); }

    // The stamp is stored before the feed runs, so the time spent in the path's own code is part
    // of the latency. When unpaced, the next event is posted only after the feed returned, so the
    // moves never pile up in the queue.
    void feedNext(Clock::time_point at)
    {
        if (finished())
            return;
        m_sent[size_t(m_next)] = at;
        m_feed(m_next++);
        if (finished())
            killTimer(m_timer);
        else if (m_paceMs == 0)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

    // Stamps moves with their due time, not the present, so a stalled loop shows up as latency. At
    // a pace of 1 ms, a pass 3.4 ms after the start with move 1 next feeds moves 1, 2 and 3,
    // stamped 1, 2 and 3 ms.
    void feedDue()
    {
        const Clock::time_point now = Clock::now();
        while (!finished() && due(m_next) <= now)
            feedNext(due(m_next));
    }

    Clock::time_point due(int move) const { return m_start + std::chrono::milliseconds(qint64(move) * m_paceMs); }

    std::vector<Clock::time_point> &m_sent;
    const int m_paceMs;
    std::function<void(int)> m_feed;
    Clock::time_point m_start;
    int m_next = 0;
    int m_timer = 0;
};

} // namespace

// Blocks in a local event loop on the calling thread until the reader is done. prepare runs before
// the socket connects, since the reader needs the number of leading messages before its thread
// starts. The loop is declared before the reader, whose callback refers to it, and so outlives it.
PathResult runPath(int moves, int paceMs, const PointOfMove &pointOf, const Prepare &prepare, const Feed &feed)
{
    QTcpSocket socket;
    QEventLoop loop;
    // The loop sleeps between events, so the process's CPU is the path's own.
    Reader reader(prepare(socket), moves, pointOf,
                  [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
    socket.connectToHost(QHostAddress::LocalHost, reader.port());
    socket.waitForConnected(5000);
    std::vector<Clock::time_point> sent(static_cast<size_t>(moves));
    Feeder feeder(sent, paceMs, [&](int i) { feed(socket, i); });
    const double cpuStartUs = processCpuUs();
    const Clock::time_point start = Clock::now();
    feeder.start();
    loop.exec();
    const double cpuUs = processCpuUs() - cpuStartUs;
    const double wallUs = microseconds(Clock::now() - start);
    socket.close();

    PathResult result;
    const std::vector<Clock::time_point> &arrived = reader.arrived();
    // The connection ended early: the result keeps its zeros and inOrder false, so the path counts
    // as failed.
    if (reader.count() != moves)
        return result;
    std::vector<double> latencies(static_cast<size_t>(moves));
    for (size_t i = 0; i < size_t(moves); ++i)
        latencies[i] = microseconds(arrived[i] - sent[i]);
    std::sort(latencies.begin(), latencies.end());
    // From the first move's stamp to the last arrival: 10,000 moves in 10 s make 1,000 per second.
    result.movesPerSecond = moves / (microseconds(arrived.back() - sent.front()) / 1e6);
    // Percentiles are picked from the sorted list without interpolation: of 10,000 latencies, p50
    // is index 5,000 and p99 index 9,900.
    result.p50Us = latencies[size_t(moves / 2)];
    result.p99Us = latencies[size_t(moves * 99 / 100)];
    result.maxUs = latencies.back();
    result.cpuPercent = wallUs > 0 ? cpuUs / wallUs * 100 : 0;
    result.inOrder = reader.inOrder();
    return result;
}

// The fields fill kTouchBytes exactly, 1 + 1 + 8 + 4 + 4 + 2 + 2 + 2 + 4 = 28, all big-endian. The
// frame's sides are cut to 16 bits, so they must stay below 65,536.
QByteArray packTouchMove(const QPoint &at, const QSize &frame)
{
    char out[kTouchBytes] = {};
    out[0] = ControlMsg::MK_TOUCH;
    out[1] = 2; // move
    qToBigEndian<quint64>(~quint64(0), out + 2);
    qToBigEndian<qint32>(at.x(), out + 10);
    qToBigEndian<qint32>(at.y(), out + 14);
    qToBigEndian<quint16>(quint16(frame.width()), out + 18);
    qToBigEndian<quint16>(quint16(frame.height()), out + 20);
    qToBigEndian<quint16>(0, out + 22);
    qToBigEndian<quint32>(1, out + 24);
    return QByteArray(out, kTouchBytes);
}

namespace {

void printHeader()
{
    std::printf("%-24s %12s %9s %9s %10s %7s %6s\n", "path", "moves/s", "p50 us", "p99 us", "max us", "cpu %",
                "order");
}

// A ratio is printed as 0.00 when the reference has no figure to divide by, as after a failed run.
void printPath(const char *name, const PathResult &result, const PathResult &reference)
{
    std::printf("%-24s %12.0f %9.1f %9.1f %10.1f %7.1f %6s   x%.2f p99, x%.2f cpu of the reference\n", name,
                result.movesPerSecond, result.p50Us, result.p99Us, result.maxUs, result.cpuPercent,
                result.inOrder ? "yes" : "NO", reference.p99Us > 0 ? result.p99Us / reference.p99Us : 0.0,
                reference.cpuPercent > 0 ? result.cpuPercent / reference.cpuPercent : 0.0);
}

} // namespace

bool comparePaths(const char *what, int moves, int paceMs, const std::vector<Path> &paths)
{
    // All paths run before the table is printed, so anything a path prints itself comes above it.
    std::vector<PathResult> results;
    for (const Path &path : paths)
        results.push_back(path.run(moves, paceMs));
    if (paceMs == 0)
        std::printf("%d %s, one per event-loop pass, to a loopback reader thread\n", moves, what);
    else
        std::printf("%d %s, one every %d ms, to a loopback reader thread\n", moves, what, paceMs);
    printHeader();
    bool inOrder = true;
    // The first path is also compared with itself and shows x1.00 if it succeeded. A path that
    // lost moves has inOrder false and makes the whole comparison false.
    for (size_t i = 0; i < paths.size(); ++i) {
        printPath(paths[i].name, results[i], results.front());
        inOrder = inOrder && results[i].inOrder;
    }
    return inOrder;
}

} // namespace controlpath
