// Loading a key-map script of 5,000, 20,000, 20,001 and 200,000 nodes: the
// time of KeyMap::loadKeyMap (on the GUI thread in the client), the peak
// memory of the process, the nodes kept and whether the script was refused
// for its size. Each load runs in a process of its own and is ended after a
// time limit. Given a second build of this benchmark (an older KeyMap), the
// two load each size in turn, three times, and the fastest of each is shown
// beside the other.
//
// Run: bench_keymap [REFERENCE_BENCH_KEYMAP [LIMIT_S]]

#include "childmeasure.h"
#include "keymap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>

#include <cstdio>

namespace {

const int kSizes[] = {5000, 20000, 20001, 200000};
constexpr int kRuns = 3;
constexpr int kDefaultLimitS = 120;

// A script as a tester would grow one: every node type in turn, keys reused
// (a later node takes a key over from an earlier one).
QString script(int nodes)
{
    const char *const keys[] = {"Key_A", "Key_B", "Key_C", "Key_D", "Key_E", "Key_F", "Key_G", "Key_H"};
    QString text = QStringLiteral(R"({"switchKey": "Key_QuoteLeft",
  "mouseMoveMap": {"startPos": {"x": 0.5, "y": 0.5}, "speedRatio": 1},
  "keyMapNodes": [)");
    for (int i = 0; i < nodes; ++i) {
        const QString key = QLatin1String(keys[i % 8]);
        const double x = (i % 100) / 100.0;
        if (i)
            text += QLatin1Char(',');
        switch (i % 5) {
        case 0:
            text += QStringLiteral(R"({"type": "KMT_CLICK", "key": "%1", "pos": {"x": %2, "y": 0.5}, "switchMap": false})")
                        .arg(key)
                        .arg(x);
            break;
        case 1:
            text += QStringLiteral(R"({"type": "KMT_CLICK_TWICE", "key": "%1", "pos": {"x": %2, "y": 0.25}})")
                        .arg(key)
                        .arg(x);
            break;
        case 2:
            text += QStringLiteral(R"({"type": "KMT_CLICK_MULTI", "key": "%1", "clickNodes": [)"
                                   R"({"delay": 0, "pos": {"x": %2, "y": 0.1}}, {"delay": 50, "pos": {"x": %2, "y": 0.2}}]})")
                        .arg(key)
                        .arg(x);
            break;
        case 3:
            text += QStringLiteral(R"({"type": "KMT_DRAG", "key": "%1", "startPos": {"x": %2, "y": 0.5},)"
                                   R"( "endPos": {"x": %2, "y": 0.9}})")
                        .arg(key)
                        .arg(x);
            break;
        default:
            text += QStringLiteral(R"({"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.2, "y": 0.7},)"
                                   R"( "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.2, "downOffset": 0.2,)"
                                   R"( "leftKey": "Key_Left", "rightKey": "Key_Right", "upKey": "Key_Up", "downKey": "Key_Down"})");
            break;
        }
    }
    text += QStringLiteral("]}");
    return text;
}

bool g_loaded = false;

// The child: loads one script and prints "seconds peakKiB nodes loaded",
// loaded being 0 when the load ended in a failure (for a script over the
// bound, a refusal).
int loadOnce(int nodes)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        g_loaded = g_loaded || (type == QtInfoMsg && text.startsWith(QLatin1String("Script updated")));
    });
    const QString text = script(nodes);
    KeyMap map;
    QElapsedTimer clock;
    clock.start();
    map.loadKeyMap(text);
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%.4f %ld %d %d\n", seconds, peakKiB(), int(map.nodes().size()), int(g_loaded));
    return 0;
}

struct Load
{
    double seconds = -1; // -1: did not finish within the limit
    double peakMiB = -1;
    int nodes = -1;
    // An older build does not tell.
    QString outcome;
};

Load measureOnce(const QString &program, int nodes, int limitS)
{
    QProcess child;
    child.start(program, {QStringLiteral("--load"), QString::number(nodes)});
    if (!child.waitForFinished(limitS * 1000)) {
        child.kill();
        child.waitForFinished(-1);
        return {};
    }
    const QStringList fields = QString::fromLocal8Bit(child.readAllStandardOutput()).simplified().split(' ');
    if (child.exitCode() != 0 || fields.size() < 3)
        return {};
    const QString outcome = fields.size() < 4 ? QString()
        : fields.at(3) == QLatin1String("1") ? QStringLiteral("loaded")
                                              : QStringLiteral("refused");
    return {fields.at(0).toDouble(), fields.at(1).toDouble() / 1024, fields.at(2).toInt(), outcome};
}

void keepBest(Load &best, const Load &next)
{
    if (next.seconds < 0)
        return;
    if (best.seconds < 0 || next.seconds < best.seconds)
        best.seconds = next.seconds;
    best.peakMiB = std::max(best.peakMiB, next.peakMiB);
    best.nodes = next.nodes;
    best.outcome = next.outcome;
}

// Time per node of the script, kept or not.
QString describe(const Load &load, int nodes, int limitS)
{
    if (load.seconds < 0)
        return QStringLiteral("not done in %1 s").arg(limitS);
    QString text = QStringLiteral("%1 s, %2 us/node, %3 MiB, %4 nodes kept")
                       .arg(load.seconds, 0, 'f', 3)
                       .arg(load.seconds * 1e6 / nodes, 0, 'f', 2)
                       .arg(load.peakMiB, 0, 'f', 0)
                       .arg(load.nodes);
    if (!load.outcome.isEmpty())
        text += QStringLiteral(" (%1)").arg(load.outcome);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--load"))
        return loadOnce(args.at(2).toInt());

    const QString self = app.applicationFilePath();
    const QString reference = args.size() > 1 ? args.at(1) : QString();
    const int limitS = args.size() > 2 ? args.at(2).toInt() : kDefaultLimitS;
    QTextStream out(stdout);
    for (const int nodes : kSizes) {
        Load mine;
        Load theirs;
        // In turn, so that the machine's load falls on both alike; a
        // reference that ran out of time is not tried again.
        bool referenceDone = reference.isEmpty();
        for (int run = 0; run < kRuns; ++run) {
            if (!referenceDone) {
                const Load next = measureOnce(reference, nodes, limitS);
                keepBest(theirs, next);
                referenceDone = next.seconds < 0;
            }
            keepBest(mine, measureOnce(self, nodes, limitS));
        }
        out << nodes << " nodes: " << describe(mine, nodes, limitS);
        if (!reference.isEmpty()) {
            out << " | reference: " << describe(theirs, nodes, limitS);
            if (mine.seconds > 0 && theirs.seconds > 0)
                out << QStringLiteral(" | %1x faster").arg(theirs.seconds / mine.seconds, 0, 'f', 1);
        }
        out << Qt::endl;
    }
    return 0;
}
