#include "samplestream.h"

#include "applog.h"

namespace {

const QByteArray kSeparator("\n ");
constexpr int kLoggedPieceLength = 200;

// A piece as it may appear in the action log: control characters escaped,
// at most kLoggedPieceLength characters.
QString loggable(const QByteArray &piece)
{
    const QString text = QString::fromUtf8(piece);
    QString shown;
    for (const QChar c : text) {
        if (shown.size() >= kLoggedPieceLength)
            break;
        if (c == '\n')
            shown += QStringLiteral("\\n");
        else if (c == '\r')
            shown += QStringLiteral("\\r");
        else if (c == '\t')
            shown += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown.left(kLoggedPieceLength);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

void logFailure(const QByteArray &piece, int index)
{
    appLog.write(QStringLiteral("recvData but json faild"),
                 QStringLiteral("str(%1)%2").arg(index).arg(loggable(piece)));
}

} // namespace

void SampleStream::feed(const QByteArray &chunk, const Sink &sink)
{
    const int nul = chunk.indexOf('\0');
    QByteArray bytes = nul < 0 ? chunk : chunk.left(nul);

    if (m_discarding) {
        // The separator may be split between the end of what was dropped and
        // this chunk; keep one byte to find it.
        const QByteArray joined = m_buffer + bytes;
        const int end = joined.indexOf(kSeparator);
        if (end < 0) {
            m_buffer = joined.right(1);
            return;
        }
        m_discarding = false;
        m_buffer.clear();
        bytes = joined.mid(end + kSeparator.size());
    }

    const int searchFrom = qMax(0, m_buffer.size() - 1);
    m_buffer += bytes;

    int index = 0;
    int start = 0;
    for (int at = m_buffer.indexOf(kSeparator, searchFrom); at >= 0;
         at = m_buffer.indexOf(kSeparator, start)) {
        // The first piece may be the unfinished message whose failure is
        // already logged; it is dropped without a second line.
        const bool logged = start == 0 && m_tailLogged;
        if (at > start && !logged)
            handlePiece(m_buffer.mid(start, at - start), index++, sink);
        start = at + kSeparator.size();
    }
    if (start > 0) {
        m_buffer.remove(0, start);
        resetScan();
    }

    if (m_buffer.size() > kMaxBuffer) {
        appLog.write(QStringLiteral("recvData buffer overflow"),
                     QStringLiteral("%1 bytes without a separator dropped").arg(m_buffer.size()));
        m_buffer = m_buffer.right(1);
        resetScan();
        m_discarding = true;
        return;
    }

    if (!m_tailDone && scanTail())
        parseClosedTail(index, sink);
}

void SampleStream::clear()
{
    m_buffer.clear();
    m_discarding = false;
    resetScan();
}

int SampleStream::buffered() const
{
    return m_buffer.size();
}

void SampleStream::handlePiece(const QByteArray &piece, int index, const Sink &sink)
{
    UTIL_DATA_TOTAL record;
    if (record.readJson(QString::fromUtf8(piece)))
        sink(record);
    else
        logFailure(piece, index);
}

// A message whose separator has not arrived yet is taken as soon as its
// outermost object has closed.
void SampleStream::parseClosedTail(int index, const Sink &sink)
{
    UTIL_DATA_TOTAL record;
    if (record.readJson(QString::fromUtf8(m_buffer))) {
        m_buffer.clear();
        resetScan();
        sink(record);
        return;
    }
    m_tailDone = true;
    m_tailLogged = true;
    logFailure(m_buffer, index);
}

// Follows the new bytes of the unfinished message; true when its outermost
// JSON value has closed and nothing but blanks follows it.
bool SampleStream::scanTail()
{
    const char *data = m_buffer.constData();
    const int size = m_buffer.size();
    for (; m_scanned < size; ++m_scanned) {
        const char c = data[m_scanned];
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if ((c == '}' || c == ']') && m_depth > 0 && --m_depth == 0) {
            for (int rest = m_scanned + 1; rest < size; ++rest) {
                if (!isBlank(data[rest])) {
                    // Something follows the value: it fails at its separator.
                    m_tailDone = true;
                    return false;
                }
            }
            m_scanned = size;
            return true;
        }
    }
    return false;
}

void SampleStream::resetScan()
{
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_tailDone = false;
    m_tailLogged = false;
}
