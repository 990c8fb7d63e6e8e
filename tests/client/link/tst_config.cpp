/*
 * Tests the Config singleton against a temporary folder that holds a prepared config.ini and
 * receives the userdata.ini written by the setters. Values are checked twice: through Config's own
 * getters, and at the end through Python's configparser, which reads the file independently of Qt.
 * The tests share the singleton and the folder, and Qt Test runs slots in declaration order. That
 * order matters: defaults are checked before anything is saved, and the last test reads what the
 * earlier ones left on disk.
 */
#include "config.h"
#include "../pythonrun.h"

#include <QtTest>

namespace {

// Reads an INI file with Python's configparser: the outside view of what
// the client wrote.
QJsonObject readWithConfigParser(const QString &path)
{
    // Interpolation is off so that a % in a value is taken literally, and optionxform is replaced
    // because configparser would otherwise lower-case the keys, turning WindowRectX into
    // windowrectx. json.dumps escapes non-ASCII characters, so the printed result does not depend
    // on the console encoding. Every value arrives as a string, even numbers and booleans.
    const QString script = QStringLiteral(
        "import configparser, json, sys\n"
        "p = configparser.ConfigParser(interpolation=None)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1], encoding='utf-8')\n"
        "print(json.dumps({s: dict(p[s]) for s in p.sections()}))\n");
    QByteArray parsed;
    // A failed run gives an empty object, which then fails the caller's comparisons instead of
    // stopping here.
    if (!runPython({QStringLiteral("-c"), script, path}, &parsed))
        return {};
    return QJsonDocument::fromJson(parsed).object();
}

} // namespace

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, so the folder, config.ini and the environment
    // variable are in place for all of them.
    void initTestCase();
    void folderFromEnvironment_data();
    void folderFromEnvironment();
    void readsConfigIniWithDefaults();
    // Must stay ahead of the round-trip tests, which store a save path and common settings and
    // would hide the defaults checked here.
    void unknownDeviceHasDefaults();
    void userDataRoundTrips();
    void commonSettingsRoundTrip();
    void removesUserDataKeys();
    // Depends on data saved by the three slots before it, so it cannot pass when run alone.
    void userDataReadsBackWithConfigParser();

private:
    // Lives as long as the test object, so files persist from one slot to the next; the folder is
    // removed when the object is destroyed.
    QTemporaryDir m_dir;
};

void TestConfig::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile ini(m_dir.filePath("config.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[common]\nAdbPath=/opt/platform-tools/adb\nMaxFps=30\nWindowTitle=Bench\n");
    ini.close();
    // Set before the first getInstance() call in this test, so that the instance finds the
    // config.ini written above.
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_dir.path()));
    QCOMPARE(Config::getInstance(), Config::getInstance());
}

void TestConfig::folderFromEnvironment_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("used");
    // The test replaces <dir> with the temporary folder's path. The "a file" row relies on the
    // config.ini from initTestCase() to have an existing path that is no folder.
    QTest::newRow("existing folder") << QString("<dir>") << true;
    QTest::newRow("a file") << QString("<dir>/config.ini") << false;
    QTest::newRow("missing") << QString("<dir>/nowhere") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestConfig::folderFromEnvironment()
{
    QFETCH(QString, value);
    QFETCH(bool, used);
    const QByteArray saved = qgetenv("VISTRANE_CONFIG_PATH");
    value.replace("<dir>", m_dir.path());
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(value));
    const QString folder = Config::configFolder();
    // Restored before the comparison, because a failing QCOMPARE returns from the function at once
    // and would leave the wrong folder set for the later slots.
    qputenv("VISTRANE_CONFIG_PATH", saved);
    // A value that does not name an existing folder falls back to the relative path "config".
    QCOMPARE(folder, used ? value : QStringLiteral("config"));
}

void TestConfig::readsConfigIniWithDefaults()
{
    const Config *config = Config::getInstance();
    // The first three values come from the prepared file; the getters after them have no key there
    // and must return built-in defaults.
    QCOMPARE(config->getAdbPath(), QStringLiteral("/opt/platform-tools/adb"));
    QCOMPARE(config->getMaxFps(), 30);
    QCOMPARE(config->getTitle(), QStringLiteral("Bench"));
    QCOMPARE(config->getServerVersion(), QStringLiteral("1.21"));
    QCOMPARE(config->getPushFilePath(), QStringLiteral("/sdcard/"));
    QCOMPARE(config->getServerPath(), QStringLiteral("/data/local/tmp/scrcpy-server.jar"));
    QCOMPARE(config->getLogLevel(), QStringLiteral("info"));
    QCOMPARE(config->getCodecOptions(), QString());
    QCOMPARE(config->getCodecName(), QString());
    QCOMPARE(config->getUseDesktopOpenGL(), -1);
    QCOMPARE(config->getRenderExpiredFrames(), 0);
    QCOMPARE(config->getSkin(), false);
    QCOMPARE(config->getUpdateServer(), QString());
    // Without the abort option, invalid characters would be skipped and a damaged key might still
    // decode to 32 bytes.
    const QByteArray key = QByteArray::fromBase64(config->getUpdatePublicKey(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    QCOMPARE(key.size(), 32);
}

void TestConfig::unknownDeviceHasDefaults()
{
    const Config *config = Config::getInstance();
    QCOMPARE(config->getNickName("never-seen"), QStringLiteral("Phone"));
    // A rectangle of four -1 values stands for "nothing stored", which callers can tell apart from
    // a saved window position.
    QCOMPARE(config->getRect("never-seen"), QRect(-1, -1, -1, -1));
    QCOMPARE(config->getSavePath(), QString());
    const UserCommonOptions defaults;
    const UserCommonOptions loaded = config->loadCommonSettings();
    QCOMPARE(loaded.bitRate, 2000000u);
    QCOMPARE(loaded.maxSizeIndex, 2);
    QCOMPARE(loaded.reverseConnect, true);
    // Compared with a freshly constructed options object, so this check follows the struct's
    // default, while the three above pin literal values.
    QCOMPARE(loaded.simpleMode, defaults.simpleMode);
}

void TestConfig::userDataRoundTrips()
{
    Config *config = Config::getInstance();
    config->setRect("R58M12ABCDE", QRect(100, 50, 800, 600));
    config->setNickName("R58M12ABCDE", QString::fromUtf8("测试机"));
    // Covers a serial with a colon, a negative x such as a window partly off the left edge, and
    // the smallest size of 1 by 1.
    config->setRect("127.0.0.2:2407", QRect(-20, 0, 1, 1));
    config->setSavePath("C:/tests/");
    QCOMPARE(config->getRect("R58M12ABCDE"), QRect(100, 50, 800, 600));
    QCOMPARE(config->getNickName("R58M12ABCDE"), QString::fromUtf8("测试机"));
    QCOMPARE(config->getRect("127.0.0.2:2407"), QRect(-20, 0, 1, 1));
    QCOMPARE(config->getSavePath(), QStringLiteral("C:/tests/"));
    QVERIFY(config->getUserDataGroups().contains("R58M12ABCDE"));
    QVERIFY(config->getUserDataGroups().contains("UserHabits"));
}

void TestConfig::commonSettingsRoundTrip()
{
    // Several values differ on purpose from the defaults seen in unknownDeviceHasDefaults(): bit
    // rate 8000000 against 2000000, size index 0 against 2, reverseConnect false against true. A
    // setting that was not saved would load as its default and fail.
    UserCommonOptions options;
    options.recordPath = "/home/tester/records";
    options.bitRate = 8000000;
    options.maxSizeIndex = 0;
    options.recordFormatIndex = 1;
    options.lockDirectionIndex = 3;
    options.recordScreen = options.recordBackground = options.showFPS = true;
    options.reverseConnect = false;
    options.windowOnTop = options.autoOffScreen = options.framelessWindow = true;
    options.keepAlive = options.simpleMode = true;
    Config::getInstance()->saveCommonSettings(options);

    const UserCommonOptions loaded = Config::getInstance()->loadCommonSettings();
    QCOMPARE(loaded.recordPath, options.recordPath);
    QCOMPARE(loaded.bitRate, options.bitRate);
    QCOMPARE(loaded.maxSizeIndex, 0);
    QCOMPARE(loaded.recordFormatIndex, 1);
    QCOMPARE(loaded.lockDirectionIndex, 3);
    QCOMPARE(loaded.recordScreen, true);
    QCOMPARE(loaded.recordBackground, true);
    QCOMPARE(loaded.reverseConnect, false);
    QCOMPARE(loaded.showFPS, true);
    QCOMPARE(loaded.windowOnTop, true);
    QCOMPARE(loaded.autoOffScreen, true);
    QCOMPARE(loaded.framelessWindow, true);
    QCOMPARE(loaded.keepAlive, true);
    QCOMPARE(loaded.simpleMode, true);
}

void TestConfig::removesUserDataKeys()
{
    Config *config = Config::getInstance();
    config->setNickName("to-forget", "old");
    config->removeUserDataKey("to-forget");
    // Removal must drop the whole group, not just empty the name, after which the nickname falls
    // back to "Phone".
    QVERIFY(!config->getUserDataGroups().contains("to-forget"));
    QCOMPARE(config->getNickName("to-forget"), QStringLiteral("Phone"));
}

void TestConfig::userDataReadsBackWithConfigParser()
{
    // Reads the file while the singleton is still alive, so the setters' changes must already have
    // reached the disk.
    const QJsonObject ini = readWithConfigParser(m_dir.filePath("userdata.ini"));
    const QJsonObject device = ini.value("R58M12ABCDE").toObject();
    QCOMPARE(device.value("WindowRectX").toString(), QStringLiteral("100"));
    QCOMPARE(device.value("WindowRectY").toString(), QStringLiteral("50"));
    QCOMPARE(device.value("WindowRectW").toString(), QStringLiteral("800"));
    QCOMPARE(device.value("WindowRectH").toString(), QStringLiteral("600"));
    QCOMPARE(device.value("NickName").toString(), QString::fromUtf8("测试机"));
    QCOMPARE(ini.value("UserHabits").toObject().value("savePath").toString(),
             QStringLiteral("C:/tests/"));
    const QJsonObject common = ini.value("common").toObject();
    QCOMPARE(common.value("BitRate").toString(), QStringLiteral("8000000"));
    QCOMPARE(common.value("ReverseConnect").toString(), QStringLiteral("false"));
    QCOMPARE(common.value("RecordPath").toString(), QStringLiteral("/home/tester/records"));
    // One key for each of the 14 options that commonSettingsRoundTrip() fills in; adding a saved
    // option means raising this number.
    QCOMPARE(common.keys().size(), 14);
    // A Wi-Fi serial holds a colon; it is kept in an escaped group name.
    QVERIFY(!ini.contains("127.0.0.2:2407"));
    QCOMPARE(ini.value("127.0.0.2%3A2407").toObject().value("WindowRectX").toString(),
             QStringLiteral("-20"));
    QVERIFY(!ini.contains("to-forget"));
    // config.ini is only read.
    QFile configIni(m_dir.filePath("config.ini"));
    QVERIFY(configIni.open(QIODevice::ReadOnly));
    // Compares the bytes with what initTestCase() wrote, so even a reordering or reformatting of
    // the keys would fail.
    QCOMPARE(configIni.readAll(),
             QByteArray("[common]\nAdbPath=/opt/platform-tools/adb\nMaxFps=30\nWindowTitle=Bench\n"));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
