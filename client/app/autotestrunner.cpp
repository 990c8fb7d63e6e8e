#include "autotestrunner.h"

#include "applog.h"

#include <QThread>
#include <QTime>

namespace {

// A run held by a wait above it looks again this often.
constexpr int kHeldRecheckMs = 10;

// A time that does not parse counts as 0.
qint64 msecsOf(const QString &time)
{
    const QTime parsed = QTime::fromString(time, QStringLiteral("hh:mm:ss.zzz"));
    return parsed.isValid() ? parsed.msecsSinceStartOfDay() : 0;
}

int loopLevel()
{
    return int(QThread::currentThread()->loopLevel());
}

} // namespace

AutoTestRunner::AutoTestRunner(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AutoTestRunner::advance);
}

bool AutoTestRunner::start(const QVector<UTIL_PARA_OPERATE> &steps, int loops)
{
    if (m_phase != Idle) {
        appLog.write(QStringLiteral("auto test"), QStringLiteral("refused: a run is still active"));
        return false;
    }
    m_phase = Running;
    m_steps = steps;
    m_delays.clear();
    m_lastParsedMs = 0;
    m_loopsLeft = loops;
    m_next = m_steps.size();
    m_loopLevel = loopLevel();
    m_clock.start();
    // The first pass begins once the request that started the run has been
    // answered.
    m_timer.start(0);
    return true;
}

void AutoTestRunner::stop()
{
    if (m_phase != Running)
        return;
    m_phase = Ending;
    m_timer.start(0);
}

void AutoTestRunner::endWithoutPhone()
{
    if (m_phase != Running)
        return;
    stop();
    appLog.write(QStringLiteral("auto test"), QStringLiteral("ended: the phone cannot be reached"));
}

void AutoTestRunner::advance()
{
    if (m_phase == Idle)
        return;
    if (loopLevel() > m_loopLevel) {
        m_timer.start(kHeldRecheckMs);
        return;
    }
    if (m_phase == Ending || (m_next == m_steps.size() && !beginPass())) {
        finish();
        return;
    }
    const qint64 due = m_due + delayBefore(m_next);
    const qint64 early = due - m_clock.elapsed();
    // A step is dispatched once its time has passed.
    if (early >= 0) {
        m_timer.start(int(early) + 1);
        return;
    }
    m_due = due;
    const UTIL_PARA_OPERATE step = m_steps.at(m_next++);
    emit stepDue(step);
    // The next step waits at least for the next pass of the event loop.
    m_timer.start(0);
}

// Each time is read once, when its step first comes up: reading all of a
// long script at the start would hold the window for seconds. A step earlier
// than the one before it is due at once.
qint64 AutoTestRunner::delayBefore(int step)
{
    if (step == m_delays.size()) {
        const qint64 at = msecsOf(m_steps.at(step).time);
        m_delays.append(at - m_lastParsedMs);
        m_lastParsedMs = at;
    }
    return m_delays.at(step);
}

bool AutoTestRunner::beginPass()
{
    while (m_loopsLeft > 0) {
        --m_loopsLeft;
        m_next = 0;
        m_due = m_clock.elapsed();
        if (!m_steps.isEmpty())
            return true;
    }
    return false;
}

void AutoTestRunner::finish()
{
    emit finished();
    m_phase = Idle;
    m_timer.stop();
}
