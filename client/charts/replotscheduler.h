#ifndef REPLOTSCHEDULER_H
#define REPLOTSCHEDULER_H

#include <QObject>
#include <QVector>

class QTimer;
class Replottable;

// Replots the plots of one chart column whose picture changed, from one
// frame timer at up to 60 Hz. A plot is marked when a sample, its range or
// curves, or the pointer change; with nothing changing, nothing runs. The
// column owns it; its plots must be removed before it goes. GUI thread only.
class ReplotScheduler : public QObject
{
    Q_OBJECT

public:
    explicit ReplotScheduler(QObject* parent = nullptr);

    void add(Replottable* plot);
    void remove(Replottable* plot);
    void markDirty(Replottable* plot);
    // Every plot, as when something all of them draw changed.
    void markAllDirty();
    // Replots every marked plot now.
    void flush();
    bool isPending() const;

private:
    void replotNext();
    void armTimer(int intervalMs);

    QVector<Replottable*> m_plots;
    QVector<Replottable*> m_dirty;
    // The plots of the frame being replotted.
    QVector<Replottable*> m_due;
    QTimer* m_timer;
};

#endif // REPLOTSCHEDULER_H
