// The control channel's speed: 100,000 touch moves, one per pass of the event
// loop as fast as it turns, through the Controller and the normal converter to
// a loopback reader on another thread: throughput, latency from the input
// event to the bytes read, and whether the order held; then 10,000 moves paced
// at a 1000 Hz mouse's rate for the latency of a dragging hand. The reference
// writes the same bytes straight onto the socket in the same passes. Then the
// cost of serialising one touch message, beside packing the same 28 bytes by
// hand.
//
// Run: bench_control (uses the offscreen platform unless QT_QPA_PLATFORM is
// set).

#include "controller.h"
#include "controlmsg.h"

#include <QGuiApplication>
#include <QHostAddress>
#include <QMouseEvent>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoves = 100000;
constexpr int kPacedMoves = 10000;
constexpr int kPaceMs = 1;
constexpr int kTouchBytes = 28;
constexpr int kSerialiseRuns = 1000000;
const QSize kFrame(1080, 1920);

// The point that carries move number i: x and y encode it, so the reader
// can tell whether the moves arrived in order.
QPoint pointOf(int i)
{
    return QPoint(i % 1000, i / 1000);
}

int indexOf(const char *touch)
{
    const qint32 x = qFromBigEndian<qint32>(touch + 10);
    const qint32 y = qFromBigEndian<qint32>(touch + 14);
    return y * 1000 + x;
}

QByteArray packByHand(const QPoint &at)
{
    char out[kTouchBytes] = {};
    out[0] = ControlMsg::MK_TOUCH;
    out[1] = 2;
    qToBigEndian<quint64>(~quint64(0), out + 2);
    qToBigEndian<qint32>(at.x(), out + 10);
    qToBigEndian<qint32>(at.y(), out + 14);
    qToBigEndian<quint16>(quint16(kFrame.width()), out + 18);
    qToBigEndian<quint16>(quint16(kFrame.height()), out + 20);
    qToBigEndian<quint16>(0, out + 22);
    qToBigEndian<quint32>(1, out + 24);
    return QByteArray(out, kTouchBytes);
}

// The device's end: accepts one connection, passes over the first leading
// messages and timestamps each of the moves after them.
class Reader
{
public:
    Reader(int leading, int moves)
        : m_leading(leading)
        , m_moves(moves)
        , m_arrived(size_t(moves))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 1);
        m_thread = std::thread([this] { run(); });
    }
    ~Reader()
    {
        m_thread.join();
        close(m_listener);
    }

    quint16 port() const { return m_port; }
    bool done() const { return m_done.load(); }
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
            const Clock::time_point now = Clock::now();
            pending.insert(pending.end(), chunk, chunk + got);
            size_t used = 0;
            for (; pending.size() - used >= size_t(kTouchBytes) && m_count < m_moves; used += kTouchBytes) {
                if (m_leading > 0) {
                    --m_leading;
                    continue;
                }
                if (indexOf(pending.data() + used) != m_count)
                    m_inOrder = false;
                m_arrived[size_t(m_count++)] = now;
            }
            pending.erase(pending.begin(), pending.begin() + long(used));
        }
        close(connection);
        m_done = true;
    }

    int m_leading = 0;
    const int m_moves;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::vector<Clock::time_point> m_arrived;
    int m_count = 0;
    bool m_inOrder = true;
    std::atomic<bool> m_done{false};
};

struct PathResult {
    double movesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    bool inOrder = false;
};

// Feeds one move per pass of the event loop by posting itself an event, or
// one every paceMs by a timer.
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
        if (m_paceMs > 0)
            m_timer = startTimer(m_paceMs, Qt::PreciseTimer);
        else
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User && event->type() != QEvent::Timer)
            return QObject::event(event);
        if (m_next == int(m_sent.size()))
            return true;
        m_sent[size_t(m_next)] = Clock::now();
        m_feed(m_next);
        if (++m_next == int(m_sent.size()))
            killTimer(m_timer);
        else if (m_paceMs == 0)
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
        return true;
    }

private:
    std::vector<Clock::time_point> &m_sent;
    const int m_paceMs;
    std::function<void(int)> m_feed;
    int m_next = 0;
    int m_timer = 0;
};

double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

// Runs moves through feed, which writes move i (directly or not) on socket,
// after prepare has written the leading messages that are not moves.
using Prepare = std::function<int(QTcpSocket &)>;
using Feed = std::function<void(QTcpSocket &, int)>;
PathResult runPath(int moves, int paceMs, const Prepare &prepare, const Feed &feed)
{
    QTcpSocket socket;
    Reader reader(prepare(socket), moves);
    socket.connectToHost(QHostAddress::LocalHost, reader.port());
    socket.waitForConnected(5000);
    std::vector<Clock::time_point> sent(static_cast<size_t>(moves));
    Feeder feeder(sent, paceMs, [&](int i) { feed(socket, i); });
    feeder.start();
    while (!reader.done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    socket.close();

    PathResult result;
    const std::vector<Clock::time_point> &arrived = reader.arrived();
    if (reader.count() != moves)
        return result;
    std::vector<double> latencies(static_cast<size_t>(moves));
    for (size_t i = 0; i < size_t(moves); ++i)
        latencies[i] = microseconds(arrived[i] - sent[i]);
    std::sort(latencies.begin(), latencies.end());
    result.movesPerSecond = moves / (microseconds(arrived.back() - sent.front()) / 1e6);
    result.p50Us = latencies[size_t(moves / 2)];
    result.p99Us = latencies[size_t(moves * 99 / 100)];
    result.maxUs = latencies.back();
    result.inOrder = reader.inOrder();
    return result;
}

PathResult throughController(int moves, int paceMs)
{
    Controller controller{QString()};
    const auto press = [&](QTcpSocket &socket) {
        controller.setControlSocket(&socket);
        const QMouseEvent down(QEvent::MouseButtonPress, pointOf(0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        controller.onMouseEvent(&down, kFrame, kFrame);
        return 1;
    };
    return runPath(moves, paceMs, press, [&](QTcpSocket &, int i) {
        const QMouseEvent move(QEvent::MouseMove, pointOf(i), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        controller.onMouseEvent(&move, kFrame, kFrame);
    });
}

PathResult straightOnSocket(int moves, int paceMs)
{
    return runPath(moves, paceMs, [](QTcpSocket &) { return 0; },
                   [](QTcpSocket &socket, int i) { socket.write(packByHand(pointOf(i))); });
}

template <typename Pack>
double nanosecondsPerMessage(Pack pack)
{
    qint64 bytes = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kSerialiseRuns; ++i)
        bytes += pack(i).size();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (bytes != qint64(kSerialiseRuns) * kTouchBytes)
        std::printf("serialised sizes differ\n");
    return ns / kSerialiseRuns;
}

void printPath(const char *name, const PathResult &result, const PathResult &reference)
{
    std::printf("%-22s %12.0f %9.1f %9.1f %10.1f %6s   x%.2f %s\n", name, result.movesPerSecond, result.p50Us,
                result.p99Us, result.maxUs, result.inOrder ? "yes" : "NO",
                reference.p99Us > 0 ? result.p99Us / reference.p99Us : 0.0, "p99 of the reference");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    bool inOrder = true;
    const auto compare = [&inOrder](const char *title, int moves, int paceMs) {
        const PathResult reference = straightOnSocket(moves, paceMs);
        const PathResult controller = throughController(moves, paceMs);
        std::printf("%d touch moves, %s, to a loopback reader thread\n", moves, title);
        std::printf("%-22s %12s %9s %9s %10s %6s\n", "path", "moves/s", "p50 us", "p99 us", "max us", "order");
        printPath("straight on socket", reference, reference);
        printPath("controller", controller, reference);
        inOrder = inOrder && reference.inOrder && controller.inOrder;
    };
    compare("one per event-loop pass", kMoves, 0);
    std::printf("\n");
    compare("one per millisecond", kPacedMoves, kPaceMs);

    const double serialise = nanosecondsPerMessage([](int i) {
        ControlMsg msg(ControlMsg::MK_TOUCH);
        msg.setTouchData(~quint64(0), 2, 1, QRect(pointOf(i % kMoves), kFrame), 0.0f);
        return msg.serializeData();
    });
    const double byHand = nanosecondsPerMessage([](int i) { return packByHand(pointOf(i % kMoves)); });
    std::printf("\nserialising one touch message (%d runs)\n", kSerialiseRuns);
    std::printf("%-22s %9.1f ns   x%.2f of by hand\n", "ControlMsg", serialise, serialise / byHand);
    std::printf("%-22s %9.1f ns\n", "by hand", byHand);
    return inOrder ? 0 : 1;
}
