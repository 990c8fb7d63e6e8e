#ifndef CONTROLPATH_H
#define CONTROLPATH_H

#include <QByteArray>
#include <QPoint>
#include <QSize>

#include <functional>
#include <vector>

class QTcpSocket;

// Touch moves driven along some path onto a control socket, read and timed by
// a loopback reader on another thread: what the control channel's benchmarks
// share.
namespace controlpath {

constexpr int kTouchBytes = 28;

struct PathResult {
    double movesPerSecond = 0;
    double p50Us = 0;
    double p99Us = 0;
    double maxUs = 0;
    // The whole process, reader thread included, while the moves ran: 100 is
    // one core kept busy.
    double cpuPercent = 0;
    bool inOrder = false;
};

// The device point that move i carries; the reader checks the order with it.
using PointOfMove = std::function<QPoint(int)>;
// Writes, or makes the path write, what comes before the moves; returns how
// many touch messages that is.
using Prepare = std::function<int(QTcpSocket &)>;
// Writes move i, directly or not, on the socket.
using Feed = std::function<void(QTcpSocket &, int)>;

// Feeds moves one per pass of the event loop (paceMs 0) or one every paceMs,
// and times each from its feed to its arrival at the reader.
PathResult runPath(int moves, int paceMs, const PointOfMove &pointOf, const Prepare &prepare, const Feed &feed);

// A touch move of one finger to at on a frame, packed by hand.
QByteArray packTouchMove(const QPoint &at, const QSize &frame);

// One way for moves to reach the reader, run with a number of moves and a
// pace.
struct Path {
    const char *name;
    std::function<PathResult(int moves, int paceMs)> run;
};

// Runs each path with the same moves, one after the other, and prints them
// side by side with ratios against the first, the reference; false when a
// path lost the order.
bool comparePaths(const char *what, int moves, int paceMs, const std::vector<Path> &paths);

} // namespace controlpath

#endif // CONTROLPATH_H
