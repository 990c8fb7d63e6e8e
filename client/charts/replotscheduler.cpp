#include "replotscheduler.h"

#include "customplot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <utility>

namespace {

constexpr int kFrameIntervalMs = 16;

struct SchedulerState
{
    QVector<CustomPlot*> plots;
    QVector<CustomPlot*> dirty;
    QPointer<QTimer> timer;
};

SchedulerState& state()
{
    static SchedulerState s;
    return s;
}

void startTimer()
{
    SchedulerState& s = state();
    if (!s.timer) {
        // Owned by the application, so it goes away with the event loop.
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setSingleShot(true);
        s.timer->setInterval(kFrameIntervalMs);
        QObject::connect(s.timer, &QTimer::timeout, &ReplotScheduler::flush);
    }
    if (!s.timer->isActive())
        s.timer->start();
}

} // namespace

void ReplotScheduler::add(CustomPlot* plot)
{
    state().plots.append(plot);
}

void ReplotScheduler::remove(CustomPlot* plot)
{
    state().plots.removeAll(plot);
    state().dirty.removeAll(plot);
}

void ReplotScheduler::markDirty(CustomPlot* plot)
{
    SchedulerState& s = state();
    if (!s.dirty.contains(plot))
        s.dirty.append(plot);
    startTimer();
}

void ReplotScheduler::markAllDirty()
{
    SchedulerState& s = state();
    for (CustomPlot* plot : qAsConst(s.plots)) {
        if (!s.dirty.contains(plot))
            s.dirty.append(plot);
    }
    if (!s.dirty.isEmpty())
        startTimer();
}

void ReplotScheduler::flush()
{
    SchedulerState& s = state();
    if (s.timer)
        s.timer->stop();
    // A replot may mark plots again (a resized canvas); those wait for the
    // next frame.
    const QVector<CustomPlot*> due = std::exchange(s.dirty, {});
    for (CustomPlot* plot : due) {
        // A handler of an earlier plot's signals may have deleted this one.
        if (s.plots.contains(plot))
            plot->updatePlot();
    }
}

bool ReplotScheduler::isPending()
{
    return !state().dirty.isEmpty();
}
