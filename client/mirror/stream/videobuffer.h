#ifndef VIDEOBUFFER_H
#define VIDEOBUFFER_H

#include "fpscounter.h"

#include <QMutex>
#include <QWaitCondition>

struct AVFrame;

// Two pictures handed from the stream thread to the GUI thread: the decoder
// writes into one while the GUI draws the other, and a publication swaps
// them. By default a picture the GUI has not taken yet is replaced (and
// counted as skipped); with renderExpiredFrames the decoder waits for it.
class VideoBuffer
{
public:
    VideoBuffer();
    virtual ~VideoBuffer();

    bool init(bool renderExpiredFrames = false);
    void deinit();

    void lock();
    void unlock();

    // Stream thread only; no lock needed, the GUI never sees this frame.
    AVFrame *decodingFrame();
    // Makes the decoded picture the one to render. previousSkipped tells
    // whether the GUI had not yet taken the picture it replaces (then a
    // notification is still on its way and none is needed).
    void publishDecodedFrame(bool &previousSkipped);
    // GUI thread, under lock().
    const AVFrame *consumeFrame();
    const AVFrame *peekFrame();
    // A new reference to the picture to render, taken under the lock, so
    // that it can be converted without holding up the decoder; null when
    // there is no picture yet. The caller frees it with av_frame_free.
    AVFrame *referenceFrame();

    // Releases a decoder waiting in publishDecodedFrame for good.
    void interrupt();

    FpsCounter *fpsCounter();

private:
    void swapFrames();

    AVFrame *m_decodingFrame = nullptr;
    AVFrame *m_renderingFrame = nullptr;
    QMutex m_mutex;
    bool m_renderingFrameConsumed = true;
    FpsCounter m_fpsCounter;
    bool m_renderExpiredFrames = false;
    QWaitCondition m_renderingFrameConsumedCond;
    bool m_interrupted = false;
};

#endif // VIDEOBUFFER_H
