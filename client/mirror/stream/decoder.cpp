#include "decoder.h"

#include "videobuffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDebug>

Decoder::Decoder(VideoBuffer *vb, QObject *parent)
    : QObject(parent)
    , m_vb(vb)
{
}

Decoder::~Decoder()
{
    close();
}

bool Decoder::open(const AVCodec *codec)
{
    m_codecCtx = avcodec_alloc_context3(codec);
    if (!m_codecCtx) {
        qCritical("Could not allocate decoder context");
        return false;
    }
    if (avcodec_open2(m_codecCtx, codec, nullptr) < 0) {
        qCritical("Could not open H.264 codec");
        return false;
    }
    m_isCodecCtxOpen = true;
    return true;
}

void Decoder::close()
{
    if (!m_codecCtx)
        return;
    if (m_isCodecCtxOpen)
        avcodec_close(m_codecCtx);
    avcodec_free_context(&m_codecCtx);
    m_isCodecCtxOpen = false;
}

bool Decoder::decodePacket(const AVPacket *packet)
{
    if (!m_codecCtx || !m_vb)
        return false;
    int ret = avcodec_send_packet(m_codecCtx, packet);
    if (ret < 0) {
        char errorBuf[255] = {0};
        av_strerror(ret, errorBuf, sizeof(errorBuf) - 1);
        qCritical("Could not send video packet: %s", errorBuf);
        return false;
    }
    // One packet may hold more than one picture, and a decoder that
    // reorders hands out the held ones later: drain it every time.
    while ((ret = avcodec_receive_frame(m_codecCtx, m_vb->decodingFrame())) == 0)
        publishFrame();
    if (ret != AVERROR(EAGAIN)) {
        qCritical("Could not receive video frame: %d", ret);
        return false;
    }
    return true;
}

void Decoder::interrupt()
{
    if (m_vb)
        m_vb->interrupt();
}

void Decoder::publishFrame()
{
    bool previousSkipped = true;
    m_vb->publishDecodedFrame(previousSkipped);
    // When the GUI has not taken the previous picture, its notification is
    // still queued and will render this newer one.
    if (!previousSkipped)
        emit onNewFrame();
}
