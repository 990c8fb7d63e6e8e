#ifndef SAMPLESTREAM_H
#define SAMPLESTREAM_H

#include "util_data_total.h"

#include <QByteArray>

#include <functional>

// Cuts the byte stream of the sampling service into sample messages and
// parses each into a record. Cost is linear in the bytes received, whatever
// the size of the chunks they come in.
class SampleStream
{
public:
    // A peer that never sends a separator cannot make the buffer grow
    // beyond this.
    static constexpr int kMaxBuffer = 1 << 20;

    using Sink = std::function<void(UTIL_DATA_TOTAL &)>;

    // Takes the bytes of one read; every message completed by them goes to
    // sink, in order.
    void feed(const QByteArray &chunk, const Sink &sink);
    // Forgets an unfinished message (for a new connection).
    void clear();
    int buffered() const;

private:
    void handlePiece(const QByteArray &piece, int index, const Sink &sink);
    void parseClosedTail(int index, const Sink &sink);
    bool scanTail();
    void resetScan();

    QByteArray m_buffer;
    // Scanner state of the unfinished message in m_buffer.
    int m_scanned = 0;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    // The unfinished message cannot parse whatever follows; it waits for its
    // separator without being scanned again.
    bool m_tailDone = false;
    // ... and its failure is already in the action log.
    bool m_tailLogged = false;
    // Bytes are dropped up to the next separator after an overflow.
    bool m_discarding = false;
};

#endif // SAMPLESTREAM_H
