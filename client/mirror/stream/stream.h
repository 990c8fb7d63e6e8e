#ifndef STREAM_H
#define STREAM_H

#include <QPointer>
#include <QThread>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
class Decoder;
class Recorder;
class VideoSocket;

// The video reader of one mirrored device: reads the device's H.264
// packets from the video socket on a thread of its own, joins codec
// configuration to the picture that follows it, marks key frames and hands
// every picture to the decoder and every packet to the recorder. However it
// ends, it closes both and emits onStreamStop.
class Stream : public QThread
{
    Q_OBJECT
public:
    // A size field above this ends the stream before anything is allocated,
    // and so does configuration that would pend beyond it.
    static constexpr quint32 kMaxPacketSize = 16 * 1024 * 1024;

    explicit Stream(QObject *parent = nullptr);
    ~Stream() override;

    void setDecoder(Decoder *decoder);
    void setRecorder(Recorder *recorder);
    void setVideoSocket(VideoSocket *videoSocket);
    bool startDecoding();
    // The socket must be closed first, or the thread's read never returns.
    void stopDecoding();

signals:
    void onStreamStop();

protected:
    void run() override;

private:
    qint32 readSocketData(quint8 *buf, qint32 bufSize);
    bool readPacket(AVPacket *packet);
    bool handlePacket(AVPacket *packet);
    bool recordConfigPacket(AVPacket *packet);
    bool parsePacket(AVPacket *packet);
    bool decodeAndRecord(AVPacket *packet);
    bool openConsumers();
    void readPackets();
    void shutdown();

    QPointer<VideoSocket> m_videoSocket;
    // Taken at the start and used only by the thread: stopDecoding's join
    // keeps the socket alive for as long as the thread reads it.
    VideoSocket *m_readSocket = nullptr;
    Recorder *m_recorder = nullptr;
    Decoder *m_decoder = nullptr;
    AVCodecContext *m_codecCtx = nullptr;
    AVCodecParserContext *m_parser = nullptr;
    bool m_hasPending = false;
    AVPacket *m_pending = nullptr;
};

#endif // STREAM_H
