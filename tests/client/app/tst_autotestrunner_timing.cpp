// The auto-test runner alone: when its steps fire on the monotonic clock,
// its passes, the ways a run ends and the one-run rule. Only lower bounds of
// the clock are asserted, and upper ones far beyond what a busy machine adds.
#include "autotestrunner.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QtTest>

namespace {

// Each step names itself in its remark.
UTIL_PARA_OPERATE step(const QString &time, const QString &name)
{
    UTIL_PARA_OPERATE operate;
    operate.object = 1;
    operate.time = time;
    operate.remark = name;
    return operate;
}

QString actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

constexpr int kRunWait = 20000;

} // namespace

class TestAutoTestRunnerTiming : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void stepsFireAtTheirOffsets();
    void timesThatDoNotMoveOn();
    void passes_data();
    void passes();
    void latenessDoesNotAddUp();
    void stopMidWait();
    void stopFromAStepEndsAfterIt();
    void oneRunAtATime();
    void waitsForAWaitAboveIt();
    void endWithoutPhoneIsSaidOnce();

private:
    // Records every dispatch (remark and time since start) and the end.
    void watch();
    QStringList names() const;

    std::unique_ptr<AutoTestRunner> m_runner;
    QElapsedTimer m_clock;
    QVector<QPair<QString, qint64>> m_fired;
    int m_finished = 0;
    bool m_runningAtFinish = false;
};

void TestAutoTestRunnerTiming::init()
{
    QFile(QStringLiteral("log.txt")).resize(0);
    m_runner = std::make_unique<AutoTestRunner>();
    m_fired.clear();
    m_finished = 0;
    m_runningAtFinish = false;
    watch();
}

void TestAutoTestRunnerTiming::watch()
{
    connect(m_runner.get(), &AutoTestRunner::stepDue, this,
            [this](const UTIL_PARA_OPERATE &operate) { m_fired.append({operate.remark, m_clock.elapsed()}); });
    connect(m_runner.get(), &AutoTestRunner::finished, this, [this] {
        ++m_finished;
        m_runningAtFinish = m_runner->isRunning();
    });
}

QStringList TestAutoTestRunnerTiming::names() const
{
    QStringList all;
    for (const auto &fired : m_fired)
        all << fired.first;
    return all;
}

// Two passes of three steps, two of them at the same time; the second pass
// starts after the first has ended.
void TestAutoTestRunnerTiming::stepsFireAtTheirOffsets()
{
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:00.100", "a"), step("00:00:00.250", "b"), step("00:00:00.250", "c")}, 2));
    QVERIFY(m_runner->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList({"a", "b", "c", "a", "b", "c"}));
    const auto at = [this](int i) { return m_fired.at(i).second; };
    QVERIFY2(at(0) >= 100, qPrintable(QString::number(at(0))));
    QVERIFY2(at(1) >= 250, qPrintable(QString::number(at(1))));
    QVERIFY(at(2) >= at(1));
    QVERIFY2(at(3) >= at(2) + 100, qPrintable(QStringLiteral("%1 %2").arg(at(2)).arg(at(3))));
    QVERIFY2(at(4) >= at(2) + 250, qPrintable(QStringLiteral("%1 %2").arg(at(2)).arg(at(4))));
    // A run that went through: still running while it ends, so the session
    // it stops is saved at once.
    QVERIFY(m_runningAtFinish);
    QVERIFY(m_runner->isIdle());
    QVERIFY(!m_runner->isRunning());
}

// A time that does not parse counts as 0 and a time earlier than the step
// before is due at once: neither waits after the step before it, in every
// pass.
void TestAutoTestRunnerTiming::timesThatDoNotMoveOn()
{
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:01.000", "a"), step("later", "b"), step("00:00:00.900", "c")}, 2));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList({"a", "b", "c", "a", "b", "c"}));
    const auto at = [this](int i) { return m_fired.at(i).second; };
    QVERIFY(at(0) >= 1000);
    QVERIFY2(at(3) >= at(2) + 1000, qPrintable(QStringLiteral("%1 %2").arg(at(2)).arg(at(3))));
    for (const int a : {0, 3}) {
        const qint64 after = at(a + 2) - at(a);
        QVERIFY2(after < 800, qPrintable(QString::number(after)));
    }
}

void TestAutoTestRunnerTiming::passes_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("loops");
    QTest::addColumn<int>("fired");
    QTest::newRow("three passes") << 2 << 3 << 6;
    QTest::newRow("no pass") << 2 << 0 << 0;
    QTest::newRow("empty script") << 0 << 3 << 0;
}

void TestAutoTestRunnerTiming::passes()
{
    QFETCH(int, steps);
    QFETCH(int, loops);
    QFETCH(int, fired);
    QVector<UTIL_PARA_OPERATE> script;
    for (int i = 0; i < steps; ++i)
        script << step("00:00:00.000", QString::number(i));
    m_clock.start();
    QVERIFY(m_runner->start(script, loops));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(m_fired.size(), fired);
    QVERIFY(m_runningAtFinish);
}

// A step whose handler holds the thread comes late; the step after it is
// due at its planned time all the same, not its delay after the late one.
// The handler holds the thread until a point of the run's clock, not for a
// time of its own, so a late start on a busy machine does not move it.
void TestAutoTestRunnerTiming::latenessDoesNotAddUp()
{
    connect(m_runner.get(), &AutoTestRunner::stepDue, this, [this](const UTIL_PARA_OPERATE &operate) {
        if (operate.remark == QLatin1String("a")) {
            while (m_clock.elapsed() < 1600)
                QThread::msleep(5);
        }
    });
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:00.100", "a"), step("00:00:00.200", "b"), step("00:00:02.000", "c")}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList({"a", "b", "c"}));
    const qint64 c = m_fired.at(2).second;
    QVERIFY(c >= 2000);
    // Its delay after the late step would put it past 3500 ms.
    QVERIFY2(c < 3000, qPrintable(QString::number(c)));
}

void TestAutoTestRunnerTiming::stopMidWait()
{
    QTimer::singleShot(300, m_runner.get(), &AutoTestRunner::stop);
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:00.050", "a"), step("00:01:00.000", "b")}, 2));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList{"a"});
    QVERIFY(!m_runningAtFinish);
    QVERIFY(m_runner->isIdle());
    // Stopping an idle runner does nothing.
    m_runner->stop();
    QVERIFY(m_runner->isIdle());
    QCoreApplication::processEvents();
    QCOMPARE(m_finished, 1);
}

// A stop asked for by a step's own handler (a tester's answer, a phone gone)
// ends the run once that handler has returned, and no later step fires.
void TestAutoTestRunnerTiming::stopFromAStepEndsAfterIt()
{
    bool inHandler = false;
    bool endedInHandler = false;
    connect(m_runner.get(), &AutoTestRunner::finished, this, [&] { endedInHandler = inHandler; });
    connect(m_runner.get(), &AutoTestRunner::stepDue, this, [&](const UTIL_PARA_OPERATE &operate) {
        if (operate.remark != QLatin1String("a"))
            return;
        inHandler = true;
        m_runner->stop();
        spinFor(50);
        inHandler = false;
    });
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:00.000", "a"), step("00:00:00.000", "b")}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList{"a"});
    QVERIFY(!endedInHandler);
}

void TestAutoTestRunnerTiming::oneRunAtATime()
{
    m_clock.start();
    QVERIFY(m_runner->start({step("00:01:00.000", "a")}, 1));
    QVERIFY(!m_runner->start({step("00:00:00.000", "b")}, 1));
    QCOMPARE(actionLog().count(QStringLiteral("Action:auto test Msg:refused: a run is still active")), 1);
    // A stopped run refuses another until it has ended.
    m_runner->stop();
    QVERIFY(!m_runner->isRunning());
    QVERIFY(!m_runner->start({step("00:00:00.000", "b")}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QVERIFY(m_runner->start({step("00:00:00.000", "c")}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 2, kRunWait);
    QCOMPARE(names(), QStringList{"c"});
}

// While an event loop of its own runs above the run (a question to the
// tester, a step's handler that waits), no step fires and the run does not
// end; it goes on once that loop has returned.
void TestAutoTestRunnerTiming::waitsForAWaitAboveIt()
{
    qint64 questionAnswered = -1;
    QTimer::singleShot(20, this, [&] {
        spinFor(400);
        questionAnswered = m_clock.elapsed();
    });
    qint64 handlerReturned = -1;
    connect(m_runner.get(), &AutoTestRunner::stepDue, this, [&](const UTIL_PARA_OPERATE &operate) {
        if (operate.remark != QLatin1String("a"))
            return;
        spinFor(300);
        handlerReturned = m_clock.elapsed();
    });
    m_clock.start();
    QVERIFY(m_runner->start({step("00:00:00.100", "a"), step("00:00:00.150", "b")}, 1));
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(names(), QStringList({"a", "b"}));
    QVERIFY(questionAnswered > 0);
    QVERIFY2(m_fired.at(0).second >= questionAnswered,
             qPrintable(QStringLiteral("%1 %2").arg(m_fired.at(0).second).arg(questionAnswered)));
    QVERIFY(m_fired.at(1).second >= handlerReturned);
}

void TestAutoTestRunnerTiming::endWithoutPhoneIsSaidOnce()
{
    const QString line = QStringLiteral("Action:auto test Msg:ended: the phone cannot be reached");
    m_runner->endWithoutPhone();
    QCOMPARE(actionLog().count(line), 0);
    m_clock.start();
    QVERIFY(m_runner->start({step("00:01:00.000", "a")}, 1));
    m_runner->endWithoutPhone();
    m_runner->endWithoutPhone();
    QTRY_COMPARE_WITH_TIMEOUT(m_finished, 1, kRunWait);
    QCOMPARE(actionLog().count(line), 1);
    QVERIFY(!m_runningAtFinish);
    QVERIFY(m_fired.isEmpty());
}

QTEST_GUILESS_MAIN(TestAutoTestRunnerTiming)
#include "tst_autotestrunner_timing.moc"
