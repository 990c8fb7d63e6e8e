/*
 * Runs Transmission against simulated phones and checks the adb commands it issues, the device
 * facts it reads, its service step, its socket state and the records it delivers. A test creates a
 * phone, may script adb's answers with useScenario(), and then starts the link; from there the
 * chain of commands runs on its own while the test waits in whileAdbRuns() or a QTRY macro.
 * Settings reach the link and the tools through environment variables, so they have to be in place
 * before startServer(). init() gives each test a new home directory, and cleanup() stops its
 * phones.
 */
#include "support/samplemessages.h"
#include "transmission.h"
#include "../adbprogress.h"
#include "../simadblog.h"

#include <QtTest>
#include <QTcpServer>

// The whole road of the client's link over the fake adb to a simulated phone
// running the real service (or a scripted peer in its place).
namespace {

// The simulated phone's tools are slow on a busy machine.
constexpr int kRoadWait = 90000;

QString simTool(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("QUOR_SIM_DIR")) + "/" + name;
}

// Blocks until the tool ends and is true only for a normal exit with code 0. The output is filled
// in whatever the exit code, but is left untouched when the wait fails.
bool runTool(const QString &tool, const QStringList &args, QString *output = nullptr)
{
    QProcess process;
    process.start(simTool(tool), args);
    // The wait also fails when the program could not be started. After a timeout the killed
    // process is waited for, so that the QProcess is not destroyed while it still runs.
    if (!process.waitForFinished(kRoadWait)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Read from the environment at each call because init() points it to a new directory for each
// test.
QString simHome()
{
    return QString::fromLocal8Bit(qgetenv("QUOR_SIM_HOME"));
}

// The adb command lines run so far, without "-s serial", the token masked.
QStringList adbCommands()
{
    return adbCommandLines(readAdbCalls(simHome()));
}

// Waits for done while the link's adb commands go on: how long its road
// takes is the machine's business, as long as each command ends.
bool whileAdbRuns(const std::function<bool()> &done)
{
    return waitWhileAdbRuns(simHome(), done);
}

bool connected(const Transmission &link)
{
    return link.socketState() == QAbstractSocket::ConnectedState;
}

QString policies(const DeviceProfile &profile)
{
    QStringList parts;
    for (const CpuPolicy &policy : profile.policies)
        parts << QStringLiteral("%1/%2").arg(policy.firstCore).arg(policy.count);
    return parts.join(' ');
}

// Starts the service on serial and waits until the device facts are in.
bool startAndReadFacts(Transmission &link, const QString &serial, bool wifi = false)
{
    // The spy exists before the start, so the signal cannot slip past it. When this function
    // returns true the chain is still under way; a caller that needs the connection has to wait
    // for it separately.
    QSignalSpy facts(&link, &Transmission::deviceFactsRead);
    if (link.startServer(serial, wifi) != 1)
        return false;
    return whileAdbRuns([&facts] { return !facts.isEmpty(); });
}

UTIL_PARA_TOTAL order(int code)
{
    UTIL_PARA_TOTAL para;
    para.order = code;
    return para;
}

} // namespace

class TestTransmission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void usbRoad();
    void wifiRoad();
    void rootRefused();
    void addressLookups_data();
    void addressLookups();
    void failedPush();
    void failedLaunch_data();
    void failedLaunch();
    void connectBeforeStartIsRefused();
    void abiChange();
    void serviceKilledMidSession();
    void peerSendsSplitMergedAndCorruptPieces();

private:
    QString createPhone(const QString &serial, const QStringList &options = {});
    void useScenario(const QByteArray &json);
    void collect(Transmission &link);

    QScopedPointer<QTemporaryDir> m_home;
    QStringList m_phones;
    QList<UTIL_DATA_TOTAL> m_records;
    QString m_service;
};

void TestTransmission::initTestCase()
{
    m_service = QString::fromLocal8Bit(qgetenv("QUOR_TEST_SERVICE"));
    QVERIFY2(QFileInfo(m_service).isExecutable(), "QUOR_TEST_SERVICE names no service");
    QVERIFY2(QFileInfo(simTool("adb")).isExecutable(), "QUOR_SIM_DIR names no sim");
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

// Replacing m_home deletes the directory of the previous test, whose phones cleanup() has stopped
// by then. The variables that abiChange() and useScenario() set are reset here, so they do not
// leak into the next test.
void TestTransmission::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    qputenv("QUOR_SIM_HOME", QFile::encodeName(m_home->path()));
    qputenv("QUOR_SERVER_PATH_V8A", QFile::encodeName(m_service));
    qunsetenv("QUOR_SERVER_PATH_V7A");
    qunsetenv("QUOR_SIM_SCENARIO");
    m_records.clear();
}

void TestTransmission::cleanup()
{
    for (const QString &phone : qAsConst(m_phones))
        QVERIFY(runTool("phone", {"stop", phone}));
    m_phones.clear();
}

QString TestTransmission::createPhone(const QString &serial, const QStringList &options)
{
    const QString dir = m_home->filePath(serial);
    // The phone is noted before the tool runs, so cleanup() stops it even if its creation ended
    // halfway. Its directory carries the serial's name, which is why tests find its files under
    // paths like USB1/data/local/tmp.
    m_phones << dir;
    runTool("phone", QStringList{"create", dir, "--serial", serial, "--service", m_service} + options);
    return serial;
}

// Scripts how the simulated adb answers. A rule names the leading arguments of a command: "push"
// alone catches a push of any file, and QUOR_TOKEN=* catches the launch whatever its token. Call
// it before startServer(), so that the adb processes started from then on inherit the variable.
void TestTransmission::useScenario(const QByteArray &json)
{
    QFile file(m_home->filePath("scenario.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    qputenv("QUOR_SIM_SCENARIO", QFile::encodeName(file.fileName()));
}

// Stores a copy of each record, since the signal hands over a reference. Connect before the sample
// order is sent, or the first records are missed.
void TestTransmission::collect(Transmission &link)
{
    connect(&link, &Transmission::recvDataSingal, this,
            [this](UTIL_DATA_TOTAL &record) { m_records << record; });
}

void TestTransmission::usbRoad()
{
    const QString serial = createPhone("USB1");
    Transmission link;
    collect(link);
    // The 1 tells only that the start was accepted; push, launch and connection follow while the
    // event loop runs.
    QCOMPARE(link.startServer(serial, false), 1);
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
    QCOMPARE(link.serviceStep(), Transmission::SERVICE_STEP_RUNNING);

    const QStringList chain{"push " + m_service + " /data/local/tmp",
                            "forward tcp:7777 tcp:4396",
                            "shell chmod +x /data/local/tmp/QuorService",
                            "shell QUOR_TOKEN=<token> ./data/local/tmp/QuorService",
                            "shell rm /data/local/tmp/QuorService"};
    // The removal is not waited for; it may reach adb after the connection.
    const QStringList road = QStringList{"shell killall QuorService"} + deviceFactCommandLines() + chain;
    QVERIFY(whileAdbRuns([&road] { return adbCommands().size() >= road.size(); }));
    // The whole list is compared, so an additional command or a changed order fails as well. The
    // forward to port 4396 has to come before the connection, because on this road the link
    // reaches the service through it.
    QCOMPARE(adbCommands(), road);

    const DeviceProfile &profile = link.readDeviceProfile(false);
    QCOMPARE(profile.serial, serial);
    QCOMPARE(profile.wifi, false);
    QCOMPARE(profile.ip, QStringLiteral("127.0.0.2"));
    QCOMPARE(profile.root, true);
    QCOMPARE(profile.androidVersion, 12);
    // The codes can be read off the other tests: abi 0 is arm64-v8a and 1 is armeabi-v7a in
    // abiChange(), while the mtk profile in rootRefused() gives hardware 1 and brand 1.
    QCOMPARE(profile.hardware, 0);
    QCOMPARE(profile.abi, 0);
    QCOMPARE(profile.brand, 0);
    // Each pair is the first core and the number of cores: 4/3 covers cores 4 to 6. The three
    // pairs add up to the 8 cores that the samples carry below.
    QCOMPARE(policies(profile), QStringLiteral("0/4 4/3 7/1"));

    UTIL_PARA_TOTAL start = order(UTIL_PARA_TOTAL::ORDER_SAMPLE);
    QVERIFY(link.sendOrder(start));
    // Two records are needed because their times are compared: different times show that sampling
    // goes on and that one message was not delivered twice.
    QTRY_VERIFY_WITH_TIMEOUT(m_records.size() >= 2, kRoadWait);
    QVERIFY(!m_records[0].time.isEmpty());
    QVERIFY(m_records[0].time != m_records[1].time);
    QCOMPARE(m_records[0].cores.size(), 8);

    // The pushed file is gone once the service runs; the token never reaches
    // the action log.
    QVERIFY(whileAdbRuns([this] { return !QFile::exists(m_home->filePath("USB1/data/local/tmp/QuorService")); }));
    QFile log("log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    // A token is 32 lower-case hex digits, as the scripted peer's test checks, so a run of that
    // length in the log would be the token.
    QVERIFY(!QString::fromUtf8(log.readAll()).contains(QRegularExpression("[0-9a-f]{32}")));

    UTIL_PARA_TOTAL stop = order(UTIL_PARA_TOTAL::ORDER_STOP);
    QVERIFY(link.sendOrder(stop));
    QTRY_COMPARE_WITH_TIMEOUT(link.socketState(), QAbstractSocket::UnconnectedState, kRoadWait);
    // The service has closed the connection: nothing more is written.
    QVERIFY(!link.sendOrder(start));
}

void TestTransmission::wifiRoad()
{
    const QString serial = createPhone("WIFI1", {"--wifi-ip", "127.0.0.2"});
    Transmission link;
    collect(link);
    QCOMPARE(link.startServer(serial, true), 1);
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
    const QStringList chain{"push " + m_service + " /data/local/tmp",
                            "shell chmod +x /data/local/tmp/QuorService",
                            "shell QUOR_TOKEN=<token> ./data/local/tmp/QuorService",
                            "shell rm /data/local/tmp/QuorService"};
    // The extra 1 is the command in front of the facts, killall on the USB road. With the 8 fact
    // commands the chain starts at index 9, and 13 commands are awaited in all.
    const int factCount = 1 + deviceFactCommandLines().size();
    QVERIFY(whileAdbRuns([&] { return adbCommands().size() >= factCount + chain.size(); }));
    QCOMPARE(adbCommands().mid(factCount), chain);
    QCOMPARE(link.readDeviceProfile(false).ip, QStringLiteral("127.0.0.2"));

    // No forward exists: the samples come straight from the phone's address.
    UTIL_PARA_TOTAL start = order(UTIL_PARA_TOTAL::ORDER_SAMPLE);
    link.sendOrder(start);
    QTRY_VERIFY_WITH_TIMEOUT(!m_records.isEmpty(), kRoadWait);
}

void TestTransmission::rootRefused()
{
    const QString serial = createPhone("NOROOT1", {"--no-root", "--profile", "mtk"});
    Transmission link;
    QVERIFY(startAndReadFacts(link, serial));
    const DeviceProfile facts = link.readDeviceProfile(false);
    QCOMPARE(facts.root, false);
    QCOMPARE(facts.androidVersion, 12);
    QCOMPARE(facts.hardware, 1);
    QCOMPARE(facts.abi, 0);
    QCOMPARE(facts.brand, 1);
    // Index 0 is skipped as the command before the facts. A phone that refuses root is still asked
    // the same 8 questions in the same order.
    QCOMPARE(adbCommands().mid(1, 8), deviceFactCommandLines());
    // The refusal must not stop the start: the chain goes on to a working connection.
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
}

void TestTransmission::addressLookups_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    // The scenario makes ifconfig fail in both rows; they differ in whether the second lookup
    // finds an address. Without one the address stays empty, and the start goes on.
    QTest::newRow("ifconfig fails, ip -o a answers") << QStringList{} << "127.0.0.2";
    QTest::newRow("no wlan0 at all") << QStringList{"--no-wifi"} << "";
}

void TestTransmission::addressLookups()
{
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    const QString serial = createPhone("ADDR1", options);
    useScenario(R"({"rules": [{"args": ["shell", "ifconfig", "wlan0"], "exit": 1,
                               "stderr": "ifconfig: wlan0: No such device\n"}]})");
    Transmission link;
    QVERIFY(startAndReadFacts(link, serial));
    const DeviceProfile facts = link.readDeviceProfile(false);
    QCOMPARE(facts.ip, expected);
    QCOMPARE(facts.root, true);
    QCOMPARE(facts.hardware, 0);
    QCOMPARE(facts.brand, 0);
    QStringList expectedFacts = deviceFactCommandLines();
    // The second lookup is expected right after the first fact command, which makes 9 commands
    // instead of 8. The remaining facts must still be asked for and read correctly.
    expectedFacts.insert(1, "shell ip -o a");
    QCOMPARE(adbCommands().mid(1, 9), expectedFacts);
}

void TestTransmission::failedPush()
{
    const QString serial = createPhone("PUSH1");
    useScenario(R"({"rules": [{"args": ["push"], "exit": 1,
                               "stderr": "adb: error: failed to copy: Broken pipe\n"}]})");
    Transmission link;
    QSignalSpy ended(&link, &Transmission::serverStartEnded);
    // Has to stand before the call that causes the message. QtTest also fails the test if the
    // message does not come, so this line checks the error report too.
    QTest::ignoreMessage(QtCriticalMsg, "adb push failed");
    // A push that fails later does not change this result; the failure is reported through
    // serverStartEnded with false.
    QCOMPARE(link.startServer(serial, false), 1);
    QVERIFY(whileAdbRuns([&ended] { return !ended.isEmpty(); }));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(link.serviceStep(), Transmission::SERVICE_STEP_IDLE);
    // The chain ends with the failed step.
    QCOMPARE(adbCommands().last(), "push " + m_service + " /data/local/tmp");
    QTest::ignoreMessage(QtWarningMsg, "server not run");
    QCOMPARE(link.connectServer(), false);
}

// The launch's adb command ends once the service has daemonised; one that
// crashes, fails or outlasts its limit has started nothing.
void TestTransmission::failedLaunch_data()
{
    // The rule is a piece of JSON that failedLaunch() pastes into its scenario. A limit of 0
    // leaves the link's own launch limit in force; the hanging adb gets 3000 ms so that the row
    // ends soon.
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<int>("launchLimitMs");
    QTest::newRow("adb crashes") << QByteArray(R"("crash": true)") << 0;
    QTest::newRow("adb hangs") << QByteArray(R"("hang": true)") << 3000;
    QTest::newRow("the shell cannot run it")
        << QByteArray(R"("exit": 126, "stderr": "/system/bin/sh: ./data/local/tmp/QuorService: can't execute: )"
                      R"(Permission denied\n")")
        << 0;
}

void TestTransmission::failedLaunch()
{
    QFETCH(QByteArray, rule);
    QFETCH(int, launchLimitMs);
    const QString serial = createPhone("LAUNCH1");
    // For the first row this gives {"rules": [{"args": ["shell", "QUOR_TOKEN=*"], "crash":
    // true}]}, so the commands before the launch run normally.
    useScenario(R"({"rules": [{"args": ["shell", "QUOR_TOKEN=*"], )" + rule + "}]}");
    Transmission link;
    if (launchLimitMs > 0)
        link.setLaunchLimit(launchLimitMs);
    QSignalSpy ended(&link, &Transmission::serverStartEnded);
    QTest::ignoreMessage(QtCriticalMsg, "service start failed");
    QCOMPARE(link.startServer(serial, false), 1);
    // Waits for a fixed time rather than with whileAdbRuns(), because in the "adb hangs" row the
    // launch command does not end by itself.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kRoadWait);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(link.serviceStep(), Transmission::SERVICE_STEP_IDLE);
    // The chain ends with the launch: nothing is removed, nothing connects.
    QCOMPARE(adbCommands().last(), QStringLiteral("shell QUOR_TOKEN=<token> ./data/local/tmp/QuorService"));
    QCOMPARE(link.socketState(), QAbstractSocket::UnconnectedState);
    QTest::ignoreMessage(QtWarningMsg, "server not run");
    QCOMPARE(link.connectServer(), false);
}

void TestTransmission::connectBeforeStartIsRefused()
{
    const QString serial = createPhone("EARLY1");
    // The delay of one second holds the chain in its push step long enough for connectServer() to
    // be called in the middle of it.
    useScenario(R"({"rules": [{"args": ["push"], "delay": 1.0}]})");
    Transmission link;
    QCOMPARE(link.startServer(serial, false), 1);
    QCOMPARE(link.serviceStep(), Transmission::SERVICE_STEP_PUSH);
    QTest::ignoreMessage(QtWarningMsg, "server not run");
    QCOMPARE(link.connectServer(), false);
    QCOMPARE(link.socketState(), QAbstractSocket::UnconnectedState);
    // The refused call must leave the running chain alone: the link still connects on its own.
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
}

// Starts one link on two phones in turn and checks that the abi and the path of the pushed file
// follow the phone instead of being kept from the start before. Both folders hold copies of the
// same service, so only the paths tell them apart.
void TestTransmission::abiChange()
{
    const QString folder = m_home->path();
    for (const char *abi : {"arm64-v8a", "armeabi-v7a"}) {
        QVERIFY(QDir(folder).mkpath(abi));
        QVERIFY(QFile::copy(m_service, folder + "/" + abi + "/QuorService"));
    }
    qputenv("QUOR_SERVER_PATH_V8A", QFile::encodeName(folder + "/arm64-v8a/QuorService"));
    qputenv("QUOR_SERVER_PATH_V7A", QFile::encodeName(folder + "/armeabi-v7a/QuorService"));
    const QString old = createPhone("V7A1", {"--abi", "armeabi-v7a"});
    const QString phone = createPhone("V8A1", {"--abi", "arm64-v8a"});

    Transmission link;
    // Gives the abi read from the phone, or -1 when the start is refused or the facts do not
    // arrive.
    auto pushedBy = [&link](const QString &serial) {
        return startAndReadFacts(link, serial) ? link.readDeviceProfile(false).abi : -1;
    };
    QCOMPARE(pushedBy(old), 1);
    QCOMPARE(link.getServerPath(), folder + "/armeabi-v7a/QuorService");
    QVERIFY(whileAdbRuns([&link] { return link.serviceStep() == Transmission::SERVICE_STEP_RUNNING; }));
    // The phone is stopped only after the step has reached RUNNING, so the first chain is not cut
    // off halfway. cleanup() will stop it a second time.
    QVERIFY(runTool("phone", {"stop", m_home->filePath(old)}));

    QCOMPARE(pushedBy(phone), 0);
    QVERIFY(whileAdbRuns([&link] { return link.serviceStep() == Transmission::SERVICE_STEP_RUNNING; }));
    QVERIFY(runTool("phone", {"stop", m_home->filePath(phone)}));

    // With no file at this path the link turns to QuorService beside the test program, as the last
    // expected push shows. The test relies on there being none either, so that push fails and the
    // step returns to IDLE.
    qputenv("QUOR_SERVER_PATH_V8A", QFile::encodeName(folder + "/nowhere/QuorService"));
    QTest::ignoreMessage(QtCriticalMsg, "adb push failed");
    pushedBy(phone);
    QVERIFY(whileAdbRuns([&link] { return link.serviceStep() == Transmission::SERVICE_STEP_IDLE; }));

    QStringList pushes;
    for (const QString &command : adbCommands()) {
        if (command.startsWith("push "))
            pushes << command;
    }
    QCOMPARE(pushes, QStringList({"push " + folder + "/armeabi-v7a/QuorService /data/local/tmp",
                                  "push " + folder + "/arm64-v8a/QuorService /data/local/tmp",
                                  "push " + QCoreApplication::applicationDirPath()
                                      + "/QuorService /data/local/tmp"}));
}

void TestTransmission::serviceKilledMidSession()
{
    const QString serial = createPhone("KILL1");
    Transmission link;
    collect(link);
    link.startServer(serial, false);
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
    UTIL_PARA_TOTAL start = order(UTIL_PARA_TOTAL::ORDER_SAMPLE);
    link.sendOrder(start);
    QTRY_VERIFY_WITH_TIMEOUT(!m_records.isEmpty(), kRoadWait);

    QSignalSpy lost(&link, &Transmission::connectionLost);
    // KILL cannot be handled by the service, so the link has to notice the loss from the socket
    // alone, and must report it exactly once.
    QVERIFY(runTool("adb", {"-s", serial, "shell", "killall", "-KILL", "QuorService"}));
    QTRY_COMPARE_WITH_TIMEOUT(link.socketState(), QAbstractSocket::UnconnectedState, kRoadWait);
    QCOMPARE(lost.count(), 1);

    // A new start brings a fresh service and the samples flow again.
    m_records.clear();
    QCOMPARE(link.startServer(serial, false), 1);
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
    // The fresh service has received no order yet, so sampling has to be asked for again.
    link.sendOrder(start);
    QTRY_VERIFY_WITH_TIMEOUT(!m_records.isEmpty(), kRoadWait);
    // Each launch carries a token in its command line, so the two matches are the first start and
    // the restart.
    QCOMPARE(adbCommands().filter("QUOR_TOKEN=").size(), 2);
}

void TestTransmission::peerSendsSplitMergedAndCorruptPieces()
{
    // The phone's service is a script that ends at once; this test listens
    // on the service's port in its place, behind the real adb forward.
    const QString script = m_home->filePath("peer/QuorService");
    QVERIFY(QDir(m_home->path()).mkpath("peer"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Exit code 0 makes the launch count as successful, so the chain goes on to connect although
    // no service is running.
    file.write("#!/system/bin/sh\nexit 0\n");
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    qputenv("QUOR_SERVER_PATH_V8A", QFile::encodeName(script));

    QTcpServer peer;
    // 4396 is the phone's side of the forward. The peer listens before the start, so that it is
    // there when the link connects.
    QVERIFY(peer.listen(QHostAddress::LocalHost, 4396));
    const QString serial = createPhone("PEER1");
    Transmission link;
    collect(link);
    link.startServer(serial, false);
    QVERIFY(whileAdbRuns([&link] { return connected(link); }));
    // The link's own socket ends at the forward, so being connected there does not yet mean that
    // the peer has its connection.
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), kRoadWait);
    QTcpSocket *service = peer.nextPendingConnection();

    UTIL_PARA_TOTAL start = order(UTIL_PARA_TOTAL::ORDER_SAMPLE);
    link.sendOrder(start);
    QByteArray command;
    // The condition is evaluated again and again: each round appends what has arrived and then
    // tries to parse the whole, so an order that comes in several parts is put together.
    QTRY_VERIFY_WITH_TIMEOUT((command += service->readAll(), QJsonDocument::fromJson(command).isObject()),
                             kRoadWait);
    QVERIFY(!command.contains('\n'));
    const QJsonObject json = QJsonDocument::fromJson(command).object();
    QCOMPARE(json.value("ORDER").toInt(), 1);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(json.value("TOKEN").toString()).hasMatch());

    const QByteArray a = samplemessages::message(2, 3, 1, "A");
    const QByteArray b = samplemessages::message(8, 60, 2, "B");
    const QByteArray c = samplemessages::message(1, 0, 0, "C");
    const QByteArray d = samplemessages::largest("D");
    // Each write is taken in before the next is sent, so that the pieces of
    // one read are the pieces of one write.
    const QList<QPair<QByteArray, int>> writes{{a.left(50), 0},
                                              {a.mid(50), 1},
                                              {b + c, 3},
                                              {"{\"BAT\":{\"u\":\n " + d.left(9), 3},
                                              {d.mid(9), 4}};
    QFile log("log.txt");
    // The number beside each write is the total of records after it: half of A gives 0, the rest
    // 1, B and C together 3. The corrupt piece with the first 9 bytes of D leaves it at 3, and the
    // rest of D makes 4.
    for (const auto &write : writes) {
        const qint64 logged = log.size();
        service->write(write.first);
        QVERIFY(service->waitForBytesWritten(kRoadWait));
        // For the corrupt write the total is already 3, so this check passes at once; that is why
        // growth of the log is awaited as well before the next write.
        QTRY_COMPARE_WITH_TIMEOUT(m_records.size(), write.second, kRoadWait);
        // The corrupt piece is logged when its read comes in.
        if (write.first.startsWith("{\"BAT\":{\"u\""))
            QTRY_VERIFY_WITH_TIMEOUT(log.size() > logged, kRoadWait);
    }
    QStringList times;
    for (const UTIL_DATA_TOTAL &record : qAsConst(m_records))
        times << record.time;
    QCOMPARE(times, QStringList({"A", "B", "C", "D"}));
    QCOMPARE(m_records[1].cpuCount, 8);
    // C brings no frame times, yet the list has 60 places, as it does for B; only the largest
    // message, D, stretches it to 144.
    QCOMPARE(m_records[2].frameTimes.size(), 60);
    QCOMPARE(m_records[2].cores[1].online, 0);
    QCOMPARE(m_records[3].therm.zones.size(), 64);
    QCOMPARE(m_records[3].frameTimes.size(), 144);

    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList failures = QString::fromUtf8(log.readAll()).split('\n').filter("recvData but json faild");
    QCOMPARE(failures.size(), 1);
    // str(0) holds only because the corrupt piece opened its own read; merged with the write
    // before it, it would have a higher number.
    QVERIFY(failures[0].endsWith(" Msg:str(0){\"BAT\":{\"u\":"));
}

QTEST_GUILESS_MAIN(TestTransmission)
#include "tst_transmission.moc"
