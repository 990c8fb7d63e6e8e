#ifndef TRACINGDECODER_H
#define TRACINGDECODER_H

#include "benchclock.h"
#include "decoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QMutex>
#include <QMutexLocker>

#include <iterator>
#include <map>
#include <utility>

// A decoder that notes, by pts, when each packet reached it and when its
// picture was announced to the GUI, and how long the stream thread spent in
// it. The announcement is stamped by a direct connection made before any
// other, so before the GUI can have picked the picture up.
class TracingDecoder : public Decoder
{
public:
    // Without keepTraces only the busy time is kept, so that a long run
    // does not grow by a trace per packet.
    explicit TracingDecoder(VideoBuffer *buffer, bool keepTraces = true)
        : Decoder(buffer)
        , m_keepTraces(keepTraces)
    {
        connect(this, &Decoder::onNewFrame, this, [this] { m_announcedUs = monotonicUs(); }, Qt::DirectConnection);
    }
    bool decodePacket(const AVPacket *packet) override
    {
        const qint64 start = monotonicUs();
        m_announcedUs = 0;
        const bool ok = Decoder::decodePacket(packet);
        const qint64 end = monotonicUs();
        QMutexLocker locker(&m_mutex);
        if (m_keepTraces)
            m_traces[packet->pts] = {start, m_announcedUs ? m_announcedUs : end};
        m_busyUs += end - start;
        return ok;
    }
    // Reached the decoder and announced (or, without an announcement, done),
    // microseconds; false when unknown.
    bool trace(int64_t pts, qint64 &startUs, qint64 &endUs)
    {
        QMutexLocker locker(&m_mutex);
        const auto found = m_traces.find(pts);
        if (found == m_traces.end())
            return false;
        startUs = found->second.first;
        endUs = found->second.second;
        return true;
    }
    // Packets with a pts from first to last, both included.
    long packetsBetween(int64_t first, int64_t last)
    {
        QMutexLocker locker(&m_mutex);
        return long(std::distance(m_traces.lower_bound(first), m_traces.upper_bound(last)));
    }
    qint64 busyUs()
    {
        QMutexLocker locker(&m_mutex);
        return m_busyUs;
    }

private:
    const bool m_keepTraces;
    QMutex m_mutex;
    std::map<int64_t, std::pair<qint64, qint64>> m_traces;
    qint64 m_busyUs = 0;
    // Stream thread only.
    qint64 m_announcedUs = 0;
};

#endif // TRACINGDECODER_H
