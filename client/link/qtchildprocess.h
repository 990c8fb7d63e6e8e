/*
 * Offers one QProcess through the ChildProcess interface, so callers can run a child without
 * knowing which implementation is behind it.
 */
#ifndef QTCHILDPROCESS_H
#define QTCHILDPROCESS_H

#include "childprocess.h"

#include <QProcess>

// The child through QProcess.
class QtChildProcess : public ChildProcess
{
    Q_OBJECT

public:
    explicit QtChildProcess(QObject *parent = nullptr);
    ~QtChildProcess() override;

    void start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment) override;
    bool isRunning() const override;
    void kill() override;
    bool waitForStarted(int msecs) override;
    bool waitForFinished(int msecs) override;
    int exitCode() const override;
    QProcess::ExitStatus exitStatus() const override;
    QProcess::ProcessError error() const override;

private:
    // Held by value, so it is destroyed after the destructor body has ended a child still running.
    QProcess m_process;
};

#endif // QTCHILDPROCESS_H
