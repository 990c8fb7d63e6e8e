/*
 * Reads and writes two INI files through QSettings objects that live as long as the single Config
 * instance. Getters look a value up on each call and supply a fallback for a missing key, while
 * setters pass through setUserValues, which writes userdata.ini and syncs it. Each lookup opens a
 * group on the shared QSettings object and closes it again, so calls must leave no group open for
 * the next one.
 */
#include "config.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Used as a group name in both files: common() reads it from config.ini, the common settings are
// kept under it in userdata.ini.
const QString kCommon = QStringLiteral("common");
const QString kUserHabits = QStringLiteral("UserHabits");
const QByteArray kReleasePublicKey = QByteArrayLiteral("n3wjbddF2VMzA5aYCPxK2TslU1zRe23fBvB8/oM1cmM=");

// The codec has to be set before the first value is read or written, or non-ASCII text such as a
// nickname would not be handled as UTF-8. The parent owns the returned object.
QSettings *openIni(const QString &path, QObject *parent)
{
    auto *settings = new QSettings(path, QSettings::IniFormat, parent);
    settings->setIniCodec("UTF-8");
    return settings;
}

} // namespace

// The folder is looked up once here, so a later change of the environment variable does not move
// files already opened.
Config::Config(QObject *parent)
    : QObject(parent)
{
    const QString folder = configFolder();
    m_settings = openIni(folder + QStringLiteral("/config.ini"), this);
    m_userData = openIni(folder + QStringLiteral("/userdata.ini"), this);
}

// Built on the first call, so VISTRANE_CONFIG_PATH must be set before that.
Config *Config::getInstance()
{
    static Config instance;
    return &instance;
}

QString Config::configFolder()
{
    // A variable that names a file or a missing directory is ignored. The fallback is a relative
    // path and so depends on the working directory.
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("VISTRANE_CONFIG_PATH"));
    if (!fromEnvironment.isEmpty() && QFileInfo(fromEnvironment).isDir())
        return fromEnvironment;
    return QStringLiteral("config");
}

QVariant Config::common(const QString &key, const QVariant &defaultValue) const
{
    // The group is state of the shared object even though this method is const. Without the
    // matching endGroup the next lookup of MaxFps would search common/common/MaxFps and return its
    // default.
    m_settings->beginGroup(kCommon);
    const QVariant value = m_settings->value(key, defaultValue);
    m_settings->endGroup();
    return value;
}

QVariant Config::userValue(const QString &group, const QString &key,
                           const QVariant &defaultValue) const
{
    m_userData->beginGroup(group);
    const QVariant value = m_userData->value(key, defaultValue);
    m_userData->endGroup();
    return value;
}

QString Config::getServerVersion() const
{
    return common(QStringLiteral("ServerVersion"), QStringLiteral("1.21")).toString();
}

QString Config::getPushFilePath() const
{
    return common(QStringLiteral("PushFilePath"), QStringLiteral("/sdcard/")).toString();
}

QString Config::getServerPath() const
{
    return common(QStringLiteral("ServerPath"),
                  QStringLiteral("/data/local/tmp/scrcpy-server.jar")).toString();
}

QString Config::getAdbPath() const
{
    return common(QStringLiteral("AdbPath"), QString()).toString();
}

QString Config::getLogLevel() const
{
    return common(QStringLiteral("LogLevel"), QStringLiteral("info")).toString();
}

QString Config::getCodecOptions() const
{
    return common(QStringLiteral("CodecOptions"), QString()).toString();
}

QString Config::getCodecName() const
{
    return common(QStringLiteral("CodecName"), QString()).toString();
}

QString Config::getTitle() const
{
    return common(QStringLiteral("WindowTitle"), QCoreApplication::applicationName()).toString();
}

int Config::getMaxFps() const
{
    // The default stands in only for a missing key; text that is no number gives 0 from toInt, not
    // 60.
    return common(QStringLiteral("MaxFps"), 60).toInt();
}

int Config::getUseDesktopOpenGL() const
{
    return common(QStringLiteral("UseDesktopOpenGL"), -1).toInt();
}

int Config::getRenderExpiredFrames() const
{
    return common(QStringLiteral("RenderExpiredFrames"), 0).toInt();
}

bool Config::getSkin() const
{
    // Fixed in code; no entry in config.ini changes it.
    return false;
}

QString Config::getUpdateServer() const
{
    // Trimming makes an entry of only spaces count as empty, which turns the update check off.
    return common(QStringLiteral("UpdateServer"), QString()).toString().trimmed();
}

QByteArray Config::getUpdatePublicKey() const
{
    return common(QStringLiteral("UpdatePublicKey"), kReleasePublicKey).toByteArray().trimmed();
}

// Merges into the group: keys absent from values keep what they had. The sync follows endGroup and
// writes the file at once instead of leaving it to QSettings' delayed write.
void Config::setUserValues(const QString &group, const QVariantMap &values)
{
    m_userData->beginGroup(group);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        m_userData->setValue(it.key(), it.value());
    m_userData->endGroup();
    m_userData->sync();
}

void Config::setRect(const QString &serial, const QRect &rect)
{
    // Stores width and height rather than the right and bottom edges, matching the QRect
    // constructor that getRect uses.
    setUserValues(serial, {{QStringLiteral("WindowRectX"), rect.left()},
                           {QStringLiteral("WindowRectY"), rect.top()},
                           {QStringLiteral("WindowRectW"), rect.width()},
                           {QStringLiteral("WindowRectH"), rect.height()}});
}

// With nothing stored the result is QRect(-1, -1, -1, -1), whose isValid() is false but whose
// isNull() is false too, so callers should test for validity.
QRect Config::getRect(const QString &serial) const
{
    return QRect(userValue(serial, QStringLiteral("WindowRectX"), -1).toInt(),
                 userValue(serial, QStringLiteral("WindowRectY"), -1).toInt(),
                 userValue(serial, QStringLiteral("WindowRectW"), -1).toInt(),
                 userValue(serial, QStringLiteral("WindowRectH"), -1).toInt());
}

void Config::setNickName(const QString &serial, const QString &name)
{
    setUserValues(serial, {{QStringLiteral("NickName"), name}});
}

QString Config::getNickName(const QString &serial) const
{
    // A name stored as empty comes back empty; Phone appears only when none was ever saved.
    return userValue(serial, QStringLiteral("NickName"), QStringLiteral("Phone")).toString();
}

void Config::setSavePath(const QString &folder)
{
    setUserValues(kUserHabits, {{QStringLiteral("savePath"), folder}});
}

QString Config::getSavePath() const
{
    return userValue(kUserHabits, QStringLiteral("savePath"), QString()).toString();
}

// Relies on no group being open, so it lists the top level: the serials with stored values, and
// also common and UserHabits once those have been written.
QStringList Config::getUserDataGroups() const
{
    return m_userData->childGroups();
}

// The key is taken from the top of the file, so one value needs its group, as in serial/NickName.
// A bare group name removes everything under it.
void Config::removeUserDataKey(const QString &key)
{
    m_userData->remove(key);
    m_userData->sync();
}

UserCommonOptions Config::loadCommonSettings() const
{
    // An untouched instance supplies the fallback for each field, so the defaults stay defined in
    // UserCommonOptions alone.
    const UserCommonOptions defaults;
    UserCommonOptions options;
    m_userData->beginGroup(kCommon);
    options.recordPath = m_userData->value(QStringLiteral("RecordPath"), defaults.recordPath).toString();
    options.bitRate = m_userData->value(QStringLiteral("BitRate"), defaults.bitRate).toUInt();
    options.maxSizeIndex = m_userData->value(QStringLiteral("MaxSizeIndex"), defaults.maxSizeIndex).toInt();
    options.recordFormatIndex =
        m_userData->value(QStringLiteral("RecordFormatIndex"), defaults.recordFormatIndex).toInt();
    options.lockDirectionIndex =
        m_userData->value(QStringLiteral("LockDirectionIndex"), defaults.lockDirectionIndex).toInt();
    options.recordScreen = m_userData->value(QStringLiteral("RecordScreen"), defaults.recordScreen).toBool();
    options.recordBackground =
        m_userData->value(QStringLiteral("RecordBackGround"), defaults.recordBackground).toBool();
    options.reverseConnect =
        m_userData->value(QStringLiteral("ReverseConnect"), defaults.reverseConnect).toBool();
    options.showFPS = m_userData->value(QStringLiteral("ShowFPS"), defaults.showFPS).toBool();
    options.windowOnTop = m_userData->value(QStringLiteral("WindowOnTop"), defaults.windowOnTop).toBool();
    options.autoOffScreen = m_userData->value(QStringLiteral("AutoOffScreen"), defaults.autoOffScreen).toBool();
    options.framelessWindow =
        m_userData->value(QStringLiteral("FramelessWindow"), defaults.framelessWindow).toBool();
    options.keepAlive = m_userData->value(QStringLiteral("KeepAlive"), defaults.keepAlive).toBool();
    options.simpleMode = m_userData->value(QStringLiteral("SimpleMode"), defaults.simpleMode).toBool();
    m_userData->endGroup();
    return options;
}

// Each key must be spelled exactly as in loadCommonSettings, including RecordBackGround, or the
// saved option would load as its default. One map means one sync for all of them.
void Config::saveCommonSettings(const UserCommonOptions &options)
{
    setUserValues(kCommon, {{QStringLiteral("RecordPath"), options.recordPath},
                            {QStringLiteral("BitRate"), options.bitRate},
                            {QStringLiteral("MaxSizeIndex"), options.maxSizeIndex},
                            {QStringLiteral("RecordFormatIndex"), options.recordFormatIndex},
                            {QStringLiteral("FramelessWindow"), options.framelessWindow},
                            {QStringLiteral("LockDirectionIndex"), options.lockDirectionIndex},
                            {QStringLiteral("RecordScreen"), options.recordScreen},
                            {QStringLiteral("RecordBackGround"), options.recordBackground},
                            {QStringLiteral("ReverseConnect"), options.reverseConnect},
                            {QStringLiteral("ShowFPS"), options.showFPS},
                            {QStringLiteral("WindowOnTop"), options.windowOnTop},
                            {QStringLiteral("AutoOffScreen"), options.autoOffScreen},
                            {QStringLiteral("KeepAlive"), options.keepAlive},
                            {QStringLiteral("SimpleMode"), options.simpleMode}});
}
