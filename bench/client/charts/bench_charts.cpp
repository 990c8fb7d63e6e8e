// Performance of the chart column with all nine charts shown: full replot
// time, sample intake, memory per hour of samples and idle CPU, and the
// replot time of plain Qwt curves on the same data for comparison. Warm:
// ours and plain Qwt measured in turns on the same column, after a few turns
// of warming up. Cold: the first replot of an hour of samples, each in a process of
// its own, ours and plain Qwt in turns.
//
// Run: bench_charts (uses the offscreen platform unless QT_QPA_PLATFORM is
// set).

#include "customplot.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "plotcurve.h"
#include "replotscheduler.h"
#include "util_data_total.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QWindow>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

constexpr int kSizes[] = {3600, 36000, 86400};
constexpr int kReplotRuns = 15;
// Turns of ours and plain Qwt in fresh processes.
constexpr int kTurns = 5;
constexpr int kHour = 3600;
constexpr int kIntakeRuns = 200;
constexpr int kIdleSeconds = 10;
// Plot size of a 1920 x 1080 screen: the main window's chart column.
constexpr int kViewWidth = 1230;
constexpr int kPlotHeight = 250;

// One sample with values that wander the way a session's do, so every
// pixel column of a long curve holds a spread of values.
UTIL_DATA_TOTAL makeSample(int i)
{
    auto wave = [i](double base, double amplitude, double period, int salt) {
        return base + amplitude * std::sin(i / period + salt) + ((i * 7919 + salt * 104729) % 97) / 97.0 * amplitude / 4;
    };
    UTIL_DATA_TOTAL s;
    s.fps = wave(55, 5, 30, 1);
    s.cpuCount = 8;
    for (int c = 0; c < 8; ++c)
        s.cores.append({1, int(wave(40, 30, 20 + c, c)), int(wave(1500, 800, 40 + c, c))});
    s.voltage = wave(4000, 100, 600, 2);
    s.current = wave(600, 300, 25, 3);
    s.power = s.current * s.voltage / 1000;
    s.gpuFreq = wave(500, 200, 50, 4);
    s.gpuLoad = wave(50, 40, 15, 5);
    s.therm.bTemp = wave(35, 5, 900, 6);
    s.therm.vTemp = wave(38, 6, 800, 7);
    s.vmHWM = wave(900, 100, 300, 8);
    s.vmPeak = wave(1200, 100, 300, 9);
    s.vmRSS = wave(700, 150, 200, 10);
    s.vmSize = wave(5000, 300, 500, 11);
    s.vmSwap = wave(50, 40, 100, 12);
    s.ddrFreq = wave(1600, 500, 35, 13);
    return s;
}

struct Column
{
    std::unique_ptr<DisplayView> view;
    DeviceProfile device;
};

Column makeColumn()
{
    Column column;
    column.view = std::make_unique<DisplayView>();
    column.device.brand = 0; // the virtual temperature curve too
    UTIL_PARA_TOTAL items;
    items.cpuLoad = items.gpuFreq = items.gpuLoad = items.mem = items.ddr = true;
    column.view->setItems(items, column.device);
    column.view->resize(kViewWidth, 9 * kPlotHeight + 8 * 20);
    column.view->show();
    // Painting starts once the window system shows the window.
    QElapsedTimer waited;
    waited.start();
    while (!column.view->windowHandle()->isExposed() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return column;
}

void feed(DisplayView& view, int from, int to)
{
    for (int i = from; i < to; ++i)
        view.addData(makeSample(i));
}

void paintPending()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Time of marking every chart changed, replotting and painting.
double oneReplotMs(DisplayView& view)
{
    QElapsedTimer timer;
    timer.start();
    view.replotScheduler()->markAllDirty();
    view.replotScheduler()->flush();
    paintPending();
    return timer.nsecsElapsed() / 1e6;
}

// Every drawn curve of the column replaced by a plain Qwt curve holding
// the same shown points, for as long as the object lives.
class PlainQwtCurves
{
public:
    explicit PlainQwtCurves(DisplayView& view)
    {
        for (CustomPlot* plot : view.m_plots) {
            if (plot->isHidden())
                continue;
            for (PlotCurve* curve : plot->m_curves) {
                if (!curve->isAttached())
                    continue;
                QVector<double> xs;
                QVector<double> ys;
                for (size_t i = 0; i < curve->dataSize(); ++i) {
                    xs.append(curve->sample(int(i)).x());
                    ys.append(curve->sample(int(i)).y());
                }
                auto copy = std::make_unique<QwtPlotCurve>();
                copy->setPen(curve->pen());
                copy->setSamples(xs, ys);
                curve->detach();
                copy->attach(plot);
                m_replaced.emplace_back(curve, plot);
                m_plain.push_back(std::move(copy));
            }
        }
    }
    ~PlainQwtCurves()
    {
        m_plain.clear();
        for (auto& [curve, plot] : m_replaced)
            curve->attach(plot);
    }

private:
    std::vector<std::unique_ptr<QwtPlotCurve>> m_plain;
    std::vector<std::pair<PlotCurve*, CustomPlot*>> m_replaced;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One replot of ours and one of plain Qwt in each turn, on the same column;
// after each swap of the curves an untimed replot takes the legend's new
// layout, and the first turns only warm up.
std::pair<double, double> warmReplotMs(DisplayView& view)
{
    constexpr int warmUp = 3;
    std::vector<double> ours;
    std::vector<double> plain;
    for (int turn = 0; turn < warmUp + kReplotRuns; ++turn) {
        oneReplotMs(view);
        const double o = oneReplotMs(view);
        double p = 0;
        {
            const PlainQwtCurves swapped(view);
            oneReplotMs(view);
            p = oneReplotMs(view);
        }
        if (turn >= warmUp) {
            ours.push_back(o);
            plain.push_back(p);
        }
    }
    return {median(ours), median(plain)};
}

// The child's part of the cold measure: the first replot of an hour of
// samples, with our curves or plain Qwt's.
int coldReplot(bool plainQwt)
{
    Column column = makeColumn();
    feed(*column.view, 0, kHour);
    std::unique_ptr<PlainQwtCurves> plain;
    if (plainQwt)
        plain = std::make_unique<PlainQwtCurves>(*column.view);
    std::printf("%.3f\n", oneReplotMs(*column.view));
    return 0;
}

double coldChildMs(const QString& kind)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("cold"), kind});
    child.waitForFinished(-1);
    return QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble();
}

void coldReplots()
{
    std::vector<double> ours;
    std::vector<double> plain;
    for (int turn = 0; turn < kTurns; ++turn) {
        ours.push_back(coldChildMs(QStringLiteral("ours")));
        plain.push_back(coldChildMs(QStringLiteral("plain")));
    }
    const double o = median(ours);
    const double p = median(plain);
    std::printf("cold, first replot of one hour in a fresh process (median of %d turns): %.2f ms, plain Qwt "
                "%.2f ms, ratio %.1fx\n",
                kTurns, o, p, p / o);
}

double intakeUsPerSample(DisplayView& view, int at)
{
    QElapsedTimer timer;
    timer.start();
    feed(view, at, at + kIntakeRuns);
    return timer.nsecsElapsed() / 1e3 / kIntakeRuns;
}

// Curves of the shown charts, held (curveCount) or drawn (attachedCount).
int countCurves(const DisplayView& view, int (CustomPlot::*count)() const)
{
    int total = 0;
    for (const CustomPlot* plot : view.m_plots) {
        if (!plot->isHidden())
            total += (plot->*count)();
    }
    return total;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

void memoryPerHour()
{
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    Column column = makeColumn();
    const size_t empty = mallinfo2().uordblks;
    feed(*column.view, 0, kHour);
    const size_t full = mallinfo2().uordblks;
    const int curves = countCurves(*column.view, &CustomPlot::curveCount);
    std::printf("memory: %d curves, one hour (3,600 samples each): %.0f KiB of heap for the samples "
                "(%.0f KiB of values); widgets and paint buffers of the column %.0f KiB\n",
                curves, (full - empty) / 1024.0, curves * 3600 * sizeof(double) / 1024.0,
                (empty - before) / 1024.0);
}

void idleCpu()
{
    Column column = makeColumn();
    feed(*column.view, 0, 3600);
    column.view->replotScheduler()->flush();
    paintPending();
    const double start = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(kIdleSeconds * 1000, Qt::PreciseTimer, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    const double used = cpuSeconds() - start;
    std::printf("idle: %.3f s CPU over %.1f s (%.2f %% of one core)\n", used, wall.elapsed() / 1e3,
                100 * used / (wall.elapsed() / 1e3));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (app.arguments().value(1) == QLatin1String("cold"))
        return coldReplot(app.arguments().value(2) == QLatin1String("plain"));

    std::printf("%-10s %-14s %14s %16s %10s %18s\n", "samples", "curves/drawn", "warm [ms]", "plain Qwt [ms]",
                "ratio", "addData [us/smp]");
    for (int size : kSizes) {
        Column column = makeColumn();
        feed(*column.view, 0, size - kIntakeRuns);
        const double intake = intakeUsPerSample(*column.view, size - kIntakeRuns);
        column.view->replotScheduler()->flush();
        paintPending();
        const auto [ours, plain] = warmReplotMs(*column.view);
        const QString curves = QStringLiteral("%1/%2")
                                   .arg(countCurves(*column.view, &CustomPlot::curveCount))
                                   .arg(countCurves(*column.view, &CustomPlot::attachedCount));
        std::printf("%-10d %-14s %14.2f %16.2f %9.1fx %18.1f\n", size, qPrintable(curves), ours, plain, plain / ours,
                    intake);
        std::fflush(stdout);
    }
    coldReplots();
    memoryPerHour();
    idleCpu();
    return 0;
}
