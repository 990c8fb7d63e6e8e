#ifndef H264ENCODER_H
#define H264ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// libx264 as a phone's hardware encoder is set up for mirroring: baseline,
// no B-frames, no delay, the codec configuration (SPS and PPS) apart from
// the frames.
class H264Encoder
{
public:
    H264Encoder() = default;
    H264Encoder(const H264Encoder &) = delete;
    H264Encoder &operator=(const H264Encoder &) = delete;
    ~H264Encoder();

    bool open(int width, int height, unsigned bitRate, unsigned maxFps, std::string &error);
    // SPS and PPS, Annex B.
    std::vector<uint8_t> config() const;
    // The picture to draw the next frame on.
    AVFrame *picture();
    // One encoded frame of the picture; false when the encoder failed.
    bool encode(int64_t ptsUs, bool keyFrame, std::vector<uint8_t> &frame);

private:
    AVCodecContext *m_context = nullptr;
    AVFrame *m_picture = nullptr;
    AVPacket *m_packet = nullptr;
};

#endif // H264ENCODER_H
