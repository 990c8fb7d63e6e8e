/*
 * Encodes pictures drawn by the caller into H.264 with libx264. After open succeeds, config gives
 * the stream's parameter sets; then, for each frame, the caller takes picture(), draws on it and
 * calls encode. One picture and one packet are reused throughout, so a picture must be encoded
 * before the next is drawn.
 */
#include "h264encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

namespace {

constexpr unsigned kDefaultFps = 60;
// A phone's encoders make a key frame every ten seconds.
constexpr unsigned kKeyFrameSeconds = 10;

std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

// The free functions accept null, so this also cleans up after an open that failed halfway.
H264Encoder::~H264Encoder()
{
    av_packet_free(&m_packet);
    av_frame_free(&m_picture);
    avcodec_free_context(&m_context);
}

bool H264Encoder::open(int width, int height, unsigned bitRate, unsigned maxFps, std::string &error)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        error = "no H.264 encoder (libx264)";
        return false;
    }
    m_context = avcodec_alloc_context3(codec);
    m_picture = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_context || !m_picture || !m_packet) {
        error = "out of memory";
        return false;
    }
    const int fps = int(maxFps ? maxFps : kDefaultFps);
    m_context->width = width;
    m_context->height = height;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timestamps count microseconds, so encode can pass ptsUs on unchanged.
    m_context->time_base = {1, 1000000};
    m_context->framerate = {fps, 1};
    m_context->bit_rate = bitRate;
    // Counted in pictures, not time: 60 x 10 = 600 at the default rate.
    m_context->gop_size = fps * int(kKeyFrameSeconds);
    m_context->max_b_frames = 0;
    // Puts SPS and PPS into extradata, where config finds them, instead of the frames; it must be
    // set before avcodec_open2.
    m_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(m_context->priv_data, "profile", "baseline", 0);
    av_opt_set(m_context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(m_context->priv_data, "tune", "zerolatency", 0);
    int result = avcodec_open2(m_context, codec, nullptr);
    if (result < 0) {
        error = "cannot open the encoder: " + avError(result);
        return false;
    }
    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = width;
    m_picture->height = height;
    result = av_frame_get_buffer(m_picture, 0);
    if (result < 0) {
        error = "cannot allocate a picture: " + avError(result);
        return false;
    }
    return true;
}

std::vector<uint8_t> H264Encoder::config() const
{
    return std::vector<uint8_t>(m_context->extradata, m_context->extradata + m_context->extradata_size);
}

AVFrame *H264Encoder::picture()
{
    // The encoder may still hold the last picture's buffer; this then gives the frame a copy, so
    // that drawing cannot change what is being encoded.
    return av_frame_make_writable(m_picture) < 0 ? nullptr : m_picture;
}

bool H264Encoder::encode(int64_t ptsUs, bool keyFrame, std::vector<uint8_t> &frame)
{
    m_picture->pts = ptsUs;
    m_picture->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_context, m_picture) < 0)
        return false;
    frame.clear();
    // Without B-frames or look-ahead every picture comes out at once.
    const int result = avcodec_receive_packet(m_context, m_packet);
    // When no packet is ready the call still succeeds, with frame left empty.
    if (result < 0)
        return result == AVERROR(EAGAIN);
    frame.assign(m_packet->data, m_packet->data + m_packet->size);
    av_packet_unref(m_packet);
    return true;
}
