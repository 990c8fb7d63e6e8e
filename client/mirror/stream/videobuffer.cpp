/*
 * Hands pictures over by swapping two frame pointers under a mutex, so no pixels are copied.
 * publishDecodedFrame clears the consumed flag and consumeFrame sets it; the flag decides whether
 * a publication waits or counts a skip. deinit frees the frames without the lock, so both threads
 * must be done with them by then.
 */
#include "videobuffer.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QMutexLocker>

#include <utility>

VideoBuffer::VideoBuffer() = default;

VideoBuffer::~VideoBuffer() = default;

bool VideoBuffer::init(bool renderExpiredFrames)
{
    m_renderExpiredFrames = renderExpiredFrames;
    m_decodingFrame = av_frame_alloc();
    // Allocated only after the first succeeded, so the one check below covers both.
    m_renderingFrame = m_decodingFrame ? av_frame_alloc() : nullptr;
    if (!m_renderingFrame) {
        deinit();
        return false;
    }
    m_renderingFrameConsumed = true;
    m_fpsCounter.start();
    return true;
}

void VideoBuffer::deinit()
{
    av_frame_free(&m_decodingFrame);
    av_frame_free(&m_renderingFrame);
    m_fpsCounter.stop();
}

void VideoBuffer::lock()
{
    m_mutex.lock();
}

void VideoBuffer::unlock()
{
    m_mutex.unlock();
}

AVFrame *VideoBuffer::decodingFrame()
{
    return m_decodingFrame;
}

void VideoBuffer::publishDecodedFrame(bool &previousSkipped)
{
    QMutexLocker locker(&m_mutex);
    if (m_renderExpiredFrames) {
        while (!m_renderingFrameConsumed && !m_interrupted)
            m_renderingFrameConsumedCond.wait(&m_mutex);
    } else if (m_fpsCounter.isStarted() && !m_renderingFrameConsumed) {
        m_fpsCounter.addSkippedFrame();
    }
    swapFrames();
    // Read before the flag is cleared, so it describes the replaced picture: the first publication
    // yields false, a second one before consumeFrame yields true.
    previousSkipped = !m_renderingFrameConsumed;
    m_renderingFrameConsumed = false;
}

// Does not lock by itself. The returned frame must not be used after unlock(), as the next
// publication gives it to the decoder.
const AVFrame *VideoBuffer::consumeFrame()
{
    m_renderingFrameConsumed = true;
    if (m_fpsCounter.isStarted())
        m_fpsCounter.addRenderedFrame();
    if (m_renderExpiredFrames)
        m_renderingFrameConsumedCond.wakeOne();
    return m_renderingFrame;
}

const AVFrame *VideoBuffer::peekFrame()
{
    return m_renderingFrame;
}

AVFrame *VideoBuffer::referenceFrame()
{
    QMutexLocker locker(&m_mutex);
    if (!m_renderingFrame || m_renderingFrame->width <= 0 || m_renderingFrame->height <= 0)
        return nullptr;
    AVFrame *copy = av_frame_alloc();
    if (copy && av_frame_ref(copy, m_renderingFrame) < 0)
        av_frame_free(&copy);
    return copy;
}

void VideoBuffer::interrupt()
{
    if (!m_renderExpiredFrames)
        return;
    QMutexLocker locker(&m_mutex);
    m_interrupted = true;
    m_renderingFrameConsumedCond.wakeOne();
}

FpsCounter *VideoBuffer::fpsCounter()
{
    return &m_fpsCounter;
}

void VideoBuffer::swapFrames()
{
    std::swap(m_decodingFrame, m_renderingFrame);
}
