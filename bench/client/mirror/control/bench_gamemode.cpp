// Mouse look in game mode: mouse moves through the Controller and a key-map
// script's mouse-move map, in custom mode, to a loopback reader on another
// thread: messages per second, latency from the moment the mouse makes the
// event to the bytes read, the process's CPU and whether the order held;
// 10,000 moves at a 1000 Hz mouse's rate, then 100,000 as fast as the event
// loop turns. Side by side, the same touch moves posted straight to the
// Controller (the converter left out) and written straight on the socket.
//
// Run: bench_gamemode (uses the offscreen platform unless QT_QPA_PLATFORM is
// set).

#include "controller.h"
#include "controlmsg.h"
#include "controlpath.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTcpSocket>

#include <cstdio>

using namespace controlpath;

namespace {

constexpr int kPacedMoves = 10000;
constexpr int kPaceMs = 1;
constexpr int kMoves = 100000;
const QSize kFrame(1080, 1920);
const QSize kShown = kFrame / 2;

// The finger starts at the frame's centre and moves with the mouse one to one
// on the shown video: a shown pixel is two on the frame.
const char *const kScript = R"({
  "switchKey": "Key_QuoteLeft",
  "mouseMoveMap": {"startPos": {"x": 0.5, "y": 0.5}, "speedRatio": 1},
  "keyMapNodes": []})";

// The mouse sweeps one pixel per event to and fro over 100 pixels, well
// inside the video, so the finger never reaches the edge where it would be
// put down again.
int sweep(int event)
{
    const int phase = event % 200;
    return phase < 100 ? phase : 200 - phase;
}

QPointF mouseAt(int event)
{
    return QPointF(200 + sweep(event), 300);
}

// Mouse event 0 only sets where the mouse was; move i is made by event i + 1.
QPoint pointOf(int move)
{
    return QPoint(kFrame.width() / 2 + 2 * sweep(move + 1), kFrame.height() / 2);
}

void feedMouse(Controller &controller, int event)
{
    const QPointF local = mouseAt(event);
    const QMouseEvent move(QEvent::MouseMove, local, local, local + QPointF(1000, 100), Qt::NoButton, Qt::NoButton,
                           Qt::NoModifier);
    controller.onMouseEvent(&move, kFrame, kShown);
}

PathResult throughMouseLook(int moves, int paceMs)
{
    Controller controller{QString::fromLatin1(kScript)};
    const auto toCustomMode = [&](QTcpSocket &socket) {
        controller.setControlSocket(&socket);
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            const QKeyEvent key(type, Qt::Key_QuoteLeft, Qt::NoModifier);
            controller.onKeyEvent(&key, kFrame, kShown);
        }
        feedMouse(controller, 0);
        // The finger's touch-down comes with the first move.
        return 1;
    };
    const PathResult result = runPath(moves, paceMs, pointOf, toCustomMode,
                                      [&](QTcpSocket &, int i) { feedMouse(controller, i + 1); });
    if (!controller.isCustomKeymapMode())
        std::printf("the switch key did not reach custom mode\n");
    return result;
}

PathResult postedToController(int moves, int paceMs)
{
    Controller controller{QString()};
    const auto attach = [&](QTcpSocket &socket) {
        controller.setControlSocket(&socket);
        return 0;
    };
    return runPath(moves, paceMs, pointOf, attach, [&](QTcpSocket &, int i) {
        auto *msg = new ControlMsg(ControlMsg::MK_TOUCH);
        msg->setTouchData(0, 2, 0, QRect(pointOf(i), kFrame), 0.0f);
        controller.postControlMsg(msg);
    });
}

PathResult straightOnSocket(int moves, int paceMs)
{
    return runPath(moves, paceMs, pointOf, [](QTcpSocket &) { return 0; },
                   [](QTcpSocket &socket, int i) { socket.write(packTouchMove(pointOf(i), kFrame)); });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const std::vector<Path> paths{{"straight on socket", straightOnSocket},
                                  {"posted to controller", postedToController},
                                  {"mouse look (game mode)", throughMouseLook}};
    bool inOrder = comparePaths("mouse-look moves", kPacedMoves, kPaceMs, paths);
    std::printf("\n");
    inOrder = comparePaths("mouse-look moves", kMoves, 0, paths) && inOrder;
    return inOrder ? 0 : 1;
}
