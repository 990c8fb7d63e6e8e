#ifndef CHILDMEASURE_H
#define CHILDMEASURE_H

// Runs each measured operation in a process of its own, so that its peak
// memory is its own. The child prints "seconds peakKiB [otherKiB]" on one
// line (printChildMeasure); the parent runs it a few times and keeps the
// fastest time and the largest peak.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

struct ChildMeasure
{
    double seconds = -1;
    double peakMiB = -1;
    // A further figure the child reports, in MiB; -1 when it reports none.
    double otherMiB = -1;
};

// The memory the process holds now.
inline long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

inline long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline void printChildMeasure(double seconds, long otherKiB = -1)
{
    QTextStream out(stdout);
    out << QString::number(seconds, 'f', 4) << ' ' << peakKiB();
    if (otherKiB >= 0)
        out << ' ' << otherKiB;
    out << '\n';
}

inline ChildMeasure measureChildOnce(const QString& program, const QStringList& arguments)
{
    QProcess child;
    child.start(program, arguments);
    child.waitForFinished(-1);
    const QStringList fields = QString::fromLocal8Bit(child.readAllStandardOutput()).split(' ');
    if (child.exitCode() != 0 || fields.size() < 2) {
        QTextStream(stderr) << "failed: " << program << ' ' << arguments.join(' ') << '\n'
                            << child.readAllStandardError();
        return {};
    }
    const double other = fields.size() > 2 ? fields.at(2).toDouble() / 1024 : -1;
    return {fields.at(0).toDouble(), fields.at(1).toDouble() / 1024, other};
}

// The fastest of runs runs, and the largest peak among them.
inline ChildMeasure measureChild(const QString& program, const QStringList& arguments, int runs = 3)
{
    ChildMeasure best = measureChildOnce(program, arguments);
    for (int run = 1; run < runs; ++run) {
        const ChildMeasure next = measureChildOnce(program, arguments);
        best.seconds = std::min(best.seconds, next.seconds);
        best.peakMiB = std::max(best.peakMiB, next.peakMiB);
        best.otherMiB = std::max(best.otherMiB, next.otherMiB);
    }
    return best;
}

#endif // CHILDMEASURE_H
