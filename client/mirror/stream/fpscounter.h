#ifndef FPSCOUNTER_H
#define FPSCOUNTER_H

#include <QObject>

#include <atomic>

// Counts the pictures that reached the screen and those replaced before the
// screen took them, and publishes the rendered count once a second. The
// skipped count is raised by the stream thread, everything else happens on
// the thread the counter lives in (the GUI thread).
class FpsCounter : public QObject
{
    Q_OBJECT
public:
    explicit FpsCounter(QObject *parent = nullptr);
    ~FpsCounter() override;

    void start();
    void stop();
    bool isStarted() const;

    void addRenderedFrame();
    void addSkippedFrame();

    // The counts of the last full second.
    int renderedPerSecond() const;
    int skippedPerSecond() const;

signals:
    void updateFPS(uint fps);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startCountTimer();
    void stopCountTimer();
    void resetCounts();

    int m_counterTimer = 0;
    int m_rendered = 0;
    int m_skipped = 0;
    std::atomic<int> m_runningRendered{0};
    std::atomic<int> m_runningSkipped{0};
};

#endif // FPSCOUNTER_H
