#ifndef STALLMETER_H
#define STALLMETER_H

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The longest time the thread's event loop went without serving a timer
// that asks to run every 5 ms: how long the thread was stalled at most.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longestMs = qMax(m_longestMs, m_sinceLast.restart());
        });
    }

    void start()
    {
        m_longestMs = 0;
        m_sinceLast.start();
        m_timer.start(5);
    }
    void stop() { m_timer.stop(); }
    qint64 longestMs() const { return qMax(m_longestMs, m_timer.isActive() ? m_sinceLast.elapsed() : 0); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceLast;
    qint64 m_longestMs = 0;
};

#endif // STALLMETER_H
