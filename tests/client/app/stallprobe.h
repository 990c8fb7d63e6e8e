#ifndef STALLPROBE_H
#define STALLPROBE_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Watches the GUI thread: a 10 ms timer that can only tick while the thread
// processes events, so the longest time between two ticks is the longest
// time the thread went without processing events.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_longest = qMax(m_longest, m_sinceTick.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start(10);
    }
    // The longest gap so far, the one still open included.
    qint64 longestMs() const { return qMax(m_longest, m_sinceTick.elapsed()); }
    qint64 stop()
    {
        m_timer.stop();
        return longestMs();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

#endif // STALLPROBE_H
