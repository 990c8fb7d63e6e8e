// Several simulated phones mirrored at once, each in its window, as the tool
// box mirrors a phone (max size 1920, 30 fps). Run it on an X server and in
// a network namespace of its own:
//
//   tests/client/app/run_gui.sh build/host/bench/client/mirror/device/bench_devices [seconds] [screen.png]
//
// A finger drags on every window twice as often as 30 fps allows, so every
// phone sends a frame at each of its ticks. Per device: the frames its phone
// sent, those its window took (rendered) and the rest (skipped: replaced
// before the window took them); for the client: the GUI thread's longest
// stall, CPU and memory. One phone, run first, is the reference for the
// runs with two and four.

#include "childmeasure.h"
#include "decoder.h"
#include "device.h"
#include "mirrorbed.h"
#include "stallprobe.h"
#include "videoform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kMaxSize = 1920;
constexpr int kMaxFps = 30;
constexpr int kDragHz = 2 * kMaxFps;
constexpr int kWarmUpMs = 2000;
constexpr int kOpenWaitMs = 60000;

// One mirrored phone and the count of frames its window was handed.
struct Mirrored
{
    SimPhone *phone = nullptr;
    QPointer<Device> device;
    std::atomic<long> rendered{0};
    long sentAtStart = 0;
    long renderedAtStart = 0;
};

double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').first().toDouble() : -1;
}

// CPU seconds the process used so far, user and system.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const timeval &user = usage.ru_utime;
    const timeval &system = usage.ru_stime;
    return double(user.tv_sec + system.tv_sec) + double(user.tv_usec + system.tv_usec) / 1e6;
}

QWidget *videoOf(VideoForm *form)
{
    return form ? form->findChild<QOpenGLWidget *>() : nullptr;
}

// The device's window once it shows pictures, or null.
VideoForm *shownWindow(const Mirrored &mirrored)
{
    VideoForm *form = mirrored.device ? mirrored.device->getVideoForm() : nullptr;
    QWidget *video = videoOf(form);
    return form && form->isVisible() && video && video->isVisible() ? form : nullptr;
}

// The finger on every window: pressed, then moved round a circle.
void drag(const std::vector<std::unique_ptr<Mirrored>> &phones, QEvent::Type type, int step)
{
    for (const auto &mirrored : phones) {
        VideoForm *form = shownWindow(*mirrored);
        if (!form)
            continue;
        const QWidget *video = videoOf(form);
        const double angle = step * 0.05;
        const QPoint centre(video->width() / 2, video->height() / 2);
        const int radius = video->width() / 3;
        const QPoint at = video->mapTo(form, centre + QPoint(int(radius * std::cos(angle)), int(radius * std::sin(angle))));
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, form->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(form, &event);
    }
}

// The windows side by side with their tool bars, as the screen shows them.
void saveScreen(const std::vector<std::unique_ptr<Mirrored>> &phones, const QString &path)
{
    int left = 0;
    for (const auto &mirrored : phones) {
        VideoForm *form = mirrored->device->getVideoForm();
        form->setToolFormVisible(true);
        form->move(left, 0);
        left += form->frameGeometry().width() + 80;
    }
    // Long enough for the tool bars to dock and every window to repaint.
    QTest::qWait(1000);
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

struct Figures
{
    double seconds = 0;
    double cpuSeconds = 0;
    qint64 longestStallMs = 0;
    double residentMiB = 0;
    QSize frameSize;
};

// Mirrors count phones for seconds; prints a line per device and returns
// the client's figures. screenshot, when given, gets the screen at the end.
Figures runDevices(int count, int seconds, const QString &screenshot)
{
    Figures figures;
    MirrorBed bed;
    std::vector<std::unique_ptr<Mirrored>> phones;
    // One after another, as a tester opens them: the simulated phones share
    // the host's abstract socket names, so two set-ups at once would meet
    // on "scrcpy".
    for (int i = 1; i <= count && bed.isReady(); ++i) {
        auto mirrored = std::make_unique<Mirrored>();
        const QString serial = QStringLiteral("bench-%1").arg(i);
        mirrored->phone = bed.addPhone(serial);
        if (!mirrored->phone)
            break;
        DeviceStartOptions options;
        options.serial = serial;
        options.maxSize = kMaxSize;
        options.maxFps = kMaxFps;
        mirrored->device = new Device(options);
        phones.push_back(std::move(mirrored));
        if (!QTest::qWaitFor([&] { return shownWindow(*phones.back()); }, kOpenWaitMs))
            break;
    }
    if (int(phones.size()) != count || !shownWindow(*phones.back())) {
        std::printf("%d phones: not all mirrored within %d s each\n", count, kOpenWaitMs / 1000);
        for (const auto &mirrored : phones)
            delete mirrored->device.data();
        return figures;
    }
    figures.frameSize = phones.front()->device->getFrameSize();
    for (const auto &mirrored : phones) {
        // Each announcement is one picture the window takes (the decoder
        // announces only once the window took the one before).
        auto *decoder = mirrored->device->findChild<Decoder *>();
        std::atomic<long> *rendered = &mirrored->rendered;
        QObject::connect(decoder, &Decoder::onNewFrame, decoder, [rendered] { ++*rendered; }, Qt::DirectConnection);
    }

    int step = 0;
    drag(phones, QEvent::MouseButtonPress, step);
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mover, &QTimer::timeout, [&] { drag(phones, QEvent::MouseMove, ++step); });
    mover.start(1000 / kDragHz);
    QTest::qWait(kWarmUpMs);

    for (const auto &mirrored : phones) {
        mirrored->sentAtStart = MirrorBed::framesSent(*mirrored->phone);
        mirrored->renderedAtStart = mirrored->rendered;
    }
    const double loadBefore = loadAverage();
    const double cpuBefore = processCpuSeconds();
    StallProbe stalls;
    stalls.start();
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(seconds * 1000);
    figures.longestStallMs = stalls.stop();
    figures.seconds = clock.elapsed() / 1000.0;
    figures.cpuSeconds = processCpuSeconds() - cpuBefore;
    figures.residentMiB = residentKiB() / 1024.0;

    std::printf("%d phone(s), %dx%d at %d fps for %.1f s, load average %.1f -> %.1f:\n", count,
                figures.frameSize.width(), figures.frameSize.height(), kMaxFps, figures.seconds, loadBefore,
                loadAverage());
    for (const auto &mirrored : phones) {
        const long sent = MirrorBed::framesSent(*mirrored->phone) - mirrored->sentAtStart;
        const long rendered = mirrored->rendered - mirrored->renderedAtStart;
        const long skipped = std::max(0L, sent - rendered);
        std::printf("  %s: sent %ld, rendered %ld (%.1f/s), skipped %ld (%.1f%%)\n",
                    qPrintable(mirrored->device->getSerial()), sent, rendered, rendered / figures.seconds, skipped,
                    sent ? 100.0 * skipped / sent : 0.0);
    }
    std::printf("  client: GUI longest stall %lld ms, CPU %.1f%% of a core, resident %.1f MiB\n",
                static_cast<long long>(figures.longestStallMs), 100.0 * figures.cpuSeconds / figures.seconds,
                figures.residentMiB);
    std::fflush(stdout);

    mover.stop();
    drag(phones, QEvent::MouseButtonRelease, step);
    if (!screenshot.isEmpty())
        saveScreen(phones, screenshot);
    for (const auto &mirrored : phones)
        delete mirrored->device.data();
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const Figures reference = runDevices(1, seconds, QString());
    for (const int count : {2, 4}) {
        const Figures run = runDevices(count, seconds, count == 2 ? screenshot : QString());
        if (reference.seconds <= 0 || run.seconds <= 0)
            continue;
        const double cpuShare = (run.cpuSeconds / run.seconds) / (reference.cpuSeconds / reference.seconds);
        std::printf("  against one phone: CPU x%.2f (x%.2f per phone), longest stall x%.2f, resident x%.2f\n",
                    cpuShare, cpuShare / count, double(run.longestStallMs) / qMax<qint64>(1, reference.longestStallMs),
                    run.residentMiB / reference.residentMiB);
    }
    return 0;
}
