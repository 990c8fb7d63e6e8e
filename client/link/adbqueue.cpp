#include "adbqueue.h"

#include <QDebug>

AdbQueue::AdbQueue(AdbProcess *process, QObject *parent)
    : QObject(parent)
    , m_process(process)
{
    m_limit.setSingleShot(true);
    // The killed command reports its end like any crash, so the receivers of
    // its results go on as after a failure.
    connect(&m_limit, &QTimer::timeout, this, [this] {
        qWarning().noquote() << "adb command given up after" << m_limit.interval() << "ms:"
                             << AdbProcess::argumentsForLog(m_process->arguments());
        m_process->kill();
    });
    connect(m_process, &AdbProcess::adbProcessResult, this, &AdbQueue::onResult);
}

namespace {

AdbQueue::Start execute(const QString &serial, const QStringList &args)
{
    return [serial, args](AdbProcess &process) { process.execute(serial, args); };
}

} // namespace

void AdbQueue::run(const QString &serial, const QStringList &args, Ended ended, int limitMs)
{
    run(execute(serial, args), std::move(ended), limitMs);
}

void AdbQueue::run(Start start, Ended ended, int limitMs)
{
    m_waiting.append({std::move(start), std::move(ended), {}, limitMs});
    startWaiting();
}

void AdbQueue::runNext(const QString &serial, const QStringList &args, Ended ended)
{
    m_waiting.prepend({execute(serial, args), std::move(ended), {}, kCommandLimitMs});
    startWaiting();
}

void AdbQueue::then(Step step)
{
    m_waiting.append({{}, {}, std::move(step), 0});
    startWaiting();
}

bool AdbQueue::endsRun(AdbProcess::ADB_EXEC_RESULT result)
{
    return result == AdbProcess::ADB_EXEC_SUCCESS || result == AdbProcess::ADB_EXEC_ERROR
        || result == AdbProcess::ADB_FAILED_TO_START;
}

void AdbQueue::clear()
{
    m_waiting.clear();
    ++m_generation;
    m_limit.stop();
    m_process->stopAndWait();
    m_busy = false;
    m_ended = nullptr;
}

bool AdbQueue::isIdle() const
{
    return !m_busy && m_waiting.isEmpty();
}

// A step may start commands or wait with the event loop running, and so
// come back here: the loop stops as soon as a command is under way.
void AdbQueue::startWaiting()
{
    while (!m_busy && !m_waiting.isEmpty()) {
        Item item = m_waiting.takeFirst();
        if (item.step) {
            item.step();
            continue;
        }
        m_busy = true;
        m_ended = std::move(item.ended);
        m_limit.start(item.limitMs);
        item.start(*m_process);
    }
}

// The end is handled once the process's other receivers have seen it, so
// that none of them reads the arguments or output of the next command.
void AdbQueue::onResult(AdbProcess::ADB_EXEC_RESULT result)
{
    if (!m_busy || !endsRun(result))
        return;
    m_limit.stop();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, result, generation] {
            if (generation == m_generation)
                finish(result);
        },
        Qt::QueuedConnection);
}

void AdbQueue::finish(AdbProcess::ADB_EXEC_RESULT result)
{
    ++m_generation;
    m_busy = false;
    const Ended ended = std::move(m_ended);
    m_ended = nullptr;
    if (ended)
        ended(result);
    startWaiting();
}
