/*
 * Fetches one URL over its own socket and parses the answer as a state machine. pump() repeats
 * step() until the body buffer is full or more input is needed, and step() picks the reader that
 * fits m_stage. Head leads to Body, or to rounds of ChunkSize, ChunkData and ChunkEnd closed by
 * Trailer. Socket signals and reads of the body both lead back to pump(), which ties the peer's
 * pace to the reader's. Each ending passes through finish(), and since signal handlers may end the
 * reply, isFinished() is asked again after emitting.
 */
#include "httpgetreply.h"

#include <QRegularExpression>
#include <QSslSocket>

#include <algorithm>

namespace {

// The most of a body held at once: what waits for the reader, and what the
// connection has taken from the system for the reply.
constexpr int kBodyBufferBytes = 256 * 1024;
constexpr qint64 kSocketBufferBytes = 64 * 1024;
// Must stay below kSocketBufferBytes: a line that filled the socket's buffer without an end could
// neither be completed nor be seen as too long.
constexpr int kMaxLineBytes = 8 * 1024;
// The status line, the header fields and the trailer fields together.
constexpr int kMaxHeadBytes = 64 * 1024;
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;
constexpr int kFirstErrorStatus = 400;
constexpr int kFirstServerErrorStatus = 500;
constexpr int kNotFoundStatus = 404;

// Expects a status of 400 or more, as complete() ensures: 404 has its own code, 503 gives
// UnknownServerError and 403 UnknownContentError.
QNetworkReply::NetworkError errorOfStatus(int status)
{
    if (status == kNotFoundStatus)
        return QNetworkReply::ContentNotFoundError;
    return status >= kFirstServerErrorStatus ? QNetworkReply::UnknownServerError
                                             : QNetworkReply::UnknownContentError;
}

QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

HttpGetReply::HttpGetReply(const QNetworkRequest &request, QObject *parent)
    : QNetworkReply(parent)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::GetOperation);
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so the unread body
    // stays in m_body, where its size is limited.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Started from the event loop, as Qt's replies are: the caller connects
    // to the reply before anything of it can be reported.
    QMetaObject::invokeMethod(this, &HttpGetReply::connectToServer, Qt::QueuedConnection);
}

void HttpGetReply::connectToServer()
{
    // An abort() before the event loop got here has already finished the reply; no socket is made
    // then.
    if (isFinished())
        return;
    const QUrl target = url();
    QSslSocket *tls = nullptr;
    if (target.scheme() == QLatin1String("https")) {
        tls = new QSslSocket(this);
        tls->setSslConfiguration(request().sslConfiguration());
        // Over TLS the request waits for the handshake, not merely for the TCP connection.
        connect(tls, &QSslSocket::encrypted, this, &HttpGetReply::sendRequest);
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpGetReply::sendRequest);
    }
    // The system holds back the peer once this much waits unread.
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QIODevice::readyRead, this, &HttpGetReply::pump);
    // A close may come without new bytes, so it needs its own way into pump().
    connect(m_socket, &QAbstractSocket::disconnected, this, &HttpGetReply::pump);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpGetReply::onSocketError);
    if (tls)
        tls->connectToHostEncrypted(target.host(), quint16(target.port(kHttpsPort)));
    else
        m_socket->connectToHost(target.host(), quint16(target.port(kHttpPort)));
}

void HttpGetReply::sendRequest()
{
    const QUrl target = url();
    // Path and query remain, percent-encoded: "/a?b=1#c" is asked for as "/a?b=1".
    QByteArray path = target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (path.isEmpty())
        path = "/";
    // A user name or password in the URL is kept out of Host, while an explicit port stays. The
    // fully encoded authority is ASCII, so toLatin1() loses nothing.
    QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: "
        + target.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    const QNetworkRequest asked = request();
    for (const QByteArray &name : asked.rawHeaderList())
        head += name + ": " + asked.rawHeader(name) + "\r\n";
    // The connection serves this one request. Closing it is also what marks the end of a body sent
    // without a length.
    head += "Connection: close\r\n\r\n";
    m_socket->write(head);
}

// The peer's closing is taken from the stream, after what it sent before.
void HttpGetReply::onSocketError()
{
    if (m_socket->error() != QAbstractSocket::RemoteHostClosedError)
        fail(errorOfSocket(m_socket->error()), m_socket->errorString());
}

void HttpGetReply::abort()
{
    if (isFinished())
        return;
    // Closed and emptied before fail() emits, so handlers of the error find no body left to read.
    QNetworkReply::close();
    m_body.clear();
    fail(OperationCanceledError, tr("Operation canceled"));
}

qint64 HttpGetReply::bytesAvailable() const
{
    // The base part counts bytes QIODevice holds itself, for instance after ungetChar().
    return QNetworkReply::bytesAvailable() + m_body.size();
}

qint64 HttpGetReply::readData(char *data, qint64 maxSize)
{
    // 0 means nothing yet, -1 the end. A finished reply still hands out what m_body holds before
    // it reports the end.
    if (m_body.isEmpty())
        return isFinished() ? -1 : 0;
    const int size = int(qMin<qint64>(maxSize, m_body.size()));
    std::copy_n(m_body.constData(), size, data);
    m_body.remove(0, size);
    // More is taken from the connection once the reader has made room,
    // not inside its read.
    schedulePump();
    return size;
}

void HttpGetReply::schedulePump()
{
    // Many small reads in one pass of the event loop queue a single pump.
    if (m_pumpQueued)
        return;
    m_pumpQueued = true;
    QMetaObject::invokeMethod(this, &HttpGetReply::pump, Qt::QueuedConnection);
}

// Takes what the connection holds until the body buffer is full, and tells
// the reader. A handler may abort the reply at every signal.
void HttpGetReply::pump()
{
    // Cleared first, so that a read made by a readyRead handler below can queue the next pump.
    m_pumpQueued = false;
    const int held = m_body.size();
    while (!isFinished() && m_body.size() < kBodyBufferBytes && step()) {
    }
    if (isFinished())
        return;
    if (m_body.size() > held)
        emit readyRead();
    if (isFinished())
        return;
    if (m_stage == Stage::Done)
        complete();
    else if (m_socket->state() == QAbstractSocket::UnconnectedState && m_body.size() < kBodyBufferBytes)
        peerClosed();
}

bool HttpGetReply::step()
{
    switch (m_stage) {
    case Stage::Head:
        return readHeadLine();
    case Stage::Body:
    case Stage::ChunkData:
        return readBodyBytes();
    case Stage::ChunkSize:
        return readChunkSize();
    case Stage::ChunkEnd:
        return readChunkEnd();
    case Stage::Trailer:
        return readTrailerLine();
    case Stage::Done:
        break;
    }
    return false;
}

// One line without its line end, once the whole line has come.
bool HttpGetReply::takeLine(QByteArray &line)
{
    // An unfinished line stays in the socket until a later pump, unless it already exceeds the
    // limit.
    if (!m_socket->canReadLine()) {
        if (m_socket->bytesAvailable() > kMaxLineBytes)
            fail(ProtocolFailure, tr("Line too long"));
        return false;
    }
    line = m_socket->readLine();
    if (line.size() > kMaxLineBytes) {
        fail(ProtocolFailure, tr("Line too long"));
        return false;
    }
    // A bare line feed is accepted too: "a\r\n" loses two bytes, "a\n" one.
    line.chop(line.endsWith("\r\n") ? 2 : 1);
    // Lines around chunks are not counted, or a long body in many chunks would use up the header
    // limit. Head and trailer share one count: 60 KiB of head leave 4 KiB for the trailer.
    if (m_stage != Stage::Head && m_stage != Stage::Trailer)
        return true;
    m_headBytes += line.size();
    if (m_headBytes > kMaxHeadBytes) {
        fail(ProtocolFailure, tr("Header too long"));
        return false;
    }
    return true;
}

bool HttpGetReply::readHeadLine()
{
    QByteArray line;
    if (!takeLine(line))
        return false;
    // The status attribute doubles as the mark that the first line has been read.
    if (!attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return readStatusLine(line);
    if (line.isEmpty()) {
        startBody();
        // A handler of metaDataChanged may have aborted, and a bad length fails; either must stop
        // the loop in pump().
        return !isFinished();
    }
    const int colon = line.indexOf(':');
    // Refuses a line without a colon (-1) as well as one with an empty name (0).
    if (colon <= 0) {
        fail(ProtocolFailure, tr("Malformed header field"));
        return false;
    }
    setRawHeader(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return true;
}

bool HttpGetReply::readStatusLine(const QByteArray &line)
{
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; the reason may be absent and is then
    // empty. Latin-1 maps each byte to one character, so the reason converts back unchanged.
    static const QRegularExpression status(QStringLiteral("^HTTP/1\\.[01] (\\d{3})(?: (.*))?$"));
    const QRegularExpressionMatch match = status.match(QString::fromLatin1(line));
    if (!match.hasMatch()) {
        fail(ProtocolFailure, tr("Malformed status line"));
        return false;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, match.captured(1).toInt());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, match.captured(2).toLatin1());
    return true;
}

void HttpGetReply::startBody()
{
    // Chunked coding is tested first and so wins over a Content-Length. With neither, m_left keeps
    // its -1.
    if (rawHeader("Transfer-Encoding").toLower().contains("chunked")) {
        m_stage = Stage::ChunkSize;
    } else if (hasRawHeader("Content-Length")) {
        bool valid = false;
        m_left = rawHeader("Content-Length").toLongLong(&valid);
        if (!valid || m_left < 0) {
            fail(ProtocolFailure, tr("Malformed Content-Length"));
            return;
        }
        // A zero length skips Stage::Body, where readBodyBytes() would wait for bytes that never
        // come.
        m_stage = m_left == 0 ? Stage::Done : Stage::Body;
    } else {
        m_stage = Stage::Body;
    }
    emit metaDataChanged();
}

bool HttpGetReply::readBodyBytes()
{
    // Takes the least of what has arrived, what fits and what is left. With 200 KiB held and 64
    // KiB waiting, 56 KiB are taken and the rest stays in the socket.
    qint64 size = qMin<qint64>(m_socket->bytesAvailable(), kBodyBufferBytes - m_body.size());
    if (m_left >= 0)
        size = qMin(size, m_left);
    if (size <= 0)
        return false;
    m_body += m_socket->read(size);
    if (m_left < 0)
        return true;
    // A chunk of 10 bytes of which 4 have arrived leaves 6 and keeps the stage; the last 6 bring
    // it to ChunkEnd.
    m_left -= size;
    if (m_left == 0)
        m_stage = m_stage == Stage::ChunkData ? Stage::ChunkEnd : Stage::Done;
    return true;
}

bool HttpGetReply::readChunkSize()
{
    QByteArray line;
    if (!takeLine(line))
        return false;
    // Chunk extensions follow the size after a semicolon.
    bool valid = false;
    // The size is hexadecimal: "1a;x=y" gives 26. Without a semicolon indexOf() returns -1, which
    // makes mid() take the whole line. Empty or overflowing numbers come back invalid.
    m_left = line.mid(0, line.indexOf(';')).trimmed().toLongLong(&valid, 16);
    if (!valid || m_left < 0) {
        fail(ProtocolFailure, tr("Malformed chunk size"));
        return false;
    }
    // Size 0 marks the last chunk; it has no data and no chunk end, so the trailer follows
    // directly.
    m_stage = m_left == 0 ? Stage::Trailer : Stage::ChunkData;
    return true;
}

bool HttpGetReply::readChunkEnd()
{
    QByteArray line;
    if (!takeLine(line))
        return false;
    if (!line.isEmpty()) {
        fail(ProtocolFailure, tr("Malformed chunk end"));
        return false;
    }
    m_stage = Stage::ChunkSize;
    return true;
}

bool HttpGetReply::readTrailerLine()
{
    QByteArray line;
    if (!takeLine(line))
        return false;
    // Trailer fields are dropped; only the empty line matters. After "0\r\n" a lone "\r\n"
    // therefore ends the body.
    if (line.isEmpty())
        m_stage = Stage::Done;
    return true;
}

// A body without length ends with the connection; any other ends early.
void HttpGetReply::peerClosed()
{
    if (m_stage == Stage::Body && m_left < 0)
        complete();
    else
        fail(RemoteHostClosedError, tr("Connection closed"));
}

void HttpGetReply::complete()
{
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects such as 302 also finish without an error and are not followed here.
    if (status < kFirstErrorStatus) {
        finish();
        return;
    }
    fail(errorOfStatus(status), tr("Error transferring %1 - server replied: %2")
                                    .arg(url().toString(),
                                         attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()));
}

void HttpGetReply::fail(NetworkError code, const QString &text)
{
    if (isFinished())
        return;
    setError(code, text);
    emit errorOccurred(code);
    finish();
}

void HttpGetReply::finish()
{
    // An errorOccurred handler that calls abort() finishes the reply before fail() gets here; this
    // check keeps finished() from being emitted twice.
    if (isFinished())
        return;
    // Set before the socket is aborted, because that can emit disconnected and enter pump(), which
    // must find the reply finished.
    setFinished(true);
    if (m_socket)
        m_socket->abort();
    emit readChannelFinished();
    emit finished();
}
