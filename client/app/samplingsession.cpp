#include "samplingsession.h"

#include "applog.h"
#include "processeventsfor.h"
#include "transmission.h"
#include "util_data_total.h"

#include <QSize>

#include <algorithm>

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

bool SamplingSession::isActive() const
{
    return m_state == Running || m_state == Paused;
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
    m_stoppedSinceConnect = false;
    m_link.connectServer();
    for (int i = 0; i < kConnectPolls && !connected(); ++i)
        processEventsFor(kPollMs);
    return connected();
}

// A connection that adb accepts may still have no service behind it: only
// the service's first sample shows that the start reached it.
bool SamplingSession::start(const DeviceProfile &phone)
{
    if (isActive() || !send(UTIL_PARA_TOTAL::ORDER_SAMPLE))
        return false;
    m_startingPhone = phone;
    m_stateBeforeStart = m_state;
    setState(Running);
    appLog.write(QStringLiteral("start"), QStringLiteral("successful"));
    return true;
}

void SamplingSession::begin()
{
    m_phone = std::move(*m_startingPhone);
    m_startingPhone.reset();
    clear();
    emit began();
}

const DeviceProfile *SamplingSession::phone() const
{
    return m_phone ? &*m_phone : nullptr;
}

void SamplingSession::pause()
{
    turn(Running, UTIL_PARA_TOTAL::ORDER_PAUSE, Paused, QStringLiteral("suspend"), QStringLiteral("ORDER_PAUSE"));
}

void SamplingSession::resume()
{
    turn(Paused, UTIL_PARA_TOTAL::ORDER_SAMPLE, Running, QStringLiteral("restore"), QStringLiteral("ORDER_SAMPLE"));
}

bool SamplingSession::stop()
{
    const bool begun = !m_startingPhone;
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
    if (m_state != Running || m_startingPhone)
        return false;
    SessionLabel &open = m_labels.last();
    open.end = m_sampleCount;
    if (open.end - open.start <= 0)
        return false;
    openLabel(m_sampleCount);
    appLog.write(QStringLiteral("add label"), m_labels.last().text);
    return true;
}

void SamplingSession::addSample(const UTIL_DATA_TOTAL &sample)
{
    if (m_startingPhone)
        begin();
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
    const State to = m_startingPhone ? m_stateBeforeStart : Stopped;
    m_startingPhone.reset();
    setState(to);
    return true;
}

void SamplingSession::turn(State from, UTIL_PARA_TOTAL::OrderCode order, State to, const QString &action,
                           const QString &message)
{
    if (m_state != from)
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
    const bool begun = !m_startingPhone;
    if (!endActive())
        return;
    if (begun)
        emit connectionLost(m_sampleCount);
    else
        emit startUnanswered();
}
