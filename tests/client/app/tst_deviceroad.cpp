// The device road without a window: its state table, one event at a time,
// and whole choices over the fake adb to simulated phones running the real
// service, also with the cable pulled on the way; and what the window's
// start says after a choice whose service did not start. Runs in a network
// namespace of its own.
#include "deviceroad.h"
#include "deviceroadprobe.h"
#include "mainwindowprobe.h"
#include "transmission.h"
#include "windowfixture.h"
#include "../simadblog.h"

#include <QMetaEnum>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// The simulated phone's tools are slow on a busy machine.
constexpr int kRoadWait = 90000;
// The launch deadline of the tests whose launch hangs.
constexpr int kShortLaunchLimitMs = 3000;

const QByteArray kLaunchCrashes(R"({"rules": [{"args": ["shell", "QUOR_TOKEN*"], "crash": true, "times": 1}]})");
const QByteArray kLaunchHangs(R"({"rules": [{"args": ["shell", "QUOR_TOKEN*"], "hang": true, "times": 1}]})");
const QString kNoService = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");

template<typename Enum>
QString keyOf(Enum value)
{
    return QString::fromLatin1(QMetaEnum::fromType<Enum>().valueToKey(value));
}

// What the road told, one line per signal, in order.
class RoadRecorder
{
public:
    explicit RoadRecorder(DeviceRoad &road)
    {
        QObject::connect(&road, &DeviceRoad::stateChanged, [this](DeviceRoad::State state) {
            m_lines << QStringLiteral("state:") + keyOf(state);
        });
        QObject::connect(&road, &DeviceRoad::preparingChanged, [this](bool preparing) {
            m_lines << QStringLiteral("preparing:%1").arg(preparing ? "true" : "false");
        });
        QObject::connect(&road, &DeviceRoad::listChanged, [this](const QStringList &entries, int current) {
            m_lines << QStringLiteral("list:%1@%2").arg(entries.join(QLatin1Char(',')), QString::number(current));
        });
        QObject::connect(&road, &DeviceRoad::profileRead, [this] { m_lines << QStringLiteral("profileRead"); });
        QObject::connect(&road, &DeviceRoad::ready, [this](const DeviceProfile &device) {
            m_lines << QStringLiteral("ready");
            m_device = device;
        });
        QObject::connect(&road, &DeviceRoad::notReady, [this](const DeviceProfile &device, DeviceRoad::Failure why) {
            m_lines << QStringLiteral("notReady:") + keyOf(why);
            m_device = device;
        });
    }
    const QStringList &lines() const { return m_lines; }
    QStringList states() const { return m_lines.filter(QRegularExpression(QStringLiteral("^state:"))); }
    // The choice's end: ready, or notReady and why.
    QString outcome() const { return m_lines.filter(QRegularExpression(QStringLiteral("^(not)?[rR]eady"))).join(' '); }
    QString lastList() const
    {
        const QStringList lists = m_lines.filter(QRegularExpression(QStringLiteral("^list:")));
        return lists.isEmpty() ? QString() : lists.last();
    }
    const DeviceProfile &device() const { return m_device; }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
    DeviceProfile m_device;
};

enum class Event { Choice, ChoiceOfNone, Facts, ListSecond, ServiceRuns, ServiceFails, ListWithoutPhone };

QStringList roadCommandsSince(int mark)
{
    return adbCommandLines(SimPhone::adbCalls().mid(mark));
}

} // namespace

Q_DECLARE_METATYPE(Event)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestDeviceRoad : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void choices_data();
    void choices();
    void wifiEntryUnplugged_data();
    void wifiEntryUnplugged();
    void startAfterFailedLaunch_data();
    void startAfterFailedLaunch();

private:
};

void TestDeviceRoad::initTestCase()
{
    prepareFolder();
    // Chosen once, by a call of its own: the fake adb.
    QCOMPARE(AdbProcess::getAdbPath(), QStringLiteral("adb"));
}

void TestDeviceRoad::init()
{
    prepareTest();
}

void TestDeviceRoad::cleanup()
{
    endTest();
}

void TestDeviceRoad::stateTable_data()
{
    using S = DeviceRoad::State;
    QTest::addColumn<S>("from");
    QTest::addColumn<bool>("wifi");
    // Whether the phone is still current when the event comes.
    QTest::addColumn<bool>("listed");
    QTest::addColumn<std::optional<bool>>("serviceRunning");
    // A second choice waits.
    QTest::addColumn<bool>("pending");
    QTest::addColumn<Event>("event");
    QTest::addColumn<S>("to");
    // The signals of the event itself, then those that follow on timers.
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<QStringList>("toldLater");
    // The adb command lines the road starts on the event.
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("stillCurrent");

    const std::optional<bool> notEnded;
    const QStringList none;
    const QStringList ended{"state:Idle", "preparing:false"};
    const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    row("idle, choice of the USB entry") << S::Idle << false << false << notEnded << false << Event::Choice
                                         << S::ReadingAddress
                                         << QStringList{"state:ReadingAddress", "preparing:true"} << none
                                         << QStringList{"shell ifconfig wlan0"} << true;
    row("idle, choice of no entry") << S::Idle << false << true << notEnded << false << Event::ChoiceOfNone
                                    << S::Idle << none << none << none << false;
    row("idle, facts") << S::Idle << false << true << notEnded << false << Event::Facts << S::Idle << none << none
                       << none << true;
    row("idle, list second") << S::Idle << false << true << notEnded << false << Event::ListSecond << S::Idle << none
                             << none << none << true;
    row("idle, service runs") << S::Idle << false << true << notEnded << false << Event::ServiceRuns << S::Idle
                              << none << none << none << true;
    row("idle, USB phone unlisted") << S::Idle << false << true << notEnded << false << Event::ListWithoutPhone
                                    << S::Idle << QStringList{"list:@-1"} << none << none << false;

    row("facts read") << S::ReadingFacts << false << true << notEnded << false << Event::Facts << S::AwaitingList
                      << QStringList{"state:AwaitingList", "profileRead"} << QStringList{"state:AwaitingService"}
                      << QStringList{"shell wm size"} << true;
    row("facts of a phone gone") << S::ReadingFacts << false << false << notEnded << false << Event::Facts << S::Idle
                                 << QStringList{"notReady:DeviceGone"} + ended << none << none << false;
    row("facts awaited, service runs") << S::ReadingFacts << false << true << notEnded << false
                                       << Event::ServiceRuns << S::ReadingFacts << none << none << none << true;
    row("facts awaited, service fails") << S::ReadingFacts << false << true << notEnded << false
                                        << Event::ServiceFails << S::ReadingFacts << none << none << none << true;
    row("facts awaited, list second") << S::ReadingFacts << false << true << notEnded << false << Event::ListSecond
                                      << S::ReadingFacts << none << none << none << true;
    row("facts awaited, second choice") << S::ReadingFacts << false << true << notEnded << false << Event::Choice
                                        << S::ReadingFacts << none << none << none << true;
    row("facts awaited, USB phone unlisted") << S::ReadingFacts << false << true << notEnded << false
                                             << Event::ListWithoutPhone << S::ReadingFacts
                                             << QStringList{"list:@-1"} << none << none << false;
    // Not yet used over Wi-Fi, the Wi-Fi entry goes with its phone.
    row("facts awaited, Wi-Fi phone unlisted") << S::ReadingFacts << true << true << notEnded << false
                                               << Event::ListWithoutPhone << S::ReadingFacts
                                               << QStringList{"list:@-1"} << none << none << false;

    row("list second, service not ended") << S::AwaitingList << false << true << notEnded << false
                                          << Event::ListSecond << S::AwaitingService
                                          << QStringList{"state:AwaitingService"} << none << none << true;
    // Without a service on the phone the connection is refused at once.
    row("list second, service ran") << S::AwaitingList << false << true << std::optional<bool>(true) << false
                                    << Event::ListSecond << S::Idle
                                    << QStringList{"state:Connecting", "notReady:NotConnected"} + ended << none
                                    << none << true;
    row("list second, service failed") << S::AwaitingList << false << true << std::optional<bool>(false) << false
                                       << Event::ListSecond << S::Idle
                                       << QStringList{"state:Connecting", "notReady:ServiceNotStarted"} + ended
                                       << none << none << true;
    row("list awaited, service runs") << S::AwaitingList << false << true << notEnded << false
                                      << Event::ServiceRuns << S::AwaitingList << none << none << none << true;
    row("list awaited, facts") << S::AwaitingList << false << true << notEnded << false << Event::Facts
                               << S::AwaitingList << none << none << none << true;

    row("service fails") << S::AwaitingService << false << true << notEnded << false << Event::ServiceFails
                         << S::Idle << QStringList{"state:Connecting", "notReady:ServiceNotStarted"} + ended << none
                         << none << true;
    row("service runs, phone gone") << S::AwaitingService << false << false << notEnded << false
                                    << Event::ServiceRuns << S::Idle << QStringList{"notReady:DeviceGone"} + ended
                                    << none << none << false;
    row("service awaited, list second") << S::AwaitingService << false << true << notEnded << false
                                        << Event::ListSecond << S::AwaitingService << none << none << none << true;
    // Over Wi-Fi the connection is watched for a while before the choice ends.
    row("Wi-Fi service fails") << S::AwaitingService << true << true << notEnded << false << Event::ServiceFails
                               << S::Connecting << QStringList{"state:Connecting"}
                               << QStringList{"notReady:ServiceNotStarted"} + ended << none << true;
    row("service fails, second choice waits") << S::AwaitingService << false << true << notEnded << true
                                              << Event::ServiceFails << S::ReadingAddress
                                              << QStringList{"state:Connecting", "notReady:ServiceNotStarted"}
                                                     + ended + QStringList{"state:ReadingAddress", "preparing:true"}
                                              << none << QStringList{"shell ifconfig wlan0"} << true;

    row("connecting, service runs") << S::Connecting << false << true << std::optional<bool>(true) << false
                                    << Event::ServiceRuns << S::Connecting << none << none << none << true;
    row("connecting, list second") << S::Connecting << false << true << std::optional<bool>(true) << false
                                    << Event::ListSecond << S::Connecting << none << none << none << true;
    row("connecting, facts") << S::Connecting << false << true << std::optional<bool>(true) << false << Event::Facts
                             << S::Connecting << none << none << none << true;
}

void TestDeviceRoad::stateTable()
{
    QFETCH(DeviceRoad::State, from);
    QFETCH(bool, wifi);
    QFETCH(bool, listed);
    QFETCH(std::optional<bool>, serviceRunning);
    QFETCH(bool, pending);
    QFETCH(Event, event);
    QFETCH(DeviceRoad::State, to);
    QFETCH(QStringList, told);
    QFETCH(QStringList, toldLater);
    QFETCH(QStringList, commands);
    QFETCH(bool, stillCurrent);

    Transmission link;
    DeviceRoad road(link);
    DeviceRoadProbe::takeList(road, {{QStringLiteral("A9"), QStringLiteral("Mi10")}});
    if (from != DeviceRoad::Idle || listed)
        DeviceRoadProbe::enter(road, from, wifi, serviceRunning);
    if (!listed)
        DeviceRoadProbe::forgetDevice(road);
    if (pending)
        road.choose(0);
    QCOMPARE(DeviceRoadProbe::hasPendingChoice(road), pending);
    const int mark = SimPhone::adbCalls().size();
    RoadRecorder recorder(road);

    switch (event) {
    case Event::Choice:
        road.choose(wifi ? 1 : 0);
        break;
    case Event::ChoiceOfNone:
        road.choose(-1);
        break;
    case Event::Facts:
        DeviceRoadProbe::factsRead(road);
        break;
    case Event::ListSecond:
        DeviceRoadProbe::listSecondOver(road);
        break;
    case Event::ServiceRuns:
    case Event::ServiceFails:
        emit link.serverStartEnded(event == Event::ServiceRuns);
        break;
    case Event::ListWithoutPhone:
        DeviceRoadProbe::takeList(road, {});
        break;
    }

    QCOMPARE(road.state(), to);
    QCOMPARE(recorder.lines(), told);
    QCOMPARE(road.currentDevice() != nullptr, stillCurrent);
    if (commands.isEmpty())
        QVERIFY(DeviceRoadProbe::adbIdle(road));
    // A choice under way takes a second choice after its own end.
    const bool waits = event == Event::Choice && from != DeviceRoad::Idle;
    QCOMPARE(DeviceRoadProbe::hasPendingChoice(road), waits);
    QTRY_VERIFY_WITH_TIMEOUT(roadCommandsSince(mark).size() >= commands.size(), kRoadWait);
    QCOMPARE(roadCommandsSince(mark).mid(0, commands.size()), commands);
    if (!toldLater.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(recorder.lines().mid(told.size(), toldLater.size()), toldLater, kRoadWait);
}

// Whole choices: the road's own adb commands in order, the states it went
// through and how the choice ended. The service's start may outlast the
// list's second or not, so the state that waits for it is not counted.
void TestDeviceRoad::choices_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("scenario");
    // The phone's adb already listens on the Wi-Fi port.
    QTest::addColumn<bool>("tcpMode");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("ip");
    // How long the service's launch may take; 0: as long as in the client.
    QTest::addColumn<int>("launchLimitMs");

    const QStringList usbStates{"state:ReadingAddress", "state:ReadingFacts", "state:AwaitingList",
                                "state:Connecting", "state:Idle"};
    const QStringList usbCommands{"shell ifconfig wlan0", "shell wm size"};
    QTest::newRow("USB entry") << QStringLiteral("Mi10(USB)") << QByteArray() << false << usbCommands << usbStates
                               << QStringLiteral("ready") << QStringLiteral("127.0.0.1") << 0;
    QTest::newRow("USB entry, push fails")
        << QStringLiteral("Mi10(USB)")
        << QByteArray(R"({"rules": [{"args": ["push"], "exit": 1, "stderr": "adb: error: failed to copy"}]})") << false
        << usbCommands << usbStates << QStringLiteral("notReady:ServiceNotStarted") << QStringLiteral("127.0.0.1")
        << 0;
    // A launch counts only once its adb command has ended well, in time.
    QTest::newRow("USB entry, launch crashes")
        << QStringLiteral("Mi10(USB)") << kLaunchCrashes << false << usbCommands << usbStates
        << QStringLiteral("notReady:ServiceNotStarted") << QStringLiteral("127.0.0.1") << 0;
    QTest::newRow("USB entry, launch hangs")
        << QStringLiteral("Mi10(USB)") << kLaunchHangs << false << usbCommands << usbStates
        << QStringLiteral("notReady:ServiceNotStarted") << QStringLiteral("127.0.0.1") << kShortLaunchLimitMs;
    QTest::newRow("Wi-Fi entry, adb switched to TCP")
        << QStringLiteral("Mi10(WIFI)") << QByteArray() << false
        << QStringList{"shell ifconfig wlan0", "connect 127.0.0.2:2407", "tcpip 2407", "shell wm size"}
        << QStringList{"state:ReadingAddress", "state:ConnectingWifi", "state:SwitchingToTcp", "state:ReadingFacts",
                       "state:AwaitingList", "state:Connecting", "state:Idle"}
        << QStringLiteral("ready") << QStringLiteral("127.0.0.2") << 0;
    // The phone has no ifconfig: without an address adb connects nowhere;
    // the link finds the address by "ip -o a".
    QTest::newRow("Wi-Fi entry, address unknown")
        << QStringLiteral("Mi10(WIFI)")
        << QByteArray(R"({"rules": [{"args": ["shell", "ifconfig", "wlan0"], "exit": 1,
                                     "stderr": "/system/bin/sh: ifconfig: not found\n"}]})")
        << false << QStringList{"shell ifconfig wlan0", "tcpip 2407", "shell wm size"}
        << QStringList{"state:ReadingAddress", "state:SwitchingToTcp", "state:ReadingFacts", "state:AwaitingList",
                       "state:Connecting", "state:Idle"}
        << QStringLiteral("ready") << QStringLiteral("127.0.0.2") << 0;
    QTest::newRow("Wi-Fi entry, adb on the port already")
        << QStringLiteral("Mi10(WIFI)") << QByteArray() << true
        << QStringList{"shell ifconfig wlan0", "connect 127.0.0.2:2407", "disconnect 127.0.0.2:2407",
                       "shell wm size"}
        << QStringList{"state:ReadingAddress", "state:ConnectingWifi", "state:ReadingFacts", "state:AwaitingList",
                       "state:Connecting", "state:Idle"}
        << QStringLiteral("ready") << QStringLiteral("127.0.0.2") << 0;
}

void TestDeviceRoad::choices()
{
    QFETCH(QString, entry);
    QFETCH(QByteArray, scenario);
    QFETCH(bool, tcpMode);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, states);
    QFETCH(QString, outcome);
    QFETCH(QString, ip);
    QFETCH(int, launchLimitMs);

    if (!scenario.isEmpty())
        useScenario(scenario);
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10", "--wifi-ip", "127.0.0.2"});
    QVERIFY(phone);
    if (tcpMode)
        QCOMPARE(QProcess::execute(QStringLiteral("adb"), {"-s", "A9", "tcpip", "2407"}), 0);

    Transmission link;
    if (launchLimitMs > 0)
        link.setLaunchLimit(launchLimitMs);
    DeviceRoad road(link);
    RoadRecorder recorder(road);
    road.refreshDevices();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lines(), QStringList{"list:Mi10(USB),Mi10(WIFI)@-1"}, kRoadWait);
    recorder.clear();

    const int mark = SimPhone::adbCalls().size();
    road.choose(entry == QLatin1String("Mi10(USB)") ? 0 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(road.state(), DeviceRoad::Idle, kRoadWait);
    QCOMPARE(recorder.outcome(), outcome);
    QCOMPARE(recorder.device().ip, ip);
    QCOMPARE(recorder.lines().filter(QStringLiteral("preparing:")), QStringList({"preparing:true", "preparing:false"}));
    QCOMPARE(recorder.lines().count(QStringLiteral("profileRead")), 1);
    QCOMPARE(recorder.states().filter(QRegularExpression(QStringLiteral("^(?!state:AwaitingService$)"))), states);
    // The list the choice asked for shows the chosen entry.
    const int chosen = entry == QLatin1String("Mi10(USB)") ? 0 : 1;
    QTRY_VERIFY_WITH_TIMEOUT(recorder.lines().contains(QStringLiteral("list:Mi10(USB),Mi10(WIFI)@%1").arg(chosen)),
                             kRoadWait);
    QCOMPARE(road.currentDevice()->serial, QStringLiteral("A9"));

    // The road's commands: its first, the Wi-Fi ones and the screen size
    // (the link's and the list's are left out).
    QTRY_VERIFY_WITH_TIMEOUT(roadCommandsSince(mark).contains(QStringLiteral("shell wm size")), kRoadWait);
    const QStringList all = roadCommandsSince(mark);
    QStringList own{all.value(0)};
    own << all.mid(1).filter(QRegularExpression(QStringLiteral("^((dis)?connect |tcpip |shell wm size$)")));
    QCOMPARE(own, commands);
}

// The cable pulled as the road enters a state of a Wi-Fi entry's choice, as
// the USB removal tells it (a list read a second later): before the sampling
// connection is made over Wi-Fi, the entry goes with its phone and the road
// neither connects to an empty address nor sends tcpip to the phone that is
// gone; once it is made, the entry stays.
void TestDeviceRoad::wifiEntryUnplugged_data()
{
    using S = DeviceRoad::State;
    // Idle: as the choice ends.
    QTest::addColumn<S>("pulledAt");
    // How the choice ended, a pattern: once the service's start is under
    // way, the list that tells the phone is gone may come before or after
    // the start has failed.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("list");

    const QString gone = QStringLiteral("^notReady:DeviceGone$");
    const QString goneOrNotStarted = QStringLiteral("^notReady:(DeviceGone|ServiceNotStarted)$");
    const QString unlisted = QStringLiteral("list:@-1");
    QTest::newRow("address read") << S::ReadingAddress << gone << unlisted;
    QTest::newRow("adb connecting") << S::ConnectingWifi << gone << unlisted;
    QTest::newRow("switching to TCP") << S::SwitchingToTcp << gone << unlisted;
    QTest::newRow("facts read") << S::ReadingFacts << goneOrNotStarted << unlisted;
    QTest::newRow("list awaited") << S::AwaitingList << goneOrNotStarted << unlisted;
    QTest::newRow("used over Wi-Fi") << S::Idle << QStringLiteral("^ready$") << QStringLiteral("list:Mi10(WIFI)@0");
}

void TestDeviceRoad::wifiEntryUnplugged()
{
    QFETCH(DeviceRoad::State, pulledAt);
    QFETCH(QString, outcome);
    QFETCH(QString, list);

    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10", "--wifi-ip", "127.0.0.2"});
    QVERIFY(phone);
    Transmission link;
    DeviceRoad road(link);
    RoadRecorder recorder(road);
    road.refreshDevices();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lines(), QStringList{"list:Mi10(USB),Mi10(WIFI)@-1"}, kRoadWait);
    recorder.clear();

    int pulled = -1;
    QObject::connect(&road, &DeviceRoad::stateChanged, [&](DeviceRoad::State state) {
        if (state != pulledAt || pulled >= 0)
            return;
        pulled = SimPhone::adbCalls().size();
        phone->setPlugged(false);
        road.refreshDevices();
    });
    const int mark = SimPhone::adbCalls().size();
    road.choose(1);
    QTRY_VERIFY_WITH_TIMEOUT(pulled >= 0 && road.state() == DeviceRoad::Idle, kRoadWait);
    QCOMPARE(roadCommandsSince(mark).filter(QRegularExpression(QStringLiteral("^connect :"))), QStringList());
    QCOMPARE(roadCommandsSince(pulled).filter(QRegularExpression(QStringLiteral("^tcpip "))), QStringList());
    QVERIFY2(QRegularExpression(outcome).match(recorder.outcome()).hasMatch(), qPrintable(recorder.outcome()));

    QTRY_COMPARE_WITH_TIMEOUT(recorder.lastList(), list, kRoadWait);
    const bool stays = list != QLatin1String("list:@-1");
    QCOMPARE(road.currentDevice() != nullptr, stays);
    if (stays)
        QVERIFY(!road.currentDevice()->usb);
}

// The window's start after a choice whose service's launch crashed or hung:
// the service is not reported as lost but as not there.
void TestDeviceRoad::startAfterFailedLaunch_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("launchLimitMs");
    QTest::newRow("launch crashes") << kLaunchCrashes << 0;
    QTest::newRow("launch hangs") << kLaunchHangs << kShortLaunchLimitMs;
}

void TestDeviceRoad::startAfterFailedLaunch()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, launchLimitMs);

    useScenario(scenario);
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(2);
    if (launchLimitMs > 0)
        MainWindowProbe::link(m_window.get()).setLaunchLimit(launchLimitMs);
    choose(QStringLiteral("Mi10(USB)"));
    QVERIFY(m_prompts->texts().isEmpty());

    click("buttonStart");
    QCOMPARE(m_prompts->texts(), QStringList{kNoService});
    QCOMPARE(button("buttonStart")->text(), WindowTexts::kStart);
    QVERIFY(actionLog().contains(QStringLiteral("Action:start Msg:failed")));
    QVERIFY(!MainWindowProbe::serviceRunning(m_window.get()));
}

QTEST_MAIN(TestDeviceRoad)
#include "tst_deviceroad.moc"
