#include "mirrorbed.h"

#include "device.h"
#include "devicemanage.h"
#include "videoform.h"

#include <QtTest>
#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QOpenGLWidget>
#include <QPushButton>
#include <QProcess>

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
    void closingEndsDeviceAndFreesSerial();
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

    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_H, Qt::ControlModifier);
    QTRY_VERIFY(inputLines(MirrorBed::controlLog(*phone)).mid(2).contains(QStringLiteral("keycode 1 3")));
    const QStringList keys = inputLines(MirrorBed::controlLog(*phone)).mid(2).filter(QStringLiteral("keycode"));
    QVERIFY(keys.indexOf(QStringLiteral("keycode 0 3")) >= 0);
    QVERIFY(keys.indexOf(QStringLiteral("keycode 0 3")) < keys.indexOf(QStringLiteral("keycode 1 3")));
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

void TestMirrorE2E::closingEndsDeviceAndFreesSerial()
{
    QVERIFY(m_bed->addPhone(QStringLiteral("close-1")));
    VideoForm *form = openDevice(optionsFor(QStringLiteral("close-1")));
    QVERIFY(form);
    const QPointer<VideoForm> window(form);
    form->close();
    QTRY_VERIFY(window.isNull());
    // The device ends and the registry lets the serial open again.
    bool reopened = false;
    const QDeadlineTimer deadline(10000);
    while (!(reopened = m_manage->connectDevice(optionsFor(QStringLiteral("close-1"))))
           && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(reopened);
    QTRY_VERIFY_WITH_TIMEOUT(mirrorWindow(QStringLiteral("close-1")), 30000);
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

QTEST_MAIN(TestMirrorE2E)
#include "tst_mirror_e2e.moc"
