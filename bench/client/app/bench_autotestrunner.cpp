// Starting long auto-test runs (see CMakeLists.txt for how to run): the time
// AutoTestRunner::start holds the GUI thread for a script of 100,000 steps,
// the time from the start to its first step, and a whole run of that many
// steps that are all due at once (what every step costs the runner).
//   bench_autotestrunner [--steps 100000] [--runs 5]
#include "autotestrunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextStream>
#include <QTime>
#include <QTimer>

#include <algorithm>

namespace {

// A recorded session, a step every 0.731 s (about 20 hours for 100,000); or
// all at the start of the run.
QVector<UTIL_PARA_OPERATE> script(int steps, bool spaced)
{
    QVector<UTIL_PARA_OPERATE> all(steps);
    for (int i = 0; i < steps; ++i) {
        UTIL_PARA_OPERATE &step = all[i];
        step.object = i % 10 == 0 ? 1 : 0;
        step.time = QTime(0, 0).addMSecs(spaced ? i * 731 : 0).toString(QStringLiteral("hh:mm:ss.zzz"));
        step.x = (i % 97) / 97.0;
        step.y = (i % 89) / 89.0;
    }
    return all;
}

// Starts the run from inside an event loop, as the window does (a run waits
// while a loop above the one it was started in runs), and returns once it
// has ended; the time start took, in ms.
double runInLoop(AutoTestRunner &runner, const QVector<UTIL_PARA_OPERATE> &steps, const QElapsedTimer &clock)
{
    QEventLoop loop;
    double startMs = 0;
    QObject::connect(&runner, &AutoTestRunner::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer::singleShot(0, &loop, [&] {
        const qint64 before = clock.nsecsElapsed();
        runner.start(steps, 1);
        startMs = (clock.nsecsElapsed() - before) / 1e6;
    });
    loop.exec();
    return startMs;
}

struct Times
{
    double startMs = 0;
    double firstStepMs = 0;
};

// One start of the spaced script, stopped at its first step.
Times startOnce(const QVector<UTIL_PARA_OPERATE> &steps)
{
    AutoTestRunner runner;
    Times times;
    QElapsedTimer clock;
    QObject::connect(&runner, &AutoTestRunner::stepDue, &runner, [&] {
        if (times.firstStepMs == 0)
            times.firstStepMs = clock.nsecsElapsed() / 1e6;
        runner.stop();
    });
    clock.start();
    times.startMs = runInLoop(runner, steps, clock);
    return times;
}

// The whole run of steps that are all due at once.
double wholeRunMs(const QVector<UTIL_PARA_OPERATE> &steps)
{
    AutoTestRunner runner;
    QElapsedTimer clock;
    clock.start();
    runInLoop(runner, steps, clock);
    return clock.nsecsElapsed() / 1e6;
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QString figures(const QVector<double> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1\t%2\t%3")
        .arg(*low, 0, 'f', 3)
        .arg(median(values), 0, 'f', 3)
        .arg(*high, 0, 'f', 3);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    int steps = 100000;
    int runs = 5;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--steps"))
            steps = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--runs"))
            runs = arguments.at(i + 1).toInt();
    }
    if (steps < 1 || runs < 1)
        return 1;
    const QVector<UTIL_PARA_OPERATE> spaced = script(steps, true);
    const QVector<UTIL_PARA_OPERATE> atOnce = script(steps, false);
    QVector<double> start, firstStep, whole;
    for (int run = 0; run < runs; ++run) {
        const Times times = startOnce(spaced);
        start << times.startMs;
        firstStep << times.firstStepMs;
        whole << wholeRunMs(atOnce);
    }
    QTextStream out(stdout);
    out << steps << " steps, " << runs << " runs\tmin ms\tmedian ms\tmax ms\n";
    out << "start returns\t" << figures(start) << '\n';
    out << "start to first step\t" << figures(firstStep) << '\n';
    out << "whole run, all due at once\t" << figures(whole) << '\n';
    return 0;
}
