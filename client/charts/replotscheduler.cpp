#include "replotscheduler.h"

#include "replottable.h"

#include <QTimer>

#include <utility>

namespace {

constexpr int kFrameIntervalMs = 16;

} // namespace

ReplotScheduler::ReplotScheduler(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ReplotScheduler::replotNext);
}

void ReplotScheduler::add(Replottable* plot)
{
    m_plots.append(plot);
}

void ReplotScheduler::remove(Replottable* plot)
{
    m_plots.removeAll(plot);
    m_dirty.removeAll(plot);
    m_due.removeAll(plot);
}

void ReplotScheduler::markDirty(Replottable* plot)
{
    // A plot still due in this frame is drawn as it is by then.
    if (!m_dirty.contains(plot) && !m_due.contains(plot))
        m_dirty.append(plot);
    armTimer(kFrameIntervalMs);
}

void ReplotScheduler::markAllDirty()
{
    for (Replottable* plot : qAsConst(m_plots))
        markDirty(plot);
}

void ReplotScheduler::flush()
{
    m_timer->stop();
    // A replot may mark plots again (a resized canvas); those wait for the
    // next frame.
    const QVector<Replottable*> due = std::exchange(m_due, {}) + std::exchange(m_dirty, {});
    for (Replottable* plot : due) {
        // A handler of an earlier plot's signals may have deleted this one.
        if (m_plots.contains(plot))
            plot->updatePlot();
    }
}

bool ReplotScheduler::isPending() const
{
    return !m_dirty.isEmpty() || !m_due.isEmpty();
}

// One plot per pass of the event loop: a frame's replots each paint their
// canvas, and timers and input get their turn between them.
void ReplotScheduler::replotNext()
{
    if (m_due.isEmpty())
        m_due = std::exchange(m_dirty, {});
    if (m_due.isEmpty())
        return;
    Replottable* plot = m_due.takeFirst();
    if (m_plots.contains(plot))
        plot->updatePlot();
    // A replot may mark plots again (a resized canvas); those wait for the
    // next frame.
    if (!m_due.isEmpty())
        armTimer(0);
    else if (!m_dirty.isEmpty())
        armTimer(kFrameIntervalMs);
}

void ReplotScheduler::armTimer(int intervalMs)
{
    if (!m_timer->isActive())
        m_timer->start(intervalMs);
}
