#ifndef SAMPLINGSESSION_H
#define SAMPLINGSESSION_H

#include "deviceprofile.h"
#include "samplerecord.h"
#include "sessionlabel.h"
#include "util_data_total.h"
#include "util_para_total.h"

#include <QObject>
#include <QVector>

#include <optional>

class QSize;
class Transmission;

// One sampling session: its state, the samples it took in, the time labels
// that mark its phases and the orders that reach the service through the
// link. The window renders the state; the charts and the label strip follow
// the signals.
//
// A connection that adb accepts may have no service behind it: a start
// counts only once the service answers it with its first sample. Until
// then the session holds what it kept (its samples, labels and phone, in
// the state they were in), and whatever reads the session reads that.
// What each action does, by state ("kept": back to the state before the
// start; "-": nothing):
//
//                 start     pause           resume    stop     label  sample           lost link
//  Idle           Starting  -               -         -        -      taken in (1)     -
//  Starting       -         StartingPaused  -         kept     -      begins, Running  kept, unanswered
//  StartingPaused -         -               Starting  kept     -      begins, Paused   kept, unanswered
//  Running        -         Paused          -         Stopped  opens  taken in         Stopped, lost
//  Paused         -         -               Running   Stopped  -      taken in (2)     Stopped, lost
//  Stopped        Starting  -               -         -        -      taken in (1, 2)  -
//  Restored       Starting  -               -         -        -      taken in (1)     -
//
// (1) Dropped after a start that ended before the service answered it: what
//     its connection still brings belongs to no session.
// (2) In flight at the pause or stop.
// A restore makes a session that is not active Restored; the close ends an
// active one as a stop does.
class SamplingSession : public QObject
{
    Q_OBJECT
    // The window tests put the session into the states a phone would.
    friend class MainWindowProbe;

public:
    enum State {
        Idle,
        // The start was sent; the service has not answered it yet.
        Starting,
        // The same, paused before the answer came.
        StartingPaused,
        Running,
        Paused,
        // Ended; its samples stay, to be saved, until the next start or restore.
        Stopped,
        // The charts show a restored workbook, which is not saved again.
        Restored,
    };
    Q_ENUM(State)

    // While one lives, a start that the service answers does not begin yet:
    // a save of what was kept, whose questions and dialog let events through,
    // writes what the tester was asked about. The answer, and what came
    // after it, are taken in once the last hold has gone.
    class BeginHold
    {
    public:
        explicit BeginHold(SamplingSession &session);
        ~BeginHold();
        BeginHold(const BeginHold &) = delete;
        BeginHold &operator=(const BeginHold &) = delete;

    private:
        SamplingSession &m_session;
    };

    explicit SamplingSession(Transmission &link, QObject *parent = nullptr);

    State state() const { return m_state; }
    // The state of what the session holds: while a start is not answered,
    // the state of what was kept.
    State keptState() const;
    // Started and not stopped: the service samples, or is about to.
    bool isActive() const;
    // Paused, whether or not the service has answered the start.
    bool isPaused() const;
    // The item selection and the command last sent.
    const UTIL_PARA_TOTAL &command() const { return m_command; }
    void setItems(const UTIL_PARA_TOTAL &items);
    // Samples taken in, or rows restored, since the last clear.
    int sampleCount() const { return m_sampleCount; }
    const QVector<SampleRecord> &records() const { return m_records; }
    // Oldest first; the last one is open. Never empty.
    const QVector<SessionLabel> &labels() const { return m_labels; }
    bool hasUnsavedSamples() const { return m_unsavedSamples; }
    void markSaved();

    // Connects anew when the connection is closed, or was closed by a stop,
    // waiting up to 30 x 100 ms with events flowing; true once connected.
    bool connectToService();
    // Not active: sends the start and waits for its answer. What the
    // session kept stays until the service answers with its first sample:
    // then the session is cleared and begins, with a copy of the phone's
    // record as its own. False when the start could not be sent: the kept
    // session stays as it was, still to be saved.
    bool start(const DeviceProfile &phone);
    // The record of the phone the session began with: what its workbook and
    // its CPU curves say about the phone, whichever phone is chosen later,
    // or none. Null before the first session; it stays where it is, its
    // facts replaced each time a session begins.
    const DeviceProfile *phone() const;
    void pause();
    void resume();
    // Active: the session stops, then the service is told. True when the
    // stopped session had begun; a start the service had not answered yet
    // leaves what was kept as it was before the start.
    bool stop();
    // Sends the close order whatever the state and lets it leave. A session
    // that runs ends with it; the end of the connection that follows is no
    // loss.
    void close();
    // Running: closes the open label at the current sample and opens the
    // next. False while the open label holds no sample, as before the
    // session has begun.
    bool addLabel();
    // Takes the sample in, or begins the session with it, as the state says.
    void addSample(const UTIL_DATA_TOTAL &sample);
    // A recorded step sent as a tap in pixels of the screen, turned to the
    // orientation the step was recorded in.
    bool tap(const UTIL_PARA_OPERATE &step, const QSize &screen);
    // Empties the samples and labels; the state stays.
    void clear();
    // Not active: the charts are about to show a workbook.
    void beginRestore();
    // The restored rows after from up to to, with the labels that start
    // among them (label starts in ascending order).
    void takeRestoredRows(int from, int to, const QVector<int> &labelStarts);

signals:
    void stateChanged(SamplingSession::State state);
    // A session began or ended.
    void activeChanged(bool active);
    void cleared();
    // The service answered the start: the session was cleared and begins,
    // its first sample to follow.
    void began();
    // The connection closed before the service answered the start: what
    // the session kept is as it was before the start.
    void startUnanswered();
    void labelOpened(const SessionLabel &label);
    void sampleAdded(const UTIL_DATA_TOTAL &sample);
    // The connection to the service went away during the session, which
    // has stopped and kept its samples.
    void connectionLost(int keptSamples);

private:
    bool isStarting() const { return m_state == Starting || m_state == StartingPaused; }
    bool hasBegun() const { return m_state == Running || m_state == Paused; }
    void setState(State state);
    // An active session becomes stopped, or, when its start was not
    // answered, goes back to the state it had before; false when none was
    // active. The service closes the connection at any stop, so the next
    // order connects anew.
    bool endActive();
    void begin();
    void take(const UTIL_DATA_TOTAL &sample);
    // To another state, unless the session is in it already: the order
    // leaves, and the action log says so.
    void turn(State to, UTIL_PARA_TOTAL::OrderCode order, const QString &action, const QString &message);
    bool send(UTIL_PARA_TOTAL::OrderCode order);
    void openLabel(int start);
    void onLinkLost();
    void takeHeld();

    Transmission &m_link;
    State m_state = Idle;
    UTIL_PARA_TOTAL m_command;
    int m_sampleCount = 0;
    QVector<SampleRecord> m_records;
    QVector<SessionLabel> m_labels;
    std::optional<DeviceProfile> m_phone;
    // The phone of a start the service has not answered yet, and the state
    // of what was kept, which the session goes back to when the start comes
    // to nothing.
    DeviceProfile m_startingPhone;
    State m_keptState = Idle;
    // A start ended before the service answered it.
    bool m_lateSamplesDropped = false;
    int m_beginHolds = 0;
    // What a start's answer brought while the begin was held.
    QVector<UTIL_DATA_TOTAL> m_heldSamples;
    bool m_lostWhileHeld = false;
    // Samples came in since the last clear or save.
    bool m_unsavedSamples = false;
    // The service closes the connection when it is stopped, perhaps only
    // after the next start was sent: that start connects anew.
    bool m_stoppedSinceConnect = false;
};

#endif // SAMPLINGSESSION_H
