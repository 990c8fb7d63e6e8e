#include "fpscounter.h"
#include "videobuffer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QSignalSpy>
#include <QTimerEvent>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// A publisher on a thread of its own, as the stream thread is.
class Publisher
{
public:
    explicit Publisher(VideoBuffer &buffer, qint64 stamp)
        : m_thread([this, &buffer, stamp] {
            buffer.decodingFrame()->pts = stamp;
            m_entered = true;
            bool previousSkipped = true;
            buffer.publishDecodedFrame(previousSkipped);
            m_done = true;
        })
    {
    }
    ~Publisher()
    {
        // A publisher that never returns would hang the join: leave it.
        if (m_done)
            m_thread.join();
        else
            m_thread.detach();
    }
    bool entered() const { return m_entered; }
    bool done() const { return m_done; }

private:
    std::atomic<bool> m_entered{false};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class TestVideoBuffer : public QObject
{
    Q_OBJECT
private slots:
    void publishAndConsume_data();
    void publishAndConsume();
    void renderExpiredWaitsForConsume();
    void renderExpiredReleasedByInterrupt();
    void fpsCounterPublishesEverySecond();
};

void TestVideoBuffer::publishAndConsume_data()
{
    QTest::addColumn<QString>("steps"); // P: publish, C: consume
    QTest::addColumn<int>("notifications");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("rendered");

    QTest::newRow("first picture") << "P" << 1 << 0 << 0;
    QTest::newRow("taken") << "PC" << 1 << 0 << 1;
    QTest::newRow("one replaced") << "PPC" << 1 << 1 << 1;
    QTest::newRow("two replaced") << "PPPC" << 1 << 2 << 1;
    QTest::newRow("GUI keeps up") << "PCPCPC" << 3 << 0 << 3;
    QTest::newRow("mixed") << "PCPPPCP" << 3 << 2 << 2;
}

void TestVideoBuffer::publishAndConsume()
{
    QFETCH(QString, steps);
    QFETCH(int, notifications);
    QFETCH(int, skipped);
    QFETCH(int, rendered);

    VideoBuffer buffer;
    QVERIFY(buffer.init());
    QSignalSpy ticks(buffer.fpsCounter(), &FpsCounter::updateFPS);
    int notified = 0;
    qint64 published = 0;
    // The steps run without the event loop, so all counts fall into the
    // same second of the counter.
    for (const QChar step : steps) {
        if (step == 'P') {
            buffer.decodingFrame()->pts = ++published;
            bool previousSkipped = true;
            buffer.publishDecodedFrame(previousSkipped);
            notified += previousSkipped ? 0 : 1;
        } else {
            buffer.lock();
            const AVFrame *frame = buffer.consumeFrame();
            // The GUI always gets the newest picture.
            QCOMPARE(frame->pts, published);
            buffer.unlock();
        }
    }
    QCOMPARE(notified, notifications);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(buffer.fpsCounter()->skippedPerSecond(), skipped);
    QCOMPARE(buffer.fpsCounter()->renderedPerSecond(), rendered);
    QCOMPARE(ticks.first().first().toUInt(), uint(rendered));
    buffer.deinit();
}

void TestVideoBuffer::renderExpiredWaitsForConsume()
{
    VideoBuffer buffer;
    QVERIFY(buffer.init(true));
    bool previousSkipped = true;
    buffer.publishDecodedFrame(previousSkipped);
    QVERIFY(!previousSkipped);

    std::atomic<bool> consumed{false};
    {
        Publisher second(buffer, 2);
        QTRY_VERIFY_WITH_TIMEOUT(second.entered(), 5000);
        buffer.lock();
        // Had the publisher not waited, it would almost surely be done by now.
        QVERIFY(!second.done());
        consumed = true;
        buffer.consumeFrame();
        buffer.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(second.done(), 5000);
    }
    buffer.lock();
    QCOMPARE(buffer.peekFrame()->pts, qint64(2));
    buffer.unlock();
    QVERIFY(consumed);
    buffer.deinit();
}

void TestVideoBuffer::renderExpiredReleasedByInterrupt()
{
    VideoBuffer buffer;
    QVERIFY(buffer.init(true));
    bool previousSkipped = true;
    buffer.publishDecodedFrame(previousSkipped);
    {
        Publisher blocked(buffer, 2);
        QTRY_VERIFY_WITH_TIMEOUT(blocked.entered(), 5000);
        buffer.interrupt();
        QTRY_VERIFY_WITH_TIMEOUT(blocked.done(), 5000);
    }
    // Once interrupted, nothing waits any more, and nothing is counted.
    {
        Publisher later(buffer, 3);
        QTRY_VERIFY_WITH_TIMEOUT(later.done(), 5000);
    }
    QSignalSpy ticks(buffer.fpsCounter(), &FpsCounter::updateFPS);
    QVERIFY(ticks.wait(3000));
    QCOMPARE(buffer.fpsCounter()->skippedPerSecond(), 0);
    buffer.deinit();
}

void TestVideoBuffer::fpsCounterPublishesEverySecond()
{
    FpsCounter counter;
    QSignalSpy ticks(&counter, &FpsCounter::updateFPS);
    counter.start();
    QVERIFY(counter.isStarted());
    for (int i = 0; i < 5; ++i)
        counter.addRenderedFrame();
    counter.addSkippedFrame();
    counter.addSkippedFrame();
    // Another timer's event is not the counter's second.
    QTimerEvent foreign(counter.startTimer(60000));
    QCoreApplication::sendEvent(&counter, &foreign);
    QCOMPARE(ticks.count(), 0);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(ticks.wait(3000));
    QCOMPARE(ticks.last().first().toUInt(), 5u);
    QCOMPARE(counter.skippedPerSecond(), 2);
    // Over the next half second nothing arrives, but the second still ends,
    // with 0.
    QVERIFY(ticks.wait(3000));
    QVERIFY(clock.elapsed() >= 1500);
    QCOMPARE(ticks.last().first().toUInt(), 0u);
    QCOMPARE(counter.skippedPerSecond(), 0);

    for (int i = 0; i < 3; ++i)
        counter.addRenderedFrame();
    QVERIFY(ticks.wait(3000));
    QCOMPARE(ticks.last().first().toUInt(), 3u);

    counter.addRenderedFrame();
    counter.stop();
    QVERIFY(!counter.isStarted());
    // The last second's figures stay; the running count is dropped.
    QCOMPARE(counter.renderedPerSecond(), 3);
    counter.start();
    QVERIFY(ticks.wait(3000));
    QCOMPARE(ticks.last().first().toUInt(), 0u);
}

QTEST_GUILESS_MAIN(TestVideoBuffer)
#include "tst_videobuffer.moc"
