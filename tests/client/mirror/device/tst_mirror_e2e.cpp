#include "mirrorbed.h"

#include "device.h"
#include "devicemanage.h"
#include "h264fixture.h"
#include "server.h"
#include "videoform.h"
#include "videosocket.h"

#include <QtTest>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QProcess>

#include <linux/tcp.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Touch and key messages of a control log, as "type action x y" and
// "keycode action code" lines.
QStringList inputLines(const QList<QJsonObject> &log)
{
    QStringList lines;
    for (const QJsonObject &message : log) {
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("touch")) {
            lines << QStringLiteral("touch %1 %2 %3 %4x%5")
                         .arg(message.value(QStringLiteral("action")).toInt())
                         .arg(message.value(QStringLiteral("x")).toInt())
                         .arg(message.value(QStringLiteral("y")).toInt())
                         .arg(message.value(QStringLiteral("width")).toInt())
                         .arg(message.value(QStringLiteral("height")).toInt());
        } else if (type == QLatin1String("keycode")) {
            lines << QStringLiteral("keycode %1 %2")
                         .arg(message.value(QStringLiteral("action")).toInt())
                         .arg(message.value(QStringLiteral("keycode")).toInt());
        }
    }
    return lines;
}

// Where a point of the shown video lands on the device frame: frame size
// times position over shown size, rounded half up.
QPoint devicePixel(QPoint shown, QSize frameSize, QSize showSize)
{
    return QPoint(int(std::floor(double(frameSize.width()) * shown.x() / showSize.width() + 0.5)),
                  int(std::floor(double(frameSize.height()) * shown.y() / showSize.height() + 0.5)));
}

QWidget *videoWidget(VideoForm *form)
{
    return form->findChild<QOpenGLWidget *>();
}

// Clicks the left button at pos of the video, as a tester does.
void clickVideo(VideoForm *form, QPoint pos)
{
    QTest::mouseClick(form, Qt::LeftButton, Qt::NoModifier, videoWidget(form)->mapTo(form, pos));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether the client took in all the bytes the phone's component wrote on
// the video connection: the kernel received them, and neither it nor the
// socket holds any back from the stream.
bool streamHasAll(VideoSocket *video, qint64 sentBytes)
{
    const int fd = int(video->socketDescriptor());
    tcp_info info = {};
    socklen_t size = sizeof(info);
    int unread = -1;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && ioctl(fd, FIONREAD, &unread) == 0
        && qint64(info.tcpi_bytes_received) == sentBytes && unread == 0 && video->bufferedBytes() == 0;
}

} // namespace

class TestMirrorE2E : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void refusesBlankAndDuplicateSerials();
    void mirrorsAndDrivesPhone();
    void keyMapScriptTapsFromWindow();
    void droppedFilesReachPhone();
    void mirrorEndsUnderFileWarning_data();
    void mirrorEndsUnderFileWarning();
    void closingEndsDeviceAndFreesSerial();
    void unplugClosesTheMirror();
    void recordOnlyKeepsEverySentFrame();
    void groupControlReachesEveryPhone();
    void screenshotWritesFramePng();

private:
    // Opens the phone with the options and waits for its first picture.
    VideoForm *openDevice(const DeviceStartOptions &options);
    static DeviceStartOptions optionsFor(const QString &serial);
    // The shown mirror window of the serial, or null.
    static VideoForm *mirrorWindow(const QString &serial);

    std::unique_ptr<MirrorBed> m_bed;
    std::unique_ptr<DeviceManage> m_manage;
};

void TestMirrorE2E::initTestCase()
{
    m_bed = std::make_unique<MirrorBed>();
    QVERIFY(m_bed->isReady());
    m_manage = std::make_unique<DeviceManage>();
}

void TestMirrorE2E::cleanup()
{
    m_manage->disconnectAllDevices();
    QTRY_VERIFY(!mirrorWindow(QString()));
}

DeviceStartOptions TestMirrorE2E::optionsFor(const QString &serial)
{
    DeviceStartOptions options;
    options.serial = serial;
    return options;
}

VideoForm *TestMirrorE2E::mirrorWindow(const QString &serial)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *form = qobject_cast<VideoForm *>(window);
        if (form && form->isVisible() && form->windowTitle().endsWith(QLatin1Char('-') + serial))
            return form;
    }
    return nullptr;
}

VideoForm *TestMirrorE2E::openDevice(const DeviceStartOptions &options)
{
    if (!m_manage->connectDevice(options))
        return nullptr;
    QDeadlineTimer deadline(30000);
    VideoForm *form = nullptr;
    // The window shows once connected; its video once the first picture
    // arrived.
    while (!deadline.hasExpired()) {
        form = mirrorWindow(options.serial);
        if (form && videoWidget(form)->isVisible())
            return form;
        QTest::qWait(20);
    }
    return nullptr;
}

void TestMirrorE2E::refusesBlankAndDuplicateSerials()
{
    QVERIFY(m_bed->addPhone(QStringLiteral("dup-1")));
    QVERIFY(!m_manage->connectDevice(optionsFor(QString())));
    QVERIFY(!m_manage->connectDevice(optionsFor(QStringLiteral(" "))));
    QVERIFY(openDevice(optionsFor(QStringLiteral("dup-1"))));
    QVERIFY(!m_manage->connectDevice(optionsFor(QStringLiteral("dup-1"))));
}

void TestMirrorE2E::mirrorsAndDrivesPhone()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("drive-1"));
    QVERIFY(phone);
    VideoForm *form = openDevice(optionsFor(QStringLiteral("drive-1")));
    QVERIFY(form);
    QCOMPARE(form->windowTitle(), QStringLiteral("Phone-drive-1"));
    // The phone's 1080 x 2400 screen fitted into 720 rows.
    const QSize frameSize = form->videoFrameSize();
    QCOMPARE(frameSize.height(), 720);
    QVERIFY(qAbs(frameSize.width() - 324) <= 8);

    QWidget *video = videoWidget(form);
    const QImage before = form->grab().toImage();
    const QString screenshot = QString::fromLocal8Bit(qgetenv("QUOR_SCREENSHOT"));
    if (!screenshot.isEmpty())
        before.save(screenshot);
    // The scene is drawn: the picture is not one flat colour.
    QVERIFY(before.pixel(video->width() / 2, 20) != before.pixel(video->width() / 2, video->height() / 2)
            || before.pixel(5, 5) != before.pixel(video->width() / 2, video->height() / 3));

    const QPoint shown(video->width() / 3, video->height() * 2 / 3);
    clickVideo(form, shown);
    const QPoint expected = devicePixel(shown, frameSize, video->size());
    const QString size = QStringLiteral("%1x%2").arg(frameSize.width()).arg(frameSize.height());
    QTRY_COMPARE(inputLines(MirrorBed::controlLog(*phone)),
                 QStringList() << QStringLiteral("touch 0 %1 %2 %3").arg(expected.x()).arg(expected.y()).arg(size)
                               << QStringLiteral("touch 1 %1 %2 %3").arg(expected.x()).arg(expected.y()).arg(size));
    // The phone draws a mark where the tap landed, in a later picture.
    QTRY_VERIFY(form->grab().toImage() != before);

    // Ctrl+h and Ctrl+b press HOME and BACK, and nothing of the letters
    // whose presses the shortcuts took.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_H, Qt::ControlModifier);
    QTest::keyClick(form, Qt::Key_B, Qt::ControlModifier);
    QTRY_VERIFY(inputLines(MirrorBed::controlLog(*phone)).contains(QStringLiteral("keycode 1 4")));
    QCOMPARE(inputLines(MirrorBed::controlLog(*phone)).mid(2),
             QStringList({"keycode 0 3", "keycode 1 3", "keycode 0 4", "keycode 1 4"}));
}

// A phone mirrored with a key-map script: after the switch key, a mapped key
// pressed on the window touches the mapped place of the phone's screen.
void TestMirrorE2E::keyMapScriptTapsFromWindow()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("game-1"));
    QVERIFY(phone);
    DeviceStartOptions options = optionsFor(QStringLiteral("game-1"));
    options.gameScript = QStringLiteral(R"({"switchKey": "Key_QuoteLeft", "keyMapNodes": [
        {"type": "KMT_CLICK", "key": "Key_J", "pos": {"x": 0.25, "y": 0.75}, "switchMap": false}]})");
    VideoForm *form = openDevice(options);
    QVERIFY(form);
    const QSize frameSize = form->videoFrameSize();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));

    QTest::keyClick(form, Qt::Key_QuoteLeft);
    QTest::keyClick(form, Qt::Key_J);
    const QPoint expected(int(std::floor(frameSize.width() * 0.25 + 0.5)), int(std::floor(frameSize.height() * 0.75 + 0.5)));
    const QString size = QStringLiteral("%1x%2").arg(frameSize.width()).arg(frameSize.height());
    QTRY_COMPARE(inputLines(MirrorBed::controlLog(*phone)),
                 QStringList() << QStringLiteral("touch 0 %1 %2 %3").arg(expected.x()).arg(expected.y()).arg(size)
                               << QStringLiteral("touch 1 %1 %2 %3").arg(expected.x()).arg(expected.y()).arg(size));
}

// A dropped .apk is installed, any other file pushed into the phone's push
// folder; both go through the phone's adb and land on it.
void TestMirrorE2E::droppedFilesReachPhone()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("drop-1"));
    QVERIFY(phone);
    VideoForm *form = openDevice(optionsFor(QStringLiteral("drop-1")));
    QVERIFY(form);
    const QString notes = m_bed->path(QStringLiteral("notes.txt"));
    const QString apk = m_bed->path(QStringLiteral("game.apk"));
    QVERIFY(writeFile(notes, "notes") && writeFile(apk, "package"));

    MirrorBed::dropFiles(form, {notes, apk});
    QTRY_VERIFY(MirrorBed::adbCallsOf(QStringLiteral("drop-1")).contains(
        {QStringLiteral("push"), notes, QStringLiteral("/sdcard/notes.txt")}));
    QTRY_VERIFY(MirrorBed::adbCallsOf(QStringLiteral("drop-1")).contains(
        {QStringLiteral("install"), QStringLiteral("-r"), apk}));
    QTRY_COMPARE(MirrorBed::readFile(phone->root() + QStringLiteral("/sdcard/notes.txt")), QByteArray("notes"));
    QTRY_COMPARE(MirrorBed::readFile(phone->root() + QStringLiteral("/data/app/game.apk")), QByteArray("package"));
}

void TestMirrorE2E::mirrorEndsUnderFileWarning_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("unplug");
    QTest::newRow("the component exits") << QStringLiteral("gone-1") << false;
    QTest::newRow("the phone is unplugged") << QStringLiteral("gone-2") << true;
}

// A missing file dropped on the window leaves its warning up while the
// mirror ends: the device, its window and the box go, and the client goes
// on mirroring.
void TestMirrorE2E::mirrorEndsUnderFileWarning()
{
    QFETCH(QString, serial);
    QFETCH(bool, unplug);
    SimPhone *phone = m_bed->addPhone(serial);
    QVERIFY(phone);
    VideoForm *form = openDevice(optionsFor(serial));
    QVERIFY(form);
    const QPointer<VideoForm> window(form);
    // The mirror is ended once the box shows, wherever the event loop that
    // shows it runs.
    QPointer<QMessageBox> box;
    QTimer endMirror;
    connect(&endMirror, &QTimer::timeout, this, [&] {
        box = form->findChild<QMessageBox *>();
        if (!box || !box->isVisible())
            return;
        endMirror.stop();
        if (unplug) {
            phone->setPlugged(false);
            return;
        }
        for (const QString &process : MirrorBed::processesOf(*phone, QStringLiteral("mirror")))
            kill(pid_t(process.section(QLatin1Char(' '), 0, 0).toInt()), SIGTERM);
    });
    endMirror.start(10);
    MirrorBed::dropFiles(form, {m_bed->path(QStringLiteral("missing.apk"))});
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
    QVERIFY(box.isNull());
    QVERIFY(!endMirror.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!MirrorBed::runsProcess(*phone, QStringLiteral("relay")), 10000);

    phone->setPlugged(true);
    bool reopened = false;
    const QDeadlineTimer deadline(10000);
    while (!(reopened = m_manage->connectDevice(optionsFor(serial))) && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(reopened);
    QTRY_VERIFY_WITH_TIMEOUT(mirrorWindow(serial), 30000);
}

void TestMirrorE2E::closingEndsDeviceAndFreesSerial()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("close-1"));
    QVERIFY(phone);
    VideoForm *form = openDevice(optionsFor(QStringLiteral("close-1")));
    QVERIFY(form);
    QVERIFY(MirrorBed::runsProcess(*phone, QStringLiteral("mirror")));
    const QPointer<VideoForm> window(form);
    form->close();
    QTRY_VERIFY(window.isNull());
    // The phone's component ends and no tunnel is left behind.
    QTRY_VERIFY_WITH_TIMEOUT(!MirrorBed::runsProcess(*phone, QStringLiteral("mirror")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!MirrorBed::runsProcess(*phone, QStringLiteral("relay")), 10000);
    QCOMPARE(MirrorBed::tunnels(*phone), QStringList());
    // The device ends and the registry lets the serial open again.
    bool reopened = false;
    const QDeadlineTimer deadline(10000);
    while (!(reopened = m_manage->connectDevice(optionsFor(QStringLiteral("close-1"))))
           && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(reopened);
    QTRY_VERIFY_WITH_TIMEOUT(mirrorWindow(QStringLiteral("close-1")), 30000);
}

// Pulling the cable ends the tunnels' connections and the component's adb
// shell, as with a real phone: the mirror closes, nothing of it is left
// running, and once plugged in again the phone opens again.
void TestMirrorE2E::unplugClosesTheMirror()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("unplug-1"));
    QVERIFY(phone);
    const QPointer<VideoForm> window(openDevice(optionsFor(QStringLiteral("unplug-1"))));
    QVERIFY(window);
    const QStringList component = MirrorBed::processesOf(*phone, QStringLiteral("mirror"));
    const QStringList relays = MirrorBed::processesOf(*phone, QStringLiteral("relay"));
    QCOMPARE(component.size(), 1);
    // The reverse tunnel is removed once connected; its relay carries the
    // connections on.
    QCOMPARE(relays.size(), 1);
    QTRY_COMPARE(MirrorBed::tunnels(*phone), QStringList());

    phone->setPlugged(false);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 10000);
    for (const QString &process : component + relays)
        QTRY_VERIFY(!MirrorBed::stillRuns(process));
    QCOMPARE(MirrorBed::tunnels(*phone), QStringList());

    phone->setPlugged(true);
    bool reopened = false;
    const QDeadlineTimer deadline(10000);
    while (!(reopened = m_manage->connectDevice(optionsFor(QStringLiteral("unplug-1")))) && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(reopened);
    QTRY_VERIFY_WITH_TIMEOUT(mirrorWindow(QStringLiteral("unplug-1")), 30000);
}

void TestMirrorE2E::groupControlReachesEveryPhone()
{
    SimPhone *hostPhone = m_bed->addPhone(QStringLiteral("group-host"));
    SimPhone *clientPhone = m_bed->addPhone(QStringLiteral("group-client"));
    QVERIFY(hostPhone && clientPhone);
    VideoForm *host = openDevice(optionsFor(QStringLiteral("group-host")));
    DeviceStartOptions smaller = optionsFor(QStringLiteral("group-client"));
    smaller.maxSize = 480;
    VideoForm *client = openDevice(smaller);
    QVERIFY(host && client);
    QVERIFY(host->videoFrameSize() != client->videoFrameSize());

    // The host's tool bar makes it the host of the group.
    host->setToolFormVisible(true);
    client->setToolFormVisible(true);
    auto *groupButton = host->findChild<QPushButton *>(QStringLiteral("groupControlBtn"));
    QVERIFY(groupButton);
    groupButton->click();
    QCOMPARE(groupButton->styleSheet(), QStringLiteral("color: red"));
    QCOMPARE(client->findChild<QPushButton *>(QStringLiteral("groupControlBtn"))->styleSheet(),
             QStringLiteral("color: green"));

    host->findChild<QPushButton *>(QStringLiteral("returnBtn"))->click();
    QWidget *video = videoWidget(host);
    const QPoint shown(video->width() / 2, video->height() / 4);
    clickVideo(host, shown);

    for (const auto &[phone, form] : {std::make_pair(hostPhone, host), std::make_pair(clientPhone, client)}) {
        const QSize frame = form->videoFrameSize();
        const QPoint at = devicePixel(shown, frame, video->size());
        const QString size = QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height());
        QTRY_COMPARE(inputLines(MirrorBed::controlLog(*phone)),
                     QStringList() << "keycode 0 4"
                                   << "keycode 1 4"
                                   << QStringLiteral("touch 0 %1 %2 %3").arg(at.x()).arg(at.y()).arg(size)
                                   << QStringLiteral("touch 1 %1 %2 %3").arg(at.x()).arg(at.y()).arg(size));
    }

    // A file dropped on the host goes to every phone of the group.
    const QString shared = m_bed->path(QStringLiteral("shared.txt"));
    QVERIFY(writeFile(shared, "shared"));
    MirrorBed::dropFiles(host, {shared});
    for (const QString &serial : {QStringLiteral("group-host"), QStringLiteral("group-client")}) {
        QTRY_VERIFY(MirrorBed::adbCallsOf(serial).contains(
            {QStringLiteral("push"), shared, QStringLiteral("/sdcard/shared.txt")}));
    }

    // The host ends: the client is free again.
    host->close();
    QTRY_COMPARE(client->findChild<QPushButton *>(QStringLiteral("groupControlBtn"))->styleSheet(),
                 QStringLiteral("color: #DCDCDC"));
}

void TestMirrorE2E::screenshotWritesFramePng()
{
    QVERIFY(m_bed->addPhone(QStringLiteral("shot-1")));
    QDir folder(m_bed->path(QStringLiteral("shots")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    DeviceStartOptions options = optionsFor(QStringLiteral("shot-1"));
    options.recordPath = folder.path();
    VideoForm *form = openDevice(options);
    QVERIFY(form);
    form->setToolFormVisible(true);
    form->findChild<QPushButton *>(QStringLiteral("screenShotBtn"))->click();
    const QStringList shots = folder.entryList({QStringLiteral("*.png")});
    QCOMPARE(shots.size(), 1);
    const QImage image(folder.filePath(shots.first()));
    QCOMPARE(image.size(), form->videoFrameSize());
}

// Record only: no window, and the file holds every frame the phone's
// component sent.
void TestMirrorE2E::recordOnlyKeepsEverySentFrame()
{
    SimPhone *phone = m_bed->addPhone(QStringLiteral("rec-1"));
    QVERIFY(phone);
    const QString file = m_bed->path(QStringLiteral("rec-1.mp4"));
    DeviceStartOptions options = optionsFor(QStringLiteral("rec-1"));
    options.display = false;
    options.recordFileName = file;
    // Made here rather than through the registry, to reach its video socket.
    const QPointer<Device> device = new Device(options);
    QTRY_VERIFY_WITH_TIMEOUT(MirrorBed::framesSent(*phone) >= 1, 30000);
    // The component's first frame can be on its way through the tunnel
    // before the client has taken the connection in.
    QTRY_VERIFY_WITH_TIMEOUT(!device || device->getServer()->getVideoSocket(), 30000);
    QVERIFY(device);
    QVERIFY(!mirrorWindow(QStringLiteral("rec-1")));

    // The picture is still: only a tap on the phone's screen changes it.
    for (int tap = 1; tap <= 3; ++tap) {
        const int before = MirrorBed::framesSent(*phone);
        QProcess adb;
        adb.start(QStringLiteral("adb"), {QStringLiteral("-s"), QStringLiteral("rec-1"), QStringLiteral("shell"),
                                          QStringLiteral("input"), QStringLiteral("tap"), QStringLiteral("100"),
                                          QString::number(200 * tap)});
        QVERIFY(adb.waitForFinished(30000) && adb.exitCode() == 0);
        QTRY_VERIFY_WITH_TIMEOUT(MirrorBed::framesSent(*phone) > before, 10000);
    }
    const QJsonObject sent = MirrorBed::sentByComponent(*phone);
    QTRY_VERIFY_WITH_TIMEOUT(!device || streamHasAll(device->getServer()->getVideoSocket(),
                                                     qint64(sent.value(QStringLiteral("bytes")).toDouble())),
                             10000);
    // Ended by the test, not by a fault on the way.
    QVERIFY(device);
    delete device.data();

    const QByteArray frames = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                       QStringLiteral("-show_entries"), QStringLiteral("stream=nb_read_frames"),
                                       QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    QVERIFY(!frames.isNull());
    QCOMPARE(frames.trimmed().toInt(), sent.value(QStringLiteral("frames")).toInt());
    QCOMPARE(frames.trimmed().toInt(), 4);
}

QTEST_MAIN(TestMirrorE2E)
#include "tst_mirror_e2e.moc"
