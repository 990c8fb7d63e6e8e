// The control channel's speed: 100,000 touch moves, one per pass of the event
// loop as fast as it turns, through the Controller and the normal converter to
// a loopback reader on another thread: throughput, latency from the input
// event to the bytes read, CPU and whether the order held; then 10,000 moves
// paced at a 1000 Hz mouse's rate for the latency of a dragging hand. The
// reference writes the same bytes straight onto the socket in the same
// passes. Then the cost of serialising one touch message, beside packing the
// same 28 bytes by hand.
//
// Run: bench_control (uses the offscreen platform unless QT_QPA_PLATFORM is
// set).

#include "controller.h"
#include "controlmsg.h"
#include "controlpath.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QTcpSocket>

#include <chrono>
#include <cstdio>

using namespace controlpath;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMoves = 100000;
constexpr int kPacedMoves = 10000;
constexpr int kPaceMs = 1;
constexpr int kSerialiseRuns = 1000000;
const QSize kFrame(1080, 1920);

// The point that carries move number i: x and y encode it, so the reader
// can tell whether the moves arrived in order.
QPoint pointOf(int i)
{
    return QPoint(i % 1000, i / 1000);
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
    return runPath(moves, paceMs, pointOf, press, [&](QTcpSocket &, int i) {
        const QMouseEvent move(QEvent::MouseMove, pointOf(i), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        controller.onMouseEvent(&move, kFrame, kFrame);
    });
}

PathResult straightOnSocket(int moves, int paceMs)
{
    return runPath(moves, paceMs, pointOf, [](QTcpSocket &) { return 0; },
                   [](QTcpSocket &socket, int i) { socket.write(packTouchMove(pointOf(i), kFrame)); });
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const std::vector<Path> paths{{"straight on socket", straightOnSocket}, {"controller", throughController}};
    bool inOrder = comparePaths("touch moves", kMoves, 0, paths);
    std::printf("\n");
    inOrder = comparePaths("touch moves", kPacedMoves, kPaceMs, paths) && inOrder;

    const double serialise = nanosecondsPerMessage([](int i) {
        ControlMsg msg(ControlMsg::MK_TOUCH);
        msg.setTouchData(~quint64(0), 2, 1, QRect(pointOf(i % kMoves), kFrame), 0.0f);
        return msg.serializeData();
    });
    const double byHand = nanosecondsPerMessage([](int i) { return packTouchMove(pointOf(i % kMoves), kFrame); });
    std::printf("\nserialising one touch message (%d runs)\n", kSerialiseRuns);
    std::printf("%-24s %9.1f ns   x%.2f of by hand\n", "ControlMsg", serialise, serialise / byHand);
    std::printf("%-24s %9.1f ns\n", "by hand", byHand);
    return inOrder ? 0 : 1;
}
