#ifndef TRACINGDECODER_H
#define TRACINGDECODER_H

#include "benchclock.h"
#include "decoder.h"

extern "C" {
#include <libavcodec/packet.h>
}

#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <utility>

// A decoder that notes, by pts, when each packet reached it and when its
// picture was published, and how long the stream thread spent in it.
class TracingDecoder : public Decoder
{
public:
    using Decoder::Decoder;
    bool decodePacket(const AVPacket *packet) override
    {
        const qint64 start = monotonicUs();
        const bool ok = Decoder::decodePacket(packet);
        const qint64 end = monotonicUs();
        QMutexLocker locker(&m_mutex);
        m_traces[packet->pts] = {start, end};
        m_busyUs += end - start;
        return ok;
    }
    // Reached the decoder and published, microseconds; false when unknown.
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
    qint64 busyUs()
    {
        QMutexLocker locker(&m_mutex);
        return m_busyUs;
    }

private:
    QMutex m_mutex;
    std::map<int64_t, std::pair<qint64, qint64>> m_traces;
    qint64 m_busyUs = 0;
};

#endif // TRACINGDECODER_H
