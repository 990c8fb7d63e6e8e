#ifndef HTTPGETREPLY_H
#define HTTPGETREPLY_H

#include <QNetworkReply>

class QTcpSocket;

// The reply to one HTTP/1.1 GET, taken from the connection only as fast as
// its reader takes the body. Qt's own HTTP reply reads a chunked body as
// fast as the peer sends it, whatever its reader has taken, so a peer can
// fill the memory before a cap on the bytes read has seen any of them; here
// a few buffers of the body are held at most, and what the reader counts is
// what has arrived.
class HttpGetReply : public QNetworkReply
{
    Q_OBJECT

public:
    explicit HttpGetReply(const QNetworkRequest &request, QObject *parent = nullptr);

    void abort() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done };

    void connectToServer();
    void sendRequest();
    void onSocketError();
    void pump();
    void schedulePump();
    bool step();
    bool takeLine(QByteArray &line);
    bool readHeadLine();
    bool readStatusLine(const QByteArray &line);
    void startBody();
    bool readBodyBytes();
    bool readChunkSize();
    bool readChunkEnd();
    bool readTrailerLine();
    void peerClosed();
    void complete();
    void fail(NetworkError code, const QString &text);
    void finish();

    QTcpSocket *m_socket = nullptr;
    // The body as it arrived, not read yet.
    QByteArray m_body;
    Stage m_stage = Stage::Head;
    // Bytes left of the body or of the current chunk; -1 until the peer
    // closes the connection.
    qint64 m_left = -1;
    int m_headBytes = 0;
    bool m_pumpQueued = false;
};

#endif // HTTPGETREPLY_H
