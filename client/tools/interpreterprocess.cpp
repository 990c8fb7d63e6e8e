#include "interpreterprocess.h"

#include <QRegularExpression>

#ifdef Q_OS_WIN
#include <QStringList>
#else
#include <csignal>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

constexpr int kStartWaitMs = 30000;
constexpr int kEndWaitMs = 5000;

} // namespace

InterpreterProcess::InterpreterProcess(QObject *parent)
    : QProcess(parent)
{
}

InterpreterProcess::~InterpreterProcess()
{
    endGroup();
}

void InterpreterProcess::startInterpreter()
{
    endGroup();
#ifdef Q_OS_WIN
    start(QStringLiteral("cmd"), QStringList(), QIODevice::ReadWrite);
#else
    // The read builtin takes one line at a time, so a command that reads its
    // standard input itself (an adb shell) gets the lines typed after it.
    // Through "command", an error in a line (a syntax error, a failed
    // expansion) is reported without ending the shell, as at a prompt.
    start(QStringLiteral("/bin/sh"),
          {QStringLiteral("-c"), QStringLiteral("while IFS= read -r line; do command eval \"$line\"; done")},
          QIODevice::ReadWrite);
#endif
    if (waitForStarted(kStartWaitMs))
        m_group = processId();
}

void InterpreterProcess::endGroup()
{
#ifndef Q_OS_WIN
    // The group outlives its leader while any member runs, so its number
    // still names it after the interpreter itself has ended.
    if (m_group > 0)
        ::kill(-pid_t(m_group), SIGKILL);
#endif
    m_group = 0;
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished(kEndWaitMs);
    }
}

void InterpreterProcess::writeLine(const QString &line)
{
    write(line.toLocal8Bit() + '\n');
}

QString InterpreterProcess::quoted(const QString &word)
{
    // A plain word reads as typed; quotes only where the interpreter would
    // read something else into it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
#ifdef Q_OS_WIN
    return QLatin1Char('"') + word + QLatin1Char('"');
#else
    QString escaped = word;
    escaped.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
#endif
}

QString InterpreterProcess::then(const QString &first, const QString &second)
{
#ifdef Q_OS_WIN
    return first + QLatin1String(" & ") + second;
#else
    return first + QLatin1String("; ") + second;
#endif
}

void InterpreterProcess::setupChildProcess()
{
#ifndef Q_OS_WIN
    ::setpgid(0, 0);
#endif
}
