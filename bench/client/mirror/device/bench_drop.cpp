// Many files dropped at once on the window of a mirrored simulated phone,
// each pushed to the phone by an adb command. Run it on an X server and in a
// network namespace of its own:
//
//   tests/client/app/run_gui.sh build/host/bench/client/mirror/device/bench_drop [files...] [--missing=N]
//
// First the GUI thread's longest stall over a few seconds without a drop,
// as the reference of the machine's load. Then for each count: the time the
// drop itself took, the GUI thread's longest stall from the drop until the
// last transfer ended, the time to the first and to the last result, and the
// most adb pushes that ran at once. Last, with --missing, N files that do not
// exist dropped at once: the time the drop took, the GUI thread's longest
// stall until the window has told of them, the message boxes it opened, the
// growth of the resident memory, and the time closing the mirror took. With
// no arguments: 1500 files, then 1500 missing ones.

#include "device.h"
#include "mirrorbed.h"
#include "stallprobe.h"
#include "videoform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QTimer>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kOpenWaitMs = 60000;
constexpr int kReferenceMs = 5000;
constexpr int kTransferWaitMs = 30 * 60 * 1000;
constexpr int kMessageWaitMs = 10 * 60 * 1000;
// How long the GUI thread is watched after the missing files' message is up.
constexpr int kSettleMs = 1000;
const QLatin1String kMissingOption("--missing=");

int s_results = 0;
QtMessageHandler s_previousHandler = nullptr;

// The device tells each transfer's end in the message log.
void countResults(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtInfoMsg && text.startsWith(QLatin1String("file transfer "))) {
        ++s_results;
        return;
    }
    if (type != QtInfoMsg && type != QtDebugMsg)
        s_previousHandler(type, context, text);
}

double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').first().toDouble() : -1;
}

// The adb pushes this process runs now.
int runningPushes()
{
    int count = 0;
    const QByteArray parent = QByteArray::number(qint64(getpid()));
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || !commandLine.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        count += fields.size() > 1 && fields[0] != "Z" && fields[1] == parent
            && commandLine.readAll().split('\0').contains("push");
    }
    return count;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QList<QMessageBox *> shownBoxes(const VideoForm *form)
{
    QList<QMessageBox *> shown;
    for (QMessageBox *box : form->findChildren<QMessageBox *>()) {
        if (box->isVisible())
            shown << box;
    }
    return shown;
}

VideoForm *shownWindow(Device *device)
{
    VideoForm *form = device ? device->getVideoForm() : nullptr;
    const QWidget *video = form ? form->findChild<QOpenGLWidget *>() : nullptr;
    return form && form->isVisible() && video && video->isVisible() ? form : nullptr;
}

// Drops the files, with the GUI thread watched and the clock running from
// then on; the time the drop itself took.
qint64 timedDrop(VideoForm *form, const QStringList &paths, StallProbe &stalls, QElapsedTimer &clock)
{
    stalls.start();
    clock.start();
    MirrorBed::dropFiles(form, paths);
    return clock.elapsed();
}

void runDrop(MirrorBed &bed, VideoForm *form, int files)
{
    const QString folder = bed.path(QStringLiteral("drop-%1").arg(files));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        QFile file(QStringLiteral("%1/file-%2.txt").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write("dropped\n");
        paths << file.fileName();
    }

    s_results = 0;
    int mostAtOnce = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { mostAtOnce = std::max(mostAtOnce, runningPushes()); });
    const double loadBefore = loadAverage();
    StallProbe stalls;
    QElapsedTimer clock;
    const qint64 dropMs = timedDrop(form, paths, stalls, clock);
    sampler.start(100);
    qint64 firstMs = -1;
    const bool done = QTest::qWaitFor([&] {
        if (firstMs < 0 && s_results > 0)
            firstMs = clock.elapsed();
        return s_results >= files;
    }, kTransferWaitMs);
    const qint64 longestStallMs = stalls.stop();
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("%d files%s: drop handled in %lld ms; GUI longest stall %lld ms; first result after %lld ms, "
                "%d results in %.1f s (%.1f per second); at most %d pushes at once; "
                "load average %.1f -> %.1f\n",
                files, done ? "" : " (not all ended)", static_cast<long long>(dropMs),
                static_cast<long long>(longestStallMs), static_cast<long long>(firstMs), s_results, seconds,
                s_results / seconds, mostAtOnce, loadBefore, loadAverage());
    std::fflush(stdout);
}

// Drops files that do not exist, then closes the mirror, which ends the device.
void runMissingDrop(MirrorBed &bed, const QPointer<Device> &device, int files)
{
    VideoForm *form = shownWindow(device);
    QStringList paths;
    for (int i = 0; i < files; ++i)
        paths << bed.path(QStringLiteral("gone/file-%1.txt").arg(i));

    const qint64 residentBefore = residentKiB();
    StallProbe stalls;
    QElapsedTimer clock;
    const qint64 dropMs = timedDrop(form, paths, stalls, clock);
    const bool told = QTest::qWaitFor([&] { return !shownBoxes(form).isEmpty(); }, kMessageWaitMs);
    QTest::qWait(kSettleMs);
    const qint64 longestStallMs = stalls.stop();
    const int boxes = shownBoxes(form).size();
    const qint64 residentGrowthKiB = residentKiB() - residentBefore;

    clock.restart();
    form->close();
    const bool closed = QTest::qWaitFor([&] { return device.isNull(); }, kMessageWaitMs);
    const qint64 closeMs = clock.elapsed();
    std::printf("%d missing files%s: drop handled in %lld ms; GUI longest stall %lld ms; %d message boxes; "
                "resident memory %+.1f MB; mirror closed%s in %lld ms\n",
                files, told ? "" : " (no message)", static_cast<long long>(dropMs),
                static_cast<long long>(longestStallMs), boxes, residentGrowthKiB / 1024.0, closed ? "" : " (not)",
                static_cast<long long>(closeMs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QList<int> counts;
    int missing = 0;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(kMissingOption))
            missing = argument.mid(kMissingOption.size()).toInt();
        else
            counts << argument.toInt();
    }
    if (argc == 1) {
        counts << 1500;
        missing = 1500;
    }

    MirrorBed bed;
    if (!bed.isReady() || !bed.addPhone(QStringLiteral("drop-1"))) {
        std::printf("no simulated phone\n");
        return 1;
    }
    DeviceStartOptions options;
    options.serial = QStringLiteral("drop-1");
    options.maxSize = 1920;
    options.maxFps = 30;
    const QPointer<Device> device = new Device(options);
    if (!QTest::qWaitFor([&] { return shownWindow(device); }, kOpenWaitMs)) {
        std::printf("the phone was not mirrored within %d s\n", kOpenWaitMs / 1000);
        return 1;
    }
    StallProbe idle;
    idle.start();
    QTest::qWait(kReferenceMs);
    std::printf("no drop: GUI longest stall %lld ms over %d s; load average %.1f\n",
                static_cast<long long>(idle.stop()), kReferenceMs / 1000, loadAverage());
    s_previousHandler = qInstallMessageHandler(countResults);
    for (const int files : counts)
        runDrop(bed, shownWindow(device), files);
    qInstallMessageHandler(s_previousHandler);
    if (missing > 0)
        runMissingDrop(bed, device, missing);
    delete device.data();
    return 0;
}
