#ifndef UPDATECHECKER_H
#define UPDATECHECKER_H

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTemporaryDir;

// Asks the update server (config.ini, [common] UpdateServer) whether a newer
// client exists. When one does, it downloads the updater package into a
// staging folder, checks its signature against the configured public key,
// unpacks it into the working folder and runs the updater Patchkin.exe from
// there with the argument the server named. Everything runs on the GUI
// thread; the waits keep the event loop running.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    struct Version
    {
        int major = 0;
        int minor = 0;
        int fixed = 0;
    };

    explicit UpdateChecker(QObject *parent = nullptr);
    // Aborts whatever is still in flight, so that an update never starts
    // after the start-up has moved on.
    ~UpdateChecker() override;

    // Asks the server and waits up to 30 x 100 ms for a usable answer. True
    // when it offers a newer version; the package is then being handled
    // until updateDone(). A request still pending when the wait ends is
    // aborted.
    bool checkUpdate(int major, int minor, int fixed);

    // The package handling has ended, with the updater run or refused.
    bool updateDone() const;
    // The updater was started and has exited again.
    bool updaterRan() const;

    static bool isNewer(const Version &offered, const Version &running);

private slots:
    void onReplyFinished(QNetworkReply *reply);
    void onInfoReadyRead();
    void onDownloadReadyRead();
    void onDownloadFinished();

private:
    void replyUpdate(const QString &text);
    void startDownload();
    bool downloadComplete() const;
    void installPackage();
    void finishUpdate();
    void abortPending();

    QNetworkAccessManager *m_networkManager;
    QPointer<QNetworkReply> m_infoReply;
    // The update information as it arrives, at most 64 KiB.
    QByteArray m_infoData;
    QPointer<QNetworkReply> m_downloadReply;
    QNetworkRequest m_request;
    QString m_filePath;
    QString m_slaveFilePath;
    QByteArray m_signature;
    Version m_offeredVersion;
    std::unique_ptr<QTemporaryDir> m_staging;
    std::unique_ptr<QFile> m_downloadFile;
    qint64 m_downloadedBytes = 0;
    bool m_downloadBroken = false;
    Version m_currentVersion;
    int m_updateState = -1;
    bool m_updateDone = false;
    bool m_updaterRan = false;
};

// Deletes a file, a link (not what it points to) or a whole folder. False
// only for an empty path; a missing path, or a removal that fails, gives true.
bool removeFileOrDir(const QString &path);

#endif // UPDATECHECKER_H
