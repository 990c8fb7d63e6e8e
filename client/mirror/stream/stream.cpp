/*
 * Runs the reader thread from start to teardown. startDecoding takes the socket and starts run,
 * which opens the consumers and then alternates readPacket and handlePacket. The loop has no stop
 * flag: it ends when a read comes up short, a size is over the limit or a consumer refuses a
 * packet, and shutdown follows in each case. The thread reads the decoder and recorder pointers
 * without a lock, so they must be set before startDecoding and outlive the thread.
 */
#include "stream.h"

#include "decoder.h"
#include "recorder.h"
#include "videosocket.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace {

// Eight bytes of pts, then four bytes of payload size, both big-endian.
constexpr int kHeaderSize = 12;
// pts of a packet that carries codec configuration instead of a picture.
constexpr quint64 kNoPts = ~quint64(0);

} // namespace

Stream::Stream(QObject *parent)
    : QThread(parent)
{
}

Stream::~Stream() = default;

void Stream::setDecoder(Decoder *decoder)
{
    m_decoder = decoder;
}

void Stream::setRecorder(Recorder *recorder)
{
    m_recorder = recorder;
}

void Stream::setVideoSocket(VideoSocket *videoSocket)
{
    m_videoSocket = videoSocket;
}

bool Stream::startDecoding()
{
    if (!m_videoSocket)
        return false;
    m_readSocket = m_videoSocket.data();
    start(QThread::InheritPriority);
    return true;
}

void Stream::stopDecoding()
{
    // Comes before the join: wait() returns only once run() has, and run() may be inside a decoder
    // call at this moment.
    if (m_decoder)
        m_decoder->interrupt();
    // A socket that is already gone passes as well as a closed one. The check exists only in
    // builds with assertions; without them an open socket can leave wait() blocked.
    Q_ASSERT_X(!isRunning() || !m_videoSocket || m_videoSocket->state() == QAbstractSocket::UnconnectedState,
               "Stream::stopDecoding", "the video socket must be closed before the stream is stopped");
    wait();
}

void Stream::run()
{
    m_codecCtx = nullptr;
    m_parser = nullptr;
    if (openConsumers())
        readPackets();
    // Runs even when openConsumers gave up half way, so no failure path there has to undo what it
    // opened.
    shutdown();
    // Emitted from inside run(), so the thread still counts as running for a receiver that is
    // called directly.
    emit onStreamStop();
}

bool Stream::openConsumers()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        qCritical("H.264 decoder not found");
        return false;
    }
    // Not opened for decoding: it only serves as the context that av_parser_parse2 asks for. The
    // decoder is given the codec, not this context.
    m_codecCtx = avcodec_alloc_context3(codec);
    if (!m_codecCtx) {
        qCritical("Could not allocate codec context");
        return false;
    }
    if (m_decoder && !m_decoder->open(codec)) {
        qCritical("Could not open m_decoder");
        return false;
    }
    if (m_recorder) {
        if (!m_recorder->open(codec)) {
            qCritical("Could not open recorder");
            return false;
        }
        if (!m_recorder->startRecording()) {
            qCritical("Could not start recorder");
            return false;
        }
    }
    // Created last, so no later failure can leave it open; shutdown does not close it, readPackets
    // does.
    m_parser = av_parser_init(AV_CODEC_ID_H264);
    if (!m_parser) {
        qCritical("Could not initialize parser");
        return false;
    }
    // Every payload is one whole picture: the parser must not hold any back.
    m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    return true;
}

void Stream::readPackets()
{
    // One packet is reused for all reads and unreferenced after each round. The recorder queues a
    // reference of its own, so the data it still needs outlives that.
    AVPacket *packet = av_packet_alloc();
    m_pending = av_packet_alloc();
    if (packet && m_pending) {
        for (;;) {
            if (!readPacket(packet))
                break;
            const bool ok = handlePacket(packet);
            av_packet_unref(packet);
            if (!ok)
                break;
        }
    }
    qDebug("End of frames");
    av_packet_free(&packet);
    av_packet_free(&m_pending);
    // m_pending is freed now; a flag left set would make the next run append to a packet without
    // its data.
    m_hasPending = false;
    av_parser_close(m_parser);
    m_parser = nullptr;
}

void Stream::shutdown()
{
    if (m_recorder) {
        // The writer thread must have ended before close(), so it is asked to stop and joined
        // first.
        if (m_recorder->isRunning()) {
            m_recorder->stopRecording();
            m_recorder->wait();
        }
        m_recorder->close();
    }
    if (m_decoder)
        m_decoder->close();
    avcodec_free_context(&m_codecCtx);
}

qint32 Stream::readSocketData(quint8 *buf, qint32 bufSize)
{
    // Zero looks like a short read to readPacket and so ends the stream.
    if (!buf || !m_readSocket)
        return 0;
    return m_readSocket->readBlocking(buf, bufSize);
}

// Fills the packet from one header and its payload. A header with pts bytes ending in 27 10 and
// size bytes 00 00 04 00 gives pts 10000 and a payload of 1024 bytes. Size 0 still succeeds, with
// an empty packet.
bool Stream::readPacket(AVPacket *packet)
{
    quint8 header[kHeaderSize];
    if (readSocketData(header, kHeaderSize) < kHeaderSize)
        return false;
    const quint64 pts = qFromBigEndian<quint64>(header);
    const quint32 size = qFromBigEndian<quint32>(header + 8);
    // A size beyond any real picture is a broken or hostile peer; it must
    // not decide how much is allocated.
    if (size > kMaxPacketSize) {
        qCritical("Video packet too large: %u bytes", size);
        return false;
    }
    // The limit checked above also keeps the casts of size to int in range.
    if (av_new_packet(packet, static_cast<int>(size)) < 0) {
        qCritical("Could not allocate packet");
        return false;
    }
    if (size > 0) {
        const qint32 read = readSocketData(packet->data, static_cast<qint32>(size));
        if (read < static_cast<qint32>(size)) {
            av_packet_unref(packet);
            return false;
        }
    }
    // AV_NOPTS_VALUE is how handlePacket recognises configuration.
    packet->pts = pts == kNoPts ? AV_NOPTS_VALUE : static_cast<int64_t>(pts);
    return true;
}

// Joins configuration to the next picture. 30 bytes of configuration become the pending packet; a
// picture of 5000 bytes then makes it 5030, configuration first, and that goes to the parser.
// Configuration that follows configuration is appended, and a picture with nothing pending is
// parsed as it is.
bool Stream::handlePacket(AVPacket *packet)
{
    // An empty packet carries neither a picture nor configuration.
    if (packet->size == 0)
        return true;
    const bool isConfig = packet->pts == AV_NOPTS_VALUE;
    if (m_hasPending) {
        // Taken before av_grow_packet changes the size, and kept as an offset because growing may
        // move the data.
        const int offset = m_pending->size;
        // Configuration that never gets its picture must not pile up: the
        // pending packet holds no more than one packet may.
        if (isConfig && quint64(offset) + quint64(packet->size) > kMaxPacketSize) {
            qCritical("Video configuration too large: %d bytes pending", offset + packet->size);
            return false;
        }
        if (av_grow_packet(m_pending, packet->size) < 0) {
            qCritical("Could not grow packet");
            return false;
        }
        std::memcpy(m_pending->data + offset, packet->data, static_cast<size_t>(packet->size));
        if (isConfig)
            return recordConfigPacket(packet);
        // Until here the joined packet has no time of its own; it is now the picture, so it takes
        // the picture's.
        m_pending->pts = packet->pts;
        m_pending->dts = packet->dts;
        m_pending->flags = packet->flags;
        const bool ok = parsePacket(m_pending);
        // Cleared whether or not parsing worked, so that the next picture does not inherit this
        // configuration.
        m_hasPending = false;
        av_packet_unref(m_pending);
        return ok;
    }
    if (isConfig) {
        if (av_new_packet(m_pending, packet->size) < 0) {
            qCritical("Could not create packet");
            return false;
        }
        m_hasPending = true;
        std::memcpy(m_pending->data, packet->data, static_cast<size_t>(packet->size));
        return recordConfigPacket(packet);
    }
    return parsePacket(packet);
}

// Passes configuration to the recorder alone and at once; the decoder sees it only at the front of
// the next picture.
bool Stream::recordConfigPacket(AVPacket *packet)
{
    if (m_recorder && !m_recorder->push(packet)) {
        qCritical("Could not send config packet to recorder");
        return false;
    }
    return true;
}

bool Stream::parsePacket(AVPacket *packet)
{
    quint8 *outData = nullptr;
    int outSize = 0;
    // The parser's output is ignored, as the packet is already a whole picture; only the key_frame
    // value it leaves is used. The flag must be set before the packet is handed on.
    av_parser_parse2(m_parser, m_codecCtx, &outData, &outSize, packet->data, packet->size, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, -1);
    if (m_parser->key_frame == 1)
        packet->flags |= AV_PKT_FLAG_KEY;
    if (!decodeAndRecord(packet)) {
        qCritical("Could not process frame");
        return false;
    }
    return true;
}

bool Stream::decodeAndRecord(AVPacket *packet)
{
    if (m_decoder && !m_decoder->decodePacket(packet))
        return false;
    if (m_recorder) {
        // Takes decoding order and display order to be the same.
        packet->dts = packet->pts;
        if (!m_recorder->push(packet)) {
            qCritical("Could not send packet to recorder");
            return false;
        }
    }
    return true;
}
