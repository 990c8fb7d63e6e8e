#ifndef SAMPLINGSESSION_H
#define SAMPLINGSESSION_H

#include "deviceprofile.h"
#include "samplerecord.h"
#include "sessionlabel.h"
#include "util_para_total.h"

#include <QObject>
#include <QVector>

#include <optional>

class QSize;
class Transmission;
struct UTIL_DATA_TOTAL;

// One sampling session: its state, the samples it took in, the time labels
// that mark its phases and the orders that reach the service through the
// link. The window renders the state; the charts and the label strip follow
// the signals.
class SamplingSession : public QObject
{
    Q_OBJECT
    // The window tests put the session into the states a phone would.
    friend class MainWindowProbe;

public:
    enum State {
        Idle,
        Running,
        Paused,
        // Ended; its samples stay, to be saved, until the next start or restore.
        Stopped,
        // The charts show a restored workbook, which is not saved again.
        Restored,
    };
    Q_ENUM(State)

    explicit SamplingSession(Transmission &link, QObject *parent = nullptr);

    State state() const { return m_state; }
    // Running or paused: the service samples for this session.
    bool isActive() const;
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
    // Not active: sends the start, and the session runs. What it kept (its
    // samples, labels and phone) stays until the service answers with its
    // first sample: then the session is cleared and begins, with a copy of
    // the phone's record as its own. False when the start could not be
    // sent: the kept session stays as it was, still to be saved.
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
    // Every sample is taken in, also one that was in flight at a pause or stop.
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
    void setState(State state);
    // An active session becomes stopped, or, when its start was not
    // answered, goes back to the state it had before; false when none was
    // active. The service closes the connection at any stop, so the next
    // order connects anew.
    bool endActive();
    void begin();
    // From the state from only: the order leaves, the state becomes to and
    // the action log says so.
    void turn(State from, UTIL_PARA_TOTAL::OrderCode order, State to, const QString &action, const QString &message);
    bool send(UTIL_PARA_TOTAL::OrderCode order);
    void openLabel(int start);
    void onLinkLost();

    Transmission &m_link;
    State m_state = Idle;
    UTIL_PARA_TOTAL m_command;
    int m_sampleCount = 0;
    QVector<SampleRecord> m_records;
    QVector<SessionLabel> m_labels;
    std::optional<DeviceProfile> m_phone;
    // The phone of a start the service has not answered yet, and the state
    // that the session goes back to when the start comes to nothing.
    std::optional<DeviceProfile> m_startingPhone;
    State m_stateBeforeStart = Idle;
    // Samples came in since the last clear or save.
    bool m_unsavedSamples = false;
    // The service closes the connection when it is stopped, perhaps only
    // after the next start was sent: that start connects anew.
    bool m_stoppedSinceConnect = false;
};

#endif // SAMPLINGSESSION_H
