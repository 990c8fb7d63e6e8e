#include "mirrorsim.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The component's launch line for each configuration, read from the fake
// adb's log; values the device's shell would interpret launch nothing.
class TestServerLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launchLine_data();
    void launchLine();
    void adbLeftRunningEndsWithTheProgram_data();
    void adbLeftRunningEndsWithTheProgram();

private:
    QTemporaryDir m_folder;
    MirrorSim *m_sim = nullptr;
};

void TestServerLaunch::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_sim = new MirrorSim(m_folder.path());
    QVERIFY(m_sim->isCreated());
}

void TestServerLaunch::launchLine_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("pushedTo");
    QTest::addColumn<QString>("launch");

    const QString jar = QStringLiteral("/data/local/tmp/scrcpy-server.jar");
    QTest::newRow("empty log level")
        << QVariantMap{{QStringLiteral("LogLevel"), QString()}} << QStringList() << jar
        << QStringLiteral("shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                          "com.genymobile.scrcpy.Server 1.21 max_size=1920 bit_rate=2000000 max_fps=30 "
                          "lock_video_orientation=-1 tunnel_forward=false control=true display_id=0 "
                          "show_touches=false stay_awake=false");
    QTest::newRow("crop")
        << QVariantMap() << QStringList{QStringLiteral("--crop"), QStringLiteral("800:600:0:0")} << jar
        << QStringLiteral("shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                          "com.genymobile.scrcpy.Server 1.21 log_level=info max_size=1920 bit_rate=2000000 "
                          "max_fps=30 lock_video_orientation=-1 tunnel_forward=false crop=800:600:0:0 "
                          "control=true display_id=0 show_touches=false stay_awake=false");
    QTest::newRow("codec options and encoder")
        << QVariantMap{{QStringLiteral("CodecOptions"), QStringLiteral("profile=1,level=2")},
                       {QStringLiteral("CodecName"), QStringLiteral("c2.android.avc.encoder")}}
        << QStringList() << jar
        << QStringLiteral("shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                          "com.genymobile.scrcpy.Server 1.21 log_level=info max_size=1920 bit_rate=2000000 "
                          "max_fps=30 lock_video_orientation=-1 tunnel_forward=false control=true "
                          "display_id=0 show_touches=false stay_awake=false codec_options=profile=1,level=2 "
                          "encoder_name=c2.android.avc.encoder");
    QTest::newRow("own device path, forward")
        << QVariantMap{{QStringLiteral("ServerPath"), QStringLiteral("/data/local/tmp/mirror.jar")},
                       {QStringLiteral("LogLevel"), QStringLiteral("debug")}}
        << QStringList{QStringLiteral("--forward")} << QStringLiteral("/data/local/tmp/mirror.jar")
        << QStringLiteral("shell CLASSPATH=/data/local/tmp/mirror.jar app_process / "
                          "com.genymobile.scrcpy.Server 1.21 log_level=debug max_size=1920 bit_rate=2000000 "
                          "max_fps=30 lock_video_orientation=-1 tunnel_forward=true control=true "
                          "display_id=0 show_touches=false stay_awake=false");
    QTest::newRow("log level with a command") << QVariantMap{{QStringLiteral("LogLevel"), QStringLiteral("info;reboot")}}
                                              << QStringList() << QString() << QString();
    QTest::newRow("encoder name with a blank") << QVariantMap{{QStringLiteral("CodecName"), QStringLiteral("a b")}}
                                               << QStringList() << QString() << QString();
    QTest::newRow("device path with a substitution")
        << QVariantMap{{QStringLiteral("ServerPath"), QStringLiteral("/data/local/tmp/$(id).jar")}} << QStringList()
        << QString() << QString();
    QTest::newRow("version with a quote") << QVariantMap{{QStringLiteral("ServerVersion"), QStringLiteral("1.21'")}}
                                          << QStringList() << QString() << QString();
    QTest::newRow("crop with a command")
        << QVariantMap() << QStringList{QStringLiteral("--crop"), QStringLiteral("1:1:0:0&&ls")} << QString()
        << QString();
}

void TestServerLaunch::launchLine()
{
    QFETCH(QVariantMap, config);
    QFETCH(QStringList, options);
    QFETCH(QString, pushedTo);
    QFETCH(QString, launch);

    const QString folder = m_folder.filePath(QStringLiteral("config-%1").arg(QTest::currentDataTag()));
    QDir().mkpath(folder);
    {
        QSettings ini(folder + QStringLiteral("/config.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.beginGroup(QStringLiteral("common"));
        for (auto it = config.cbegin(); it != config.cend(); ++it)
            ini.setValue(it.key(), it.value());
    }
    m_sim->markCalls();
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VISTRANE_CONFIG_PATH"), folder);
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QUOR_SERVER_LAUNCH_PROBE), QStringList{m_sim->serial()} + options);
    QVERIFY(probe.waitForFinished(90000));
    const QString diagnostics = QString::fromUtf8(probe.readAllStandardError());

    // The probe's own choice of adb and the removals of earlier runs are
    // in the log too.
    QStringList pushed;
    QStringList launched;
    for (const QStringList &call : m_sim->newCalls()) {
        if (call.value(2) == QLatin1String("push"))
            pushed = call;
        else if (call.value(2) == QLatin1String("shell"))
            launched = call.mid(2);
    }
    if (launch.isEmpty()) {
        QCOMPARE(probe.exitCode(), 1);
        QVERIFY2(diagnostics.contains(QLatin1String("server launch refused")), qPrintable(diagnostics));
        QVERIFY(pushed.isEmpty() && launched.isEmpty());
        return;
    }
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(pushed.value(4), pushedTo);
    QCOMPARE(launched.join(' '), launch);
    m_sim->stopPhone();
    m_sim->removeTunnels();
}

void TestServerLaunch::adbLeftRunningEndsWithTheProgram_data()
{
    QTest::addColumn<QStringList>("stuck");
    QTest::addColumn<int>("status");

    // The reverse tunnel's removal after the connection, which nobody waits
    // for.
    QTest::newRow("tunnel removal") << QStringList{QStringLiteral("reverse"), QStringLiteral("--remove")} << 0;
    // The tunnel command a stop cuts short, let finish for its tunnel's sake.
    QTest::newRow("tunnel command cut short")
        << QStringList{QStringLiteral("reverse"), QStringLiteral("localabstract:scrcpy")} << 2;
}

// An adb the mirroring left running, stuck, ends when the program ends.
void TestServerLaunch::adbLeftRunningEndsWithTheProgram()
{
    QFETCH(QStringList, stuck);
    QFETCH(int, status);

    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(stuck)},
                                 {QStringLiteral("hang"), true}}});
    QProcess probe;
    probe.start(QStringLiteral(QUOR_SERVER_LAUNCH_PROBE), {m_sim->serial(), QStringLiteral("--quit-on-input")});
    const QStringList call = QStringList{QStringLiteral("-s"), m_sim->serial()} + stuck;
    const auto stuckNow = [&] {
        for (const QStringList &running : m_sim->runningAdbCalls()) {
            if (running.mid(0, call.size()) == call)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stuckNow(), 60000);
    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(30000));
    m_sim->setRules({});
    QCOMPARE(probe.exitCode(), status);
    QCOMPARE(m_sim->runningAdbCalls(), QList<QStringList>());
    m_sim->stopPhone();
    m_sim->removeTunnels();
}

QTEST_GUILESS_MAIN(TestServerLaunch)
#include "tst_serverlaunch.moc"
