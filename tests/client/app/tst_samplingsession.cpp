// The sampling session against a link that stands in for the phone: its
// state table, the orders it sends, its samples and labels.
#include "samplingsession.h"
#include "standinlink.h"
#include "transmission.h"
#include "util_data_total.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSize>
#include <QtTest>

namespace {

using State = SamplingSession::State;

// Turns a state into its enumerator's name through the meta-object system, so row names, recorded
// signals and failure messages read as "Paused" rather than a number. A value outside the enum has
// no key and gives an empty string.
QString nameOf(State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(state));
}

// Only the time differs between samples, so it is the mark by which a test tells which sample
// ended up in the records: "t1" comes from reach(), "t3" from act().
UTIL_DATA_TOTAL sampleAt(const QString &time)
{
    UTIL_DATA_TOTAL sample;
    sample.time = time;
    sample.fps = 60;
    sample.frameTimes = {16.5, 17};
    return sample;
}

// Parses an order as the link received it and picks out its OPERATE group. Text that is not a JSON
// object, or has no such group, gives an empty object, whose numbers read as 0.
QJsonObject operateGroup(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("OPERATE")).toObject();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls init() and cleanup()
// around each data row, so rows share neither a session, a link nor recorded signals. A slot
// ending in _data fills the table for the test of the same name.
class TestSamplingSession : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void startWaitsForTheServiceToAnswer_data();
    void startWaitsForTheServiceToAnswer();
    void heldBeginWaitsForTheSave_data();
    void heldBeginWaitsForTheSave();
    void samplesCarryTheOpenLabel();
    void openLabelFollowsPastTheFirstMinute();
    void failedStartKeepsTheSession();
    void keepsThePhoneItWasStartedWith();
    void reconnectsAfterAStop();
    void connectionThatNeverComes();
    void ordersCarryTheItems();
    void tapsInDevicePixels();
    void tapsInTheRecordedOrientation_data();
    void tapsInTheRecordedOrientation();
    void closeMakesNoLostSession();
    void restoredRowsOpenTheirLabels();

private:
    // Reaches the state as a tester would, with one sample taken in.
    void reach(State state);
    // Every signal of the session, in order, as text.
    void record();
    // What the tester or the link does, where its result is not checked:
    // "pause", "resume", "restore", "sample" (the next one comes), "lose"
    // (the link) or "close".
    void act(const QString &step);

    // Declared before the session, which is built on a reference to it: members are destroyed in
    // reverse order, so the link outlives the session even without cleanup().
    std::unique_ptr<StandInLink> m_link;
    std::unique_ptr<SamplingSession> m_session;
    // Filled by the connections that record() makes. Tests compare the whole list, so an extra,
    // missing or reordered signal fails just as a wrong one does.
    QStringList m_signals;
};

void TestSamplingSession::init()
{
    m_link = std::make_unique<StandInLink>();
    m_session = std::make_unique<SamplingSession>(*m_link);
    m_signals.clear();
}

// The session goes first because it refers to the link. Its destruction also ends the connections
// made by record(), so nothing more is written to the list on its behalf.
void TestSamplingSession::cleanup()
{
    m_session.reset();
    m_link.reset();
}

// A check that fails inside a helper returns from that helper only, not from the test. Tests that
// rely on the state therefore ask QTest::currentTestFailed() after this call and stop there.
void TestSamplingSession::reach(State state)
{
    reachState(*m_session, *m_link, state, sampleAt(QStringLiteral("t1")));
}

// Call it once per test, after the setup whose signals should not count; a second call would
// record each signal twice. The lambdas run directly at the emit, so the list keeps the order of
// emission across different signals.
void TestSamplingSession::record()
{
    SamplingSession *session = m_session.get();
    connect(session, &SamplingSession::stateChanged, this,
            [this](State state) { m_signals << QStringLiteral("state ") + nameOf(state); });
    connect(session, &SamplingSession::activeChanged, this,
            [this](bool active) { m_signals << (active ? QStringLiteral("active") : QStringLiteral("inactive")); });
    connect(session, &SamplingSession::cleared, this, [this] { m_signals << QStringLiteral("cleared"); });
    connect(session, &SamplingSession::labelOpened, this,
            [this](const SessionLabel &label) { m_signals << QStringLiteral("opened ") + label.text; });
    connect(session, &SamplingSession::connectionLost, this,
            [this](int kept) { m_signals << QStringLiteral("lost %1").arg(kept); });
    connect(session, &SamplingSession::began, this, [this] { m_signals << QStringLiteral("began"); });
    connect(session, &SamplingSession::startUnanswered, this, [this] { m_signals << QStringLiteral("unanswered"); });
}

// Steps are matched by exact text and an unknown one does nothing, so a misspelt step in a data
// row shows only through the results. "start", "stop" and "label" are left to the callers, which
// check what those return.
void TestSamplingSession::act(const QString &step)
{
    if (step == QLatin1String("pause"))
        m_session->pause();
    else if (step == QLatin1String("resume"))
        m_session->resume();
    else if (step == QLatin1String("restore"))
        m_session->beginRestore();
    else if (step == QLatin1String("sample"))
        m_session->addSample(sampleAt(QStringLiteral("t3")));
    else if (step == QLatin1String("lose"))
        m_link->lose();
    else if (step == QLatin1String("close"))
        m_session->close();
}

// One row for each state and action: the state reached, the orders sent to the phone and the
// signals emitted. Empty lists are expectations too: an action that does not apply must send
// nothing and emit nothing.
void TestSamplingSession::stateTable_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<State>("to");
    QTest::addColumn<QVector<int>>("orders");
    QTest::addColumn<QStringList>("emitted");

    using S = SamplingSession;
    const QStringList none;
    // What a session kept goes only once the service answers the start.
    const QStringList started{"state Starting", "active"};
    const QStringList stopped{"state Stopped", "inactive"};
    // The number is the count of samples kept when the link went. A paused session reached by
    // reach() holds two, a running one holds one, hence "lost 1" in the Running rows.
    const QStringList lost{"state Stopped", "inactive", "lost 2"};
    // Names the row after its start state and action, such as "Idle pause", so a failure points at
    // one cell of the table.
    const auto row = [](State from, const char *action, State to, QVector<int> orders, QStringList emitted) {
        QTest::addRow("%s %s", qPrintable(nameOf(from)), action)
            << from << QString::fromLatin1(action) << to << orders << emitted;
    };
    // Orders: 0 close, 1 sample, 2 pause, 3 stop.
    row(S::Idle, "start", S::Starting, {1}, started);
    row(S::Idle, "pause", S::Idle, {}, none);
    row(S::Idle, "resume", S::Idle, {}, none);
    row(S::Idle, "stop", S::Idle, {}, none);
    row(S::Idle, "label", S::Idle, {}, none);
    row(S::Idle, "restore", S::Restored, {}, {"state Restored"});
    // No signal and no change of state, yet the sample is counted: stateTable() expects the count
    // to go from 0 to 1 here.
    row(S::Idle, "sample", S::Idle, {}, none);
    row(S::Idle, "lose", S::Idle, {}, none);
    // Close sends its order in every state, even with no session to end; in the states without an
    // active session the order is its sole effect.
    row(S::Idle, "close", S::Idle, {0}, none);

    // The start was sent from Idle; the service has not answered it.
    for (const State starting : {S::Starting, S::StartingPaused}) {
        // Both waiting states share these rows and differ in pause and resume. From Starting,
        // pause sends order 2 and resume does nothing; from StartingPaused, pause does nothing and
        // resume sends order 1 again.
        const bool paused = starting == S::StartingPaused;
        row(starting, "start", starting, {}, none);
        row(starting, "pause", S::StartingPaused, paused ? QVector<int>{} : QVector<int>{2},
            paused ? none : QStringList{"state StartingPaused"});
        row(starting, "resume", S::Starting, paused ? QVector<int>{1} : QVector<int>{},
            paused ? QStringList{"state Starting"} : none);
        // Falls back to Idle, not Stopped, because no sample has come and the start was made from
        // Idle. The stop order is still sent, since the service may already have the start.
        row(starting, "stop", S::Idle, {3}, {"state Idle", "inactive"});
        row(starting, "label", starting, {}, none);
        row(starting, "restore", starting, {}, none);
        // The first sample is the service's answer. "cleared" comes before the new state and
        // "began" last, so a listener empties its view before it hears of the new session. A
        // paused start begins as Paused, not Running.
        row(starting, "sample", paused ? S::Paused : S::Running, {},
            {"cleared", paused ? "state Paused" : "state Running", "began"});
        // A link lost before the answer reports "unanswered" instead of "lost", since this session
        // has no samples to count.
        row(starting, "lose", S::Idle, {}, {"state Idle", "inactive", "unanswered"});
        row(starting, "close", S::Idle, {0}, {"state Idle", "inactive"});
    }

    row(S::Running, "start", S::Running, {}, none);
    row(S::Running, "pause", S::Paused, {2}, {"state Paused"});
    row(S::Running, "resume", S::Running, {}, none);
    row(S::Running, "stop", S::Stopped, {3}, stopped);
    // The session opened label1 with its first sample, so the first label the tester adds is
    // label2.
    row(S::Running, "label", S::Running, {}, {"opened label2"});
    row(S::Running, "restore", S::Running, {}, none);
    row(S::Running, "sample", S::Running, {}, none);
    row(S::Running, "lose", S::Stopped, {}, {"state Stopped", "inactive", "lost 1"});
    // Ends like a stop but with order 0. No "lost" follows, as the tester closed the connection on
    // purpose.
    row(S::Running, "close", S::Stopped, {0}, stopped);

    row(S::Paused, "start", S::Paused, {}, none);
    row(S::Paused, "pause", S::Paused, {}, none);
    // There is no order of its own for resuming: the sample order, 1, is sent again.
    row(S::Paused, "resume", S::Running, {1}, {"state Running"});
    row(S::Paused, "stop", S::Stopped, {3}, stopped);
    row(S::Paused, "label", S::Paused, {}, none);
    row(S::Paused, "restore", S::Paused, {}, none);
    // A sample that arrives while paused is still taken in, so the count rises by one though the
    // state stays Paused and no signal is recorded.
    row(S::Paused, "sample", S::Paused, {}, none);
    row(S::Paused, "lose", S::Stopped, {}, lost);
    row(S::Paused, "close", S::Stopped, {0}, stopped);

    for (const State kept : {S::Stopped, S::Restored}) {
        row(kept, "start", S::Starting, {1}, started);
        row(kept, "pause", kept, {}, none);
        row(kept, "resume", kept, {}, none);
        row(kept, "stop", kept, {}, none);
        row(kept, "label", kept, {}, none);
        // A session already Restored stays as it is, so no state signal is repeated; from Stopped
        // the change is announced.
        row(kept, "restore", S::Restored, {}, kept == S::Stopped ? QStringList{"state Restored"} : none);
        row(kept, "sample", kept, {}, none);
        row(kept, "lose", kept, {}, none);
        row(kept, "close", kept, {0}, none);
    }
}

// Every action keeps the samples, but a sample: the session's first clears
// what was kept, any other is taken in.
void TestSamplingSession::stateTable()
{
    QFETCH(State, from);
    QFETCH(QString, action);
    QFETCH(State, to);
    QFETCH(QVector<int>, orders);
    QFETCH(QStringList, emitted);

    reach(from);
    if (QTest::currentTestFailed())
        return;
    // Taken before the action, because a begin clears what was kept and the expected count below
    // is worked out from this one.
    const int kept = m_session->sampleCount();
    record();
    if (action == QLatin1String("start"))
        QCOMPARE(m_session->start(DeviceProfile()), !m_session->isActive());
    else if (action == QLatin1String("stop"))
        QCOMPARE(m_session->stop(), from == SamplingSession::Running || from == SamplingSession::Paused);
    else if (action == QLatin1String("label"))
        QCOMPARE(m_session->addLabel(), from == SamplingSession::Running);
    else
        act(action);

    QCOMPARE(nameOf(m_session->state()), nameOf(to));
    QCOMPARE(m_link->orders, orders);
    QCOMPARE(m_signals, emitted);
    // Active covers the four states from the start order to the end of the session: Starting,
    // StartingPaused, Running and Paused.
    const bool active = to != SamplingSession::Idle && to != SamplingSession::Stopped && to != SamplingSession::Restored;
    QCOMPARE(m_session->isActive(), active);
    QCOMPARE(m_session->isPaused(), to == SamplingSession::Paused || to == SamplingSession::StartingPaused);
    const bool taken = action == QLatin1String("sample");
    // A begin leaves just the sample that caused it, however many were kept: from Starting the
    // count becomes 1. Any other sample adds one, so Running goes from 1 to 2, and the remaining
    // actions leave the count alone.
    QCOMPARE(m_session->sampleCount(), emitted.contains(QStringLiteral("began")) ? 1 : kept + (taken ? 1 : 0));
}

// A connection that adb accepts may have no service behind it. What the
// session kept (its samples, labels, phone and state) stays until the
// service answers the start with a sample, and is what the session reads as
// meanwhile; a start whose connection closes first, or that is stopped
// first, leaves it as it was before the start, and what the connection
// still brings after that belongs to no session.
void TestSamplingSession::startWaitsForTheServiceToAnswer_data()
{
    QTest::addColumn<State>("from");
    QTest::addColumn<QString>("then");
    QTest::addColumn<State>("to");
    QTest::addColumn<QStringList>("emitted");

    using S = SamplingSession;
    // Nine sequences from each of the three states a start can be made from, 27 rows. The expected
    // lists leave out "state Starting" and "active", since the test records only after the start.
    for (const State from : {S::Idle, S::Stopped, S::Restored}) {
        const QString back = QStringLiteral("state ") + nameOf(from);
        const auto row = [from](const char *then, State to, const QStringList &emitted) {
            QTest::addRow("%s, %s", qPrintable(nameOf(from)), then) << from << QString::fromLatin1(then) << to
                                                                    << emitted;
        };
        row("sample", S::Running, {"cleared", "state Running", "began"});
        row("pause, sample", S::Paused, {"state StartingPaused", "cleared", "state Paused", "began"});
        row("lose", from, {back, "inactive", "unanswered"});
        row("pause, lose", from, {"state StartingPaused", back, "inactive", "unanswered"});
        // The tester gave up the start, so the old state returns without "unanswered", which is
        // kept for a link that closes by itself.
        row("stop", from, {back, "inactive"});
        row("pause, stop", from, {"state StartingPaused", back, "inactive"});
        // The late sample adds nothing to the list and must not begin a session: it belongs to the
        // start that was given up.
        row("stop, sample", from, {back, "inactive"});
        row("pause, stop, sample", from, {"state StartingPaused", back, "inactive"});
        row("lose, sample", from, {back, "inactive", "unanswered"});
    }
}

void TestSamplingSession::startWaitsForTheServiceToAnswer()
{
    QFETCH(State, from);
    QFETCH(QString, then);
    QFETCH(State, to);
    QFETCH(QStringList, emitted);

    reach(from);
    if (QTest::currentTestFailed())
        return;
    // From Idle there may be no phone, so the pointer can be null. The model is copied out as text
    // because the record behind the pointer could be overwritten in place, which comparing
    // pointers alone would not show.
    const DeviceProfile *keptPhone = m_session->phone();
    const QString keptModel = keptPhone ? keptPhone->model : QStringLiteral("none");
    const int keptCount = m_session->sampleCount();
    const QVector<SampleRecord> keptRecords = m_session->records();
    const bool keptUnsaved = m_session->hasUnsavedSamples();
    DeviceProfile chosen;
    chosen.model = QStringLiteral("Pixel");
    QVERIFY(m_session->start(chosen));
    record();
    // Until the answer, the session reads as what it kept.
    QCOMPARE(nameOf(m_session->keptState()), nameOf(from));
    // The same record as before the start, not the chosen "Pixel": the new phone takes over only
    // with the first sample.
    QCOMPARE(m_session->phone(), keptPhone);
    // No label is opened before the session has a sample.
    QVERIFY(!m_session->addLabel());
    for (const QString &step : then.split(QStringLiteral(", "))) {
        if (step == QLatin1String("stop"))
            QVERIFY(!m_session->stop()); // nothing had begun to be stopped
        else
            act(step);
    }

    QCOMPARE(nameOf(m_session->state()), nameOf(to));
    QCOMPARE(m_signals, emitted);
    // An answered start has replaced everything kept: the one record is "t3", the sample sent by
    // act(), and the one label is the new session's own. The checks further down hold only for a
    // start that was undone.
    if (emitted.contains(QStringLiteral("began"))) {
        QCOMPARE(m_session->phone()->model, QStringLiteral("Pixel"));
        QCOMPARE(m_session->records().size(), 1);
        QCOMPARE(m_session->records().first().time, QStringLiteral("t3"));
        QCOMPARE(m_session->labels().size(), 1);
        return;
    }
    QCOMPARE(m_session->phone(), keptPhone);
    QCOMPARE(keptPhone ? keptPhone->model : QStringLiteral("none"), keptModel);
    QCOMPARE(m_session->sampleCount(), keptCount);
    QCOMPARE(m_session->records().size(), keptRecords.size());
    QCOMPARE(m_session->hasUnsavedSamples(), keptUnsaved);
    // The next start connects anew, and its answer is taken in again.
    QVERIFY(m_session->connectToService());
    // Counted since the link was made in init(), so neither the start nor the way it ended
    // connected by itself.
    QCOMPARE(m_link->connects, 1);
    QVERIFY(m_session->start(chosen));
    // Samples were ignored after the abandoned start; this one must be accepted again and, as the
    // answer to a new start, replace what was kept, leaving one record.
    m_session->addSample(sampleAt(QStringLiteral("t4")));
    QCOMPARE(m_session->state(), SamplingSession::Running);
    QCOMPARE(m_session->records().size(), 1);
}

// A save of what was kept holds the begin: the answer that comes while its
// dialog is open, and what comes after it, wait until the save is done.
void TestSamplingSession::heldBeginWaitsForTheSave_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<QStringList>("whileHeld");
    QTest::addColumn<State>("to");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QStringList>("afterwards");

    using S = SamplingSession;
    const QStringList began{"cleared", "state Running", "began"};
    // Both samples wait and are replayed in order when the hold ends: the first clears the two
    // kept samples and begins the session, the second is added, which makes 2.
    QTest::newRow("answer") << "sample, sample" << QStringList() << S::Running << 2 << began;
    // The loss waits behind the sample it followed. Taken at once it would count as an unanswered
    // start; replayed in order, the session begins with one sample and then ends with "lost 1".
    QTest::newRow("answer, then the link lost")
        << "sample, lose" << QStringList() << S::Stopped << 1
        << (began + QStringList{"state Stopped", "inactive", "lost 1"});
    // Only the answer and what follows it are held. The pause comes before it, so its state change
    // shows at once, and the replayed begin leads to Paused.
    QTest::newRow("answer to a paused start")
        << "pause, sample" << QStringList{"state StartingPaused"} << S::Paused << 1
        << QStringList{"cleared", "state Paused", "began"};
    // With no answer waiting there is nothing to hold back: the start is undone at once and the
    // two kept samples remain.
    QTest::newRow("no answer, the link lost")
        << "lose" << QStringList{"state Stopped", "inactive", "unanswered"} << S::Stopped << 2 << QStringList();
    QTest::newRow("answer under two holds") << "hold, sample" << QStringList() << S::Running << 1 << began;
}

void TestSamplingSession::heldBeginWaitsForTheSave()
{
    QFETCH(QString, during);
    QFETCH(QStringList, whileHeld);
    QFETCH(State, to);
    QFETCH(int, samples);
    QFETCH(QStringList, afterwards);

    reach(SamplingSession::Stopped);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_session->start(DeviceProfile()));
    record();
    {
        // The hold lasts as long as this block. Its destructor at the closing brace lets the
        // waiting events through, which is why the later signals are checked only after the block.
        const SamplingSession::BeginHold hold(*m_session);
        std::unique_ptr<SamplingSession::BeginHold> second;
        for (const QString &step : during.split(QStringLiteral(", "))) {
            if (step == QLatin1String("hold"))
                second = std::make_unique<SamplingSession::BeginHold>(*m_session);
            else
                act(step);
        }
        QCOMPARE(m_signals, whileHeld);
        // Still the two samples of the stopped session, so a save in progress sees an unchanged
        // set.
        QCOMPARE(m_session->sampleCount(), 2);
        // Releasing the inner of two holds must let nothing through while the outer one lives. In
        // rows without "hold" the pointer is empty and this does nothing.
        second.reset();
        QCOMPARE(m_signals, whileHeld);
    }
    QCOMPARE(m_signals, whileHeld + afterwards);
    QCOMPARE(nameOf(m_session->state()), nameOf(to));
    QCOMPARE(m_session->sampleCount(), samples);
}

void TestSamplingSession::samplesCarryTheOpenLabel()
{
    QVERIFY(m_session->start(DeviceProfile()));
    QVERIFY(!m_session->hasUnsavedSamples());
    // Three samples fall under label1, so the label added next starts at index 3 and "t4" is the
    // first sample to carry label2.
    for (int i = 1; i <= 3; ++i)
        m_session->addSample(sampleAt(QStringLiteral("t%1").arg(i)));
    QVERIFY(m_session->hasUnsavedSamples());
    QVERIFY(m_session->addLabel());
    // A label never stays empty.
    QVERIFY(!m_session->addLabel());
    m_session->addSample(sampleAt(QStringLiteral("t4")));

    const QVector<SampleRecord> &records = m_session->records();
    QCOMPARE(records.size(), 4);
    // Records are numbered from 1, while the label bounds below are indices from 0.
    QCOMPARE(records.first().num, 1);
    QCOMPARE(records.first().time, QStringLiteral("t1"));
    QCOMPARE(records.first().frameTimes, (QVector<double>{16.5, 17}));
    QCOMPARE(records.at(2).label, QStringLiteral("label1"));
    QCOMPARE(records.at(3).label, QStringLiteral("label2"));
    const QVector<SessionLabel> &labels = m_session->labels();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0).start, 0);
    // The end is the index where the next label starts, so it is not part of this label: label1
    // covers indices 0 to 2 and label2 begins at 3.
    QCOMPARE(labels.at(0).end, 3);
    QCOMPARE(labels.at(1).start, 3);

    m_session->markSaved();
    QVERIFY(!m_session->hasUnsavedSamples());
    // The next session numbers its labels from 1 again.
    QVERIFY(m_session->stop());
    QVERIFY(m_session->start(DeviceProfile()));
    m_session->addSample(sampleAt(QStringLiteral("t5")));
    QCOMPARE(m_session->labels().size(), 1);
    QCOMPARE(m_session->labels().first().text, QStringLiteral("label1"));
    QCOMPARE(m_session->records().size(), 1);
    QCOMPARE(m_session->records().first().label, QStringLiteral("label1"));
}

void TestSamplingSession::openLabelFollowsPastTheFirstMinute()
{
    QVERIFY(m_session->start(DeviceProfile()));
    // While the samples do not exceed kStripSamples, the open label's end stays 0. The one sample
    // more makes it follow the count, so it reads 61. The times play no part, hence the empty
    // strings.
    for (int i = 0; i < SessionLabel::kStripSamples; ++i)
        m_session->addSample(sampleAt(QString()));
    QCOMPARE(m_session->labels().last().end, 0);
    m_session->addSample(sampleAt(QString()));
    QCOMPARE(m_session->labels().last().end, 61);
}

// The natural retry after a lost link cannot begin: the kept session stays
// as it was, to be saved.
void TestSamplingSession::failedStartKeepsTheSession()
{
    reach(SamplingSession::Running);
    QVERIFY(m_session->addLabel());
    m_link->lose();
    QCOMPARE(m_session->state(), SamplingSession::Stopped);
    // Recording starts after the loss, so the empty list at the end shows that the refused start
    // emits nothing, not even a passing "state Starting".
    record();
    QVERIFY(!m_session->start(DeviceProfile()));
    QCOMPARE(m_session->state(), SamplingSession::Stopped);
    QCOMPARE(m_session->sampleCount(), 1);
    QCOMPARE(m_session->labels().size(), 2);
    QVERIFY(m_session->hasUnsavedSamples());
    QCOMPARE(m_signals, QStringList());
}

// The phone's record is the session's own copy: a later choice rewrites the
// chosen phone's record in place, and a pulled cable leaves none, but the
// session keeps the facts it was started with until the next session begins.
// The copy stays where it is, for the charts that point at it.
void TestSamplingSession::keepsThePhoneItWasStartedWith()
{
    QVERIFY(!m_session->phone());
    DeviceProfile chosen;
    chosen.model = QStringLiteral("Mi10");
    chosen.policies = {{0, 4, {0, 1, 2, 3}}, {4, 3, {4, 5, 6}}, {7, 1, {7}}};
    QVERIFY(m_session->start(chosen));
    m_session->addSample(sampleAt(QStringLiteral("t1")));
    const DeviceProfile *phone = m_session->phone();
    QVERIFY(phone);
    QVERIFY(m_session->stop());

    // Changes the caller's profile after the start; the session's record must still read "Mi10"
    // with three policies.
    chosen.model = QStringLiteral("Pixel");
    chosen.policies = {{0, 4, {0, 1, 2, 3}}};
    QCOMPARE(phone->model, QStringLiteral("Mi10"));
    QCOMPARE(phone->policies.size(), 3);
    // With the socket down the start is refused, and a refused start must not touch the kept phone
    // either.
    m_link->state = QAbstractSocket::UnconnectedState;
    QVERIFY(!m_session->start(chosen));
    QCOMPARE(phone->model, QStringLiteral("Mi10"));

    m_link->state = QAbstractSocket::ConnectedState;
    QVERIFY(m_session->start(chosen));
    QCOMPARE(phone->model, QStringLiteral("Mi10"));
    m_session->addSample(sampleAt(QStringLiteral("t1")));
    // The address is unchanged while the contents are new: the record is overwritten in place when
    // the session begins, so a pointer taken earlier now reads "Pixel" with one policy.
    QCOMPARE(m_session->phone(), phone);
    QCOMPARE(phone->model, QStringLiteral("Pixel"));
    QCOMPARE(phone->policies.size(), 1);
}

// The service closes the connection at a stop, perhaps only after the next
// start was sent: the next start connects anew even while the socket still
// looks connected.
void TestSamplingSession::reconnectsAfterAStop()
{
    QVERIFY(m_session->connectToService());
    // The socket is connected and no session has been stopped on it, so there is no reason to
    // connect again.
    QCOMPARE(m_link->connects, 0);
    reach(SamplingSession::Stopped);
    QVERIFY(m_session->connectToService());
    QCOMPARE(m_link->connects, 1);
    // The need to reconnect is used up by the connect before it; a second call on the fresh
    // connection leaves the count at 1.
    QVERIFY(m_session->connectToService());
    QCOMPARE(m_link->connects, 1);

    // A closed socket is connected again, and the connection may come late.
    m_link->state = QAbstractSocket::UnconnectedState;
    m_link->answers = false;
    // The timer can fire only if connectToService() lets events run while it waits. The link is
    // the timer's context object, so the timer dies with it.
    QTimer::singleShot(250, m_link.get(), [this] { m_link->state = QAbstractSocket::ConnectedState; });
    QVERIFY(m_session->connectToService());
    QCOMPARE(m_link->connects, 2);
}

void TestSamplingSession::connectionThatNeverComes()
{
    m_link->state = QAbstractSocket::UnconnectedState;
    m_link->answers = false;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!m_session->connectToService());
    // Thirty waits of 100 ms.
    QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
    // The waits follow a single connect; it is not repeated for each of them.
    QCOMPARE(m_link->connects, 1);
}

void TestSamplingSession::ordersCarryTheItems()
{
    UTIL_PARA_TOTAL items;
    items.cpuLoad = true;
    items.frame = true;
    m_session->setItems(items);
    QVERIFY(m_session->start(DeviceProfile()));
    m_session->pause();
    // One text for the start and one for the pause. Each order is a complete command, so the pause
    // must carry the chosen items as well as the start.
    QCOMPARE(m_link->texts.size(), 2);
    for (const QString &text : qAsConst(m_link->texts)) {
        const QJsonObject command = QJsonDocument::fromJson(text.toUtf8()).object();
        QCOMPARE(command.value(QStringLiteral("CPU")).toObject().value(QStringLiteral("load")).toBool(), true);
        QCOMPARE(command.value(QStringLiteral("FPS")).toObject().value(QStringLiteral("frame")).toBool(), true);
    }
    QCOMPARE(m_session->command().order, int(UTIL_PARA_TOTAL::ORDER_PAUSE));
}

void TestSamplingSession::tapsInDevicePixels()
{
    const QSize screen(1080, 2340);
    UTIL_PARA_OPERATE step;
    step.object = 1;
    step.x = 0.5;
    step.y = 0.25;
    // Taps need a connected link but no session: this one is sent from Idle. Upright, the
    // fractions give 0.5 × 1080 = 540 and 0.25 × 2340 = 585.
    QVERIFY(m_session->tap(step, screen));
    // Turned sideways, width and height change places: 0.5 × 2340 = 1170 and 0.25 × 1080 = 270.
    step.orientation = 1;
    QVERIFY(m_session->tap(step, screen));
    QCOMPARE(m_link->orders, (QVector<int>{5, 5}));
    QCOMPARE(operateGroup(m_link->texts.at(0)).value(QStringLiteral("x")).toDouble(), 540.0);
    QCOMPARE(operateGroup(m_link->texts.at(0)).value(QStringLiteral("y")).toDouble(), 585.0);
    QCOMPARE(operateGroup(m_link->texts.at(1)).value(QStringLiteral("x")).toDouble(), 1170.0);
    QCOMPARE(operateGroup(m_link->texts.at(1)).value(QStringLiteral("y")).toDouble(), 270.0);
    // The command last sent stays the record: the next order carries the tap.
    QVERIFY(m_session->start(DeviceProfile()));
    QCOMPARE(operateGroup(m_link->texts.last()).value(QStringLiteral("x")).toDouble(), 1170.0);

    m_link->state = QAbstractSocket::UnconnectedState;
    QVERIFY(!m_session->tap(step, screen));
}

// The phone's size may come either way round (a tablet, a size override); a
// tap lands at the place of the picture it was recorded on, inside the screen.
void TestSamplingSession::tapsInTheRecordedOrientation_data()
{
    QTest::addColumn<QSize>("reported");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QPointF>("recorded");
    QTest::addColumn<QPointF>("tapped");

    // Taps at the recorded fractions of the screen as the recorded picture
    // showed it land inside the screen.
    const struct
    {
        QSize reported;
        int orientation;
        // The screen as the recorded picture showed it. It depends on the orientation alone, not
        // on which way round the size is reported: portrait is 1080 wide here in both cases.
        QSize shown;
    } screens[] = {
        {{1080, 2400}, 0, {1080, 2400}},
        {{1080, 2400}, 1, {2400, 1080}},
        {{2400, 1080}, 0, {1080, 2400}},
        {{2400, 1080}, 1, {2400, 1080}},
    };
    const struct
    {
        const char *name;
        QPointF at;
    } points[] = {
        {"top-left", {0, 0}}, {"top-right", {1, 0}}, {"bottom-left", {0, 1}},
        {"bottom-right", {1, 1}}, {"centre", {0.5, 0.5}},
    };
    for (const auto &screen : screens) {
        for (const auto &point : points) {
            // For example, the centre in portrait on a phone that reports 2400x1080 is expected at
            // 0.5 × 1080 = 540 and 0.5 × 2400 = 1200. Four screens with five points each give 20
            // rows.
            const QPointF tapped(point.at.x() * screen.shown.width(), point.at.y() * screen.shown.height());
            QTest::addRow("%dx%d, %s, %s", screen.reported.width(), screen.reported.height(),
                          screen.orientation ? "landscape" : "portrait", point.name)
                << screen.reported << screen.orientation << point.at << tapped;
        }
    }
}

void TestSamplingSession::tapsInTheRecordedOrientation()
{
    QFETCH(QSize, reported);
    QFETCH(int, orientation);
    QFETCH(QPointF, recorded);
    QFETCH(QPointF, tapped);
    UTIL_PARA_OPERATE step;
    step.x = recorded.x();
    step.y = recorded.y();
    step.orientation = orientation;
    QVERIFY(m_session->tap(step, reported));
    const QJsonObject operate = operateGroup(m_link->texts.last());
    const QPointF sent(operate.value(QStringLiteral("x")).toDouble(), operate.value(QStringLiteral("y")).toDouble());
    QCOMPARE(sent, tapped);
}

void TestSamplingSession::closeMakesNoLostSession()
{
    reach(SamplingSession::Running);
    m_session->close();
    QVERIFY(m_session->start(DeviceProfile()));
    record();
    // This loss belongs to the connection closed above, not to the new start. It must therefore
    // leave the session Starting, where a loss without a close before it would undo the start and
    // emit "unanswered".
    m_link->lose();
    QCOMPARE(m_session->state(), SamplingSession::Starting);
    QCOMPARE(m_signals, QStringList());
}

void TestSamplingSession::restoredRowsOpenTheirLabels()
{
    m_session->clear();
    m_session->beginRestore();
    record();
    // Rows at which label2, label3 and label4 begin. The first label has no entry because it
    // starts with the session.
    const QVector<int> starts{3, 10, 25};
    m_session->takeRestoredRows(0, 5, starts);
    QCOMPARE(m_session->sampleCount(), 5);
    // The two numbers are the first row and the row after the last, not a row and a length: 5 to
    // 30 brings the count to 30, not 35. The same full list of starts goes with each batch, and
    // only those inside the batch open a label: 3 in the first, 10 and 25 here.
    m_session->takeRestoredRows(5, 30, starts);
    QCOMPARE(m_session->sampleCount(), 30);
    QCOMPARE(m_signals, QStringList({"opened label2", "opened label3", "opened label4"}));
    const QVector<SessionLabel> &labels = m_session->labels();
    QCOMPARE(labels.size(), 4);
    QCOMPARE(labels.at(1).start, 3);
    QCOMPARE(labels.at(1).end, 10);
    QCOMPARE(labels.at(3).start, 25);
    // Restored rows are counted and labelled but make no sample records, and they leave nothing to
    // be saved.
    QVERIFY(m_session->records().isEmpty());
    QVERIFY(!m_session->hasUnsavedSamples());
}

// Runs on a QCoreApplication, so no display is needed, while timers and events still work for the
// connection tests.
QTEST_GUILESS_MAIN(TestSamplingSession)
#include "tst_samplingsession.moc"
