// Figures of the main window under load (see CMakeLists.txt for how to run):
// - the GUI thread's longest stall, seen by a 10 ms probe timer, while a
//   simulated phone is chosen and its service started, and from the choice
//   to the first sample of a session, with the fake adb answering at once
//   and after 300 ms per call (a real phone's round trip and more);
// - the CPU a live session costs per sample: the real window on a live
//   simulated phone, samples arriving once a second over the sampling link,
//   at the start and with half an hour of samples in the charts;
// - CPU time and memory growth over an hour of samples fed to the window as
//   fast as it takes them, each followed by the redraw the window makes of
//   it (every replot and paint done), split into taking the sample in and
//   drawing it.
//
//   bench_mainwindow [choice] [live] [hour]   (all three by default)
#include "displayview.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "replotscheduler.h"
#include "simphone.h"
#include "stallprobe.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Waits in the event loop as the application's own loop does, asleep until
// something is due: a thread that spins would be scheduled unlike the
// client's on a busy machine. The condition is checked every checkMs.
bool waitUntil(const std::function<bool()> &done, int msec, int checkMs = 10)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= msec)
            loop.quit();
    });
    check.start(checkMs);
    if (!done())
        loop.exec();
    return done();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU of the calling thread: the GUI thread, where the window does its work.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

// A busy phone's sample: eight cores, sixty frames, six thermal zones.
UTIL_DATA_TOTAL sampleAt(int second)
{
    UTIL_DATA_TOTAL sample;
    sample.time = QStringLiteral("2026-12-17_%1").arg(second);
    sample.fps = 55 + second % 6;
    sample.cores.resize(UTIL_DATA_TOTAL::kCoreSlots);
    for (int core = 0; core < sample.cores.size(); ++core)
        sample.cores[core] = {1, (second * 7 + core * 13) % 100, 800 + (second * 37 + core * 100) % 2000};
    sample.voltage = 3980;
    sample.current = -400 - second % 300;
    sample.power = sample.current * sample.voltage / 1000;
    sample.therm.vTemp = 36 + second % 5;
    sample.therm.bTemp = 31 + second % 3;
    sample.therm.zoneCount = 6;
    for (int zone = 0; zone < 6; ++zone)
        sample.therm.zones.append({QStringLiteral("zone%1").arg(zone), 31000 + zone * 500 + second % 900});
    for (int frame = 0; frame < 60; ++frame)
        sample.frameTimes.append(16.6 + (second + frame) % 5);
    return sample;
}

// Makes every adb call of the processes started from now on wait delayMs first.
void delayAdbCalls(const QString &workFolder, int delayMs)
{
    if (delayMs == 0) {
        qunsetenv("QUOR_SIM_SCENARIO");
        return;
    }
    const QString path = workFolder + QStringLiteral("/adb-delay.json");
    QFile scenario(path);
    scenario.open(QIODevice::WriteOnly);
    scenario.write(QStringLiteral(R"({"rules": [{"args": [], "delay": %1}]})").arg(delayMs / 1000.0).toUtf8());
    scenario.close();
    qputenv("QUOR_SIM_SCENARIO", path.toLocal8Bit());
}

// A window over a freshly made simulated phone whose numbers move, listed
// in the chooser; null when the phone could not be made or listed.
struct LiveWindow
{
    std::unique_ptr<SimPhone> phone;
    std::unique_ptr<MainWindow> window;
    QComboBox *chooser = nullptr;
    QPushButton *start = nullptr;
};

LiveWindow openLiveWindow(const QString &phoneFolder, const char *what)
{
    LiveWindow live;
    live.phone = std::make_unique<SimPhone>(phoneFolder, QStringList{"--serial", "BENCH1", "--model", "Bench"});
    if (!live.phone->isCreated()) {
        std::printf("%s: no simulated phone\n", what);
        return {};
    }
    live.phone->startLive();
    live.window = std::make_unique<MainWindow>();
    live.window->show();
    live.chooser = live.window->findChild<QComboBox *>(QStringLiteral("comboBoxDevices"));
    live.start = live.window->findChild<QPushButton *>(QStringLiteral("buttonStart"));
    QComboBox *chooser = live.chooser;
    if (!waitUntil([chooser] { return chooser->count() == 2; }, 20000)) {
        std::printf("%s: the phone was not listed\n", what);
        return {};
    }
    return live;
}

// Picks the phone's USB entry; true once the window is ready to start.
bool choosePhone(LiveWindow &live)
{
    live.chooser->setCurrentIndex(0);
    QMetaObject::invokeMethod(live.chooser, "activated", Q_ARG(QString, live.chooser->currentText()));
    MainWindow *window = live.window.get();
    QComboBox *chooser = live.chooser;
    QPushButton *start = live.start;
    return waitUntil(
        [=] { return chooser->isEnabled() && start->isEnabled() && MainWindowProbe::currentDevice(window); }, 60000);
}

bool waitForSamples(MainWindow *window, int count, int msec, int checkMs = 10)
{
    return waitUntil([window, count] { return MainWindowProbe::sampleCount(window) >= count; }, msec, checkMs);
}

void benchDeviceChoice(const QString &workFolder, int delayMs)
{
    delayAdbCalls(workFolder, delayMs);
    LiveWindow live = openLiveWindow(workFolder + QStringLiteral("/phone%1").arg(delayMs), "device choice");
    if (!live.window)
        return;

    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    const bool prepared = choosePhone(live);
    const qint64 chooseMs = clock.elapsed();
    const qint64 chooseStall = probe.longestMs();

    live.start->click();
    const bool sampled = waitForSamples(live.window.get(), 1, 30000);
    const qint64 firstSampleMs = clock.elapsed();
    const qint64 sessionStall = probe.stop();
    std::printf("adb calls answered after %d ms:\n", delayMs);
    std::printf("  device choice: ready after %lld ms%s, longest GUI stall %lld ms\n", chooseMs,
                prepared ? "" : " (never ready)", chooseStall);
    std::printf("  choice to first sample: %lld ms%s, longest GUI stall %lld ms\n", firstSampleMs,
                sampled ? "" : " (no sample arrived)", sessionStall);
}

// The CPU of samples that arrive over the link, once a second: the whole
// process and its GUI thread, per sample. The wait looks at the count only
// a few times a second, so that its own timer costs next to nothing.
void measureLiveSamples(MainWindow *window, int samples, const char *what)
{
    constexpr int checkMs = 250;
    const int first = MainWindowProbe::sampleCount(window);
    // Counted from one arrival to another, so the figure holds whole seconds.
    waitForSamples(window, first + 1, 30000, 1);
    const int from = MainWindowProbe::sampleCount(window);
    const double cpuBefore = cpuSeconds();
    const double guiBefore = threadCpuSeconds();
    const bool arrived = waitForSamples(window, from + samples, samples * 1000 + 30000, checkMs);
    const int got = MainWindowProbe::sampleCount(window) - from;
    const double cpu = cpuSeconds() - cpuBefore;
    const double gui = threadCpuSeconds() - guiBefore;
    std::printf("  %s: %d samples%s, %.2f ms CPU per sample (GUI thread %.2f ms)\n", what, got,
                arrived ? "" : " (fewer than asked)", cpu * 1000 / qMax(1, got), gui * 1000 / qMax(1, got));
}

void benchLiveSession(const QString &workFolder)
{
    constexpr int samples = 30;
    constexpr int halfHour = 1800;
    delayAdbCalls(workFolder, 0);
    LiveWindow live = openLiveWindow(workFolder + QStringLiteral("/phone-live"), "live session");
    if (!live.window || !choosePhone(live)) {
        std::printf("live session: the phone was not prepared\n");
        return;
    }
    live.start->click();
    MainWindow *window = live.window.get();
    if (!waitForSamples(window, 1, 30000)) {
        std::printf("live session: no sample arrived\n");
        return;
    }
    std::printf("live session, samples over the link once a second:\n");
    measureLiveSamples(window, samples, "from the start");
    // Half an hour more in the charts and the workbook rows, as the link
    // would have brought them.
    const int base = MainWindowProbe::sampleCount(window);
    for (int second = 0; second < halfHour; ++second)
        MainWindowProbe::feed(window, sampleAt(base + second));
    QCoreApplication::processEvents();
    measureLiveSamples(window, samples, "after half an hour");
}

// Feeds one sample and lets the window draw it as its event loop does:
// until no replot is due and every paint asked for has been made. Returns
// the GUI thread's CPU seconds for taking the sample in and for drawing it.
std::pair<double, double> feedAndDraw(MainWindow *window, const UTIL_DATA_TOTAL &sample)
{
    const ReplotScheduler* scheduler = window->findChild<DisplayView*>()->replotScheduler();
    const double before = threadCpuSeconds();
    MainWindowProbe::feed(window, sample);
    const double fed = threadCpuSeconds();
    waitUntil([scheduler] { return !scheduler->isPending(); }, 10000, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
    return {fed - before, threadCpuSeconds() - fed};
}

void benchHourOfSamples()
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    constexpr int warmUp = 60;
    constexpr int hour = 3600;
    for (int second = 0; second < warmUp; ++second)
        feedAndDraw(&window, sampleAt(second));
    const double memoryBefore = residentMegabytes();
    const double cpuBefore = cpuSeconds();
    double intake = 0;
    double drawing = 0;
    QElapsedTimer clock;
    clock.start();
    for (int second = warmUp; second < warmUp + hour; ++second) {
        const auto [in, drawn] = feedAndDraw(&window, sampleAt(second));
        intake += in;
        drawing += drawn;
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double growth = residentMegabytes() - memoryBefore;
    std::printf("one hour of samples, each drawn: %.1f s wall, %.1f s CPU, %.3f ms CPU per sample = %.2f %% of a core "
                "at one sample per second\n",
                clock.elapsed() / 1000.0, cpu, cpu * 1000 / hour, cpu * 100 / hour);
    std::printf("  GUI thread per sample: %.3f ms taking it in, %.3f ms drawing it\n", intake * 1000 / hour,
                drawing * 1000 / hour);
    std::printf("memory: %.1f MB resident after the first minute, grew by %.1f MB over the hour\n", memoryBefore,
                growth);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList sections = app.arguments().mid(1);
    if (sections.isEmpty())
        sections = QStringList{"choice", "live", "hour"};
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    SimPhone::installClient();
    SimPhone::useSimulator(work.filePath(QStringLiteral("sim-home")));

    if (sections.contains(QLatin1String("choice"))) {
        for (const int delayMs : {0, 300})
            benchDeviceChoice(work.path(), delayMs);
    }
    if (sections.contains(QLatin1String("live")))
        benchLiveSession(work.path());
    delayAdbCalls(work.path(), 0);
    if (sections.contains(QLatin1String("hour")))
        benchHourOfSamples();
    return 0;
}
