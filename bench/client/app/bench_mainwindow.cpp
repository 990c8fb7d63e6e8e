// Figures of the main window under load (see CMakeLists.txt for how to run):
// - the GUI thread's longest stall, seen by a 10 ms probe timer, while a
//   simulated phone is chosen and its service started, and from the choice
//   to the first sample of a session, with the fake adb answering at once
//   and after 300 ms per call (a real phone's round trip and more);
// - CPU time and memory growth while an hour of one-per-second samples is
//   fed to the window as fast as it takes them, each followed by the idle
//   pass in which the charts redraw.
#include "mainwindow.h"
#include "mainwindowprobe.h"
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
#include <functional>

namespace {

// Waits in the event loop as the application's own loop does, asleep until
// something is due: a thread that spins would be scheduled unlike the
// client's on a busy machine.
bool waitUntil(const std::function<bool()> &done, int msec)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() >= msec)
            loop.quit();
    });
    check.start(10);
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

void benchDeviceChoice(const QString &workFolder, int delayMs)
{
    SimPhone phone(workFolder + QStringLiteral("/phone%1").arg(delayMs), {"--serial", "BENCH1", "--model", "Bench"});
    if (!phone.isCreated()) {
        std::printf("device choice: no simulated phone\n");
        return;
    }
    phone.startLive();
    delayAdbCalls(workFolder, delayMs);
    MainWindow window;
    window.show();
    auto *chooser = window.findChild<QComboBox *>(QStringLiteral("comboBoxDevices"));
    auto *start = window.findChild<QPushButton *>(QStringLiteral("buttonStart"));
    if (!waitUntil([chooser] { return chooser->count() == 2; }, 20000)) {
        std::printf("device choice: the phone was not listed\n");
        return;
    }

    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    chooser->setCurrentIndex(0);
    QMetaObject::invokeMethod(chooser, "activated", Q_ARG(QString, chooser->currentText()));
    const bool prepared = waitUntil(
        [&] { return chooser->isEnabled() && start->isEnabled() && MainWindowProbe::currentDevice(&window); }, 60000);
    const qint64 chooseMs = clock.elapsed();
    const qint64 chooseStall = probe.longestMs();

    start->click();
    const bool sampled = waitUntil([&window] { return MainWindowProbe::sampleCount(&window) >= 1; }, 30000);
    const qint64 firstSampleMs = clock.elapsed();
    const qint64 sessionStall = probe.stop();
    std::printf("adb calls answered after %d ms:\n", delayMs);
    std::printf("  device choice: ready after %lld ms%s, longest GUI stall %lld ms\n", chooseMs,
                prepared ? "" : " (never ready)", chooseStall);
    std::printf("  choice to first sample: %lld ms%s, longest GUI stall %lld ms\n", firstSampleMs,
                sampled ? "" : " (no sample arrived)", sessionStall);
}

void benchHourOfSamples()
{
    MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    constexpr int warmUp = 60;
    constexpr int hour = 3600;
    for (int second = 0; second < warmUp; ++second) {
        MainWindowProbe::feed(&window, sampleAt(second));
        QCoreApplication::processEvents();
    }
    const double memoryBefore = residentMegabytes();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    for (int second = warmUp; second < warmUp + hour; ++second) {
        MainWindowProbe::feed(&window, sampleAt(second));
        QCoreApplication::processEvents();
    }
    const double cpu = cpuSeconds() - cpuBefore;
    const double growth = residentMegabytes() - memoryBefore;
    std::printf("one hour of samples: %.1f s wall, %.1f s CPU, %.3f ms CPU per sample = %.2f %% of a core "
                "at one sample per second\n",
                clock.elapsed() / 1000.0, cpu, cpu * 1000 / hour, cpu * 100 / hour);
    std::printf("memory: %.1f MB resident after the first minute, grew by %.1f MB over the hour\n", memoryBefore,
                growth);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    SimPhone::installClient();
    SimPhone::useSimulator(work.filePath(QStringLiteral("sim-home")));

    for (const int delayMs : {0, 300})
        benchDeviceChoice(work.path(), delayMs);
    delayAdbCalls(work.path(), 0);
    benchHourOfSamples();
    return 0;
}
