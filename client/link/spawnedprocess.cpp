#include "spawnedprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QSocketNotifier>
#include <QVector>

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

enum Channel { StandardOutput = 0, StandardError = 1 };

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid)
    errno = ENOSYS;
    return -1;
#endif
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Ends a child that is not wanted any more and reaps it, unreported.
void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Stops a notifier and lets the event loop delete it: it may be the one
// whose activation is being handled.
void dropNotifier(QSocketNotifier *&notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

// A null-terminated vector of C strings over byte arrays it keeps alive.
class CStringVector
{
public:
    explicit CStringVector(const QList<QByteArray> &strings)
        : m_strings(strings)
    {
        for (const QByteArray &string : qAsConst(m_strings))
            m_pointers.append(const_cast<char *>(string.constData()));
        m_pointers.append(nullptr);
    }
    char *const *data() const { return m_pointers.constData(); }

private:
    QList<QByteArray> m_strings;
    QVector<char *> m_pointers;
};

// The three pipes of a child: its ends are duplicated onto 0, 1 and 2 in the
// child; every descriptor here is closed on exec.
struct Pipes
{
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};

    bool open() { return ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0; }
    void closeChildEnds()
    {
        closeFd(in[0]);
        closeFd(out[1]);
        closeFd(err[1]);
    }
    void closeAll()
    {
        closeChildEnds();
        closeFd(in[1]);
        closeFd(out[0]);
        closeFd(err[0]);
    }
};

// Starts program with the pipes as its standard channels: the signal mask
// emptied and SIGPIPE back to its default action (the client ignores it for
// its sockets), as QProcess does. Returns the child or -1.
pid_t spawn(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment,
            const Pipes &pipes)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes.in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipes.err[1], STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t set;
    sigemptyset(&set);
    posix_spawnattr_setsigmask(&attributes, &set);
    sigaddset(&set, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &set);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray file = QFile::encodeName(program);
    QList<QByteArray> argv{file};
    for (const QString &argument : arguments)
        argv << argument.toLocal8Bit();
    QList<QByteArray> envp;
    for (const QString &variable : environment.toStringList())
        envp << variable.toLocal8Bit();
    const CStringVector args(argv);
    const CStringVector variables(envp);

    pid_t pid = -1;
    // A program without a slash is looked for on the client's PATH.
    const int error = posix_spawnp(&pid, file.constData(), &actions, &attributes, args.data(),
                                   environment.isEmpty() ? environ : variables.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

bool SpawnedProcess::isSupported()
{
    static const bool supported = [] {
        const int fd = pidfdOpen(::getpid());
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }();
    return supported;
}

SpawnedProcess::SpawnedProcess(QObject *parent)
    : ChildProcess(parent)
{
}

SpawnedProcess::~SpawnedProcess()
{
    if (m_pid > 0)
        killAndReap(m_pid);
    closeChannels();
}

void SpawnedProcess::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    if (isRunning()) {
        qWarning().noquote() << "SpawnedProcess::start: a process is already running, not starting" << program;
        return;
    }
    m_exitCode = 0;
    m_exitStatus = QProcess::NormalExit;
    ++m_runs;
    // Reported from the event loop, as QProcess reports its starts.
    m_start = Start::FailPending;
    m_error = QProcess::FailedToStart;
    QMetaObject::invokeMethod(this, &SpawnedProcess::reportStart, Qt::QueuedConnection);

    Pipes pipes;
    if (!pipes.open()) {
        pipes.closeAll();
        return;
    }
    const pid_t pid = spawn(program, arguments, environment, pipes);
    pipes.closeChildEnds();
    const int pidfd = pid > 0 ? pidfdOpen(pid) : -1;
    if (pidfd < 0) {
        if (pid > 0)
            killAndReap(pid);
        pipes.closeAll();
        return;
    }
    m_error = QProcess::UnknownError;
    m_pid = pid;
    m_pidfd = pidfd;
    m_stdin = std::exchange(pipes.in[1], -1);
    watch(StandardOutput, std::exchange(pipes.out[0], -1));
    watch(StandardError, std::exchange(pipes.err[0], -1));
    m_endNotifier = new QSocketNotifier(m_pidfd, QSocketNotifier::Read, this);
    connect(m_endNotifier, &QSocketNotifier::activated, this, &SpawnedProcess::onEnded);
    m_start = Start::Pending;
}

void SpawnedProcess::watch(int channel, int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_fds[channel] = fd;
    m_notifiers[channel] = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifiers[channel], &QSocketNotifier::activated, this, [this, channel] { readOutput(channel); });
}

bool SpawnedProcess::isRunning() const
{
    // A failed start is under way until it has been reported.
    return m_pid > 0 || m_start == Start::FailPending;
}

void SpawnedProcess::kill()
{
    // The child is not reaped before its end is handled, so the pid is still its.
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

void SpawnedProcess::reportStart()
{
    switch (std::exchange(m_start, Start::None)) {
    case Start::Pending:
        emit started();
        break;
    case Start::FailPending:
        emit errorOccurred(QProcess::FailedToStart);
        break;
    case Start::None:
        break;
    }
}

void SpawnedProcess::readOutput(int channel)
{
    reportStart();
    int &fd = m_fds[channel];
    QByteArray chunk;
    char buffer[16384];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            chunk.append(buffer, int(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nothing more now (EAGAIN), or never again.
            if (n == 0 || errno != EAGAIN) {
                dropNotifier(m_notifiers[channel]);
                closeFd(fd);
            }
            break;
        }
    }
    if (chunk.isEmpty())
        return;
    if (channel == StandardOutput)
        emit standardOutputRead(chunk);
    else
        emit standardErrorRead(chunk);
}

// What the child wrote before it ended is handed on before its end, as
// QProcess does; what a descendant writes later into the same pipes is not.
void SpawnedProcess::onEnded()
{
    reportStart();
    readOutput(StandardOutput);
    readOutput(StandardError);
    // A receiver of the output may have waited for the end already.
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(m_pid, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0)
        return;
    m_pid = -1;
    closeChannels();
    if (reaped > 0 && WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
        m_exitStatus = QProcess::NormalExit;
    } else {
        m_exitCode = reaped > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        m_exitStatus = QProcess::CrashExit;
        m_error = QProcess::Crashed;
        emit errorOccurred(QProcess::Crashed);
    }
    emit finished(m_exitCode, m_exitStatus);
}

void SpawnedProcess::closeChannels()
{
    for (QSocketNotifier *&notifier : m_notifiers)
        dropNotifier(notifier);
    dropNotifier(m_endNotifier);
    closeFd(m_fds[StandardOutput]);
    closeFd(m_fds[StandardError]);
    closeFd(m_stdin);
    closeFd(m_pidfd);
}

bool SpawnedProcess::waitForStarted(int)
{
    // The start is known as soon as posix_spawn returns.
    reportStart();
    return m_pid > 0;
}

bool SpawnedProcess::waitForFinished(int msecs)
{
    reportStart();
    if (m_pid <= 0)
        return false;
    const quint64 run = m_runs;
    const QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(msecs));
    // A receiver may start the next run from inside the wait: the wait is
    // for the run it began with.
    while (m_runs == run && m_pid > 0) {
        pollfd fds[] = {{m_pidfd, POLLIN, 0}, {m_fds[StandardOutput], POLLIN, 0}, {m_fds[StandardError], POLLIN, 0}};
        const int ready = ::poll(fds, 3, deadline.isForever() ? -1 : int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        if (fds[1].revents)
            readOutput(StandardOutput);
        if (fds[2].revents)
            readOutput(StandardError);
        if (fds[0].revents && m_runs == run)
            onEnded();
    }
    return true;
}

int SpawnedProcess::exitCode() const
{
    return m_exitCode;
}

QProcess::ExitStatus SpawnedProcess::exitStatus() const
{
    return m_exitStatus;
}

QProcess::ProcessError SpawnedProcess::error() const
{
    return m_error;
}
