#ifndef RECORDER_H
#define RECORDER_H

#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QThread>
#include <QWaitCondition>

struct AVCodec;
struct AVFormatContext;
struct AVOutputFormat;
struct AVPacket;

// Writes the H.264 packets of one device into an mp4 or Matroska file as
// they arrive, without re-encoding. The stream thread pushes references to
// its packets; the recorder's own thread writes each one once the next one
// has told its duration.
class Recorder : public QThread
{
    Q_OBJECT
public:
    enum RecorderFormat {
        RECORDER_FORMAT_NULL = 0,
        RECORDER_FORMAT_MP4,
        RECORDER_FORMAT_MKV,
    };

    explicit Recorder(const QString &fileName, QObject *parent = nullptr);
    ~Recorder() override;

    static int formatFromFileName(const QString &fileName);
    static QString formatName(int format);
    static const AVOutputFormat *findMuxer(const char *name);

    void setFrameSize(const QSize &declaredFrameSize);
    void setFormat(int format);
    bool open(const AVCodec *inputCodec);
    void close();
    bool startRecording();
    void stopRecording();
    // Stream thread: queues a reference to the packet's data; false once
    // the recording failed.
    virtual bool push(const AVPacket *packet);

protected:
    void run() override;

private:
    bool write(AVPacket *packet);
    bool writeHeader(const AVPacket *packet);
    void freeOutput();
    static AVPacket *copyPacket(const AVPacket *packet);
    static void freePacket(AVPacket *packet);
    void clearQueue();

    QString m_fileName;
    AVFormatContext *m_formatCtx = nullptr;
    QSize m_declaredFrameSize = QSize(-1, -1);
    bool m_headerWritten = false;
    int m_format = RECORDER_FORMAT_NULL;
    QMutex m_mutex;
    QWaitCondition m_queueCond;
    bool m_stopped = false;
    bool m_failed = false;
    QList<AVPacket *> m_queue;
    AVPacket *m_previous = nullptr;
};

#endif // RECORDER_H
