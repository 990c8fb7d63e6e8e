#ifndef PYTHONRUN_H
#define PYTHONRUN_H

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QStringList>

// Runs Debian's Python (the one with openpyxl) as an outside reader or
// writer of the client's files. True when it ended normally with status 0;
// its standard output then goes to *output. Failures print its errors.
inline bool runPython(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!python.waitForFinished(60000)) {
        python.kill();
        python.waitForFinished();
        qWarning() << "python did not finish:" << arguments;
        return false;
    }
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return false;
    }
    if (output)
        *output = python.readAllStandardOutput();
    return true;
}

#endif // PYTHONRUN_H
