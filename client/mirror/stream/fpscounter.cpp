/*
 * Counts pictures in two running atomics and, on a one-second timer, moves the counts into the
 * plain members that the getters read. start() clears the running counts before the timer begins.
 */
#include "fpscounter.h"

#include <QTimerEvent>

FpsCounter::FpsCounter(QObject *parent)
    : QObject(parent)
{
}

FpsCounter::~FpsCounter() = default;

void FpsCounter::start()
{
    resetCounts();
    startCountTimer();
}

void FpsCounter::stop()
{
    stopCountTimer();
    resetCounts();
}

bool FpsCounter::isStarted() const
{
    return m_counterTimer != 0;
}

void FpsCounter::addRenderedFrame()
{
    m_runningRendered.fetch_add(1, std::memory_order_relaxed);
}

void FpsCounter::addSkippedFrame()
{
    m_runningSkipped.fetch_add(1, std::memory_order_relaxed);
}

int FpsCounter::renderedPerSecond() const
{
    return m_rendered;
}

int FpsCounter::skippedPerSecond() const
{
    return m_skipped;
}

void FpsCounter::timerEvent(QTimerEvent *event)
{
    if (!event || event->timerId() != m_counterTimer)
        return;
    // exchange reads and zeroes in one step: a picture counted at this moment falls into this
    // second or the next, but is not lost.
    m_rendered = m_runningRendered.exchange(0, std::memory_order_relaxed);
    m_skipped = m_runningSkipped.exchange(0, std::memory_order_relaxed);
    emit updateFPS(static_cast<uint>(m_rendered));
}

void FpsCounter::startCountTimer()
{
    // Without this a second start() would leave the old timer running with its id forgotten.
    stopCountTimer();
    m_counterTimer = startTimer(1000, Qt::CoarseTimer);
}

void FpsCounter::stopCountTimer()
{
    if (m_counterTimer) {
        killTimer(m_counterTimer);
        m_counterTimer = 0;
    }
}

void FpsCounter::resetCounts()
{
    m_runningRendered.store(0, std::memory_order_relaxed);
    m_runningSkipped.store(0, std::memory_order_relaxed);
}
