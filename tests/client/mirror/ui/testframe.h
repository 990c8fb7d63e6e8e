#ifndef TESTFRAME_H
#define TESTFRAME_H

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <memory>

struct FrameDeleter
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A 4:2:0 picture of the size, a light upper half over a dark lower one, so
// that a screenshot shows where the picture is and which way up; null when
// it could not be made.
inline FramePtr makeFrame(int width, int height)
{
    FramePtr frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 32) < 0)
        return nullptr;
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int row = 0; row < rows; ++row) {
            const int luma = row < rows / 2 ? 200 : 60;
            std::memset(frame->data[plane] + row * frame->linesize[plane], plane == 0 ? luma : 128,
                        size_t(frame->linesize[plane]));
        }
    }
    return frame;
}

#endif // TESTFRAME_H
