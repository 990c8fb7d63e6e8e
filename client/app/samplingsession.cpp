/*
 * Moves one sampling session through its states and turns incoming samples into records. Orders
 * leave through send(), which writes the order code into the shared m_command, so each also
 * carries the item selection. start() only sends and waits; the sample that answers it makes
 * addSample() call begin(), which replaces the kept data, and take() then files the sample under
 * the open label. Stop, close and a lost link all go through endActive(), which chooses between
 * Stopped and the kept state.
 */
#include "samplingsession.h"

#include "applog.h"
#include "processeventsfor.h"
#include "transmission.h"
#include "util_data_total.h"

#include <QSize>

#include <algorithm>
#include <utility>

namespace {

constexpr int kConnectPolls = 30;
constexpr int kPollMs = 100;

QVector<SessionLabel> firstLabelOnly()
{
    return {{0, 0, SessionLabel::textOf(1)}};
}

// The screen as the picture was when the step was recorded: the long side
// across in landscape, down in portrait. The size the phone reports may have
// either shape (a tablet, a size override), whatever the screen shows now.
QSize turnedTo(const QSize &screen, bool landscape)
{
    // A 1080 x 2400 phone in landscape is turned to 2400 x 1080; a 2560 x 1600 tablet in landscape
    // stays as it is.
    const bool wide = screen.width() > screen.height();
    return wide == landscape ? screen : screen.transposed();
}

} // namespace

SamplingSession::SamplingSession(Transmission &link, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_labels(firstLabelOnly())
{
    // Queued: the session stops once the socket has finished its own work.
    connect(&m_link, &Transmission::connectionLost, this, &SamplingSession::onLinkLost, Qt::QueuedConnection);
}

SamplingSession::BeginHold::BeginHold(SamplingSession &session)
    : m_session(session)
{
    ++m_session.m_beginHolds;
}

SamplingSession::BeginHold::~BeginHold()
{
    // Holds may overlap; the last to go lets the answer in, and the signals of a begin are then
    // emitted from this destructor.
    if (--m_session.m_beginHolds == 0)
        m_session.takeHeld();
}

SamplingSession::State SamplingSession::keptState() const
{
    return isStarting() ? m_keptState : m_state;
}

bool SamplingSession::isActive() const
{
    return isStarting() || hasBegun();
}

bool SamplingSession::isPaused() const
{
    return m_state == Paused || m_state == StartingPaused;
}

void SamplingSession::setItems(const UTIL_PARA_TOTAL &items)
{
    m_command = items;
}

void SamplingSession::markSaved()
{
    m_unsavedSamples = false;
}

bool SamplingSession::connectToService()
{
    const auto connected = [this] { return m_link.socketState() == QAbstractSocket::ConnectedState; };
    const QAbstractSocket::SocketState state = m_link.socketState();
    const bool closed = state == QAbstractSocket::UnconnectedState || state == QAbstractSocket::ClosingState;
    if (!closed && !m_stoppedSinceConnect)
        return true;
    // Cleared before the wait, because events let through there may stop a session and set it
    // again.
    m_stoppedSinceConnect = false;
    m_link.connectServer();
    for (int i = 0; i < kConnectPolls && !connected(); ++i)
        processEventsFor(kPollMs);
    return connected();
}

bool SamplingSession::start(const DeviceProfile &phone)
{
    if (isActive() || !send(UTIL_PARA_TOTAL::ORDER_SAMPLE))
        return false;
    m_startingPhone = phone;
    m_keptState = m_state;
    // begin() does not reset this: left set by an earlier unanswered start, it would make
    // addSample() drop everything after the first sample.
    m_lateSamplesDropped = false;
    setState(Starting);
    return true;
}

// Only the service's first sample shows that the start reached it.
void SamplingSession::begin()
{
    // The phone goes first, so that slots of the signals below already read the new one through
    // phone().
    m_phone = std::move(m_startingPhone);
    clear();
    setState(m_state == StartingPaused ? Paused : Running);
    appLog.write(QStringLiteral("start"), QStringLiteral("successful"));
    emit began();
}

const DeviceProfile *SamplingSession::phone() const
{
    return m_phone ? &*m_phone : nullptr;
}

void SamplingSession::pause()
{
    const State to = m_state == Running ? Paused : m_state == Starting ? StartingPaused : m_state;
    turn(to, UTIL_PARA_TOTAL::ORDER_PAUSE, QStringLiteral("suspend"), QStringLiteral("ORDER_PAUSE"));
}

void SamplingSession::resume()
{
    const State to = m_state == Paused ? Running : m_state == StartingPaused ? Starting : m_state;
    turn(to, UTIL_PARA_TOTAL::ORDER_SAMPLE, QStringLiteral("restore"), QStringLiteral("ORDER_SAMPLE"));
}

bool SamplingSession::stop()
{
    // Read before endActive() changes the state. A start not yet answered gives false, though the
    // stop order is still sent.
    const bool begun = hasBegun();
    if (!endActive())
        return false;
    send(UTIL_PARA_TOTAL::ORDER_STOP);
    appLog.write(QStringLiteral("stop"), QStringLiteral("ORDER_STOP"));
    return begun;
}

void SamplingSession::close()
{
    // Nothing that ends later stops the session again.
    endActive();
    // The service ends and closes the connection: that is no lost session.
    disconnect(&m_link, &Transmission::connectionLost, this, &SamplingSession::onLinkLost);
    send(UTIL_PARA_TOTAL::ORDER_CLOSE);
    // Lets the command leave before the program ends.
    processEventsFor(kPollMs);
    appLog.write(QStringLiteral("close"), QStringLiteral("ORDER_CLOSE"));
}

bool SamplingSession::addLabel()
{
    if (m_state != Running)
        return false;
    SessionLabel &open = m_labels.last();
    // With 40 samples taken, the first label ends at 40 and the next starts at 40, sample 41 being
    // its first: end - start is the number of samples in a label.
    open.end = m_sampleCount;
    if (open.end - open.start <= 0)
        return false;
    openLabel(m_sampleCount);
    appLog.write(QStringLiteral("add label"), m_labels.last().text);
    return true;
}

void SamplingSession::addSample(const UTIL_DATA_TOTAL &sample)
{
    if (isStarting()) {
        if (m_beginHolds > 0) {
            m_heldSamples.append(sample);
            return;
        }
        // The session is empty after this, and the same sample goes on to take() as number 1.
        begin();
    } else if (m_lateSamplesDropped) {
        appLog.write(QStringLiteral("sample"), QStringLiteral("dropped: the start it answers has ended"));
        return;
    }
    take(sample);
}

void SamplingSession::take(const UTIL_DATA_TOTAL &sample)
{
    ++m_sampleCount;
    SessionLabel &open = m_labels.last();
    m_records.append(
        {m_sampleCount, sample.time, open.text, sample.therm, sample.frameTimes, sample.fps, sample.power});
    m_unsavedSamples = true;
    if (m_sampleCount > SessionLabel::kStripSamples)
        open.end = m_sampleCount;
    emit sampleAdded(sample);
}

bool SamplingSession::tap(const UTIL_PARA_OPERATE &step, const QSize &screen)
{
    // The step holds fractions of the picture: 0.5 and 0.25 on a 1080 x 2400 screen in landscape
    // become 1200 and 270.
    const QSize shown = turnedTo(screen, step.orientation != 0);
    m_command.operate = step;
    m_command.operate.object = 0;
    m_command.operate.x = step.x * shown.width();
    m_command.operate.y = step.y * shown.height();
    return send(UTIL_PARA_TOTAL::ORDER_OPERATE);
}

void SamplingSession::clear()
{
    m_sampleCount = 0;
    m_records.clear();
    m_labels = firstLabelOnly();
    m_unsavedSamples = false;
    emit cleared();
}

void SamplingSession::beginRestore()
{
    if (!isActive())
        setState(Restored);
}

void SamplingSession::takeRestoredRows(int from, int to, const QVector<int> &labelStarts)
{
    // Takes the starts above from and up to to, so successive batches open no label twice: with
    // starts 0, 50 and 100, the call for 0 to 50 opens just the one at 50. A start of 0 needs no
    // opening, as clear() leaves that label in place.
    for (auto start = std::upper_bound(labelStarts.begin(), labelStarts.end(), from);
         start != labelStarts.end() && *start <= to; ++start)
        openLabel(*start);
    m_sampleCount = to;
}

void SamplingSession::setState(State state)
{
    if (state == m_state)
        return;
    const bool wasActive = isActive();
    m_state = state;
    emit stateChanged(state);
    if (isActive() != wasActive)
        emit activeChanged(isActive());
}

bool SamplingSession::endActive()
{
    if (!isActive())
        return false;
    m_stoppedSinceConnect = true;
    // Must precede setState(), since isStarting() looks at the current state. After a session that
    // had begun it is false, and samples still in flight are taken in.
    m_lateSamplesDropped = isStarting();
    setState(isStarting() ? m_keptState : Stopped);
    return true;
}

void SamplingSession::turn(State to, UTIL_PARA_TOTAL::OrderCode order, const QString &action, const QString &message)
{
    if (to == m_state)
        return;
    send(order);
    setState(to);
    appLog.write(action, message);
}

bool SamplingSession::send(UTIL_PARA_TOTAL::OrderCode order)
{
    m_command.order = order;
    return m_link.sendOrder(m_command);
}

void SamplingSession::openLabel(int start)
{
    m_labels.last().end = start;
    m_labels.append({start, 0, SessionLabel::textOf(m_labels.size() + 1)});
    emit labelOpened(m_labels.last());
}

// The samples received so far stay, to be saved like those of any stopped
// session; commands could no longer reach the phone.
void SamplingSession::onLinkLost()
{
    // The service answered, but the session waits to begin: the loss
    // follows the answer.
    if (!m_heldSamples.isEmpty()) {
        m_lostWhileHeld = true;
        return;
    }
    // A link that closes after a stop finds no active session and is not reported.
    const bool begun = hasBegun();
    if (!endActive())
        return;
    if (begun)
        emit connectionLost(m_sampleCount);
    else
        emit startUnanswered();
}

void SamplingSession::takeHeld()
{
    // Emptied before the replay, or onLinkLost() below would see held samples and put the loss off
    // again. If a stop ended the start meanwhile, addSample() drops them; otherwise three held
    // samples are taken in first and the loss is reported with a count of 3.
    const QVector<UTIL_DATA_TOTAL> held = std::exchange(m_heldSamples, {});
    for (const UTIL_DATA_TOTAL &sample : held)
        addSample(sample);
    if (std::exchange(m_lostWhileHeld, false))
        onLinkLost();
}
