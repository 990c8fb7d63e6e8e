// Loading auto-test scripts into the tool box (see CMakeLists.txt for how to
// run): scripts of 1,000, 10,000 and 100,000 steps are opened through the
// open button and the window painted once, then the first step's time is
// edited, which moves every step. Each load runs in a process of its own, so
// that its peak memory is its own, and a load that outlasts the cap is ended
// and reported with the memory it held by then.
//   bench_toolbox [--steps 1000,10000,100000] [--runs 3] [--cap 120]
//   bench_toolbox load FILE            one load (the parent runs this)
//   bench_toolbox screenshot FILE.png [other]
//                                      the window with a short script (with
//                                      a step of neither kind: "other")
#include "autotestfile.h"
#include "childmeasure.h"
#include "prompt.h"
#include "toolbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {

// A recorded session: taps with a desktop step now and then.
QVector<UTIL_PARA_OPERATE> script(int steps)
{
    QVector<UTIL_PARA_OPERATE> all(steps);
    for (int i = 0; i < steps; ++i) {
        UTIL_PARA_OPERATE &step = all[i];
        step.object = i % 10 == 0 ? 1 : 0;
        step.time = QTime(0, 0).addMSecs(i * 731).toString(QStringLiteral("hh:mm:ss.zzz"));
        step.pcCommand = i % 5;
        step.x = (i % 97) / 97.0;
        step.y = (i % 89) / 89.0;
        step.orientation = i % 2;
        step.remark = i % 3 == 0 ? QStringLiteral("step %1").arg(i) : QString();
    }
    return all;
}

void openScript(ToolBox &box, const QString &fileName)
{
    Prompt::setResponder([fileName](const PromptRequest &) {
        PromptAnswer answer;
        answer.fileName = fileName;
        return answer;
    });
    box.findChild<QPushButton *>(QStringLiteral("open"))->click();
    Prompt::setResponder(nullptr);
}

int loadOnce(const QString &fileName)
{
    ToolBox box;
    box.resetOperations();
    box.show();
    QCoreApplication::processEvents();
    const long before = residentKiB();
    QElapsedTimer clock;
    clock.start();
    openScript(box, fileName);
    box.repaint();
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long growthKiB = residentKiB() - before;
    if (box.operations().isEmpty())
        return 1;
    QAbstractItemModel *table = box.findChild<QTableView *>(QStringLiteral("tableList"))->model();
    clock.restart();
    table->setData(table->index(0, 2), QStringLiteral("5"));
    box.repaint();
    QTextStream(stdout) << seconds << ' ' << peakKiB() << ' ' << growthKiB << ' ' << clock.nsecsElapsed() / 1e9
                        << '\n';
    return 0;
}

int screenshot(const QString &png, bool otherObject)
{
    QVector<UTIL_PARA_OPERATE> steps = script(12);
    if (otherObject) {
        steps[4].object = 2;
        steps[4].remark = QStringLiteral("object 2");
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.par"));
    QString error;
    if (!AutoTestFile::save(file, steps, &error))
        return 1;
    ToolBox box;
    box.resetOperations();
    box.show();
    openScript(box, file);
    box.findChild<QTableView *>(QStringLiteral("tableList"))->selectRow(2);
    QCoreApplication::processEvents();
    return box.grab().save(png) ? 0 : 1;
}

struct Figure
{
    double seconds = -1;
    double peakMiB = -1;
    double growthMiB = -1;
    double editSeconds = -1;
    bool capped = false;
};

double statusMiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return -1;
}

// One load in a child; past the cap the child is ended and its high-water
// mark so far stands for its peak.
Figure loadInChild(const QString &fileName, int capSeconds)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("load"), fileName});
    if (!child.waitForFinished(capSeconds * 1000)) {
        Figure figure;
        figure.capped = true;
        figure.seconds = capSeconds;
        figure.peakMiB = statusMiB(child.processId(), "VmHWM:");
        child.kill();
        child.waitForFinished(-1);
        return figure;
    }
    const QStringList fields = QString::fromLocal8Bit(child.readAllStandardOutput()).split(' ');
    if (child.exitCode() != 0 || fields.size() < 4)
        return {};
    return {fields.at(0).toDouble(), fields.at(1).toDouble() / 1024, fields.at(2).toDouble() / 1024,
            fields.at(3).toDouble(), false};
}

QString number(double value, int decimals)
{
    return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', decimals);
}

int runAll(const QStringList &arguments)
{
    QList<int> sizes{1000, 10000, 100000};
    int runs = 3;
    int cap = 120;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--steps")) {
            sizes.clear();
            for (const QString &size : arguments.at(i + 1).split(QLatin1Char(',')))
                sizes << size.toInt();
        } else if (arguments.at(i) == QLatin1String("--runs")) {
            runs = arguments.at(i + 1).toInt();
        } else if (arguments.at(i) == QLatin1String("--cap")) {
            cap = arguments.at(i + 1).toInt();
        }
    }
    QTemporaryDir dir;
    QTextStream out(stdout);
    out << "steps\tload+paint s\tpeak MiB\tgrowth MiB\tfirst time edited s\n";
    for (const int size : sizes) {
        const QString file = dir.filePath(QStringLiteral("%1.par").arg(size));
        QString error;
        if (!AutoTestFile::save(file, script(size), &error))
            return 1;
        Figure best;
        for (int run = 0; run < runs && !best.capped; ++run) {
            const Figure next = loadInChild(file, cap);
            best.capped = next.capped;
            best.seconds = run == 0 ? next.seconds : std::min(best.seconds, next.seconds);
            best.peakMiB = std::max(best.peakMiB, next.peakMiB);
            best.growthMiB = std::max(best.growthMiB, next.growthMiB);
            best.editSeconds = run == 0 ? next.editSeconds : std::min(best.editSeconds, next.editSeconds);
        }
        out << size << '\t' << (best.capped ? QStringLiteral(">") : QString()) << number(best.seconds, 3) << '\t'
            << number(best.peakMiB, 1) << '\t' << number(best.growthMiB, 1) << '\t' << number(best.editSeconds, 3)
            << '\n';
        out.flush();
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() == 2 && arguments.first() == QLatin1String("load"))
        return loadOnce(arguments.at(1));
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("screenshot"))
        return screenshot(arguments.at(1), arguments.value(2) == QLatin1String("other"));
    return runAll(arguments);
}
