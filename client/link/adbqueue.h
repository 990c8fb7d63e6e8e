#ifndef ADBQUEUE_H
#define ADBQUEUE_H

#include "adbprocess.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

// Runs adb commands on one AdbProcess one after another without waiting for
// any of them on the calling thread: each starts once the one before it has
// ended and every receiver of the process's results has seen that end, so no
// command is refused for a busy process and the event loop keeps running.
class AdbQueue : public QObject
{
    Q_OBJECT

public:
    using Ended = std::function<void(AdbProcess::ADB_EXEC_RESULT)>;
    using Step = std::function<void()>;
    // Starts one command on the process (one of its argument-list builders).
    using Start = std::function<void(AdbProcess &)>;

    // A command that has not ended after its limit (this long, unless the
    // caller gives its own) is killed (and reports its end as a failure),
    // and the queue goes on.
    static constexpr int kCommandLimitMs = 30000;

    explicit AdbQueue(AdbProcess *process, QObject *parent = nullptr);

    // True for the results that end a run.
    static bool endsRun(AdbProcess::ADB_EXEC_RESULT result);

    // Queues a command; ended gets its last result once it has ended.
    void run(const QString &serial, const QStringList &args, Ended ended = {}, int limitMs = kCommandLimitMs);
    void run(Start start, Ended ended = {}, int limitMs = kCommandLimitMs);
    // Queues a command before every one still waiting (the follow-up of the
    // command that has just ended).
    void runNext(const QString &serial, const QStringList &args, Ended ended = {});
    // Queues a step of the caller's own, taken once every command queued
    // before it has ended.
    void then(Step step);
    // Forgets what waits and stops a running command without reporting it.
    void clear();
    bool isIdle() const;

private:
    struct Item
    {
        Start start;
        Ended ended;
        Step step;
        // How long the command may run; nothing for a step.
        int limitMs;
    };

    void startWaiting();
    void onResult(AdbProcess::ADB_EXEC_RESULT result);
    void finish(AdbProcess::ADB_EXEC_RESULT result);

    AdbProcess *m_process;
    QList<Item> m_waiting;
    // The command under way (from its start until its end has been handled).
    bool m_busy = false;
    Ended m_ended;
    // Ends reported before a clear() belong to a command that was dropped.
    quint64 m_generation = 0;
    QTimer m_limit;
};

#endif // ADBQUEUE_H
