// The real window against the fake adb and simulated phones running the real
// service. Runs in a network namespace of its own on a private X server.
#include "customplot.h"
#include "displayview.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "promptrecorder.h"
#include "simphone.h"
#include "timelabel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kStart = QString::fromUtf8("开始");
const QString kStop = QString::fromUtf8("停止");
const QString kPause = QString::fromUtf8("暂停");
const QString kResume = QString::fromUtf8("恢复");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
const QString kNoDevice = QString::fromUtf8("请选择设备！");
constexpr int kSampleWait = 20000;

int indexOfCall(const QList<QStringList> &calls, const QStringList &words, int from = 0)
{
    for (int i = from; i < calls.size(); ++i) {
        bool all = true;
        for (const QString &word : words)
            all = all && calls.at(i).contains(word);
        if (all)
            return i;
    }
    return -1;
}

QString actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

bool serviceAnswers(const QString &address)
{
    QTcpSocket socket;
    socket.connectToHost(address, 4396);
    return socket.waitForConnected(1000);
}

} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void deviceList_data();
    void deviceList();
    void usbSession();
    void wifiEntryRoad();
    void deviceChosenAfterStopKeepsCurves();
    void unplugCurrentUsbEntry();
    void startWithoutDevice();
    void failedPush();
    void itemPanelWithoutRoot();

private:
    SimPhone *addPhone(const QStringList &options);
    void openWindow(int expectedEntries);
    void choose(const QString &entry);
    QComboBox *chooser() const { return m_window->findChild<QComboBox *>(QStringLiteral("comboBoxDevices")); }
    QPushButton *button(const char *name) const { return m_window->findChild<QPushButton *>(QLatin1String(name)); }
    QList<TimeLabel *> labels() const;
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::vector<std::unique_ptr<SimPhone>> m_phones;
    std::unique_ptr<MainWindow> m_window;
    int m_phoneCount = 0;
};

void TestMainWindowSession::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY(SimPhone::installClient());
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
    // The service's port must be free: the test runs in a network namespace of its own.
    QVERIFY(!serviceAnswers(QStringLiteral("127.0.0.1")));
}

void TestMainWindowSession::init()
{
    QDir(SimPhone::home()).removeRecursively();
    qunsetenv("QUOR_SIM_SCENARIO");
    qunsetenv("QUOR_SIM_ADB_DEVICES");
    // Each test reads only its own action-log lines.
    QFile(QStringLiteral("log.txt")).resize(0);
    m_prompts = std::make_unique<PromptRecorder>();
}

void TestMainWindowSession::cleanup()
{
    m_window.reset();
    m_phones.clear();
    m_prompts.reset();
}

SimPhone *TestMainWindowSession::addPhone(const QStringList &options)
{
    const QString root = m_work.filePath(QStringLiteral("phone%1").arg(++m_phoneCount));
    m_phones.push_back(std::make_unique<SimPhone>(root, options));
    if (!m_phones.back()->isCreated())
        return nullptr;
    return m_phones.back().get();
}

void TestMainWindowSession::openWindow(int expectedEntries)
{
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), expectedEntries, 10000);
}

// Picks the entry as a tester does: opens the chooser and clicks the entry.
void TestMainWindowSession::choose(const QString &entry)
{
    QComboBox *box = chooser();
    const int index = box->findText(entry);
    QVERIFY2(index >= 0, qPrintable(entry));
    box->showPopup();
    QAbstractItemView *view = box->view();
    QTRY_VERIFY(view->isVisible());
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    // The choice runs inside the click; the list read at its end selects the entry again.
    QTRY_COMPARE_WITH_TIMEOUT(box->currentText(), entry, 10000);
    QVERIFY(box->isEnabled());
}

QList<TimeLabel *> TestMainWindowSession::labels() const
{
    QList<TimeLabel *> strip;
    QLayout *layout = m_window->findChild<QLayout *>(QStringLiteral("layoutLabel"));
    for (int i = 0; i < layout->count(); ++i) {
        if (auto *label = qobject_cast<TimeLabel *>(layout->itemAt(i)->widget()))
            strip << label;
    }
    return strip;
}

void TestMainWindowSession::deviceList_data()
{
    QTest::addColumn<QByteArray>("shape");
    QTest::newRow("with usb field") << QByteArray("linux");
    QTest::newRow("without usb field") << QByteArray("windows");
}

void TestMainWindowSession::deviceList()
{
    QFETCH(QByteArray, shape);
    qputenv("QUOR_SIM_ADB_DEVICES", shape);
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel"}));
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(4);
    QStringList entries;
    for (int i = 0; i < chooser()->count(); ++i)
        entries << chooser()->itemText(i);
    QCOMPARE(entries, QStringList({"Mi10(USB)", "Mi10(WIFI)", "Pixel(USB)", "Pixel(WIFI)"}));
    // A refresh chooses nothing by itself.
    QCOMPARE(chooser()->currentIndex(), -1);
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
}

void TestMainWindowSession::usbSession()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(phone);
    phone->startLive();
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));

    const QList<QStringList> calls = SimPhone::adbCalls();
    const int push = indexOfCall(calls, {"push", "/data/local/tmp"});
    const int forward = indexOfCall(calls, {"forward", "tcp:7777", "tcp:4396"}, push);
    const int chmod = indexOfCall(calls, {"chmod"}, forward);
    const int start = indexOfCall(calls, {"./data/local/tmp/QuorService"}, chmod);
    const int remove = indexOfCall(calls, {"rm", "/data/local/tmp/QuorService"}, start);
    QVERIFY2(push >= 0 && forward > push && chmod > forward && start > chmod && remove > start,
             qPrintable(QStringLiteral("%1 %2 %3 %4 %5").arg(push).arg(forward).arg(chmod).arg(start).arg(remove)));
    DeviceProfile *device = MainWindowProbe::currentDevice(m_window.get());
    QVERIFY(device);
    QCOMPARE(device->ip, QStringLiteral("127.0.0.1"));
    QVERIFY(device->root);
    QTRY_COMPARE(device->screenSize, QSize(1080, 2400));
    QCOMPARE(MainWindowProbe::socketState(m_window.get()), QAbstractSocket::ConnectedState);

    // The item panel of a rooted device: every item usable; CPU Usage ticked adds its chart.
    auto *view = m_window->findChild<DisplayView *>();
    click("buttonAdd");
    auto *gpuClock = m_window->findChild<QCheckBox *>(QStringLiteral("checkGPUClock"));
    QTRY_VERIFY(gpuClock->isVisible());
    QCOMPARE(gpuClock->text(), QStringLiteral("GPU Clock"));
    QVERIFY(gpuClock->isEnabled());
    QCOMPARE(view->visiblePlotCount(), 4);
    auto *cpuUsage = m_window->findChild<QCheckBox *>(QStringLiteral("checkCPUUsage"));
    QTest::mouseClick(cpuUsage, Qt::LeftButton, {}, QPoint(10, cpuUsage->height() / 2));
    QCOMPARE(view->visiblePlotCount(), 5);
    gpuClock->window()->hide();

    // Start: samples reach the charts and the rows; the first row is number 1 under label1.
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QVERIFY(!chooser()->isEnabled());
    QVERIFY(!button("buttonOpenFile")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 3, kSampleWait);
    QVERIFY(view->hasData());
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().num, 1);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().label, QStringLiteral("label1"));
    QVERIFY(actionLog().contains(QStringLiteral("Action:start Msg:successful")));

    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 6, kSampleWait);
    const QString shot = QString::fromLocal8Bit(qgetenv("QUOR_SCREENSHOT"));
    if (!shot.isEmpty())
        QVERIFY(m_window->grab().save(shot));

    // A label closes the open one at the current sample; widths follow a 60-sample strip.
    click("buttonAddLabel");
    QList<TimeLabel *> strip = labels();
    QCOMPARE(strip.size(), 2);
    QCOMPARE(strip.at(0)->m_text, QStringLiteral("label1"));
    QCOMPARE(strip.at(1)->m_text, QStringLiteral("label2"));
    QVERIFY(strip.at(0)->styleSheet().contains(QStringLiteral("rgb(178,208,154)")));
    QVERIFY(strip.at(1)->styleSheet().contains(QStringLiteral("rgb(208,154,154)")));
    const int stripWidth = m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"))->width();
    const int firstSpan = strip.at(0)->m_end - strip.at(0)->m_start;
    QVERIFY(firstSpan >= 6);
    QCOMPARE(strip.at(0)->maximumWidth(), int(firstSpan * stripWidth / 60.0));
    // A wider window widens the strip and the closed labels with it.
    QWidget *contains = m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"));
    m_window->resize(m_window->width() + 200, m_window->height());
    QTRY_VERIFY(contains->width() > stripWidth);
    QCOMPARE(strip.at(0)->maximumWidth(), firstSpan * contains->width() / 60);

    // From the 61st sample on the strip stands for all samples.
    UTIL_DATA_TOTAL sample;
    sample.time = QStringLiteral("2026-12-17_04:00:00");
    while (MainWindowProbe::sampleCount(m_window.get()) < 61)
        MainWindowProbe::feed(m_window.get(), sample);
    QCOMPARE(strip.at(0)->maximumWidth(), firstSpan * contains->width() / 61);
    QCOMPARE(MainWindowProbe::records(m_window.get()).last().label, QStringLiteral("label2"));

    // A workbook dropped while the session runs is refused.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(m_work.filePath(QStringLiteral("data/old.xlsx")))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window.get(), &drop);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("正在测试中,请先停止!")});
    m_prompts->clear();

    // Pause: no label while paused; resume: samples flow again.
    click("buttonSuspend");
    QCOMPARE(button("buttonSuspend")->text(), kResume);
    click("buttonAddLabel");
    QCOMPARE(labels().size(), 2);
    click("buttonSuspend");
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    const int beforeResume = MainWindowProbe::sampleCount(m_window.get());
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) > beforeResume, kSampleWait);

    // Pause, then stop: the save question is asked and every control is back.
    click("buttonSuspend");
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(m_prompts->texts(), QStringList{kSaveQuestion});
    QCOMPARE(button("buttonStart")->text(), kStart);
    QCOMPARE(button("buttonSuspend")->text(), kPause);
    QVERIFY(chooser()->isEnabled());
    QVERIFY(button("buttonOpenFile")->isEnabled());
    const QString log = actionLog();
    for (const char *line : {"Action:suspend Msg:ORDER_PAUSE", "Action:restore Msg:ORDER_SAMPLE",
                             "Action:stop Msg:ORDER_STOP", "Action:clicked stop Msg:save data"})
        QVERIFY2(log.contains(QLatin1String(line)), line);

    // The next start reconnects and begins a new numbering.
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QCOMPARE(labels().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
    QCOMPARE(MainWindowProbe::records(m_window.get()).first().label, QStringLiteral("label1"));

    // Closing the window ends the service.
    m_prompts->plan(QString::fromUtf8("是否要退出Quor"), QMessageBox::Yes);
    QVERIFY(m_window->close());
    QVERIFY(actionLog().contains(QStringLiteral("Action:close Msg:ORDER_CLOSE")));
    QTRY_VERIFY_WITH_TIMEOUT(!serviceAnswers(QStringLiteral("127.0.0.1")), 10000);
}

void TestMainWindowSession::wifiEntryRoad()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10", "--wifi-ip", "127.0.0.2"});
    QVERIFY(phone);
    phone->startLive();
    openWindow(2);

    // adb does not answer on the Wi-Fi port yet: the device is switched to TCP mode.
    choose(QStringLiteral("Mi10(WIFI)"));
    QList<QStringList> calls = SimPhone::adbCalls();
    const int connect = indexOfCall(calls, {"connect", "127.0.0.2:2407"});
    QVERIFY(connect >= 0);
    QVERIFY(indexOfCall(calls, {"tcpip", "2407"}, connect) > connect);
    QCOMPARE(indexOfCall(calls, {"forward", "tcp:7777"}), -1);
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("WiFi连接成功,可以断开USB连接!")});
    DeviceProfile *device = MainWindowProbe::currentDevice(m_window.get());
    QVERIFY(device && device->wifi);
    QCOMPARE(device->ip, QStringLiteral("127.0.0.2"));

    // Now it answers: connect, disconnect, and no second tcpip.
    const int mark = calls.size();
    m_prompts->clear();
    choose(QStringLiteral("Mi10(WIFI)"));
    calls = SimPhone::adbCalls().mid(mark);
    const int again = indexOfCall(calls, {"connect", "127.0.0.2:2407"});
    QVERIFY(again >= 0);
    QVERIFY(indexOfCall(calls, {"disconnect", "127.0.0.2:2407"}, again) > again);
    QCOMPARE(indexOfCall(calls, {"tcpip"}), -1);

    // The cable is pulled: the Wi-Fi entry stays, chosen, and samples still come.
    phone->setPlugged(false);
    MainWindowProbe::refreshDevices(m_window.get());
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 1, 10000);
    QCOMPARE(chooser()->currentText(), QStringLiteral("Mi10(WIFI)"));
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get())->usb);
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 2, kSampleWait);
}

// The stopped session is still to be saved as it was drawn; the new device's
// CPU curves come with the next start.
void TestMainWindowSession::deviceChosenAfterStopKeepsCurves()
{
    SimPhone *eightCores = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(eightCores);
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel", "--profile", "generic"}));
    eightCores->startLive();
    openWindow(4);
    choose(QStringLiteral("Mi10(USB)"));
    auto *view = m_window->findChild<DisplayView *>();
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(MainWindowProbe::sampleCount(m_window.get()) >= 1, kSampleWait);
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);

    choose(QStringLiteral("Pixel(USB)"));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QVERIFY(view->hasData());
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStop);
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 4);
}

void TestMainWindowSession::unplugCurrentUsbEntry()
{
    SimPhone *phone = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(phone);
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    phone->setPlugged(false);
    MainWindowProbe::refreshDevices(m_window.get());
    QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 0, 10000);
    QCOMPARE(chooser()->currentIndex(), -1);
    QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
    click("buttonStart");
    QCOMPARE(m_prompts->texts(), QStringList{kNoDevice});
    QCOMPARE(button("buttonStart")->text(), kStart);
}

void TestMainWindowSession::startWithoutDevice()
{
    openWindow(0);
    for (int attempt = 0; attempt < 2; ++attempt) {
        click("buttonStart");
        QCOMPARE(button("buttonStart")->text(), kStart);
        QVERIFY(button("buttonOpenFile")->isEnabled());
        QCOMPARE(labels().size(), 1);
        QCOMPARE(labels().first()->m_text, QStringLiteral("label1"));
    }
    QCOMPARE(m_prompts->texts(), QStringList({kNoDevice, kNoDevice}));
    // The terminal and the item panel need a device too.
    m_prompts->clear();
    click("terminalButton");
    QCOMPARE(m_prompts->texts(), QStringList{QString::fromUtf8("请选择设备")});
    click("buttonAdd");
    QVERIFY(!m_window->findChild<QCheckBox *>(QStringLiteral("checkGPUClock"))->isVisible());
}

void TestMainWindowSession::failedPush()
{
    QFile scenario(m_work.filePath(QStringLiteral("push-fails.json")));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"rules": [{"args": ["push"], "exit": 1, "stderr": "adb: error: failed to copy"}]})");
    scenario.close();
    qputenv("QUOR_SIM_SCENARIO", scenario.fileName().toLocal8Bit());
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10"}));
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    const QList<QStringList> calls = SimPhone::adbCalls();
    QVERIFY(indexOfCall(calls, {"push"}) >= 0);
    QCOMPARE(indexOfCall(calls, {"forward"}), -1);
    QCOMPARE(indexOfCall(calls, {"chmod"}), -1);

    // No service: the start finds nothing to connect to and changes nothing.
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);
    QVERIFY(button("buttonOpenFile")->isEnabled());
    QVERIFY(chooser()->isEnabled());
    QVERIFY(m_prompts->texts().isEmpty());
    QVERIFY(!actionLog().contains(QStringLiteral("Action:start")));
}

void TestMainWindowSession::itemPanelWithoutRoot()
{
    QVERIFY(addPhone({"--serial", "A9", "--model", "Mi10", "--no-root"}));
    openWindow(2);
    choose(QStringLiteral("Mi10(USB)"));
    click("buttonAdd");
    const QString suffix = QString::fromUtf8("(仅root权限下使用)");
    for (const char *name : {"checkGPUClock", "checkGPUUsage", "checkDDR"}) {
        auto *box = m_window->findChild<QCheckBox *>(QLatin1String(name));
        QTRY_VERIFY(box->isVisible());
        QVERIFY2(box->text().endsWith(suffix), name);
        QVERIFY2(!box->isEnabled(), name);
    }
}

QTEST_MAIN(TestMainWindowSession)
#include "tst_mainwindow_session.moc"
