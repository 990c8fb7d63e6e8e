#ifndef DECODER_H
#define DECODER_H

#include <QObject>

struct AVCodec;
struct AVCodecContext;
struct AVPacket;
class VideoBuffer;

// Decodes the H.264 packets of the stream thread into the decoding frame of
// a VideoBuffer and announces each new picture with onNewFrame (emitted on
// the stream thread; connect it queued).
class Decoder : public QObject
{
    Q_OBJECT
public:
    explicit Decoder(VideoBuffer *vb, QObject *parent = nullptr);
    ~Decoder() override;

    bool open(const AVCodec *codec);
    void close();
    virtual bool decodePacket(const AVPacket *packet);
    void interrupt();

signals:
    void onNewFrame();

private:
    void publishFrame();

    VideoBuffer *m_vb = nullptr;
    AVCodecContext *m_codecCtx = nullptr;
    bool m_isCodecCtxOpen = false;
};

#endif // DECODER_H
