/*
 * Scales and converts pictures with one libswscale context. The setters merely store sizes and
 * formats; init() checks them and builds the context, convert() runs pictures through it, and
 * deinit() frees it so that a later init() can pick up new values.
 */
#include "avframeconvert.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The descriptor of AV_PIX_FMT_NONE, the initial format, is null, so a side that was never set is
// refused here.
bool isUsable(int width, int height, AVPixelFormat format)
{
    return width > 0 && height > 0 && av_pix_fmt_desc_get(format) != nullptr;
}

} // namespace

AVFrameConvert::AVFrameConvert() = default;

AVFrameConvert::~AVFrameConvert() = default;

void AVFrameConvert::setSourceFormat(int width, int height, AVPixelFormat format)
{
    m_srcWidth = width;
    m_srcHeight = height;
    m_srcFormat = format;
}

void AVFrameConvert::setTargetFormat(int width, int height, AVPixelFormat format)
{
    m_dstWidth = width;
    m_dstHeight = height;
    m_dstFormat = format;
}

void AVFrameConvert::getSourceFormat(int &width, int &height, AVPixelFormat &format) const
{
    width = m_srcWidth;
    height = m_srcHeight;
    format = m_srcFormat;
}

void AVFrameConvert::getTargetFormat(int &width, int &height, AVPixelFormat &format) const
{
    width = m_dstWidth;
    height = m_dstHeight;
    format = m_dstFormat;
}

bool AVFrameConvert::init()
{
    // A live context is kept as it is; formats set since then need deinit() first.
    if (m_convertCtx)
        return true;
    // libswscale aborts on a format it cannot describe instead of failing.
    if (!isUsable(m_srcWidth, m_srcHeight, m_srcFormat) || !isUsable(m_dstWidth, m_dstHeight, m_dstFormat))
        return false;
    m_convertCtx = sws_getContext(m_srcWidth, m_srcHeight, m_srcFormat, m_dstWidth, m_dstHeight,
                                  m_dstFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
    return m_convertCtx != nullptr;
}

bool AVFrameConvert::isInitialized() const
{
    return m_convertCtx != nullptr;
}

void AVFrameConvert::deinit()
{
    if (m_convertCtx) {
        sws_freeContext(m_convertCtx);
        m_convertCtx = nullptr;
    }
}

bool AVFrameConvert::convert(const AVFrame *srcFrame, AVFrame *dstFrame)
{
    if (!m_convertCtx || !srcFrame || !dstFrame)
        return false;
    // The whole picture goes in as one slice starting at row 0, so m_srcHeight must still be the
    // height the context was built with.
    const int rows = sws_scale(m_convertCtx, srcFrame->data, srcFrame->linesize, 0, m_srcHeight,
                               dstFrame->data, dstFrame->linesize);
    return rows > 0;
}
