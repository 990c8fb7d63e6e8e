/*
 * Writes the stream's packets into an mp4 or mkv file on a thread of its own. push() queues a copy
 * of each packet under the mutex; run() holds each one back until its successor's time stamp gives
 * the duration, then writes it. The first packet must be the configuration packet, which goes into
 * the file header. open() has to succeed before startRecording(), and after stopRecording() the
 * thread must have ended before close(), because run() uses m_formatCtx without a lock.
 */
#include "recorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>

namespace {

// Packet time stamps of the stream are in microseconds.
const AVRational kStreamTimeBase{1, 1000000};
// The last packet has no successor to tell its duration.
constexpr int64_t kLastPacketDurationUs = 100000;

} // namespace

Recorder::Recorder(const QString &fileName, QObject *parent)
    : QThread(parent)
    , m_fileName(fileName)
    , m_format(formatFromFileName(fileName))
{
}

// The thread may still be writing queued packets through m_formatCtx, so it is awaited before
// anything is freed. The trailer is written by close() alone, not here.
Recorder::~Recorder()
{
    if (isRunning()) {
        stopRecording();
        wait();
    }
    clearQueue();
    freePacket(m_previous);
    freeOutput();
}

// The suffix is compared case-sensitively: "a.mp4" gives RECORDER_FORMAT_MP4, "a.MP4" gives
// RECORDER_FORMAT_NULL.
int Recorder::formatFromFileName(const QString &fileName)
{
    if (fileName.size() <= 3)
        return RECORDER_FORMAT_NULL;
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix == QLatin1String("mp4"))
        return RECORDER_FORMAT_MP4;
    if (suffix == QLatin1String("mkv"))
        return RECORDER_FORMAT_MKV;
    return RECORDER_FORMAT_NULL;
}

QString Recorder::formatName(int format)
{
    switch (format) {
    case RECORDER_FORMAT_MP4:
        return QStringLiteral("mp4");
    case RECORDER_FORMAT_MKV:
        return QStringLiteral("matroska");
    default:
        return QString();
    }
}

const AVOutputFormat *Recorder::findMuxer(const char *name)
{
    void *opaque = nullptr;
    // The iterator keeps its position in opaque, which must start as null to see the first muxer.
    while (const AVOutputFormat *muxer = av_muxer_iterate(&opaque)) {
        if (std::strcmp(muxer->name, name) == 0)
            return muxer;
    }
    return nullptr;
}

void Recorder::setFrameSize(const QSize &declaredFrameSize)
{
    m_declaredFrameSize = declaredFrameSize;
}

void Recorder::setFormat(int format)
{
    m_format = format;
}

bool Recorder::open(const AVCodec *inputCodec)
{
    const AVOutputFormat *muxer = findMuxer(formatName(m_format).toUtf8().constData());
    if (!muxer) {
        qCritical("Could not find muxer");
        return false;
    }
    m_formatCtx = avformat_alloc_context();
    if (!m_formatCtx) {
        qCritical("Could not allocate output context");
        return false;
    }
    m_formatCtx->oformat = muxer;

    const QByteArray comment =
        QStringLiteral("Recorded by Vistrane %1").arg(QCoreApplication::applicationVersion()).toUtf8();
    // With flags 0 the dictionary copies key and value, so comment may go out of scope.
    av_dict_set(&m_formatCtx->metadata, "comment", comment.constData(), 0);

    AVStream *outStream = avformat_new_stream(m_formatCtx, inputCodec);
    if (!outStream) {
        freeOutput();
        return false;
    }
    outStream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    outStream->codecpar->codec_id = inputCodec->id;
    outStream->codecpar->format = AV_PIX_FMT_YUV420P;
    // The size is read once, here, so setFrameSize() must come before open().
    outStream->codecpar->width = m_declaredFrameSize.width();
    outStream->codecpar->height = m_declaredFrameSize.height();

    const int ret = avio_open(&m_formatCtx->pb, m_fileName.toUtf8().constData(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        char errorBuf[255] = {0};
        av_strerror(ret, errorBuf, sizeof(errorBuf) - 1);
        qCritical("%s", qUtf8Printable(QStringLiteral("Failed to open output file: %1 %2")
                                           .arg(QString::fromUtf8(errorBuf), m_fileName)));
        freeOutput();
        return false;
    }
    return true;
}

void Recorder::close()
{
    if (!m_formatCtx)
        return;
    // Without a header there is no trailer to write, and the recording counts as failed.
    bool failed = !m_headerWritten;
    if (m_headerWritten) {
        if (av_write_trailer(m_formatCtx) < 0) {
            qCritical("%s", qUtf8Printable(QStringLiteral("Failed to write trailer to %1").arg(m_fileName)));
            failed = true;
        } else {
            qInfo("%s", qUtf8Printable(QStringLiteral("success record %1").arg(m_fileName)));
        }
    }
    freeOutput();
    QMutexLocker locker(&m_mutex);
    m_failed = m_failed || failed;
}

bool Recorder::startRecording()
{
    start(QThread::InheritPriority);
    return true;
}

void Recorder::stopRecording()
{
    QMutexLocker locker(&m_mutex);
    // Packets already queued are still written: run() takes this exit only when the queue is empty
    // too.
    m_stopped = true;
    m_queueCond.wakeOne();
}

bool Recorder::push(const AVPacket *packet)
{
    QMutexLocker locker(&m_mutex);
    if (m_failed)
        return false;
    // The copy holds its own reference to the data, so the caller may release its packet as soon
    // as push() returns.
    AVPacket *copy = copyPacket(packet);
    if (!copy)
        return false;
    m_queue.append(copy);
    m_queueCond.wakeOne();
    return true;
}

void Recorder::run()
{
    for (;;) {
        QMutexLocker locker(&m_mutex);
        while (!m_stopped && m_queue.isEmpty())
            m_queueCond.wait(&m_mutex);
        if (m_stopped && m_queue.isEmpty()) {
            // The packet held back is still unwritten here. If nothing but the configuration
            // packet came, this call writes the header.
            if (m_previous) {
                m_previous->duration = kLastPacketDurationUs;
                if (!write(m_previous))
                    qWarning("Could not record last packet");
                freePacket(m_previous);
                m_previous = nullptr;
            }
            break;
        }
        AVPacket *packet = m_queue.takeFirst();
        // Unlocked before the write, so that push() does not wait for the disk.
        locker.unlock();

        AVPacket *previous = m_previous;
        m_previous = packet;
        if (!previous)
            continue;
        // Time stamps 40000 and 73000 give the earlier packet a duration of 33000 microseconds. A
        // configuration packet has no time stamp, so its duration stays as it was.
        if (previous->pts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE)
            previous->duration = packet->pts - previous->pts;
        const bool ok = write(previous);
        freePacket(previous);
        if (ok)
            continue;

        qCritical("Could not record packet");
        locker.relock();
        // Set under the same lock that empties the queue: push() refuses from then on, so nothing
        // is added that no thread would take out. The packet in m_previous is left to the
        // destructor.
        m_failed = true;
        clearQueue();
        break;
    }
    qDebug("Recorder thread ended");
}

bool Recorder::write(AVPacket *packet)
{
    const bool isConfig = packet->pts == AV_NOPTS_VALUE;
    if (!m_headerWritten) {
        if (!isConfig) {
            qCritical("The first packet is not a config packet");
            return false;
        }
        m_headerWritten = writeHeader(packet);
        return m_headerWritten;
    }
    // A configuration packet after the header carries nothing new for the file.
    if (isConfig)
        return true;
    AVStream *outStream = m_formatCtx->streams[0];
    // Writing the header may change the stream's time base, so it is read afresh for each packet.
    // With 1/1000, a time stamp of 73000 becomes 73. The packet is altered in place, which is fine
    // for the recorder's own copy.
    av_packet_rescale_ts(packet, kStreamTimeBase, outStream->time_base);
    return av_write_frame(m_formatCtx, packet) >= 0;
}

bool Recorder::writeHeader(const AVPacket *packet)
{
    AVStream *outStream = m_formatCtx->streams[0];
    // Readers of extradata may read past its end: the padding must be zero.
    auto *extradata =
        static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata) {
        qCritical("Cannot allocate extradata");
        return false;
    }
    std::memcpy(extradata, packet->data, static_cast<size_t>(packet->size));
    av_freep(&outStream->codecpar->extradata);
    // codecpar owns the buffer from here on; freeOutput() releases it with the context, even when
    // writing the header fails.
    outStream->codecpar->extradata = extradata;
    outStream->codecpar->extradata_size = packet->size;

    if (avformat_write_header(m_formatCtx, nullptr) < 0) {
        qCritical("Failed to write header recorder file");
        return false;
    }
    return true;
}

void Recorder::freeOutput()
{
    if (!m_formatCtx)
        return;
    // Freeing the context does not close the file, so that comes first. A null pb, as after a
    // failed avio_open, is accepted.
    avio_closep(&m_formatCtx->pb);
    avformat_free_context(m_formatCtx);
    m_formatCtx = nullptr;
}

AVPacket *Recorder::copyPacket(const AVPacket *packet)
{
    AVPacket *copy = av_packet_alloc();
    // av_packet_free also sets copy to null, so a failed reference is returned as null.
    if (copy && av_packet_ref(copy, packet) < 0)
        av_packet_free(&copy);
    return copy;
}

void Recorder::freePacket(AVPacket *packet)
{
    // Clears just the local parameter; a caller that keeps its pointer must reset it, as run()
    // does with m_previous.
    av_packet_free(&packet);
}

// Needs m_mutex held, or the thread ended as in the destructor.
void Recorder::clearQueue()
{
    for (AVPacket *packet : qAsConst(m_queue))
        freePacket(packet);
    m_queue.clear();
}
