#ifndef AVFRAMECONVERT_H
#define AVFRAMECONVERT_H

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

// One libswscale scaler from a source size and pixel format to a target
// size and pixel format. The formats take effect at init(); deinit() frees
// the scaler (the destructor does not).
class AVFrameConvert
{
public:
    AVFrameConvert();
    virtual ~AVFrameConvert();

    void setSourceFormat(int width, int height, AVPixelFormat format);
    void setTargetFormat(int width, int height, AVPixelFormat format);
    void getSourceFormat(int &width, int &height, AVPixelFormat &format) const;
    void getTargetFormat(int &width, int &height, AVPixelFormat &format) const;

    bool init();
    bool isInitialized() const;
    void deinit();
    bool convert(const AVFrame *srcFrame, AVFrame *dstFrame);

private:
    int m_srcWidth = 0;
    int m_srcHeight = 0;
    AVPixelFormat m_srcFormat = AV_PIX_FMT_NONE;
    int m_dstWidth = 0;
    int m_dstHeight = 0;
    AVPixelFormat m_dstFormat = AV_PIX_FMT_NONE;
    SwsContext *m_convertCtx = nullptr;
};

#endif // AVFRAMECONVERT_H
