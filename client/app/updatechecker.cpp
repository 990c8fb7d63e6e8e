/*
 * Carries an update through two GETs made with one network manager. checkUpdate sends the first
 * and polls m_updateState while events run; meanwhile onReplyFinished and replyUpdate judge the
 * answer and, for a newer version, start the second GET for the package. The package goes into a
 * staging file, and its signature must verify before installPackage unpacks it and runs the
 * updater. The ways out of the package stage lead through finishUpdate, which sets the flag the
 * caller waits for.
 */
#include "updatechecker.h"

#include "config.h"
#include "processeventsfor.h"
#include "updatenetworkmanager.h"
#include "updatepackage.h"
#include "verifypackagesignature.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

constexpr int kAnswerPasses = 30;
constexpr int kPassMsec = 100;
constexpr int kUpdatePort = 8888;
// 512 shifted left by 20 bits is 536870912 bytes, or 512 MiB.
constexpr qint64 kMaxPackageBytes = qint64(512) << 20;
// The update information is a few hundred bytes of JSON.
constexpr qint64 kMaxInfoBytes = qint64(64) << 10;
constexpr int kHttpOk = 200;
const QString kInfoPath = QStringLiteral("/v1/analysis/clientUpdate/info");
const QString kUpdater = QStringLiteral("Patchkin.exe");

// A JSON number without fraction that fits an int and is not negative, or -1.
int wholeNumber(const QJsonValue &value)
{
    // 2.0 gives 2, while 2.5, "2" and a missing value give -1. The range is tested before the
    // cast, as converting a double that does not fit an int is undefined.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || !std::isfinite(number) || number != std::floor(number) || number < 0
        || number > std::numeric_limits<int>::max())
        return -1;
    return int(number);
}

QString versionText(const UpdateChecker::Version &version)
{
    // The signature check gets this text as well, so its format matters beyond the log.
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.fixed);
}

int httpStatus(const QNetworkReply *reply)
{
    // Gives 0 when the reply has no status, since an invalid QVariant converts to 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Whether the reply, counted so far and as its length is announced, stays
// within the cap.
bool withinCap(const QNetworkReply *reply, qint64 receivedBytes, qint64 capBytes)
{
    // Without an announced length the count of received bytes decides alone; an announced length
    // above the cap fails even when few bytes have come.
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    return receivedBytes <= capBytes && (!announced.isValid() || announced.toLongLong() <= capBytes);
}

} // namespace

UpdateChecker::UpdateChecker(QObject *parent)
    : QObject(parent)
    , m_networkManager(new UpdateNetworkManager(this))
{
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Asked for the bytes as they are: what arrives is what is counted
    // against the caps.
    m_request.setRawHeader("Accept-Encoding", "identity");
    connect(m_networkManager, &QNetworkAccessManager::finished, this, &UpdateChecker::onReplyFinished);
}

UpdateChecker::~UpdateChecker()
{
    // An abort can emit finished(), which must not reach onReplyFinished while this object is
    // being destroyed.
    disconnect(m_networkManager, nullptr, this, nullptr);
    abortPending();
}

bool UpdateChecker::checkUpdate(int major, int minor, int fixed)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(Config::getInstance()->getUpdateServer());
    url.setPort(kUpdatePort);
    url.setPath(kInfoPath);
    qDebug().noquote() << url.toString();
    m_currentVersion = {major, minor, fixed};
    // An empty setting, or one that is no valid host name, ends here before a request is made.
    if (!url.isValid() || url.host().isEmpty()) {
        qDebug() << "no usable update server address";
        return false;
    }

    m_request.setUrl(url);
    m_infoReply = m_networkManager->get(m_request);
    connect(m_infoReply, &QNetworkReply::readyRead, this, &UpdateChecker::onInfoReadyRead);
    // m_updateState stays -1 until a usable answer sets it to 1 (newer) or 0 (not newer). Network
    // errors and malformed answers leave it at -1, so they use up the whole wait.
    for (int pass = 0; pass < kAnswerPasses; ++pass) {
        if (m_updateState == 1)
            return true;
        if (m_updateState == 0)
            return false;
        processEventsFor(kPassMsec);
    }
    // A late answer must not start a download that the caller no longer waits for.
    abortPending();
    return false;
}

bool UpdateChecker::updateDone() const
{
    return m_updateDone;
}

bool UpdateChecker::updaterRan() const
{
    return m_updaterRan;
}

bool UpdateChecker::isNewer(const Version &offered, const Version &running)
{
    // The first part that differs decides: 1.6.0 is newer than 1.5.9. Equal versions are not
    // newer.
    if (offered.major != running.major)
        return offered.major > running.major;
    if (offered.minor != running.minor)
        return offered.minor > running.minor;
    return offered.fixed > running.fixed;
}

void UpdateChecker::onReplyFinished(QNetworkReply *reply)
{
    // The package download has handlers of its own.
    if (reply != m_infoReply)
        return;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "server no reply, error:" << reply->error();
        return;
    }
    if (httpStatus(reply) != kHttpOk) {
        qDebug() << "server answered with HTTP status" << httpStatus(reply);
        return;
    }
    // Collects what has arrived since the last readyRead. If that breaks the cap, m_infoData is
    // emptied and the parsing below fails.
    onInfoReadyRead();
    QByteArray data = m_infoData;
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    replyUpdate(QString::fromUtf8(data));
}

void UpdateChecker::onInfoReadyRead()
{
    m_infoData += m_infoReply->readAll();
    if (!withinCap(m_infoReply, m_infoData.size(), kMaxInfoBytes)) {
        qDebug() << "update information refused: larger than" << kMaxInfoBytes << "bytes";
        // Cleared before abort(), which can emit finished() at once and so enter onReplyFinished
        // from here.
        m_infoData.clear();
        m_infoReply->abort();
    }
}

void UpdateChecker::replyUpdate(const QString &text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qDebug() << "replyUpdate: JSON格式错误";
        return;
    }
    const QJsonObject root = document.object();
    // The body carries a status of its own besides the HTTP one. JSON that is not an object gives
    // an empty root, whose missing code counts as -1 and is refused.
    if (wholeNumber(root.value(QStringLiteral("code"))) != kHttpOk)
        return;
    const QJsonObject data = root.value(QStringLiteral("data")).toObject();
    const Version offered{wholeNumber(data.value(QStringLiteral("majorVersion"))),
                          wholeNumber(data.value(QStringLiteral("minorVersion"))),
                          wholeNumber(data.value(QStringLiteral("fixedVersion")))};
    // wholeNumber gave -1 for a part that is missing, negative or fractional; one such part
    // discards the offer.
    if (offered.major < 0 || offered.minor < 0 || offered.fixed < 0) {
        qDebug() << "replyUpdate: version parts must be whole numbers";
        return;
    }
    // m_slaveFilePath is the address the package is fetched from; m_filePath is only handed to the
    // signature check and, as its argument, to the updater.
    m_filePath = data.value(QStringLiteral("filePath")).toString();
    m_slaveFilePath = data.value(QStringLiteral("slaveFilePath")).toString();
    m_signature = data.value(QStringLiteral("signature")).toString().toLatin1();
    qDebug().noquote() << "version:" << versionText(offered);

    if (!isNewer(offered, m_currentVersion)) {
        m_updateState = 0;
        return;
    }
    // Stored before the download starts, because the signature check reads it after the reply has
    // ended.
    m_offeredVersion = offered;
    m_updateState = 1;
    startDownload();
}

void UpdateChecker::startDownload()
{
    // StrictMode refuses a malformed address instead of correcting it. An address whose path ends
    // in "/" has no file name and is refused too.
    const QUrl url(m_slaveFilePath, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || url.host().isEmpty() || url.fileName().isEmpty()) {
        qDebug() << "unusable package address:" << m_slaveFilePath;
        finishUpdate();
        return;
    }
    // The package never lands under a name the server chose, and it stays
    // out of the working folder until it has been checked.
    m_staging = std::make_unique<QTemporaryDir>(QDir::current().filePath(QStringLiteral(".update-XXXXXX")));
    if (m_staging->isValid())
        m_downloadFile = std::make_unique<QFile>(m_staging->filePath(QStringLiteral("package.zip")));
    // m_downloadFile is still null when the staging folder could not be made, so this test covers
    // both failures.
    if (!m_downloadFile || !m_downloadFile->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "file open error";
        finishUpdate();
        return;
    }
    // The same request object is reused, so the headers set in the constructor go out with the
    // download too.
    m_request.setUrl(url);
    m_downloadReply = m_networkManager->get(m_request);
    connect(m_downloadReply, &QNetworkReply::readyRead, this, &UpdateChecker::onDownloadReadyRead);
    connect(m_downloadReply, &QNetworkReply::finished, this, &UpdateChecker::onDownloadFinished);
}

void UpdateChecker::onDownloadReadyRead()
{
    if (m_downloadBroken)
        return;
    const QByteArray chunk = m_downloadReply->readAll();
    m_downloadedBytes += chunk.size();
    if (!withinCap(m_downloadReply, m_downloadedBytes, kMaxPackageBytes)
        || m_downloadFile->write(chunk) != chunk.size()) {
        qDebug() << "package download stopped: too large or not writable";
        // Set before abort(), which can run onDownloadFinished at once; that must already see the
        // download as broken.
        m_downloadBroken = true;
        m_downloadReply->abort();
    }
}

void UpdateChecker::onDownloadFinished()
{
    qDebug() << " in finish";
    // flush() brings out write errors still held back by buffering. The file is closed before the
    // signature check, which gets it by name.
    if (!m_downloadFile->flush())
        m_downloadBroken = true;
    m_downloadFile->close();
    m_downloadReply->deleteLater();

    if (!downloadComplete()) {
        qDebug() << "package download failed:" << m_downloadReply->error() << httpStatus(m_downloadReply);
        // Removed before finishUpdate(), which destroys m_downloadFile and the name with it.
        removeFileOrDir(m_downloadFile->fileName());
        finishUpdate();
        return;
    }
    // The version and the updater's argument are checked along with the file, and nothing is
    // unpacked unless this succeeds.
    if (!verifyPackageSignature(m_downloadFile->fileName(), versionText(m_offeredVersion), m_filePath,
                                m_signature, Config::getInstance()->getUpdatePublicKey())) {
        qDebug() << "package signature check failed";
        removeFileOrDir(m_downloadFile->fileName());
        finishUpdate();
        return;
    }
    installPackage();
}

bool UpdateChecker::downloadComplete() const
{
    // A status other than 200 fails even after a clean transfer: 206, for example, stands for only
    // a part of the file.
    return !m_downloadBroken && m_downloadReply->error() == QNetworkReply::NoError
        && httpStatus(m_downloadReply) == kHttpOk;
}

void UpdateChecker::installPackage()
{
    const QString packagePath = m_downloadFile->fileName();
    UpdatePackage package(packagePath);
    // The staging folder lies inside the working folder, so moving the unpacked files normally
    // stays within one file system.
    if (!package.unpack(m_staging->filePath(QStringLiteral("files")), QDir::currentPath())) {
        qDebug().noquote() << "package not unpacked:" << package.errorString();
        removeFileOrDir(packagePath);
        finishUpdate();
        return;
    }
    qDebug() << "deleteLater";
    QThread::msleep(1);
    removeFileOrDir(packagePath);
    m_downloadFile.reset();
    // Destroying the QTemporaryDir deletes the staging folder, here before the updater starts.
    m_staging.reset();

    // By absolute path: a relative program name would be looked up on PATH.
    const QString updater = QDir::current().absoluteFilePath(kUpdater);
    // execute() blocks until the updater exits. It returns -2 when the process cannot start; a
    // crash (-1) or a nonzero exit code still counts as run.
    m_updaterRan = QProcess::execute(updater, {m_filePath}) != -2;
    if (!m_updaterRan)
        qDebug() << "updater did not start:" << updater;
    finishUpdate();
}

void UpdateChecker::finishUpdate()
{
    // The file goes before its folder: after an abort it may still be open, and Windows does not
    // normally delete open files. After installPackage both are null already and the resets do
    // nothing.
    m_downloadFile.reset();
    m_staging.reset();
    m_updateDone = true;
}

void UpdateChecker::abortPending()
{
    if (m_infoReply)
        m_infoReply->abort();
    if (m_downloadReply && m_downloadReply->isRunning()) {
        // Disconnected first, or abort() could run onDownloadFinished; finishUpdate() is called
        // directly instead.
        disconnect(m_downloadReply, nullptr, this, nullptr);
        m_downloadReply->abort();
        m_downloadReply->deleteLater();
        finishUpdate();
    }
}

bool removeFileOrDir(const QString &path)
{
    if (path.isEmpty()) {
        qDebug() << "isEmpty";
        return false;
    }
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder is singled out and removed as a link. exists()
    // is false for a dangling link, hence the second isSymLink().
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
    return true;
}
