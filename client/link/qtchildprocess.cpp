/*
 * Ties one QProcess to the signals of ChildProcess in the constructor and forwards the remaining
 * calls to it. Output is drained as it arrives and travels in the signal itself.
 */
#include "qtchildprocess.h"

QtChildProcess::QtChildProcess(QObject *parent)
    : ChildProcess(parent)
{
    connect(&m_process, &QProcess::started, this, &ChildProcess::started);
    connect(&m_process, &QProcess::errorOccurred, this, &ChildProcess::errorOccurred);
    // Reading empties the channel's buffer, so each byte is handed on once, in chunks that may be
    // cut anywhere.
    connect(&m_process, &QProcess::readyReadStandardOutput, this,
            [this] { emit standardOutputRead(m_process.readAllStandardOutput()); });
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { emit standardErrorRead(m_process.readAllStandardError()); });
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &ChildProcess::finished);
}

QtChildProcess::~QtChildProcess()
{
    if (isRunning()) {
        // close() kills the child and waits for its end; blocking keeps the resulting signals from
        // reaching receivers while this object is being destroyed.
        m_process.blockSignals(true);
        m_process.close();
    }
}

void QtChildProcess::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments, QIODevice::ReadWrite);
}

bool QtChildProcess::isRunning() const
{
    // A process still starting counts as running too.
    return m_process.state() != QProcess::NotRunning;
}

void QtChildProcess::kill()
{
    m_process.kill();
}

bool QtChildProcess::waitForStarted(int msecs)
{
    return m_process.waitForStarted(msecs);
}

bool QtChildProcess::waitForFinished(int msecs)
{
    return m_process.waitForFinished(msecs);
}

int QtChildProcess::exitCode() const
{
    return m_process.exitCode();
}

QProcess::ExitStatus QtChildProcess::exitStatus() const
{
    return m_process.exitStatus();
}

QProcess::ProcessError QtChildProcess::error() const
{
    return m_process.error();
}
