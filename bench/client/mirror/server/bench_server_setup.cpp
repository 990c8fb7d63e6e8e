// The mirroring set-up against the simulated phone: the time from
// Server::start until both sockets are held, over the reverse and the
// forward road, and the longest stall of the GUI thread meanwhile; then the
// failing forward road (a component that never listens) to its give-up.
// References in the same run: the fake adb's own commands of a set-up run
// back to back (push, tunnel, the component's launch until it connects),
// and the longest stall of an idle event loop. It takes port 27183, so run
// it in a network namespace of its own:
//
//   tests/client/in_own_netns.sh build/host/bench/client/mirror/server/bench_server_setup

#include "adbprocess.h"
#include "mirrorsim.h"
#include "server.h"
#include "stallmeter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int kSetUpWaitMs = 60000;

MirrorSim *sim = nullptr;

// Runs the event loop until done() holds or msec have passed.
bool runUntil(const std::function<bool()> &done, int msec)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    poll.start(2);
    if (!done())
        loop.exec();
    return done();
}

ServerLaunchOptions options(bool reverse)
{
    ServerLaunchOptions launch;
    launch.serial = sim->serial();
    launch.maxSize = 1920;
    launch.bitRate = 2000000;
    launch.maxFps = 30;
    launch.useReverse = reverse;
    return launch;
}

// One set-up as a device runs it, from start to the first outcome of
// connectTo, with the GUI thread's longest stall meanwhile.
struct SetUpRun {
    explicit SetUpRun(bool reverse)
    {
        QObject::connect(&server, &Server::serverStartResult, [this](bool ok) {
            if (ok)
                server.connectTo();
        });
        QObject::connect(&server, QOverload<bool, const QString &, const QSize &>::of(&Server::connectToResult),
                         [this](bool ok) { (ok ? connected : failed) = true; });
        QObject::connect(&server, &Server::onServerStop, [this] { stopped = true; });
        stalls.start();
        elapsed.start();
        server.start(options(reverse));
    }

    // Seconds until done() held.
    double runUntilThen(const std::function<bool()> &done)
    {
        ok = runUntil(done, kSetUpWaitMs);
        const double seconds = double(elapsed.nsecsElapsed()) / 1e9;
        stalls.stop();
        return seconds;
    }

    void end()
    {
        server.stop();
        runUntil([this] { return stopped; }, 10000);
        sim->stopPhone();
        sim->removeTunnels();
    }

    Server server;
    StallMeter stalls;
    QElapsedTimer elapsed;
    bool connected = false;
    bool failed = false;
    bool stopped = false;
    bool ok = false;
};

// Arguments: 1 reverse, 0 forward.
void setUp(benchmark::State &state)
{
    sim->setRules({});
    qint64 longestStallMs = 0;
    for (auto _ : state) {
        SetUpRun run(state.range(0) != 0);
        state.SetIterationTime(run.runUntilThen([&run] { return run.connected; }));
        longestStallMs = qMax(longestStallMs, run.stalls.longestMs());
        state.PauseTiming();
        run.end();
        state.ResumeTiming();
        if (!run.ok) {
            state.SkipWithError("no connection");
            break;
        }
    }
    state.counters["longest_stall_ms"] = double(longestStallMs);
}

// The fake adb's commands of a set-up back to back, each waited for, the
// launch until the component has connected to a listener of this process.
void adbReference(benchmark::State &state)
{
    sim->setRules({});
    const auto adb = [](const QStringList &args) {
        QProcess process;
        process.start(QStringLiteral("adb"), QStringList{QStringLiteral("-s"), sim->serial()} + args);
        process.waitForFinished(kSetUpWaitMs);
    };
    for (auto _ : state) {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 27183);
        QElapsedTimer elapsed;
        elapsed.start();
        adb({QStringLiteral("push"), QString::fromLocal8Bit(qgetenv("VISTRANE_SERVER_PATH")),
             QStringLiteral("/data/local/tmp/scrcpy-server.jar")});
        adb({QStringLiteral("reverse"), QStringLiteral("localabstract:scrcpy"), QStringLiteral("tcp:27183")});
        QProcess shell;
        shell.start(QStringLiteral("adb"),
                    {QStringLiteral("-s"), sim->serial(), QStringLiteral("shell"),
                     QStringLiteral("CLASSPATH=/data/local/tmp/scrcpy-server.jar"), QStringLiteral("app_process"),
                     QStringLiteral("/"), QStringLiteral("com.genymobile.scrcpy.Server"), QStringLiteral("1.21"),
                     QStringLiteral("max_size=1920"), QStringLiteral("tunnel_forward=false")});
        int accepted = 0;
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            while (listener.hasPendingConnections()) {
                listener.nextPendingConnection()->setParent(&listener);
                ++accepted;
            }
        });
        const bool up = runUntil([&] { return accepted >= 2; }, kSetUpWaitMs);
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        shell.kill();
        shell.waitForFinished();
        listener.close();
        sim->stopPhone();
        sim->removeTunnels();
        state.ResumeTiming();
        if (!up) {
            state.SkipWithError("the component never connected");
            break;
        }
    }
}

// A component that never listens: 31 attempts, a restart, 31 more.
void failingForward(benchmark::State &state)
{
    sim->setRules({sim->mirrorRule(QStringLiteral("never-connect"))});
    qint64 longestStallMs = 0;
    for (auto _ : state) {
        SetUpRun run(false);
        state.SetIterationTime(run.runUntilThen([&run] { return run.failed; }));
        longestStallMs = qMax(longestStallMs, run.stalls.longestMs());
        state.PauseTiming();
        run.end();
        state.ResumeTiming();
    }
    sim->setRules({});
    state.counters["longest_stall_ms"] = double(longestStallMs);
}

// What the machine gives an idle event loop over two seconds.
void idleStall(benchmark::State &state)
{
    qint64 longestStallMs = 0;
    for (auto _ : state) {
        StallMeter stalls;
        stalls.start();
        runUntil([] { return false; }, 2000);
        longestStallMs = qMax(longestStallMs, stalls.longestMs());
    }
    state.counters["longest_stall_ms"] = double(longestStallMs);
}

} // namespace

BENCHMARK(adbReference)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(setUp)->ArgName("reverse")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(failingForward)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(idleStall)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("PATH", QByteArrayLiteral(QUOR_SIM_FOLDER ":") + qgetenv("PATH"));
    qputenv("QUOR_SIM_DIR", QUOR_SIM_FOLDER);
    qputenv("QUOR_SIM_MIRROR_PEER", QUOR_MIRROR_PEER);
    // Messages of every set-up would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir folder;
    MirrorSim phone(folder.path());
    sim = &phone;
    // Chosen once per run, before anything is measured, as the client does at its start.
    AdbProcess::getAdbPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
