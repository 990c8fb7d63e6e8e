#include "adbdeadline.h"
#include "adbprocess.h"
#include "mirrorsim.h"
#include "server.h"
#include "stallmeter.h"
#include "videosocket.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QHostAddress>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kPushed = QStringLiteral("/data/local/tmp/scrcpy-server.jar");
const QString kReverse = QStringLiteral("reverse");
const QString kForward = QStringLiteral("forward");
// The phone's 1080 x 2400 with its longer side fitted to 1920.
const QSize kFrame(864, 1920);
// An adb step of the set-up ends by its deadline at the latest; the rest is
// room for a busy machine.
constexpr int kStepWaitMs = AdbDeadline::kStepMs + 30000;

// What the device does with its server: connect once the component runs.
struct ServerRun {
    explicit ServerRun(Server &server)
        : started(&server, &Server::serverStartResult)
        , connected(&server, QOverload<bool, const QString &, const QSize &>::of(&Server::connectToResult))
        , stopped(&server, &Server::onServerStop)
    {
        QObject::connect(&server, &Server::serverStartResult, &server, [&server](bool success) {
            if (success)
                server.connectTo();
        });
    }

    // The connection once it is up. A component slower to start than the
    // reverse tunnel's accept time-out makes a failure come first.
    QList<QVariant> success() const
    {
        for (int i = 0; i < connected.count(); ++i) {
            if (connected.at(i).value(0).toBool())
                return i == connected.count() - 1 && onlyFailuresBefore(i) ? connected.at(i) : QList<QVariant>();
        }
        return {};
    }
    bool onlyFailuresBefore(int index) const
    {
        for (int i = 0; i < index; ++i) {
            if (connected.at(i) != QList<QVariant>{false, QString(), QSize(-1, -1)})
                return false;
        }
        return true;
    }

    QSignalSpy started;
    QSignalSpy connected;
    QSignalSpy stopped;
};

bool hasCall(const QList<QStringList> &calls, const QStringList &words)
{
    for (const QStringList &call : calls) {
        if (call.mid(2, words.size()) == words)
            return true;
    }
    return false;
}

QStringList launchOf(const QList<QStringList> &calls)
{
    for (const QStringList &call : calls) {
        if (call.value(3).startsWith(QLatin1String("CLASSPATH=")))
            return call.mid(2);
    }
    return {};
}

int countCalls(const QList<QStringList> &calls, const QString &command)
{
    int count = 0;
    for (const QStringList &call : calls)
        count += call.value(2) == command;
    return count;
}

// The warnings of each run of the component, split at the server's restarts.
QList<QStringList> warningsByRun(const QStringList &warnings)
{
    QList<QStringList> runs{{}};
    for (const QString &warning : warnings) {
        if (warning == QLatin1String("restart server auto"))
            runs.append(QStringList());
        else
            runs.last() << warning;
    }
    return runs;
}

// The forward attempts of one run of the component, as its warnings tell.
// The run's tunnel stands until it gives up, so every attempt connects and,
// with no information block from the component, is tried again: 31 times.
void verifyForwardAttempts(const QStringList &warnings)
{
    static const QRegularExpression unconnected(
        QStringLiteral("^((video|control) socket )?connect to server failed$"));
    const int retried =
        warnings.count(QStringLiteral("video socket connect to server read device info failed, try again"));
    const QStringList ended = warnings.filter(unconnected);
    QVERIFY2(ended.isEmpty(), qPrintable(QStringLiteral("after %1 attempts: %2").arg(retried).arg(ended.join(", "))));
    QCOMPARE(retried, 31);
}

QList<QVariant> connection(bool success, const QString &name = QString(), const QSize &size = QSize(-1, -1))
{
    return {success, name, size};
}

ServerLaunchOptions toolBoxOptions(const QString &serial)
{
    ServerLaunchOptions options;
    options.serial = serial;
    options.maxSize = 1920;
    options.bitRate = 2000000;
    options.maxFps = 30;
    return options;
}

// The tool box's options with the forward tunnel as the only road.
ServerLaunchOptions forwardOnlyOptions(const QString &serial)
{
    ServerLaunchOptions options = toolBoxOptions(serial);
    options.useReverse = false;
    return options;
}

QByteArray deviceInfo(const QByteArray &name, quint16 width, quint16 height)
{
    QByteArray block = name.left(64);
    block.append(64 - block.size(), '\0');
    for (const quint16 side : {width, height}) {
        block.append(char(side >> 8));
        block.append(char(side & 0xff));
    }
    return block;
}

} // namespace

class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reverseRoad();
    void reverseRefusedFallsBackToForward();
    void forwardOnlyWithoutReverse();
    void takenPortFailsWithoutForward();
    void informationBlockFromTheComponent_data();
    void informationBlockFromTheComponent();
    void informationBlockBytes_data();
    void informationBlockBytes();
    void lateControlConnection();
    void componentListensBetweenAnAttemptsConnections();
    void chattyComponentCostsABoundedTail();
    void reverseGivesUpAfterTheFinalDeadline();
    void neverListeningComponent();
    void restartOutlivesALateTunnelRemoval_data();
    void restartOutlivesALateTunnelRemoval();
    void stopLeavesNoTunnel_data();
    void stopLeavesNoTunnel();
    void stuckSetUpStepFailsAtItsDeadline_data();
    void stuckSetUpStepFailsAtItsDeadline();
    void connectToBeforeTheComponentRuns();

private:
    void verifyNoTunnelLeft();

    QTemporaryDir m_folder;
    std::unique_ptr<MirrorSim> m_sim;
    std::unique_ptr<MessageLog> m_messages;
};

void TestServer::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_sim = std::make_unique<MirrorSim>(m_folder.path());
    QVERIFY(m_sim->isCreated());
    // Chosen once per run, as the client does at its start.
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
    m_messages = std::make_unique<MessageLog>();
}

void TestServer::init()
{
    m_sim->setRules({});
    m_sim->markCalls();
    m_messages->clear();
}

void TestServer::cleanup()
{
    m_sim->stopPhone();
    m_sim->removeTunnels();
}

void TestServer::verifyNoTunnelLeft()
{
    // The fake adb drops a tunnel from the phone's state only when adb
    // removes it, which may take as long as the removal's deadline.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->tunnels(), QStringList(), kStepWaitMs);
}

void TestServer::reverseRoad()
{
    Server server;
    ServerRun run(server);
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_VERIFY_WITH_TIMEOUT(!run.success().isEmpty(), 30000);
    QCOMPARE(run.started.takeFirst(), QList<QVariant>{true});
    QCOMPARE(run.success(), connection(true, MirrorSim::model(), kFrame));
    QVERIFY(server.usesReverseTunnel());

    const QList<QStringList> calls = m_sim->newCalls();
    QCOMPARE(calls.value(0), (QStringList{QStringLiteral("-s"), m_sim->serial(), QStringLiteral("push"),
                                          m_folder.filePath(QStringLiteral("scrcpy-server")), kPushed}));
    QCOMPARE(calls.value(1).mid(2), (QStringList{kReverse, QStringLiteral("localabstract:scrcpy"),
                                                 QStringLiteral("tcp:27183")}));
    QCOMPARE(launchOf(calls).join(' '),
             QStringLiteral("shell CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / "
                            "com.genymobile.scrcpy.Server 1.21 log_level=info max_size=1920 bit_rate=2000000 "
                            "max_fps=30 lock_video_orientation=-1 tunnel_forward=false control=true "
                            "display_id=0 show_touches=false stay_awake=false"));
    QVERIFY(!hasCall(calls, {kForward}));
    verifyNoTunnelLeft();

    // Video packets follow on the video socket, the configuration first;
    // control messages reach the component.
    VideoSocket *video = server.getVideoSocket();
    QTcpSocket *control = server.getControlSocket();
    QVERIFY(video && control);
    QTRY_VERIFY(video->bytesAvailable() >= 12);
    QCOMPARE(video->peek(8), QByteArray(8, '\xff'));
    control->write(QByteArray::fromHex("0000000000030000000000000000"));
    QTRY_COMPARE(m_sim->controlLog().size(), 1);
    QCOMPARE(m_sim->controlLog().first().value(QStringLiteral("keycode")).toInt(), 3);

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 10000);
    QVERIFY(!server.getVideoSocket());
}

void TestServer::reverseRefusedFallsBackToForward()
{
    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray{kReverse, QStringLiteral("localabstract:*")}},
                                 {QStringLiteral("exit"), 1},
                                 {QStringLiteral("stderr"), QStringLiteral("error: reverse is not supported\n")}}});
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, 30000);
    QCOMPARE(run.connected.first(), connection(true, MirrorSim::model(), kFrame));
    QVERIFY(m_messages->contains(QtCriticalMsg, QStringLiteral("adb reverse failed")));
    QVERIFY(!server.usesReverseTunnel());
    const QList<QStringList> calls = m_sim->newCalls();
    QVERIFY(hasCall(calls, {kForward, QStringLiteral("tcp:27183"), QStringLiteral("localabstract:scrcpy")}));
    QVERIFY(launchOf(calls).contains(QStringLiteral("tunnel_forward=true")));
    QTRY_VERIFY(hasCall(m_sim->newCalls(), {kForward, QStringLiteral("--remove"), QStringLiteral("tcp:27183")}));
    verifyNoTunnelLeft();
}

void TestServer::forwardOnlyWithoutReverse()
{
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    const ServerLaunchOptions options = forwardOnlyOptions(m_sim->serial());
    QVERIFY(server.start(options));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, 30000);
    QCOMPARE(run.connected.first(), connection(true, MirrorSim::model(), kFrame));
    QVERIFY(!hasCall(m_sim->newCalls(), {kReverse}));
    QVERIFY(launchOf(m_sim->newCalls()).contains(QStringLiteral("tunnel_forward=true")));
    // Nothing but the information block was read: the stream starts whole.
    QTRY_VERIFY(server.getVideoSocket()->bytesAvailable() >= 12);
    QCOMPARE(server.getVideoSocket()->peek(8), QByteArray(8, '\xff'));
    verifyNoTunnelLeft();
}

void TestServer::takenPortFailsWithoutForward()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 27183));
    Server server;
    ServerRun run(server);
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_COMPARE_WITH_TIMEOUT(run.started.count(), 1, 30000);
    QCOMPARE(run.started.first(), QList<QVariant>{false});
    QVERIFY(m_messages->contains(QtCriticalMsg, QStringLiteral("Could not listen on port 27183")));
    QTRY_VERIFY(hasCall(m_sim->newCalls(), {kReverse, QStringLiteral("--remove")}));
    QVERIFY(!hasCall(m_sim->newCalls(), {kForward}));
    QVERIFY(launchOf(m_sim->newCalls()).isEmpty());
    verifyNoTunnelLeft();
}

void TestServer::informationBlockFromTheComponent_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("useReverse");
    QTest::addColumn<bool>("connects");

    QTest::newRow("whole block") << QStringLiteral("normal") << true << true;
    QTest::newRow("block across writes") << QStringLiteral("split-info") << true << true;
    QTest::newRow("block across writes, forward") << QStringLiteral("split-info") << false << true;
    QTest::newRow("short block") << QStringLiteral("short-info") << true << false;
    QTest::newRow("frame width 0") << QStringLiteral("zero-size") << true << false;
}

void TestServer::informationBlockFromTheComponent()
{
    QFETCH(QString, scenario);
    QFETCH(bool, useReverse);
    QFETCH(bool, connects);

    m_sim->setRules({m_sim->mirrorRule(scenario)});
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    ServerLaunchOptions options = toolBoxOptions(m_sim->serial());
    options.useReverse = useReverse;
    QVERIFY(server.start(options));
    if (connects) {
        QTRY_VERIFY_WITH_TIMEOUT(!run.success().isEmpty(), 30000);
        QCOMPARE(run.success(), connection(true, MirrorSim::model(), kFrame));
    } else {
        // The failed connection stops the server, and the component with it.
        QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 30000);
        QVERIFY(run.connected.count() >= 1);
        QVERIFY(run.onlyFailuresBefore(run.connected.count()));
        QVERIFY(!server.getVideoSocket() && !server.getControlSocket());
        QVERIFY(m_messages->contains(QtInfoMsg, QStringLiteral("Could not retrieve device information"))
                || m_messages->contains(QtInfoMsg, QStringLiteral("device frame size 0x1920 has no area")));
    }
    verifyNoTunnelLeft();
}

void TestServer::informationBlockBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstWrite");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("leftOver");

    QTest::newRow("64-byte name without NUL") << deviceInfo(QByteArray(64, 'A'), 0x0438, 0x0780) << 68
                                              << QString(63, 'A') << QSize(1080, 1920) << 0;
    QTest::newRow("UTF-8 name") << deviceInfo(QStringLiteral("Pixel é").toUtf8(), 720, 1600) << 68
                                << QStringLiteral("Pixel é") << QSize(720, 1600) << 0;
    QTest::newRow("block in two writes") << deviceInfo("Split", 100, 200) << 30 << QStringLiteral("Split")
                                         << QSize(100, 200) << 0;
    QTest::newRow("packet behind the block") << deviceInfo("Behind", 100, 200) + QByteArray(12, '\x01') << 80
                                             << QStringLiteral("Behind") << QSize(100, 200) << 12;
    QTest::newRow("67 bytes") << deviceInfo("Short", 100, 200).left(67) << 67 << QString() << QSize(-1, -1) << 0;
    QTest::newRow("height 0") << deviceInfo("Flat", 100, 0) << 68 << QString() << QSize(-1, -1) << 0;
}

// The test is the device here: the launch hangs as a running component's
// shell does, and the test connects to the reverse listener itself.
void TestServer::informationBlockBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstWrite);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, leftOver);

    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("shell"), QStringLiteral("CLASSPATH=*")}},
                                 {QStringLiteral("hang"), true}}});
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_COMPARE_WITH_TIMEOUT(run.started.count(), 1, 30000);
    QTcpSocket video;
    video.connectToHost(QHostAddress::LocalHost, 27183);
    QVERIFY(video.waitForConnected(5000));
    video.write(bytes.left(firstWrite));
    QVERIFY(video.waitForBytesWritten(5000));
    QTcpSocket control;
    if (firstWrite < bytes.size()) {
        QTRY_VERIFY(server.getVideoSocket() && server.getVideoSocket()->bytesAvailable() == firstWrite);
        video.write(bytes.mid(firstWrite));
    }
    control.connectToHost(QHostAddress::LocalHost, 27183);
    if (name.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 10000);
        QVERIFY(run.onlyFailuresBefore(run.connected.count()));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!run.success().isEmpty(), 10000);
        QCOMPARE(run.success(), connection(true, name, size));
        QCOMPARE(server.getVideoSocket()->bytesAvailable(), qint64(leftOver));
    }
    server.stop();
    verifyNoTunnelLeft();
}

// adb's forward reaches the device for each connection on its own, and
// drops one while nothing listens there. Here the test is adb and the
// component: the component starts to listen just after the first
// connection came, then accepts a video and a control connection, writes
// its byte on video once it has it and its information block once both are
// there. A connection the set-up makes while its video is not known to
// reach the component would be taken for the video, and the run lost.
void TestServer::componentListensBetweenAnAttemptsConnections()
{
    const QJsonObject forwardMadeByTheTest{
        {QStringLiteral("args"), QJsonArray{kForward, QStringLiteral("tcp:27183")}}, {QStringLiteral("exit"), 0}};
    m_sim->setRules({forwardMadeByTheTest,
                     QJsonObject{{QStringLiteral("args"), QJsonArray{QStringLiteral("shell"), QStringLiteral("CLASSPATH=*")}},
                                 {QStringLiteral("hang"), true}}});
    QTcpServer adbForward;
    QVERIFY(adbForward.listen(QHostAddress::LocalHost, 27183));
    QList<QTcpSocket *> connections;
    connect(&adbForward, &QTcpServer::newConnection, &adbForward, [&adbForward, &connections] {
        while (QTcpSocket *socket = adbForward.nextPendingConnection()) {
            connections << socket;
            switch (connections.size()) {
            case 2: // the component's video
                socket->write(QByteArray(1, '\0'));
                break;
            case 3: // its control
                connections.at(1)->write(deviceInfo("Late Listener", 100, 200));
                break;
            default: // nothing listens yet, or no more
                socket->close();
            }
        }
    });
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    const ServerLaunchOptions options = forwardOnlyOptions(m_sim->serial());
    QVERIFY(server.start(options));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, kStepWaitMs);
    QCOMPARE(run.connected.first(), connection(true, QStringLiteral("Late Listener"), QSize(100, 200)));
    QCOMPARE(connections.size(), 3);
}

void TestServer::lateControlConnection()
{
    m_sim->setRules({m_sim->mirrorRule(QStringLiteral("late-control"))});
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 2, 30000);
    QCOMPARE(run.connected.at(0), connection(false));
    QCOMPARE(run.connected.at(1), connection(true, MirrorSim::model(), kFrame));
    verifyNoTunnelLeft();
}

// A component that prints without end: its adb shell keeps only the tail of
// it, and the line it repeats is logged once, with its count at the end.
void TestServer::chattyComponentCostsABoundedTail()
{
    m_sim->setRules({m_sim->mirrorRule(QStringLiteral("chatty"))});
    Server server;
    ServerRun run(server);
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_VERIFY_WITH_TIMEOUT(!run.success().isEmpty(), 30000);
    AdbProcess *shell = nullptr;
    for (AdbProcess *process : server.findChildren<AdbProcess *>()) {
        if (process->isRunning() && process->arguments().contains(QStringLiteral("app_process")))
            shell = process;
    }
    QVERIFY(shell);
    // Far more than the kept tail has come once the tail is full.
    QTRY_COMPARE_WITH_TIMEOUT(shell->standardOutputText().size(), AdbProcess::kKeptChars, 30000);
    const QString line = QStringLiteral("AdbProcess::out:INFO: the component has something to say");
    QCOMPARE(m_messages->count(QtInfoMsg, line), 1);

    server.stop();
    QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 10000);
    QCOMPARE(m_messages->count(QtInfoMsg, line), 1);
    QCOMPARE(m_messages->texts(QtInfoMsg, QStringLiteral("AdbProcess::out:(the line above ")).size(), 1);
}

void TestServer::reverseGivesUpAfterTheFinalDeadline()
{
    m_sim->setRules({m_sim->mirrorRule(QStringLiteral("no-control"))});
    Server server;
    ServerRun run(server);
    QVERIFY(server.start(toolBoxOptions(m_sim->serial())));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, 30000);
    QCOMPARE(run.connected.first(), connection(false));
    QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 20000);
    QCOMPARE(run.connected.count(), 1);
    verifyNoTunnelLeft();
}

void TestServer::neverListeningComponent()
{
    m_sim->setRules({m_sim->mirrorRule(QStringLiteral("never-connect"))});
    Server server;
    ServerRun run(server);
    const ServerLaunchOptions options = forwardOnlyOptions(m_sim->serial());
    StallMeter stalls;
    QElapsedTimer elapsed;
    elapsed.start();
    stalls.start();
    QVERIFY(server.start(options));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, 60000);
    stalls.stop();
    qInfo("gave up after %lld ms; the GUI thread stalled %lld ms at most", elapsed.elapsed(), stalls.longestMs());
    QCOMPARE(run.connected.first(), connection(false));
    // 31 attempts, one restart from the push, 31 attempts again.
    const QList<QStringList> runs = warningsByRun(m_messages->texts(QtWarningMsg, QString()));
    QCOMPARE(runs.size(), 2);
    for (const QStringList &runWarnings : runs) {
        verifyForwardAttempts(runWarnings);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(run.started.count(), 2);
    const QList<QStringList> calls = m_sim->newCalls();
    QCOMPARE(countCalls(calls, QStringLiteral("push")), 2);
    // The event loop ran all along: no wait of a second blocked it.
    QVERIFY2(stalls.longestMs() < 1000, qPrintable(QString::number(stalls.longestMs())));
    QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 10000);
    verifyNoTunnelLeft();
}

void TestServer::restartOutlivesALateTunnelRemoval_data()
{
    QTest::addColumn<double>("removalDelayS");
    QTest::addColumn<bool>("removalHangs");

    // Where the restart's own tunnel falls depends on the machine's speed:
    // the removal lands anywhere from before it to after the connection.
    for (const double delayS : {0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5, 0.7, 1.0, 1.5, 2.0, 3.0})
        QTest::addRow("removal %.2f s late", delayS) << delayS << false;
    QTest::newRow("removal ended at its deadline") << 0.0 << true;
}

// The component never listens on its first run only, so the server gives
// up, restarts and connects; the first run's tunnel removal reaches adb
// late, and must not take the restarted run's tunnel with it, nor hold the
// restart beyond its deadline.
void TestServer::restartOutlivesALateTunnelRemoval()
{
    QFETCH(double, removalDelayS);
    QFETCH(bool, removalHangs);

    // An earlier row's late removal must not meet this row's tunnels.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->runningAdbCalls().isEmpty(), kStepWaitMs);
    QJsonObject neverConnectOnce = m_sim->mirrorRule(QStringLiteral("never-connect"));
    neverConnectOnce.insert(QStringLiteral("times"), 1);
    const QStringList removal{kForward, QStringLiteral("--remove"), QStringLiteral("tcp:27183")};
    m_sim->setRules({neverConnectOnce, QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(removal)},
                                                   {QStringLiteral("delay"), removalDelayS},
                                                   {QStringLiteral("hang"), removalHangs},
                                                   {QStringLiteral("times"), 1}}});
    Server server;
    ServerRun run(server);
    const auto stop = qScopeGuard([&server] { server.stop(); });
    const ServerLaunchOptions options = forwardOnlyOptions(m_sim->serial());
    // Whether the restarted component's shell had ended by itself when the
    // set-up gave its result.
    bool endedBeforeResult = false;
    QObject::connect(&server, QOverload<bool, const QString &, const QSize &>::of(&Server::connectToResult), &server,
                     [&run, &endedBeforeResult] { endedBeforeResult = run.stopped.count() > 0; });
    QVERIFY(server.start(options));
    QTRY_COMPARE_WITH_TIMEOUT(run.connected.count(), 1, kStepWaitMs);
    const QList<QStringList> runs = warningsByRun(m_messages->texts(QtWarningMsg, QString()));
    QCOMPARE(runs.size(), 2);
    QCOMPARE(run.started.count(), 2);
    // The restarted run keeps its tunnel: it connects. The simulated phone
    // shares this machine's processors, as a real one does not, so on a busy
    // machine it may answer later than the set-up waits for it: its
    // component may still be starting after the run's last attempt, or its
    // information block may miss the 300 ms wait. That loses the run as a
    // slow phone would; then the run still made all its attempts, none of
    // them without a tunnel, and a component that answered none of them was
    // still running, not ended.
    if (!run.connected.first().value(0).toBool()) {
        const bool blockLate =
            m_messages->contains(QtInfoMsg, QStringLiteral("Could not retrieve device information"));
        qInfo(blockLate ? "the information block came late" : "the component answered no attempt");
        QVERIFY(blockLate || !endedBeforeResult);
        verifyForwardAttempts(runs.last());
    } else {
        QCOMPARE(run.connected.first(), connection(true, MirrorSim::model(), kFrame));
    }
    const QString removalEnded = QStringLiteral("adb %1 did not end within %2 ms and is ended")
                                     .arg((QStringList{QStringLiteral("-s"), m_sim->serial()} + removal).join(' '))
                                     .arg(AdbDeadline::kStepMs);
    QCOMPARE(m_messages->count(QtWarningMsg, removalEnded), removalHangs ? 1 : 0);
    verifyNoTunnelLeft();
}

void TestServer::stopLeavesNoTunnel_data()
{
    QTest::addColumn<bool>("useReverse");
    QTest::addColumn<QString>("delayed");
    QTest::addColumn<QString>("stopAt");

    QTest::newRow("pushing") << true << QStringLiteral("push") << QStringLiteral("call");
    QTest::newRow("making the reverse tunnel") << true << kReverse << QStringLiteral("call");
    QTest::newRow("making the forward tunnel") << false << kForward << QStringLiteral("call");
    QTest::newRow("component running") << true << QString() << QStringLiteral("started");
    QTest::newRow("waiting for the connections") << true << QString() << QStringLiteral("connecting");
    QTest::newRow("retrying the forward connection") << false << QString() << QStringLiteral("connecting");
}

void TestServer::stopLeavesNoTunnel()
{
    QFETCH(bool, useReverse);
    QFETCH(QString, delayed);
    QFETCH(QString, stopAt);

    QJsonArray rules{m_sim->mirrorRule(QStringLiteral("never-connect"))};
    if (!delayed.isEmpty())
        rules << QJsonObject{{QStringLiteral("args"), QJsonArray{delayed}}, {QStringLiteral("delay"), 1.5}};
    m_sim->setRules(rules);
    Server server;
    ServerRun run(server);
    if (stopAt != QLatin1String("connecting"))
        server.disconnect(&server);
    ServerLaunchOptions options = toolBoxOptions(m_sim->serial());
    options.useReverse = useReverse;
    QVERIFY(server.start(options));

    if (stopAt == QLatin1String("call"))
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(m_sim->newCalls(), {delayed}), 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(run.started.count(), 1, 30000);
    if (stopAt == QLatin1String("connecting") && !useReverse)
        QTRY_VERIFY(m_messages->contains(QtWarningMsg,
                                         QStringLiteral("video socket connect to server read device info failed, try again")));
    server.stop();

    if (delayed == QLatin1String("push")) {
        // The interrupted set-up goes no further.
        QVERIFY(!run.started.wait(3000));
        QVERIFY(!hasCall(m_sim->newCalls(), {kReverse}));
    } else if (!delayed.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(hasCall(m_sim->newCalls(), {delayed, QStringLiteral("--remove")}), kStepWaitMs);
        QVERIFY(launchOf(m_sim->newCalls()).isEmpty());
        QCOMPARE(run.started.count(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(run.stopped.count(), 1, 10000);
    }
    verifyNoTunnelLeft();
}

void TestServer::stuckSetUpStepFailsAtItsDeadline_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("useReverse");
    QTest::addColumn<QString>("failure");

    QTest::newRow("push") << QStringList{QStringLiteral("push"), m_folder.filePath(QStringLiteral("scrcpy-server")),
                                         kPushed}
                          << true << QStringLiteral("adb push failed");
    QTest::newRow("reverse") << QStringList{kReverse, QStringLiteral("localabstract:scrcpy"), QStringLiteral("tcp:27183")}
                             << true << QStringLiteral("adb reverse failed");
    QTest::newRow("forward") << QStringList{kForward, QStringLiteral("tcp:27183"), QStringLiteral("localabstract:scrcpy")}
                             << false << QStringLiteral("adb forward failed");
}

// An adb that never returns holds the set-up no longer than its deadline:
// it is ended and the step fails as a refused one does (a stuck reverse
// falls back to the forward tunnel), and a tunnel the ended adb may have
// made is removed.
void TestServer::stuckSetUpStepFailsAtItsDeadline()
{
    QFETCH(QStringList, command);
    QFETCH(bool, useReverse);
    QFETCH(QString, failure);

    m_sim->setRules({QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(command)},
                                 {QStringLiteral("hang"), true}}});
    Server server;
    ServerRun run(server);
    ServerLaunchOptions options = toolBoxOptions(m_sim->serial());
    options.useReverse = useReverse;
    QVERIFY(server.start(options));
    const QStringList call = QStringList{QStringLiteral("-s"), m_sim->serial()} + command;
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->runningAdbCalls().contains(call), kStepWaitMs);

    QTRY_VERIFY_WITH_TIMEOUT(m_messages->contains(QtCriticalMsg, failure), kStepWaitMs);
    QCOMPARE(m_messages->count(QtWarningMsg, QStringLiteral("adb %1 did not end within %2 ms and is ended")
                                                 .arg(call.join(QLatin1Char(' ')))
                                                 .arg(AdbDeadline::kStepMs)),
             1);
    QTRY_VERIFY(!m_sim->runningAdbCalls().contains(call));
    if (command.first() == kReverse) {
        // The component is launched for the forward tunnel, whose step has a
        // deadline of its own. Whether it then connects depends on how soon
        // it listens (the forward attempts are bounded), which is the
        // machine's business and the forward tests' concern.
        QTRY_VERIFY_WITH_TIMEOUT(launchOf(m_sim->newCalls()).contains(QStringLiteral("tunnel_forward=true")),
                                 kStepWaitMs);
        QVERIFY(hasCall(m_sim->newCalls(), {kForward, QStringLiteral("tcp:27183"), QStringLiteral("localabstract:scrcpy")}));
        QVERIFY(!server.usesReverseTunnel());
        server.stop();
    } else {
        QCOMPARE(run.started.count(), 1);
        QCOMPARE(run.started.first(), QList<QVariant>{false});
    }
    if (command.first() != QLatin1String("push"))
        QTRY_VERIFY(hasCall(m_sim->newCalls(), {command.first(), QStringLiteral("--remove")}));
    verifyNoTunnelLeft();
}

void TestServer::connectToBeforeTheComponentRuns()
{
    Server server;
    QVERIFY(!server.connectTo());
    QVERIFY(m_messages->contains(QtWarningMsg, QStringLiteral("server not run")));
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
