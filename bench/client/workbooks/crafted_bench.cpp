// Drops crafted workbooks on the main window, each in a process of its own,
// and reports the seconds the drop held the GUI thread, the process's peak
// memory beside the memory of the idle window, and what the window said.
// A drop that does not end within the deadline is killed and reported so.
#include "childmeasure.h"
#include "mainwindow.h"
#include "prompt.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>


namespace {

constexpr int kDeadlineMs = 120000;

// Child mode: the window, then the drop. Prints "seconds peakKiB idleKiB"
// and, on a second line, the texts the window showed.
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
    QCoreApplication::processEvents();
    const long idleKiB = residentKiB();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // A drop reaches the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::sendEvent(&window, &drop);
    // The labels are laid out on the next passes of the event loop.
    QCoreApplication::processEvents();
    const double seconds = timer.nsecsElapsed() / 1e9;
    printChildMeasure(seconds, idleKiB);
    QTextStream(stdout) << shown.join(QLatin1String(" | ")).left(100) << '\n';
    Prompt::setResponder(nullptr);
    return 0;
}

QString measure(const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("drop"), path});
    if (!child.waitForFinished(kDeadlineMs)) {
        child.kill();
        child.waitForFinished(-1);
        return QStringLiteral("did not end within %1 s (killed)").arg(kDeadlineMs / 1000);
    }
    const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
    const QStringList fields = lines.value(0).split(QLatin1Char(' '));
    if (child.exitStatus() != QProcess::NormalExit || fields.size() < 3)
        return QStringLiteral("crashed: ") + QString::fromUtf8(child.readAllStandardError()).left(200);
    return QStringLiteral("%1 %2 %3  %4")
        .arg(fields.at(0).toDouble(), 9, 'f', 3)
        .arg(fields.at(1).toDouble() / 1024, 9, 'f', 1)
        .arg(fields.at(2).toDouble() / 1024, 9, 'f', 1)
        .arg(lines.value(1));
}

int runAll(const QStringList& names)
{
    QTemporaryDir folder;
    QProcess maker;
    maker.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(QUOR_CRAFTED_WORKBOOKS), folder.path()} + names);
    maker.waitForFinished(-1);
    const QStringList made = QString::fromUtf8(maker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QTextStream out(stdout);
    out << "workbook              size[KiB]  drop[s] peak[MiB] idle[MiB]  shown\n";
    for (const QString& name : made) {
        const QString path = folder.filePath(name);
        out << QStringLiteral("%1 %2 ").arg(name, -20).arg(QFileInfo(path).size() / 1024.0, 10, 'f', 0);
        out.flush();
        out << measure(path) << '\n';
        out.flush();
    }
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
