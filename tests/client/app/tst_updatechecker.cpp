/*
 * Runs the update checker against servers inside the test process: it asks for version
 * information, downloads the package, checks the signature, unpacks and starts the updater. Each
 * test gets a fresh working folder holding an updater script, puts canned answers on
 * FakeUpdateServer and then looks at the checker's result, its debug lines and the files left
 * behind. Small helpers build and sign the packages, so a refusal test can spoil one thing and
 * leave the rest valid. TlsPackageServer and ChunkFlood stand in for the package host where
 * encryption or sheer size matters. The ports are fixed, so the tests cannot run side by side in
 * one network namespace.
 */
#include "updateatstartup.h"
#include "updatechecker.h"

#include <QtNetwork>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <zip.h>

#include <atomic>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Runs inside a network namespace of its own (see CMakeLists.txt), so the
// fake update server can take the fixed port 8888 on 127.0.0.1.

namespace {

const QString kInfoPath = QStringLiteral("/v1/analysis/clientUpdate/info");
const QString kPackagePath = QStringLiteral("/pkg/QuorUpdate.zip");
const QString kPackageUrl = QStringLiteral("http://127.0.0.1:8888") + kPackagePath;
// Blanks, quotes, a semicolon, a variable and backticks: a shell would split or expand this text.
// installsNewerVersion expects it to reach the updater unchanged, as one argument.
const QString kArgument = QStringLiteral("C:/Quor Update/1.6.0; rm -rf \"$HOME\" `id`.json");
// A full wait for an answer is 30 x 100 ms; a quick decision comes long before.
constexpr qint64 kFullWaitMsec = 2500;

// Records the updater's arguments and what the working folder held when it ran.
QByteArray updaterScript(const QByteArray &tag)
{
    // The tag in the first line tells which updater ran, the one from init or the one from the
    // package. printf writes each argument on a line of its own. The shell creates updater-saw.txt
    // before ls starts, so the listing contains that file as well.
    return "#!/bin/sh\n{ echo " + tag + "; printf '%s\\n' \"$@\"; } > updater-args.txt\n"
           "ls -A > updater-saw.txt\n";
}

// Lets unique_ptr release an OpenSSL key through the library's own function.
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Yields null if OpenSSL cannot make the key, which initTestCase checks for both keys.
Key newKey()
{
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

// The form in which config.ini holds the publisher's key: the 32 raw bytes of an Ed25519 public
// key in base64, with no PEM or DER wrapping. size goes in as the room available and comes back as
// the bytes written.
QByteArray publicKeyBase64(EVP_PKEY *key)
{
    QByteArray raw(32, '\0');
    size_t size = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char *>(raw.data()), &size);
    return raw.left(int(size)).toBase64();
}

// What the publisher signs: the package's SHA-256 in hex, the version and
// the updater's argument, one per line.
QByteArray sign(EVP_PKEY *key, const QByteArray &package, const QString &version,
                const QString &argument)
{
    // No line break follows the argument. Changing any of the three parts changes the signature,
    // and the refusal rows use this by signing another version or another argument than the one
    // offered.
    const QByteArray message = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()
        + '\n' + version.toUtf8() + '\n' + argument.toUtf8();
    QByteArray signature(64, '\0');
    size_t size = size_t(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and the message has to be signed in a
    // single EVP_DigestSign call. The signature is 64 bytes long.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &size,
                   reinterpret_cast<const unsigned char *>(message.constData()), message.size());
    EVP_MD_CTX_free(context);
    return signature.left(int(size)).toBase64();
}

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    // File type and permissions in one number: 0100644 is a plain file, 040755 a folder, 0100755
    // an executable and 0120777 a symbolic link.
    quint32 unixMode = 0100644;
};

// A zip archive as a Unix zip tool writes it; stored (not compressed) when
// asked, so that a test can find and damage an entry's bytes.
QByteArray makeZip(const QList<ZipEntry> &entries, bool stored = false)
{
    // minizip writes to a path, so the archive is made in a folder that vanishes on return, and
    // its bytes are read back into memory.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("made.zip"));
    zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    for (const ZipEntry &entry : entries) {
        zip_fileinfo info{};
        // Unix tools keep the mode in the upper 16 bits of the external attributes. The (3 << 8)
        // passed below names Unix as the origin, which tells a reader to take those bits as a
        // mode.
        info.external_fa = uLong(entry.unixMode) << 16;
        zipOpenNewFileInZip4_64(zip, entry.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                (3 << 8) | 20, 0, 0);
        zipWriteInFileInZip(zip, entry.data.constData(), unsigned(entry.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    QFile file(QFile::decodeName(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Makes the last entry claim an uncompressed size of 3.75 GiB in the
// archive's directory.
QByteArray claimHugeLastEntry(QByteArray zip)
{
    // The last directory record belongs to the last entry, and the uncompressed size sits 24 bytes
    // into it, lowest byte first: 00 00 00 f0 reads as 0xF0000000. The entry's real data stays as
    // small as it was.
    const int header = zip.lastIndexOf("PK\x01\x02");
    const char huge[4] = {0, 0, 0, char(0xf0)};
    zip.replace(header + 24, 4, huge, 4);
    return zip;
}

QByteArray infoReply(const QString &version, const QString &argument, const QString &packageUrl,
                     const QByteArray &signature)
{
    // A part that the version lacks becomes 0, so "2.1" would be offered as 2.1.0.
    const QStringList parts = version.split('.');
    const QJsonObject data{{"majorVersion", parts.value(0).toInt()},
                           {"minorVersion", parts.value(1).toInt()},
                           {"fixedVersion", parts.value(2).toInt()},
                           {"filePath", argument},
                           {"slaveFilePath", packageUrl},
                           {"signature", QString::fromLatin1(signature)}};
    // toJson() indents its output and puts a blank after each colon.
    // goesOnAfterUnusableAnswer_data searches for texts such as "code": 200 in that form, so a
    // compact layout would make its replacements miss.
    return QJsonDocument(QJsonObject{{"code", 200}, {"data", data}}).toJson();
}

QStringList folderEntries(const QString &path)
{
    // Hidden and System entries are listed too, so a leftover dot file or a dangling link cannot
    // slip past a comparison. Names are sorted with capitals first.
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker tells a file that is missing from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile file(path);
    // A short write counts as a failure too, so a test does not start from half a file.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Closing flushes the script and ends write access; Linux refuses to execute a file that is
    // still open for writing.
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A small HTTP/1.1 server on 127.0.0.1:8888 with canned answers per path.
class FakeUpdateServer
{
public:
    // One canned reply. The constructor covers the common fields; headers, announcedBytes and
    // framing are set afterwards by the tests that need them.
    struct Answer
    {
        Answer(int status_ = 200, const QByteArray &body_ = {}, bool truncated_ = false, bool silent_ = false)
            : status(status_), body(body_), truncated(truncated_), silent(silent_)
        {
        }

        int status = 200;
        QByteArray body;
        bool truncated = false; // sends half of the framed body, hangs up
        bool silent = false;    // reads the request and never answers
        QByteArray headers;     // further header lines, each ending in CRLF
        qint64 announcedBytes = -1; // the Content-Length, when not the body's
        QByteArray framing = "length"; // or "chunked" (three chunks), or "close"
    };

    // Fails if the port is already in use, so the tests wrap the call in QVERIFY. Until it is
    // called a connection is refused, which is what the "no server" row uses.
    bool listen() { return m_server.listen(QHostAddress(QHostAddress::LocalHost), 8888); }
    void answer(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }
    // In order of arrival and with repeats, so a comparison also shows that a path was asked for
    // just once.
    QStringList paths() const { return m_paths; }
    QList<QByteArray> heads() const { return m_heads; }
    int unansweredClosed() const { return m_unansweredClosed; }

    FakeUpdateServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, hence the loop. Using the
            // socket as context ends the handlers along with it, and deleteLater frees it after
            // the disconnect.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    void onRead(QTcpSocket *socket)
    {
        // The request head may arrive in pieces, so it is collected in a property of the socket
        // until the blank line is there. "seen" keeps later data from setting off a second answer.
        const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
        socket->setProperty("head", head);
        if (!head.contains("\r\n\r\n") || socket->property("seen").toBool())
            return;
        socket->setProperty("seen", true);
        // The second word of the request line: "GET /pkg/QuorUpdate.zip HTTP/1.1" gives the path
        // that the answers are filed under.
        const QString path = QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1));
        m_paths << path;
        // Header names ignore case, so the head is stored in lower case and the tests compare with
        // lower-case text.
        m_heads << head.toLower();
        const Answer answer = m_answers.value(path, Answer{404, "not here", false, false});
        if (answer.silent) {
            // Counts the connections that ended without an answer; goesOnAfterUnusableAnswer uses
            // this to see that the checker dropped its request.
            QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++m_unansweredClosed; });
            return;
        }
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n" + framingHeader(answer)
                      + answer.headers + "Connection: close\r\n\r\n");
        const QByteArray body = answer.framing == "chunked" ? inChunks(answer.body) : answer.body;
        // The header still announces the whole body, or chunked framing without its closing chunk,
        // so a client can tell that half of it is missing. disconnectFromHost sends what is still
        // queued before it closes.
        socket->write(answer.truncated ? body.left(body.size() / 2) : body);
        socket->disconnectFromHost();
    }

    static QByteArray framingHeader(const Answer &answer)
    {
        if (answer.framing == "chunked")
            return "Transfer-Encoding: chunked\r\n";
        if (answer.framing == "close")
            return {};
        // "close" sends no length at all, so the body ends where the connection does. For "length"
        // an announced size may differ from the real one, which lets a small body claim 600 MiB.
        const qint64 length = answer.announcedBytes >= 0 ? answer.announcedBytes : answer.body.size();
        return "Content-Length: " + QByteArray::number(length) + "\r\n";
    }

    // Three chunks, one with an extension, and a trailer field.
    static QByteArray inChunks(const QByteArray &body)
    {
        // The last chunk takes the remainder: 10 bytes are split into 3, 3 and 4. The body needs
        // at least 3 bytes, since a first chunk of size 0 would already mean the end.
        const int third = body.size() / 3;
        const auto chunk = [](const QByteArray &data, const QByteArray &extension) {
            return QByteArray::number(data.size(), 16) + extension + "\r\n" + data + "\r\n";
        };
        return chunk(body.left(third), {}) + chunk(body.mid(third, third), ";part=2")
            + chunk(body.mid(2 * third), {}) + "0\r\nX-Checked: no\r\n\r\n";
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QStringList m_paths;
    QList<QByteArray> m_heads;
    int m_unansweredClosed = 0;
};

// A self-signed certificate for one host name, and its key.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;
};

// Builds the certificate with OpenSSL and hands it to Qt as PEM text. The host name goes in both
// as common name and as alternative name, the latter being what host name checks look at.
TlsIdentity makeTlsIdentity(const QByteArray &hostName)
{
    const Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    X509 *certificate = X509_new();
    // The field counts from 0, so 2 means version 3, the first version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago until a day from now, so it is in force the moment the test uses it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key.get());
    X509_NAME *name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(hostName.constData()), -1, -1, 0);
    // Issuer and subject are the same, which makes it self-signed. Adding it as a CA certificate
    // is then enough for a client to trust it.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const QByteArray altName = "DNS:" + hostName;
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altName.constData());
    // X509_add_ext stores a copy, so the extension is freed here. Signing has to come last,
    // because the signature covers everything set before it.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    X509_sign(certificate, key.get(), EVP_sha256());

    const auto pem = [](const auto &write) {
        BIO *buffer = BIO_new(BIO_s_mem());
        write(buffer);
        char *data = nullptr;
        const QByteArray text(data, int(BIO_get_mem_data(buffer, &data)));
        BIO_free(buffer);
        return text;
    };
    TlsIdentity identity{
        QSslCertificate(pem([&](BIO *out) { PEM_write_bio_X509(out, certificate); })),
        QSslKey(pem([&](BIO *out) { PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }),
                QSsl::Ec)};
    X509_free(certificate);
    return identity;
}

// Serves the package over TLS on port 8443 of every local address.
class TlsPackageServer : public QTcpServer
{
public:
    TlsPackageServer(const TlsIdentity &identity, const QByteArray &package)
        : m_identity(identity)
        , m_package(package)
    {
    }

protected:
    // Certificate and key must be in place before startServerEncryption. readyRead then delivers
    // decrypted bytes, so a client that breaks off the handshake never gets as far as a request or
    // the package. The path of the request is not looked at.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(m_identity.certificate);
        socket->setPrivateKey(m_identity.key);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            socket->setProperty("head", head);
            if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            socket->write("HTTP/1.1 200 Canned\r\nContent-Length: " + QByteArray::number(m_package.size())
                          + "\r\nConnection: close\r\n\r\n" + m_package);
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    // The server keeps its own copies, which it needs for each connection that comes in later.
    TlsIdentity m_identity;
    QByteArray m_package;
};

// Answers one GET on 127.0.0.1:PORT, on a thread of its own, with a body of
// one chunk that it sends as fast as the connection takes it, until the
// client hangs up or a minute passes without progress.
class ChunkFlood
{
public:
    // Binds and listens before the constructor returns, so a client may connect straight away even
    // if the thread has not yet reached accept. If the port is taken no thread is started and
    // listening() says so.
    ChunkFlood(quint16 port, qint64 chunkBytes)
        : m_chunkBytes(chunkBytes)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int reuse = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_listener, 1) == 0;
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }

    // The thread uses the listening socket and has to be joined before either goes away;
    // destroying a std::thread that is still joinable ends the program.
    ~ChunkFlood()
    {
        sentBytes();
        ::close(m_listener);
    }

    bool listening() const { return m_listening; }

    // Body bytes handed over to the system, once the client has hung up.
    qint64 sentBytes()
    {
        // Waits for the thread, so the count is final and a second call returns the same figure.
        // Call it after the client has finished, or it blocks until the client hangs up or the
        // patience runs out.
        if (m_thread.joinable())
            m_thread.join();
        return m_sent;
    }

private:
    void serve()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        // Without a client the thread gives up after a minute, which also limits how long the
        // destructor can wait.
        if (::poll(&waiting, 1, kPatienceMsec) != 1)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        // The same limit holds for each single send and receive, so a client that stops reading
        // without hanging up cannot hold the thread for good.
        const timeval patience{kPatienceMsec / 1000, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        QByteArray head;
        char byte = 0;
        // Reads byte by byte so as to stop right at the blank line that ends the request head; a
        // failed or timed-out read ends the loop too.
        while (!head.endsWith("\r\n\r\n") && ::recv(client, &byte, 1, 0) == 1)
            head += byte;
        // The chunk size is written in hex: a gigabyte, 1 << 30, reads 40000000. No Content-Length
        // is sent, so a client learns of the size from this line alone.
        const QByteArray start = "HTTP/1.1 200 Flood\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
            + QByteArray::number(m_chunkBytes, 16) + "\r\n";
        const QByteArray piece(1 << 20, 'z');
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would end the whole test program as soon as the checker hangs up.
        if (::send(client, start.constData(), size_t(start.size()), MSG_NOSIGNAL) == start.size()) {
            while (m_sent < m_chunkBytes) {
                const ssize_t sent = ::send(client, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                // This is the expected way out: the checker has hung up at its cap, or a send has
                // timed out.
                if (sent <= 0)
                    break;
                m_sent += sent;
            }
        }
        ::close(client);
    }

    static constexpr int kPatienceMsec = 60000;
    const qint64 m_chunkBytes;
    int m_listener = -1;
    bool m_listening = false;
    // Written by the serving thread and read by the test's thread.
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

// The parts of an update offer that a refusal test changes; the rest is a
// well-formed offer of version 1.6.0.
struct BadOffer
{
    // A harmless file and a working updater, so a package that got through by mistake would change
    // the folder and leave the updater's traces.
    QList<ZipEntry> entries{{"good.txt", "harmless"},
                            {"Patchkin.exe", updaterScript("packaged"), 0100755}};
    QString patch; // "huge": claim a huge last entry; "damage": alter its bytes
    // Version and argument as signed. The offer itself still says 1.6.0 and kArgument, so changing
    // either of these makes signature and offer disagree.
    QString signedVersion = QStringLiteral("1.6.0");
    QString signedArgument = kArgument;
    bool strangerSigns = false;
    // May contain <case>, which refusesBadPackage replaces with the folder of the running case.
    QString packageUrl = kPackageUrl;
    FakeUpdateServer::Answer download;
};

// Expects a debug line that starts with the given text.
void expectDebugLine(const QString &start)
{
    // QtTest fails a test whose announced message does not arrive, so this is a check and not just
    // a filter. The text is escaped because it contains dots and brackets that a pattern would
    // read as its own signs; empty text announces nothing.
    if (!start.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^" + QRegularExpression::escape(start)));
}

} // namespace

// QTest::addColumn and QFETCH pass values through QVariant, which needs these types declared. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FakeUpdateServer::Answer)
Q_DECLARE_METATYPE(BadOffer)

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // init and cleanup run around each data row, so every row has its own folder and its own
    // server.
    void init();
    void cleanup();
    void versionCompare_data();
    void versionCompare();
    void removesFilesAndFolders_data();
    void removesFilesAndFolders();
    void goesOnAfterUnusableAnswer_data();
    void goesOnAfterUnusableAnswer();
    void goesOnAtOnceWithoutNewerVersion_data();
    void goesOnAtOnceWithoutNewerVersion();
    void installsNewerVersion_data();
    void installsNewerVersion();
    void refusesBadPackage_data();
    void refusesBadPackage();
    void downloadsOverTls_data();
    void downloadsOverTls();
    void capsChunkedGigabyte_data();
    void capsChunkedGigabyte();
    void skipsCheckWithoutServer();

private:
    // One level below the case folder, so that an entry such as ../evil.txt would land in a place
    // the test can inspect.
    QString work() const { return m_case->filePath("work"); }

    Key m_publisher;
    Key m_stranger;
    QTemporaryDir m_config;
    QString m_startFolder;
    std::unique_ptr<QTemporaryDir> m_case;
    std::unique_ptr<FakeUpdateServer> m_server;
};

void TestUpdateChecker::initTestCase()
{
    m_publisher = newKey();
    m_stranger = newKey();
    QVERIFY(m_publisher && m_stranger);
    QVERIFY(m_config.isValid());
    // The checker reads the trusted key from this file. A run with QUOR_TEST_NO_UPDATE_SERVER set
    // leaves out the server line, the state that skipsCheckWithoutServer needs.
    QByteArray ini = "[common]\nUpdatePublicKey=" + publicKeyBase64(m_publisher.get()) + "\n";
    if (qEnvironmentVariableIsEmpty("QUOR_TEST_NO_UPDATE_SERVER"))
        ini += "UpdateServer=127.0.0.1\n";
    QVERIFY(writeFile(m_config.filePath("config.ini"), ini));
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_config.path()));
    // Kept so that cleanup can step out of a case folder before deleting it.
    m_startFolder = QDir::currentPath();
}

void TestUpdateChecker::init()
{
    m_case = std::make_unique<QTemporaryDir>();
    QVERIFY(m_case->isValid());
    QVERIFY(QDir(m_case->path()).mkdir("work"));
    QVERIFY(writeFile(work() + "/Patchkin.exe", updaterScript("stand-in"), true));
    // The tests use relative names from here on, and the update is installed into the current
    // folder.
    QVERIFY(QDir::setCurrent(work()));
    // The server does not listen yet; a test opens the port when it wants one, or leaves it shut.
    m_server = std::make_unique<FakeUpdateServer>();
}

void TestUpdateChecker::cleanup()
{
    // Frees port 8888 for the next row, then leaves the working folder before it is deleted.
    m_server.reset();
    QDir::setCurrent(m_startFolder);
    m_case.reset();
}

void TestUpdateChecker::versionCompare_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("fixed");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.5.6") << 1 << 5 << 6 << true;
    QTest::newRow("1.6.0") << 1 << 6 << 0 << true;
    QTest::newRow("2.0.0") << 2 << 0 << 0 << true;
    QTest::newRow("1.5.5") << 1 << 5 << 5 << false;
    QTest::newRow("1.4.9") << 1 << 4 << 9 << false;
    QTest::newRow("0.9.9") << 0 << 9 << 9 << false;
    // Compared as text, "10" would sort before "5". In the next row the lower minor part decides,
    // however large the last part is.
    QTest::newRow("1.5.10 (numbers, not text)") << 1 << 5 << 10 << true;
    QTest::newRow("1.4.99") << 1 << 4 << 99 << false;
}

void TestUpdateChecker::versionCompare()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, fixed);
    QFETCH(bool, newer);
    // Each row is held against an installed 1.5.5, so an equal version does not count as newer.
    QCOMPARE(UpdateChecker::isNewer({major, minor, fixed}, {1, 5, 5}), newer);
}

void TestUpdateChecker::removesFilesAndFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("result");
    QTest::newRow("empty path") << "empty" << false;
    // Removing something that is not there counts as success, while an empty path is refused.
    QTest::newRow("missing") << "missing" << true;
    QTest::newRow("file") << "file" << true;
    QTest::newRow("folder tree") << "folder" << true;
    QTest::newRow("link to a folder") << "link" << true;
}

void TestUpdateChecker::removesFilesAndFolders()
{
    QFETCH(QString, kind);
    QFETCH(bool, result);
    QVERIFY(QDir().mkpath("keep/inner"));
    QVERIFY(writeFile("keep/inner/data.txt", "kept"));
    QVERIFY(QDir().mkpath("tree/a/b"));
    QVERIFY(writeFile("tree/a/b/c.txt", "gone"));
    QVERIFY(writeFile("file.txt", "gone"));
    // The link row must remove the link alone; the file behind it in keep is checked at the end of
    // each row.
    QVERIFY(QFile::link(work() + "/keep", "link"));
    const QMap<QString, QString> paths{{"empty", ""}, {"missing", "nothing-here"},
                                       {"file", "file.txt"}, {"folder", "tree"}, {"link", "link"}};

    if (kind == "empty")
        QTest::ignoreMessage(QtDebugMsg, "isEmpty");
    QCOMPARE(removeFileOrDir(paths.value(kind)), result);
    if (kind != "empty" && kind != "missing") {
        // exists() follows links and is also false for a link whose target is gone, so isSymLink()
        // is asked as well.
        QVERIFY(!QFileInfo(paths.value(kind)).exists());
        QVERIFY(!QFileInfo(paths.value(kind)).isSymLink());
    }
    QCOMPARE(readFile("keep/inner/data.txt"), QByteArray("kept"));
}

void TestUpdateChecker::goesOnAfterUnusableAnswer_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<FakeUpdateServer::Answer>("answer");
    QTest::addColumn<QString>("debugLine");
    const QByteArray offer = infoReply("1.6.0", kArgument, kPackageUrl, "c2ln");
    QTest::newRow("no server") << false << FakeUpdateServer::Answer{}
                               << "server no reply, error: QNetworkReply::ConnectionRefusedError";
    QTest::newRow("server never answers") << true << FakeUpdateServer::Answer{200, {}, false, true}
                                          << "server no reply, error: QNetworkReply::OperationCanceledError";
    QTest::newRow("HTTP status 203") << true << FakeUpdateServer::Answer{203, offer, false, false}
                                     << "server answered with HTTP status 203";
    // The rows below change one value of a valid offer, so nothing else can be the cause of the
    // refusal.
    QByteArray code500 = offer;
    code500.replace("\"code\": 200", "\"code\": 500");
    QTest::newRow("code 500") << true << FakeUpdateServer::Answer{200, code500, false, false} << "";
    QTest::newRow("not JSON") << true << FakeUpdateServer::Answer{200, "<html>busy</html>", false, false}
                              << "replyUpdate: JSON格式错误";
    QByteArray fraction = offer;
    fraction.replace("\"minorVersion\": 6", "\"minorVersion\": 6.5");
    QTest::newRow("version part not whole") << true << FakeUpdateServer::Answer{200, fraction, false, false}
                                            << "replyUpdate: version parts must be whole numbers";
    // A well-formed offer, but past the cap on the information's size.
    const QByteArray padded = offer + QByteArray(70 * 1024, ' ');
    QTest::newRow("information over 64 KiB") << true << FakeUpdateServer::Answer{200, padded, false, false}
                                             << "update information refused: larger than 65536 bytes";
    // 20 MiB of offer deflated to a few kilobytes: asked for the bytes as
    // they are, the checker never inflates them.
    FakeUpdateServer::Answer deflated{200, qCompress(offer + QByteArray(20 << 20, ' ')).mid(4), false, false};
    // qCompress puts a 4-byte length in front of its data; with those bytes cut off above, what
    // remains is the zlib stream that HTTP calls deflate. The checker takes the bytes as they come
    // and fails to read them as JSON.
    deflated.headers = "Content-Encoding: deflate\r\n";
    QTest::newRow("compressed information") << true << deflated << "replyUpdate: JSON格式错误";
}

void TestUpdateChecker::goesOnAfterUnusableAnswer()
{
    QFETCH(bool, serverUp);
    QFETCH(FakeUpdateServer::Answer, answer);
    QFETCH(QString, debugLine);
    if (serverUp) {
        QVERIFY(m_server->listen());
        m_server->answer(kInfoPath, answer);
    }
    // Has to be announced before the check starts, as the message appears while it runs.
    expectDebugLine(debugLine);
    QElapsedTimer clock;
    clock.start();

    // False tells the caller to go on starting the client.
    QVERIFY(!updateAtStartup(1, 5, 5));
    // An answer that cannot be used does not shorten the wait, not even a connection refused at
    // once.
    QVERIFY(clock.elapsed() >= kFullWaitMsec);
    // One request at most: the checker does not ask again after a bad answer.
    QCOMPARE(m_server->paths(), serverUp ? QStringList{kInfoPath} : QStringList{});
    QCOMPARE(folderEntries(work()), QStringList{"Patchkin.exe"});
    // A request that got no answer is given up, not left running.
    QTRY_COMPARE(m_server->unansweredClosed(), answer.silent ? 1 : 0);
}

void TestUpdateChecker::goesOnAtOnceWithoutNewerVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("same") << "1.5.5";
    QTest::newRow("older fix") << "1.4.9";
    QTest::newRow("older major") << "0.9.9";
}

void TestUpdateChecker::goesOnAtOnceWithoutNewerVersion()
{
    QFETCH(QString, version);
    QVERIFY(m_server->listen());
    m_server->answer(kInfoPath, {200, infoReply(version, kArgument, kPackageUrl, "c2ln"), false, false});
    QTest::ignoreMessage(QtDebugMsg, "http://127.0.0.1:8888/v1/analysis/clientUpdate/info");
    QTest::ignoreMessage(QtDebugMsg, ("version: " + version).toUtf8().constData());
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!updateAtStartup(1, 5, 5));
    // A valid answer with no newer version ends the wait early, in contrast to the unusable
    // answers above.
    QVERIFY2(clock.elapsed() < kFullWaitMsec, "waited as if there had been no answer");
    QCOMPARE(m_server->paths(), QStringList{kInfoPath});
    const QByteArray head = m_server->heads().value(0);
    QVERIFY2(head.startsWith("get /v1/analysis/clientupdate/info http/1.1\r\n"), head);
    QVERIFY2(head.contains("\r\nhost: 127.0.0.1:8888\r\n"), head);
    QVERIFY2(head.contains("\r\ncontent-type: application/json\r\n"), head);
    // Asking for unencoded bytes is what lets the checker treat a compressed answer as unreadable
    // instead of inflating it.
    QVERIFY2(head.contains("\r\naccept-encoding: identity\r\n"), head);
    QCOMPARE(folderEntries(work()), QStringList{"Patchkin.exe"});
}

void TestUpdateChecker::installsNewerVersion_data()
{
    QTest::addColumn<QByteArray>("framing");
    QTest::newRow("with its length") << QByteArray("length");
    QTest::newRow("in chunks") << QByteArray("chunked");
    QTest::newRow("until the connection closes") << QByteArray("close");
}

void TestUpdateChecker::installsNewerVersion()
{
    QFETCH(QByteArray, framing);
    // An older copy of a packaged file, to show that installing replaces it.
    QVERIFY(writeFile("readme.txt", "old notes"));
    const QByteArray package = makeZip({{"Patchkin.exe", updaterScript("packaged"), 0100755},
                                        {"bin/", {}, 040755},
                                        {"bin/quor-update.dll", "new library"},
                                        {"readme.txt", "new notes"}});
    QVERIFY(m_server->listen());
    m_server->answer(kInfoPath, {200,
                                 infoReply("1.6.0", kArgument, kPackageUrl,
                                           sign(m_publisher.get(), package, "1.6.0", kArgument)),
                                 false, false});
    FakeUpdateServer::Answer download{200, package, false, false};
    // The row changes just how the end of the package is marked; package and signature are the
    // same kind in all three.
    download.framing = framing;
    m_server->answer(kPackagePath, download);

    QVERIFY(updateAtStartup(1, 5, 5));
    QCOMPARE(m_server->paths(), (QStringList{kInfoPath, kPackagePath}));
    // The first line proves that the packaged updater ran and not the one from init; the rest is
    // the argument, unsplit and unexpanded. The file is read at once, so the updater must have
    // finished by the time updateAtStartup returns.
    QCOMPARE(QString::fromUtf8(readFile("updater-args.txt")), "packaged\n" + kArgument + "\n");
    QCOMPARE(readFile("bin/quor-update.dll"), QByteArray("new library"));
    QCOMPARE(readFile("readme.txt"), QByteArray("new notes"));
    // The package and its staging folder were gone before the updater ran.
    const QStringList installed{"Patchkin.exe", "bin", "readme.txt", "updater-args.txt", "updater-saw.txt"};
    // The listing comes from ls, whose order follows the locale; the expected order has the
    // capital P first, as in the C locale.
    QCOMPARE(QString::fromUtf8(readFile("updater-saw.txt")).split('\n', Qt::SkipEmptyParts), installed);
    QCOMPARE(folderEntries(work()), installed);
}

void TestUpdateChecker::refusesBadPackage_data()
{
    QTest::addColumn<BadOffer>("offer");
    QTest::addColumn<QString>("debugLine");
    const ZipEntry good{"good.txt", "harmless"};
    // Starts from a valid offer and applies one change, so each row has a single reason to be
    // refused.
    const auto with = [](auto change) {
        BadOffer offer;
        change(offer);
        return offer;
    };
    // The harmless entry comes first, so it may already be unpacked when the bad one is met. The
    // test then expects no trace of it either.
    const auto entries = [&](const ZipEntry &bad) {
        return with([&](BadOffer &offer) { offer.entries = {good, bad}; });
    };
    const QString notUnpacked = QStringLiteral("package not unpacked: ");

    QTest::newRow("signed by a stranger") << with([](BadOffer &o) { o.strangerSigns = true; })
                                          << "package signature check failed";
    QTest::newRow("signed for another argument")
        << with([](BadOffer &o) { o.signedArgument = "C:/other.json"; }) << "package signature check failed";
    QTest::newRow("signed for another version") << with([](BadOffer &o) { o.signedVersion = "1.5.9"; })
                                                << "package signature check failed";
    QTest::newRow("truncated download") << with([](BadOffer &o) { o.download.truncated = true; })
                                        << "package download failed: QNetworkReply::RemoteHostClosedError";
    QTest::newRow("truncated chunks") << with([](BadOffer &o) {
        o.download.truncated = true;
        o.download.framing = "chunked";
    }) << "package download failed: QNetworkReply::RemoteHostClosedError";
    QTest::newRow("package not found") << with([](BadOffer &o) { o.packageUrl += ".missing"; })
                                       << "package download failed: QNetworkReply::ContentNotFoundError 404";
    QTest::newRow("no file name in the address")
        << with([](BadOffer &o) { o.packageUrl = "http://127.0.0.1:8888/pkg/"; })
        << "unusable package address: \"http://127.0.0.1:8888/pkg/\"";
    // <case> is filled in by the test, because the data function runs before init has made a case
    // folder. The file at that address is the properly signed package, so the address is the only
    // thing to object to.
    QTest::newRow("local file address") << with([](BadOffer &o) { o.packageUrl = "file:<case>/local.zip"; })
                                        << "unusable package address: \"file:<case>/local.zip\"";
    QTest::newRow("package announced past its cap")
        << with([](BadOffer &o) { o.download.announcedBytes = qint64(600) << 20; })
        << "package download stopped: too large or not writable";

    QTest::newRow("parent folder entry") << entries({"../evil.txt", "x"})
                                         << notUnpacked + "unsafe entry name: ../evil.txt";
    QTest::newRow("absolute entry") << entries({"<case>/evil.txt", "x"})
                                    << notUnpacked + "unsafe entry name: <case>/evil.txt";
    QTest::newRow("backslash entry") << entries({"..\\evil.txt", "x"})
                                     << notUnpacked + "unsafe entry name: ..\\evil.txt";
    QTest::newRow("drive letter entry") << entries({"C:evil.txt", "x"})
                                        << notUnpacked + "unsafe entry name: C:evil.txt";
    QTest::newRow("dots and blank entry") << entries({"sub/.. /evil.txt", "x"})
                                          << notUnpacked + "unsafe entry name: sub/.. /evil.txt";
    // Names that Windows reserves for devices, in mixed case, with an extension, inside a folder,
    // with a blank before the dot, and with a superscript digit.
    for (const char *device : {"CON", "aux.txt", "sub/Lpt1.log", "conout$", "nul .txt", "COM\xc2\xb9"})
        QTest::newRow(device) << entries({device, "x"})
                              << notUnpacked + "unsafe entry name: " + QString::fromUtf8(device);
    // The mode marks it as a symbolic link and its data is the target, here the parent folder.
    QTest::newRow("symbolic link entry") << entries({"evil-link", "..", 0120777})
                                         << notUnpacked + "link or special file: evil-link";
    BadOffer huge = entries({"huge.bin", "small"});
    huge.patch = "huge";
    QTest::newRow("oversize entry") << huge << notUnpacked + "entry too large: huge.bin";
    BadOffer damaged = entries({"second.txt", "INTACT-CONTENT"});
    // The content is stored uncompressed so that refusesBadPackage can find it and overwrite it.
    damaged.patch = "damage";
    QTest::newRow("damaged entry") << damaged << notUnpacked + "damaged entry second.txt";
}

void TestUpdateChecker::refusesBadPackage()
{
    QFETCH(BadOffer, offer);
    QFETCH(QString, debugLine);
    const QString caseFolder = m_case->path();
    for (ZipEntry &entry : offer.entries)
        entry.name.replace("<case>", QFile::encodeName(caseFolder));
    offer.packageUrl.replace("<case>", caseFolder);
    debugLine.replace("<case>", caseFolder);
    QByteArray package = makeZip(offer.entries, offer.patch == "damage");
    // Both texts have 14 characters, so all offsets in the archive stay right and just the entry's
    // checksum no longer fits.
    if (offer.patch == "damage")
        package.replace("INTACT-CONTENT", "DAMAGE-CONTENT");
    if (offer.patch == "huge")
        package = claimHugeLastEntry(package);
    QVERIFY(writeFile(caseFolder + "/local.zip", package));

    EVP_PKEY *signer = (offer.strangerSigns ? m_stranger : m_publisher).get();
    // Signed after the package was altered, so a damaged or oversize entry gets past the signature
    // check and has to be caught while unpacking.
    const QByteArray signature = sign(signer, package, offer.signedVersion, offer.signedArgument);
    offer.download.body = package;
    QVERIFY(m_server->listen());
    m_server->answer(kInfoPath, {200, infoReply("1.6.0", kArgument, offer.packageUrl, signature), false, false});
    m_server->answer(kPackagePath, offer.download);
    expectDebugLine(debugLine);

    UpdateChecker checker;
    // True means that a newer version was offered. The download goes on afterwards in the event
    // loop, which QTRY_VERIFY keeps running until updateDone().
    QVERIFY(checker.checkUpdate(1, 5, 5));
    QTRY_VERIFY(checker.updateDone());
    QVERIFY(!checker.updaterRan());
    QCOMPARE(folderEntries(work()), QStringList{"Patchkin.exe"});
    // Looks one level above the working folder as well, where an entry that escaped it would have
    // ended up.
    QCOMPARE(folderEntries(caseFolder), (QStringList{"local.zip", "work"}));
}

void TestUpdateChecker::downloadsOverTls_data()
{
    QTest::addColumn<QByteArray>("certifiedHost");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("installed");
    QTest::newRow("trusted certificate") << QByteArray("localhost") << true << true;
    QTest::newRow("untrusted certificate") << QByteArray("localhost") << false << false;
    // Trusted, but issued for another name, so the host name check has to refuse it without help
    // from the trust check.
    QTest::newRow("certificate of another host") << QByteArray("updates.example.org") << true << false;
}

// The package address may use TLS: the server's certificate chain and host
// name are checked as the platform checks them.
void TestUpdateChecker::downloadsOverTls()
{
    QFETCH(QByteArray, certifiedHost);
    QFETCH(bool, trusted);
    QFETCH(bool, installed);
    const TlsIdentity identity = makeTlsIdentity(certifiedHost);
    QVERIFY(!identity.certificate.isNull() && !identity.key.isNull());
    const QSslConfiguration platform = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        // The certificate is added to the process-wide default that new connections start from,
        // and the former default is put back once the download is over.
        QSslConfiguration trusting = platform;
        trusting.addCaCertificate(identity.certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    const QByteArray package = makeZip({{"Patchkin.exe", updaterScript("packaged"), 0100755}});
    // The host must be localhost to match the certificate. The version information still comes
    // over plain HTTP from port 8888.
    const QString packageUrl = QStringLiteral("https://localhost:8443") + kPackagePath;
    QVERIFY(m_server->listen());
    m_server->answer(kInfoPath, {200,
                                 infoReply("1.6.0", kArgument, packageUrl,
                                           sign(m_publisher.get(), package, "1.6.0", kArgument)),
                                 false, false});
    TlsPackageServer tls(identity, package);
    // localhost may resolve to an IPv4 or an IPv6 address, so the server listens on both.
    QVERIFY(tls.listen(QHostAddress::Any, 8443));
    if (!installed)
        expectDebugLine("package download failed: QNetworkReply::SslHandshakeFailedError");

    UpdateChecker checker;
    QVERIFY(checker.checkUpdate(1, 5, 5));
    QTRY_VERIFY(checker.updateDone());
    QSslConfiguration::setDefaultConfiguration(platform);
    // Package and signature are valid in all rows, so the certificate alone decides whether the
    // updater runs.
    QCOMPARE(checker.updaterRan(), installed);
    QCOMPARE(readFile("updater-args.txt").startsWith("packaged\n"), installed);
}

void TestUpdateChecker::capsChunkedGigabyte_data()
{
    QTest::addColumn<bool>("information");
    QTest::addColumn<qint64>("capBytes");
    QTest::addColumn<QString>("debugLine");
    QTest::newRow("update information") << true << (qint64(64) << 10)
                                        << "update information refused: larger than 65536 bytes";
    QTest::newRow("package") << false << (qint64(512) << 20)
                             << "package download stopped: too large or not writable";
}

// A gigabyte in one chunk, with no length announced, from a server faster
// than the checker: refused once the cap has arrived, not after the whole.
void TestUpdateChecker::capsChunkedGigabyte()
{
    QFETCH(bool, information);
    QFETCH(qint64, capBytes);
    QFETCH(QString, debugLine);
    const QString packageUrl = QStringLiteral("http://127.0.0.1:8889") + kPackagePath;
    // For the package row the information comes from the usual server and points at port 8889. For
    // the information row the flood itself takes port 8888, so the usual server must stay closed.
    if (!information) {
        QVERIFY(m_server->listen());
        m_server->answer(kInfoPath, {200, infoReply("1.6.0", kArgument, packageUrl, "c2ln"), false, false});
    }
    ChunkFlood flood(information ? 8888 : 8889, qint64(1) << 30);
    QVERIFY(flood.listening());
    expectDebugLine(debugLine);

    UpdateChecker checker;
    // Oversize information counts as no offer, so the check says false; an oversize package is
    // noticed later, during the download.
    QCOMPARE(checker.checkUpdate(1, 5, 5), !information);
    if (!information)
        QTRY_VERIFY_WITH_TIMEOUT(checker.updateDone(), 120000);
    QVERIFY(!checker.updaterRan());
    QCOMPARE(folderEntries(work()), QStringList{"Patchkin.exe"});
    // What the system buffers on both ends of the connection comes on top.
    const qint64 sent = flood.sentBytes();
    // 32 MiB are allowed for those buffers: the package row may reach 544 MiB, well short of the
    // 1024 MiB on offer.
    QVERIFY2(sent < capBytes + (qint64(32) << 20), qPrintable(QString::number(sent)));
}

void TestUpdateChecker::skipsCheckWithoutServer()
{
    // Needs a run of its own with the variable set, because initTestCase writes config.ini once
    // for the whole run.
    if (qEnvironmentVariableIsEmpty("QUOR_TEST_NO_UPDATE_SERVER"))
        QSKIP("needs a config.ini without UpdateServer (QUOR_TEST_NO_UPDATE_SERVER=1)");
    QVERIFY(m_server->listen());
    // A much newer version is on offer, so an empty list of paths shows that the checker never
    // asked, not that it found nothing.
    m_server->answer(kInfoPath, {200, infoReply("9.0.0", kArgument, kPackageUrl, "c2ln"), false, false});
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!updateAtStartup(1, 5, 5));
    QVERIFY(clock.elapsed() < kFullWaitMsec);
    QCOMPARE(m_server->paths(), QStringList{});
}

// Nothing here opens a window, so an application object without a GUI is enough; it still provides
// the event loop that servers and downloads need.
QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
