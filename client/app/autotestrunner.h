#ifndef AUTOTESTRUNNER_H
#define AUTOTESTRUNNER_H

#include "util_para_operate.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

// Replays an auto-test script a number of times on the monotonic clock:
// each step is due its time after the step before it was due (the first
// after the start of its pass), so lateness does not add up within a pass,
// and each pass starts once the one before it has ended.
//
// While anything waits in an event loop of its own above the run (a
// question to the tester, a connection being awaited, a step whose handler
// waits), the run waits too and goes on once that has finished.
class AutoTestRunner : public QObject
{
    Q_OBJECT

public:
    explicit AutoTestRunner(QObject *parent = nullptr);

    bool isRunning() const { return m_phase == Running; }
    // Neither running nor ending: a run may start.
    bool isIdle() const { return m_phase == Idle; }
    // Runs the steps loops times over. One run at a time: refused, with a
    // line in the action log, until the run before has ended.
    bool start(const QVector<UTIL_PARA_OPERATE> &steps, int loops);
    // No further step is dispatched; the run ends once whatever asked for
    // the stop has finished.
    void stop();
    // Every further step would wait for the phone in vain: the run stops,
    // with one line in the action log.
    void endWithoutPhone();

signals:
    void stepDue(const UTIL_PARA_OPERATE &step);
    // The run ends. One that went through all its passes still counts as
    // running here, so a session stopped now is saved at once; a stopped
    // run does not.
    void finished();

private:
    enum Phase { Idle, Running, Ending };

    void advance();
    // The step's delay after the one before it (the first's after its pass
    // began). Steps come up in order, each first in the first pass.
    qint64 delayBefore(int step);
    // Begins passes until one has steps; false once no pass is left.
    bool beginPass();
    void finish();

    Phase m_phase = Idle;
    QVector<UTIL_PARA_OPERATE> m_steps;
    // The delays of the steps that have come up so far.
    QVector<qint64> m_delays;
    // The time of the last step whose delay is known, ms into the pass.
    qint64 m_lastParsedMs = 0;
    int m_loopsLeft = 0;
    int m_next = 0;
    // When the last step was due, or when the pass began; on m_clock.
    qint64 m_due = 0;
    // The event-loop depth the run was started at.
    int m_loopLevel = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

#endif // AUTOTESTRUNNER_H
