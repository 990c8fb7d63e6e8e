#include "replotscheduler.h"

#include "replottable.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <utility>

namespace {

constexpr int kFrameIntervalMs = 16;

struct SchedulerState
{
    QVector<Replottable*> plots;
    QVector<Replottable*> dirty;
    // The plots of the frame being replotted.
    QVector<Replottable*> due;
    QPointer<QTimer> timer;
};

SchedulerState& state()
{
    static SchedulerState s;
    return s;
}

void replotNext();

void startTimer(int intervalMs = kFrameIntervalMs)
{
    SchedulerState& s = state();
    if (!s.timer) {
        // Owned by the application, so it goes away with the event loop.
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setSingleShot(true);
        QObject::connect(s.timer, &QTimer::timeout, &replotNext);
    }
    if (!s.timer->isActive())
        s.timer->start(intervalMs);
}

// One plot per pass of the event loop: a frame's replots each paint their
// canvas, and timers and input get their turn between them.
void replotNext()
{
    SchedulerState& s = state();
    if (s.due.isEmpty())
        s.due = std::exchange(s.dirty, {});
    if (s.due.isEmpty())
        return;
    Replottable* plot = s.due.takeFirst();
    if (s.plots.contains(plot))
        plot->updatePlot();
    // A replot may mark plots again (a resized canvas); those wait for the
    // next frame.
    if (!s.due.isEmpty())
        startTimer(0);
    else if (!s.dirty.isEmpty())
        startTimer();
}

} // namespace

void ReplotScheduler::add(Replottable* plot)
{
    state().plots.append(plot);
}

void ReplotScheduler::remove(Replottable* plot)
{
    state().plots.removeAll(plot);
    state().dirty.removeAll(plot);
    state().due.removeAll(plot);
}

void ReplotScheduler::markDirty(Replottable* plot)
{
    SchedulerState& s = state();
    // A plot still due in this frame is drawn as it is by then.
    if (!s.dirty.contains(plot) && !s.due.contains(plot))
        s.dirty.append(plot);
    startTimer();
}

void ReplotScheduler::markAllDirty()
{
    for (Replottable* plot : qAsConst(state().plots))
        markDirty(plot);
}

void ReplotScheduler::flush()
{
    SchedulerState& s = state();
    if (s.timer)
        s.timer->stop();
    // A replot may mark plots again (a resized canvas); those wait for the
    // next frame.
    const QVector<Replottable*> due = std::exchange(s.due, {}) + std::exchange(s.dirty, {});
    for (Replottable* plot : due) {
        // A handler of an earlier plot's signals may have deleted this one.
        if (s.plots.contains(plot))
            plot->updatePlot();
    }
}

bool ReplotScheduler::isPending()
{
    return !state().dirty.isEmpty() || !state().due.isEmpty();
}
