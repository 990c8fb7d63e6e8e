// Drops workbooks on the main window, each in a process of its own: the
// saved workbooks of a 1- and a 10-hour session and crafted ones. Reports the
// seconds from the drop until the window is done with the file (restored and
// replotted, or refused), the longest time the GUI thread went without
// processing events meanwhile, the process's peak memory beside that of the
// idle window, the samples restored and what the window said. With --against
// OTHER, OTHER (the same benchmark built from other code) runs each drop too,
// in turns with this one; --runs N runs each drop N times (3). A drop that
// does not end within the deadline is killed and reported so.
#include "childmeasure.h"
#include "customplot.h"
#include "displayview.h"
#include "mainwindow.h"
#include "plotcurve.h"
#include "prompt.h"
#include "replotscheduler.h"
#include "stallprobe.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int kDeadlineMs = 180000;
constexpr int kDefaultRuns = 3;
// The session workbooks, saved by the workbook benchmark's client save.
const QVector<QPair<QString, int>> kSessions = {{QStringLiteral("session1h.xlsx"), 3600},
                                                {QStringLiteral("session10h.xlsx"), 36000}};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2)
                                          : QStringLiteral("?");
}

// Child mode: the window, then the drop, posted so that the GUI thread's
// stalls are measured the same way whether the window restores at once or
// over several passes. The window is done once it has taken the drop, its
// time-label strip shows again and the charts are replotted. Prints "seconds stallMs peakKiB idleKiB
// samples" and, on a second line, the texts the window showed.
int dropOne(const QString& path)
{
    QStringList shown;
    Prompt::setResponder([&shown](const PromptRequest& request) {
        shown << request.text;
        PromptAnswer answer;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    MainWindow window;
    window.show();
    QWidget* strip = window.findChild<QWidget*>(QStringLiteral("widgetLabelContains"));
    const DisplayView* view = window.findChild<DisplayView*>();
    for (int pass = 0; pass < 10; ++pass)
        QCoreApplication::processEvents();
    const long idleKiB = residentKiB();

    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(path)});
    // A drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    bool dropped = false;
    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    QCoreApplication::postEvent(&window,
                                new QDropEvent(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier));
    QTimer::singleShot(0, &window, [&dropped] { dropped = true; });
    // The probe's timer wakes the loop at least every 10 ms.
    while (!(dropped && strip->isVisible() && !view->replotScheduler()->isPending()) && clock.elapsed() < kDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const qint64 stallMs = probe.stop();
    QTextStream out(stdout);
    out << QString::number(seconds, 'f', 4) << ' ' << stallMs << ' ' << peakKiB() << ' ' << idleKiB << ' '
        << view->m_fpsPlot->m_curves.at(0)->sampleCount() << '\n'
        << shown.join(QLatin1String(" | ")).left(100) << '\n';
    out.flush();
    Prompt::setResponder(nullptr);
    delete mime;
    return 0;
}

struct Drop
{
    double seconds = -1;
    qint64 stallMs = -1;
    double peakMiB = -1;
    double idleMiB = -1;
    int samples = -1;
    QString shown;
    QString failure;
};

Drop measureOnce(const QString& program, const QString& path)
{
    QProcess child;
    child.start(program, {QStringLiteral("drop"), path});
    Drop drop;
    if (!child.waitForFinished(kDeadlineMs + 30000)) {
        child.kill();
        child.waitForFinished(-1);
        drop.failure = QStringLiteral("did not end within %1 s (killed)").arg(kDeadlineMs / 1000 + 30);
        return drop;
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QStringList fields = lines.value(0).split(QLatin1Char(' '));
    if (child.exitStatus() != QProcess::NormalExit || fields.size() < 5) {
        drop.failure = QStringLiteral("crashed: ") + QString::fromUtf8(child.readAllStandardError()).left(200);
        return drop;
    }
    drop.seconds = fields.at(0).toDouble();
    drop.stallMs = fields.at(1).toLongLong();
    drop.peakMiB = fields.at(2).toDouble() / 1024;
    drop.idleMiB = fields.at(3).toDouble() / 1024;
    drop.samples = fields.at(4).toInt();
    drop.shown = lines.value(1);
    return drop;
}

template <typename T>
T median(QVector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The median time and stall of the runs, the largest stall and peak.
QString summary(const QVector<Drop>& drops)
{
    QVector<double> seconds;
    QVector<qint64> stalls;
    double peak = 0;
    for (const Drop& drop : drops) {
        if (!drop.failure.isEmpty())
            return drop.failure;
        seconds << drop.seconds;
        stalls << drop.stallMs;
        peak = std::max(peak, drop.peakMiB);
    }
    const Drop& last = drops.last();
    return QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
        .arg(median(seconds), 8, 'f', 3)
        .arg(median(stalls), 9)
        .arg(*std::max_element(stalls.begin(), stalls.end()), 8)
        .arg(peak, 9, 'f', 1)
        .arg(last.idleMiB, 9, 'f', 1)
        .arg(last.samples, 7)
        .arg(last.shown);
}

bool makeSessions(const QString& folder, const QStringList& names)
{
    for (const auto& [name, rows] : kSessions) {
        if (!names.isEmpty() && !names.contains(name))
            continue;
        QProcess save;
        save.start(QStringLiteral(QUOR_WORKBOOKS_BENCH),
                   {QStringLiteral("save"), QString::number(rows), folder + QLatin1Char('/') + name});
        if (!save.waitForFinished(-1) || save.exitCode() != 0)
            return false;
    }
    return true;
}

// Takes "name value" out of the arguments; the fallback when it is not there.
QString takeOption(QStringList& arguments, const QString& name, const QString& fallback = QString())
{
    const int at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size())
        return fallback;
    const QString value = arguments.at(at + 1);
    arguments.erase(arguments.begin() + at, arguments.begin() + at + 2);
    return value;
}

int runAll(QStringList names)
{
    const QString against = takeOption(names, QStringLiteral("--against"));
    const int runs = takeOption(names, QStringLiteral("--runs"), QString::number(kDefaultRuns)).toInt();
    QTemporaryDir folder;
    if (!makeSessions(folder.path(), names))
        return 1;
    QStringList made;
    QStringList crafted = names;
    for (const auto& session : kSessions) {
        if (names.isEmpty() || names.contains(session.first))
            made << session.first;
        crafted.removeAll(session.first);
    }
    if (names.isEmpty() || !crafted.isEmpty()) {
        QProcess maker;
        maker.start(QStringLiteral("/usr/bin/python3"),
                    QStringList{QStringLiteral(QUOR_CRAFTED_WORKBOOKS), folder.path()} + crafted);
        maker.waitForFinished(-1);
        made << QString::fromUtf8(maker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    const QString self = QCoreApplication::applicationFilePath();
    QStringList programs{self};
    if (!against.isEmpty())
        programs << against;
    QTextStream out(stdout);
    out << "load average at the start: " << loadAverage() << '\n'
        << "workbook                   size[KiB] code  time[s] stall[ms] max[ms] peak[MiB] idle[MiB] samples  "
           "shown\n";
    for (const QString& name : made) {
        const QString path = folder.filePath(name);
        QVector<QVector<Drop>> drops(programs.size());
        for (int run = 0; run < runs; ++run) {
            for (int p = 0; p < programs.size(); ++p)
                drops[p] << measureOnce(programs.at(p), path);
        }
        for (int p = 0; p < programs.size(); ++p) {
            out << QStringLiteral("%1 %2 %3 ")
                       .arg(name, -25)
                       .arg(QFileInfo(path).size() / 1024.0, 10, 'f', 0)
                       .arg(p == 0 ? QStringLiteral("this ") : QStringLiteral("other"))
                << summary(drops.at(p)) << '\n';
        }
        out.flush();
    }
    out << "load average at the end: " << loadAverage() << '\n'
        << "targets: session10h stall under 50 ms, its time no worse than before; strings16m refused in under 1 s\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("drop"))
        return dropOne(arguments.at(2));
    // The action log goes where the benchmark runs; keep it out of the way.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    return runAll(arguments.mid(1));
}
