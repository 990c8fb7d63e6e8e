#ifndef SPAWNEDPROCESS_H
#define SPAWNEDPROCESS_H

#include "childprocess.h"

#include <sys/types.h>

class QSocketNotifier;

// The child started through posix_spawn, which runs it without copying the
// client's address space (glibc starts it vfork-style): a fork of a client
// of 100 MiB and more costs its calling thread tens of milliseconds of page
// table copying under load. The child's end is seen through a pidfd, its
// output through non-blocking pipes, all on the calling thread's event loop.
class SpawnedProcess : public ChildProcess
{
    Q_OBJECT

public:
    // Whether this kernel gives descriptors for processes (Linux 5.3 on).
    static bool isSupported();

    explicit SpawnedProcess(QObject *parent = nullptr);
    ~SpawnedProcess() override;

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
    enum class Start { None, Pending, FailPending };

    // Reports a start that has not been reported yet.
    void reportStart();
    void readOutput(int channel);
    void onEnded();
    void closeChannels();
    void watch(int channel, int fd);

    pid_t m_pid = -1;
    int m_pidfd = -1;
    int m_stdin = -1;
    // Standard output and standard error, read ends.
    int m_fds[2] = {-1, -1};
    QSocketNotifier *m_notifiers[2] = {nullptr, nullptr};
    QSocketNotifier *m_endNotifier = nullptr;
    Start m_start = Start::None;
    // Counts the starts, so a wait knows the run it waits for.
    quint64 m_runs = 0;
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
    QProcess::ProcessError m_error = QProcess::UnknownError;
};

#endif // SPAWNEDPROCESS_H
