#ifndef CONFIG_H
#define CONFIG_H

#include "usercommonoptions.h"

#include <QObject>
#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

// The client's settings: config.ini (fixed options, only read) and
// userdata.ini (what the client remembers between runs), both in the config
// folder.
class Config : public QObject
{
    Q_OBJECT

public:
    static Config *getInstance();

    // The folder the instance uses: VISTRANE_CONFIG_PATH when it names an
    // existing directory, else "config".
    static QString configFolder();

    // config.ini, group "common"
    QString getServerVersion() const;
    QString getPushFilePath() const;
    QString getServerPath() const;
    QString getAdbPath() const;
    QString getLogLevel() const;
    QString getCodecOptions() const;
    QString getCodecName() const;
    QString getTitle() const;
    int getMaxFps() const;
    int getUseDesktopOpenGL() const;
    int getRenderExpiredFrames() const;
    bool getSkin() const;
    // Host name or address of the update server; empty turns the start-up
    // update check off.
    QString getUpdateServer() const;
    // Base64 of the raw Ed25519 key that update packages must be signed
    // with; the release key built into the client unless config.ini names
    // another.
    QByteArray getUpdatePublicKey() const;

    // userdata.ini
    void setRect(const QString &serial, const QRect &rect);
    QRect getRect(const QString &serial) const;
    void setNickName(const QString &serial, const QString &name);
    QString getNickName(const QString &serial) const;
    void setSavePath(const QString &folder);
    QString getSavePath() const;
    QStringList getUserDataGroups() const;
    void removeUserDataKey(const QString &key);
    UserCommonOptions loadCommonSettings() const;
    void saveCommonSettings(const UserCommonOptions &options);

private:
    explicit Config(QObject *parent = nullptr);

    QVariant common(const QString &key, const QVariant &defaultValue) const;
    QVariant userValue(const QString &group, const QString &key,
                       const QVariant &defaultValue) const;
    // Writes the values into group of userdata.ini and syncs the file.
    void setUserValues(const QString &group, const QVariantMap &values);

    QPointer<QSettings> m_settings;
    QPointer<QSettings> m_userData;
};

#endif // CONFIG_H
