/*
 * Drives a VideoForm through Qt Test against a fake device, then compares the window's geometry
 * and the requests and input events which the device recorded. Around each test or data row,
 * init() builds a new device and window and cleanup() destroys them and checks that no KeepAwake
 * hold is left. The two are linked in both directions: input goes from window to device, and the
 * device's switchFullScreen signal toggles the window. Tests that need a picture call showForm()
 * before they send events. The configuration and the dropped files live in temporary folders
 * shared by the whole run.
 */
#include "fakedevice.h"
#include "keepawake.h"
#include "keepratiowidget.h"
#include "testframe.h"
#include "toolform.h"
#include "videoform.h"

#include "config.h"

#include <QtTest>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QTemporaryDir>

#include <memory>

namespace {

// Used twice: written into the configuration as the push folder, and expected in dropsFiles() as
// the start of the target path. The file name is appended directly, so the trailing slash has to
// stay.
const char *const pushFolder = "/sdcard/Quor/";

} // namespace

// What QTest::keyPress does, with the auto-repeat flag that it cannot set:
// the shortcut map gets the key first.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString &text,
                                               bool autorep, ushort count);

namespace {

// shortcuts() calls this after a normal key press to act as a key held down, which shows whether a
// shortcut fires again on repeat.
void pressRepeatedKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers)
{
    // A true result means that a shortcut took the key, so no key press may follow; sending one
    // anyway would put a press among the device's inputs, which shortcuts() rejects.
    if (!qt_sendShortcutOverrideEvent(widget, 0, key, modifiers, QString(), true, 1))
        QTest::simulateEvent(widget, true, key, modifiers, QString(), true);
}

} // namespace

// Runs on a 1920 x 1040 screen with no window manager: the available area
// is the whole screen.
class TestVideoForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before all tests, so the folders and the configuration set up here
    // stay the same for every test.
    void initTestCase();
    // Runs again for every row of a data-driven test, so rows never share a window or a device.
    void init();
    void cleanup();
    void constructedForm();
    // Qt Test pairs a function with the one of the same name ending in _data: each row added there
    // is one run of the test.
    void fitsFrame_data();
    void fitsFrame();
    void orientationSignalledOncePerChange();
    void centreClickReportsHalfAndHalf();
    void dragOnBarsMovesWindow();
    void sideButtons_data();
    void sideButtons();
    void wheelAndReleaseMappedIntoVideo();
    void shortcuts_data();
    void shortcuts();
    void dropsFiles();
    void missingFilesTellOnce_data();
    void missingFilesTellOnce();
    void missingFileBoxGoesWithWindow();
    void fullScreenLandscapeStretchesAndEscapeLeaves();
    void fullScreenKeepsPortraitRatio();
    void windowGoneGivesAwakeBack();
    void closeStoresRect_data();
    void closeStoresRect();
    void fitWindowToVideoRemovesBars();
    void deviceGoneEmitsNothing();

private:
    // A shown mirror window of the fake device, fitted to a frame.
    void showForm(QSize frame);
    KeepRatioWidget *keepRatioWidget() const;
    QWidget *videoWidget() const;

    // Holds config.ini, and VISTRANE_CONFIG_PATH points here, so the folder has to last as long as
    // the tests; QTemporaryDir removes it on destruction.
    QTemporaryDir m_config;
    // Source of the files that the drop tests use. It is not emptied between tests, so a name
    // meant to be missing must not be one that another test creates.
    QTemporaryDir m_files;
    // Reset by some tests while the window still exists, to play a device that goes away first.
    std::unique_ptr<FakeDevice> m_device;
    // The window deletes itself when closed, and the QPointer then turns null. Tests wait for that
    // to know that the window is really gone.
    QPointer<VideoForm> m_form;
};

void TestVideoForm::initTestCase()
{
    QVERIFY(m_config.isValid());
    QVERIFY(m_files.isValid());
    QFile ini(m_config.filePath(QStringLiteral("config.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The QByteArray around the first literal makes the + signs join text; two plain character
    // pointers cannot be added.
    ini.write(QByteArray("[common]\nPushFilePath=") + pushFolder + "\n");
    // Closing writes the buffered text to disk, which has to happen before Config reads the file.
    ini.close();
    // Has to come before the first Config::getInstance() call of this program, which is on the
    // next line.
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_config.path()));
    // Reading the folder back shows that Config has picked up the temporary file and not some
    // other configuration.
    QCOMPARE(Config::getInstance()->getPushFilePath(), QString::fromLatin1(pushFolder));
}

void TestVideoForm::init()
{
    m_device = std::make_unique<FakeDevice>();
    m_form = new VideoForm(false);
    m_form->setDevice(m_device.get());
    // Closes the loop for full screen: Ctrl+f or Escape makes the device emit switchFullScreen(),
    // and only this connection makes the window act on it. Tests also emit the signal themselves
    // to switch.
    connect(m_device.get(), &DeviceSignals::switchFullScreen, m_form, &VideoForm::onSwitchFullScreen);
}

void TestVideoForm::cleanup()
{
    // Null when the test has already closed the window, and deleting null does nothing. The window
    // goes before the device it was given in init().
    delete m_form;
    m_device.reset();
    // The count covers all windows, so a hold left by one test would also upset the counts checked
    // in the next.
    QCOMPARE(KeepAwake::heldCount(), 0);
}

// Fits the window by way of a frame, as a running mirror would. A 720 x 1440 frame gives a window
// of 420 x 840, on which the coordinates in many tests rest.
void TestVideoForm::showForm(QSize frame)
{
    const FramePtr picture = makeFrame(frame.width(), frame.height());
    QVERIFY(picture);
    // Comes before show(), so the window already has its fitted size when it appears. The frame
    // still belongs to picture; only a plain pointer is passed.
    m_form->renderFrame(picture.get());
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // The video widget starts hidden, as constructedForm() checks, and events sent before it shows
    // would not test the mapping into the video.
    QTRY_COMPARE(videoWidget()->isVisible(), true);
}

KeepRatioWidget *TestVideoForm::keepRatioWidget() const
{
    return m_form->findChild<KeepRatioWidget *>(QStringLiteral("keepRatioWidget"));
}

QWidget *TestVideoForm::videoWidget() const
{
    // Direct children only: the FPS label is a widget too, but sits one level deeper, inside the
    // video widget.
    return keepRatioWidget()->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

void TestVideoForm::constructedForm()
{
    QCOMPARE(m_form->objectName(), QStringLiteral("videoForm"));
    // The size before any frame has come: portrait, 1 to 2. orientationSignalledOncePerChange()
    // relies on this portrait start.
    QCOMPARE(m_form->size(), QSize(400, 800));
    QCOMPARE(m_form->videoFrameSize(), QSize(400, 800));
    QVERIFY(m_form->acceptDrops());
    // Tests that call close() and then wait for m_form to become null depend on this attribute.
    QVERIFY(m_form->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(m_form->windowTitle().isEmpty());
    QVERIFY(!(m_form->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(videoWidget()->isHidden());
    auto *fps = videoWidget()->findChild<QLabel *>();
    QVERIFY(fps);
    QCOMPARE(fps->pos(), QPoint(5, 15));
    QCOMPARE(fps->styleSheet(), QStringLiteral("QLabel {color: #00FF00;}"));
    m_form->updateFPS(57);
    QCOMPARE(fps->text(), QStringLiteral("FPS:57"));
    m_form->showFPS(false);
    QVERIFY(fps->isHidden());

    // A second window, because the frameless choice is made in the constructor and init() always
    // passes false.
    VideoForm frameless(true);
    QVERIFY(frameless.windowFlags() & Qt::FramelessWindowHint);
}

void TestVideoForm::fitsFrame_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("window");
    // Portrait: 840 = 1040 - 200 high; landscape: half the screen wide.
    QTest::newRow("portrait") << QSize(1080, 2340) << QRect(766, 100, 387, 840);
    // Width is half of 1920, so 960; height is 960 * 1080 / 2340 = 443.07, cut to 443. Centred,
    // the left edge is (1920 - 960) / 2 = 480 and the top (1040 - 443) / 2 = 298.5, cut to 298.
    QTest::newRow("landscape") << QSize(2340, 1080) << QRect(480, 298, 960, 443);
    // Already lower than 840, so it is not enlarged, only centred: (1920 - 360) / 2 = 780 and
    // (1040 - 640) / 2 = 200.
    QTest::newRow("small portrait keeps its size") << QSize(360, 640) << QRect(780, 200, 360, 640);
    // 960 * 601 / 1000 = 576.96 has to become 576; rounding to the nearest would give 577 and fail
    // the row.
    QTest::newRow("landscape, height truncated") << QSize(1000, 601) << QRect(480, 232, 960, 576);
}

void TestVideoForm::fitsFrame()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, window);
    m_form->fitToFrameSize(frame);
    QCOMPARE(m_form->videoFrameSize(), frame);
    QCOMPARE(m_form->size(), window.size());
    // The size holds as soon as the call returns, while the position is given time to arrive.
    QTRY_COMPARE(m_form->pos(), window.topLeft());
}

void TestVideoForm::orientationSignalledOncePerChange()
{
    QSignalSpy orientation(m_form.data(), &VideoForm::surfaceOrientationChanged);
    m_form->fitToFrameSize(QSize(1080, 2340));
    // From the 400 x 800 start to another portrait size is no change of orientation, so nothing is
    // signalled.
    QCOMPARE(orientation.count(), 0);
    m_form->fitToFrameSize(QSize(2340, 1080));
    // A size set by hand has to survive a frame of unchanged size; without this step the next call
    // would give the same result whether or not it refitted the window.
    m_form->resize(500, 300);
    m_form->fitToFrameSize(QSize(2340, 1080));
    QCOMPARE(m_form->size(), QSize(500, 300));
    // A new size but still landscape: the count stays at the one signal from the first landscape
    // frame, whose argument is false.
    m_form->fitToFrameSize(QSize(1920, 1080));
    QCOMPARE(orientation.count(), 1);
    QCOMPARE(orientation.at(0).at(0).toBool(), false);
    // A square frame counts as landscape, so nothing changes here; one pixel less in width, 1079 x
    // 1080, is portrait and gives the second signal, with true.
    m_form->fitToFrameSize(QSize(1080, 1080));
    QCOMPARE(orientation.count(), 1);
    m_form->fitToFrameSize(QSize(1079, 1080));
    QCOMPARE(orientation.count(), 2);
    QCOMPARE(orientation.at(1).at(0).toBool(), true);
}

void TestVideoForm::centreClickReportsHalfAndHalf()
{
    showForm(QSize(720, 1440));
    QCOMPARE(m_form->size(), QSize(420, 840));
    QSignalSpy clicked(m_form.data(), &VideoForm::deviceClicked);
    // Qt Test fails the test if this exact message does not appear, so the line checks the printed
    // position as well as keeping it out of the log.
    QTest::ignoreMessage(QtInfoMsg, "\"pos\": {\"x\": 0.5, \"y\": 0.5}");
    // The middle of the 420 x 840 window: 210 / 420 and 420 / 840 both give 0.5, the fractions
    // that the signal carries.
    QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(210, 420));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toDouble(), 0.5);
    QCOMPARE(clicked.at(0).at(1).toDouble(), 0.5);
    QCOMPARE(m_device->m_inputs.size(), size_t(2));
    const SeenInput &press = m_device->m_inputs[0];
    QCOMPARE(press.type, QEvent::MouseButtonPress);
    // The position stays in pixels of the shown video and is not scaled to the frame; the frame
    // size and the shown size come with it so that the receiver can convert.
    QCOMPARE(press.pos, QPoint(210, 420));
    QCOMPARE(press.frameSize, QSize(720, 1440));
    QCOMPARE(press.showSize, QSize(420, 840));
    QCOMPARE(m_device->m_inputs[1].type, QEvent::MouseButtonRelease);
}

void TestVideoForm::dragOnBarsMovesWindow()
{
    showForm(QSize(720, 1440));
    m_form->resize(600, 840);
    // At 840 high a 1 to 2 picture is 420 wide, which leaves 600 - 420 = 180, a bar of 90 on each
    // side.
    QTRY_COMPARE(videoWidget()->geometry(), QRect(90, 0, 420, 840));
    const QPoint start = m_form->pos();
    // With x = 20 the press lies on the left bar, which ends at 90, so it starts a window drag and
    // not a touch.
    const QPoint local(20, 400);
    const QPoint global = m_form->mapToGlobal(local);
    // Built by hand because the drag needs global positions under the test's control: the window
    // moves while local coordinates stay relative to it.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_form, &press);
    // Moves on the bars drag the window along.
    QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 50), global + QPoint(30, 50),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &move);
    QTRY_COMPARE(m_form->pos(), start + QPoint(30, 50));
    QMouseEvent release(QEvent::MouseButtonRelease, local, global + QPoint(30, 50), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &release);
    // Neither the press, the move nor the release of the drag may reach the device.
    QVERIFY(m_device->m_inputs.empty());
    QVERIFY(m_device->emitted().isEmpty());

    // The next release is the device's again.
    QApplication::sendEvent(m_form, &release);
    // The same release, sent a second time, does arrive: the drag swallows just the one release
    // that ends it.
    QCOMPARE(m_device->m_inputs.size(), size_t(1));
}

void TestVideoForm::sideButtons_data()
{
    // Passed as int and cast back in sideButtons(), so the enum needs no metatype for the data
    // table.
    QTest::addColumn<int>("buttonNumber");
    QTest::addColumn<bool>("keymapMode");
    QTest::addColumn<QString>("request");
    QTest::newRow("middle presses home") << int(Qt::MiddleButton) << false << "postGoHome()";
    QTest::newRow("right presses back") << int(Qt::RightButton) << false << "postGoBack()";
    QTest::newRow("middle in key-map mode is input") << int(Qt::MiddleButton) << true << QString();
    QTest::newRow("right in key-map mode is input") << int(Qt::RightButton) << true << QString();
}

void TestVideoForm::sideButtons()
{
    QFETCH(int, buttonNumber);
    const auto button = Qt::MouseButton(buttonNumber);
    QFETCH(bool, keymapMode);
    QFETCH(QString, request);
    showForm(QSize(720, 1440));
    // Decides what a side button means: a Home or Back request when false, a plain mouse event for
    // the key map when true.
    m_device->m_keymapMode = keymapMode;
    QSignalSpy clicked(m_form.data(), &VideoForm::deviceClicked);
    // Only a press is sent, as the list of requests is compared whole and has to hold a single
    // entry.
    QTest::mousePress(m_form, button, Qt::NoModifier, QPoint(100, 100));
    if (request.isEmpty()) {
        QCOMPARE(m_device->emitted(), QStringList() << "mouseEvent(const QMouseEvent*,QSize,QSize)");
        QCOMPARE(m_device->m_inputs.at(0).button, button);
        QCOMPARE(m_device->m_inputs.at(0).pos, QPoint(100, 100));
    } else {
        QCOMPARE(m_device->emitted(), QStringList() << request);
    }
    // In both modes deviceClicked stays silent for the middle and right buttons;
    // centreClickReportsHalfAndHalf() covers the left one.
    QCOMPARE(clicked.count(), 0);
}

void TestVideoForm::wheelAndReleaseMappedIntoVideo()
{
    showForm(QSize(720, 1440));
    m_form->resize(600, 840);
    QTRY_COMPARE(videoWidget()->geometry(), QRect(90, 0, 420, 840));

    // Lies on the video, which starts at x = 90, so the device should see x = 300 - 90 = 210 and y
    // unchanged at 200.
    QWheelEvent wheel(QPointF(300, 200), m_form->mapToGlobal(QPoint(300, 200)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_form, &wheel);
    // On the bars the wheel goes nowhere.
    QWheelEvent barWheel(QPointF(20, 200), m_form->mapToGlobal(QPoint(20, 200)), QPoint(),
                         QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_form, &barWheel);
    // A release beside the video lands on its border.
    QTest::mouseRelease(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(590, 900));

    // Three events were sent but two arrive: the wheel on the video and the release. The wheel on
    // the bar is dropped.
    QCOMPARE(m_device->m_inputs.size(), size_t(2));
    QCOMPARE(m_device->m_inputs[0].type, QEvent::Wheel);
    QCOMPARE(m_device->m_inputs[0].pos, QPoint(210, 200));
    QCOMPARE(m_device->m_inputs[0].showSize, QSize(420, 840));
    QCOMPARE(m_device->m_inputs[1].type, QEvent::MouseButtonRelease);
    // 590 - 90 = 500 is held to the video's width of 420, and 900 to its height of 840. Passing
    // the release on even from outside means that the device still learns that the button is up.
    QCOMPARE(m_device->m_inputs[1].pos, QPoint(420, 840));
}

void TestVideoForm::shortcuts_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("repeats");
    // An empty request marks a shortcut that the window handles itself, so the device must receive
    // no request for it.
    const auto row = [](const char *name, QKeySequence keys, const char *request, bool repeats) {
        QTest::newRow(name) << keys << QString::fromLatin1(request) << repeats;
    };
    row("Ctrl+f", Qt::CTRL | Qt::Key_F, "switchFullScreen()", false);
    row("Ctrl+g", Qt::CTRL | Qt::Key_G, "", false);
    row("Ctrl+w", Qt::CTRL | Qt::Key_W, "", false);
    row("Ctrl+h", Qt::CTRL | Qt::Key_H, "postGoHome()", false);
    row("Ctrl+b", Qt::CTRL | Qt::Key_B, "postGoBack()", false);
    row("Ctrl+s", Qt::CTRL | Qt::Key_S, "postAppSwitch()", false);
    row("Ctrl+m", Qt::CTRL | Qt::Key_M, "postGoMenu()", false);
    // The two volume rows are the only ones that repeat, so holding the keys goes on changing the
    // volume; a held Ctrl+h still goes home just once.
    row("Ctrl+up", Qt::CTRL | Qt::Key_Up, "postVolumeUp()", true);
    row("Ctrl+down", Qt::CTRL | Qt::Key_Down, "postVolumeDown()", true);
    row("Ctrl+p", Qt::CTRL | Qt::Key_P, "postPower()", false);
    row("Ctrl+o", Qt::CTRL | Qt::Key_O, "setScreenPowerMode(ControlMsg::ScreenPowerMode)", false);
    row("Ctrl+n", Qt::CTRL | Qt::Key_N, "expandNotificationPanel()", false);
    row("Ctrl+Shift+n", Qt::CTRL | Qt::SHIFT | Qt::Key_N, "collapsePanel()", false);
    row("Ctrl+c", Qt::CTRL | Qt::Key_C, "postCopy()", false);
    row("Ctrl+x", Qt::CTRL | Qt::Key_X, "postCut()", false);
    row("Ctrl+v", Qt::CTRL | Qt::Key_V, "setDeviceClipboard(bool)", false);
    row("Ctrl+Shift+v", Qt::CTRL | Qt::SHIFT | Qt::Key_V, "clipboardPaste()", false);
}

void TestVideoForm::shortcuts()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, request);
    QFETCH(bool, repeats);
    const QList<QShortcut *> all = m_form->findChildren<QShortcut *>();
    // Equals the number of rows in shortcuts_data(). A shortcut added to the window needs a row
    // there and a higher count here.
    QCOMPARE(all.size(), 17);
    QShortcut *shortcut = nullptr;
    for (QShortcut *candidate : all) {
        if (candidate->key() == keys)
            shortcut = candidate;
    }
    QVERIFY(shortcut);
    QCOMPARE(shortcut->context(), Qt::WindowShortcut);
    // Checked as a property here and again by behaviour below, where a repeated press is sent.
    QCOMPARE(shortcut->autoRepeat(), repeats);

    showForm(QSize(720, 1440));
    // Window shortcuts only fire in the active window, so the keys must wait until it is.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    // Window shortcuts run the window's own steps and send nothing.
    m_form->move(0, 0);
    QTRY_COMPARE(m_form->pos(), QPoint(0, 0));
    // Showing and moving the window may have left entries; the comparison below has to see only
    // what the keys caused.
    m_device->clear();

    // In a key sequence, key and modifiers share one integer. The mask splits Ctrl+Shift+n into
    // Key_N and the two modifiers, which is how the key functions want them.
    const int key = keys[0] & ~Qt::KeyboardModifierMask;
    const auto modifiers = Qt::KeyboardModifiers(keys[0] & Qt::KeyboardModifierMask);
    QTest::keyPress(m_form, Qt::Key(key), modifiers);
    // Sent between the press and the release, as from a held key.
    pressRepeatedKey(m_form, key, modifiers);
    QTest::keyRelease(m_form, Qt::Key(key), modifiers);

    QStringList requests = m_device->emitted();
    // Plain key events are checked one by one below; left in the list they would hide the
    // shortcut's own requests in the comparison.
    requests.removeAll(QStringLiteral("keyEvent(const QKeyEvent*,QSize,QSize)"));
    // The shortcut takes the key's presses; the modifiers and the releases
    // still reach the device.
    for (const SeenInput &input : m_device->m_inputs)
        QVERIFY(input.type == QEvent::KeyRelease || input.key != key);
    QStringList expected;
    if (!request.isEmpty())
        expected << request;
    // One request for the press and one more for the repeat: Ctrl+up has to give postVolumeUp()
    // twice, Ctrl+p postPower() once.
    if (repeats)
        expected << request;
    QCOMPARE(requests, expected);
    if (request == QLatin1String("setScreenPowerMode(ControlMsg::ScreenPowerMode)"))
        QCOMPARE(m_device->m_powerMode, int(ControlMsg::POWER_MODE_OFF));
    if (request == QLatin1String("setDeviceClipboard(bool)"))
        QCOMPARE(m_device->lastArguments(request.toLatin1()).at(0).toBool(), true);
    if (keys == QKeySequence(Qt::CTRL | Qt::Key_G))
        QCOMPARE(m_form->size(), QSize(1040, 1040));
}

void TestVideoForm::dropsFiles()
{
    // The two names differ only in case, and the expected requests differ too: game.apk is
    // installed, GAME.APK is pushed like any other file.
    QFile apk(m_files.filePath(QStringLiteral("game.apk")));
    QFile upperApk(m_files.filePath(QStringLiteral("GAME.APK")));
    QFile picture(m_files.filePath(QStringLiteral("picture.png")));
    // The files stay empty, since only their existence and names count here.
    for (QFile *file : {&apk, &upperApk, &picture}) {
        QVERIFY(file->open(QIODevice::WriteOnly));
        file->close();
    }
    QMimeData data;
    // The missing file comes second, so the requests for the three entries after it show that it
    // does not end the drop.
    data.setUrls({QUrl::fromLocalFile(apk.fileName()),
                  QUrl::fromLocalFile(m_files.filePath(QStringLiteral("gone.txt"))),
                  QUrl::fromLocalFile(upperApk.fileName()), QUrl::fromLocalFile(picture.fileName()),
                  QUrl::fromLocalFile(m_files.path())});

    showForm(QSize(720, 1440));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &enter);
    // Qt delivers a drop only to a widget that accepted the drag before, so this has to hold for
    // real drops to work.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &drop);

    // The drop went on past the missing file while its box stays up, modal
    // to this window only; closing the box deletes it.
    const QPointer<QMessageBox> box = m_form->findChild<QMessageBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle() + QLatin1Char('|') + box->text(), QStringLiteral("Vistrane|file does not exist"));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(QApplication::activeModalWidget(), box.data());
    box->accept();
    // QPointer turns null when the box is deleted, which happens some time after accept(), hence
    // the retry.
    QTRY_VERIFY(box.isNull());
    // Four requests from five entries: one install, then pushes for GAME.APK, the picture and the
    // folder.
    QCOMPARE(m_device->emitted(), QStringList() << "installApkRequest(QString)"
                                                << "pushFileRequest(QString,QString)"
                                                << "pushFileRequest(QString,QString)"
                                                << "pushFileRequest(QString,QString)");
    QCOMPARE(m_device->lastArguments("installApkRequest(QString)").at(0).toString(), apk.fileName());
    // Pushed in drop order; the last one is the folder.
    QCOMPARE(m_device->lastArguments("pushFileRequest(QString,QString)"),
             QList<QVariant>() << m_files.path()
                               << QString::fromLatin1(pushFolder) + QFileInfo(m_files.path()).fileName());
}

void TestVideoForm::missingFilesTellOnce_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("tail");
    // At most five files are named, so the tail stays empty up to five missing files; with 1500 it
    // counts 1500 - 5 = 1495.
    QTest::newRow("one") << 1 << QString();
    QTest::newRow("as many as are named") << 5 << QString();
    QTest::newRow("one more than are named") << 6 << QStringLiteral("and 1 more");
    QTest::newRow("many") << 1500 << QStringLiteral("and 1495 more");
}

// However many dropped files do not exist, the drop tells of them in one
// window-modal box: how many, the first few, how many more. The files that
// exist are still sent.
void TestVideoForm::missingFilesTellOnce()
{
    QFETCH(int, missing);
    QFETCH(QString, tail);
    QFile picture(m_files.filePath(QStringLiteral("picture.png")));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.close();
    QList<QUrl> urls;
    QStringList named;
    for (int i = 0; i < missing; ++i) {
        const QString path = m_files.filePath(QStringLiteral("gone-%1.txt").arg(i));
        urls << QUrl::fromLocalFile(path);
        if (i < 5)
            named << path;
    }
    // Puts the existing file among the missing ones, at index 2, or at the end when the list is
    // shorter. A drop that stopped at the first missing file would not send it.
    urls.insert(qMin(2, urls.size()), QUrl::fromLocalFile(picture.fileName()));
    QMimeData data;
    data.setUrls(urls);

    showForm(QSize(720, 1440));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &drop);

    const QList<QMessageBox *> boxes = m_form->findChildren<QMessageBox *>();
    // The count matters most for the last row: a box per file would open 1500 of them.
    QCOMPARE(boxes.size(), 1);
    const QPointer<QMessageBox> box = boxes.first();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle() + QLatin1Char('|') + box->text(), QStringLiteral("Vistrane|file does not exist"));
    // One line each: for 6 missing files, "Missing: 6", five paths in drop order and "and 1 more",
    // seven lines in all.
    QStringList details = QStringList(QStringLiteral("Missing: %1").arg(missing)) + named;
    if (!tail.isEmpty())
        details << tail;
    QCOMPARE(box->informativeText().split(QLatin1Char('\n')), details);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(m_device->emitted(), QStringList() << "pushFileRequest(QString,QString)");
    QCOMPARE(m_device->lastArguments("pushFileRequest(QString,QString)").at(0).toString(), picture.fileName());
    box->accept();
    QTRY_VERIFY(box.isNull());
}

// A mirror may end while the box of a missing file is up: the window goes,
// as a device deletes it later, and takes the box with it.
void TestVideoForm::missingFileBoxGoesWithWindow()
{
    showForm(QSize(720, 1440));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_files.filePath(QStringLiteral("gone.txt")))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form, &drop);
    const QPointer<QMessageBox> box = m_form->findChild<QMessageBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());

    // The device goes first, as when a mirror ends; cleanup() then finds both pointers null, which
    // it accepts.
    m_device.reset();
    m_form->deleteLater();
    QTRY_VERIFY(m_form.isNull());
    // No retry needed: the box is a child of the window, and Qt deletes children together with
    // their parent.
    QVERIFY(box.isNull());
}

void TestVideoForm::fullScreenLandscapeStretchesAndEscapeLeaves()
{
    showForm(QSize(1920, 1080));
    const QPoint before = m_form->pos();
    const QSize videoBefore = videoWidget()->size();
    emit m_device->switchFullScreen();
    QTRY_VERIFY(m_form->isFullScreen());
    QCOMPARE(KeepAwake::heldCount(), 1);
    // No window manager here resizes a full-screen window: the video area
    // gets the screen's size in its place.
    keepRatioWidget()->resize(1920, 1040);
    QTRY_COMPARE(videoWidget()->geometry(), QRect(0, 0, 1920, 1040));
    // In landscape full screen the picture fills the area without keeping its ratio, and the
    // widget then reports -1 x -1 in place of a size. fitWindowToVideoRemovesBars() depends on
    // this case.
    QCOMPARE(keepRatioWidget()->widgetSize(), QSize(-1, -1));
    auto *toolForm = m_form->findChild<ToolForm *>();
    QVERIFY(toolForm);
    QVERIFY(toolForm->isHidden());

    // Forgets the switchFullScreen() that the test emitted itself, so the one expected below can
    // only come from Escape.
    m_device->clear();
    QTest::keyClick(m_form, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isFullScreen());
    QCOMPARE(KeepAwake::heldCount(), 0);
    // The device gets both the press and the release of Escape as well as the request to leave
    // full screen, in this order.
    QCOMPARE(m_device->emitted(), QStringList() << "keyEvent(const QKeyEvent*,QSize,QSize)"
                                                << "keyEvent(const QKeyEvent*,QSize,QSize)"
                                                << "switchFullScreen()");
    QCOMPARE(m_device->m_inputs.at(0).key, int(Qt::Key_Escape));
    QTRY_COMPARE(m_form->pos(), before);
    QTRY_VERIFY(toolForm->isVisible());
    keepRatioWidget()->resize(m_form->size());
    QTRY_COMPARE(videoWidget()->size(), videoBefore);
}

void TestVideoForm::fullScreenKeepsPortraitRatio()
{
    showForm(QSize(720, 1440));
    emit m_device->switchFullScreen();
    QTRY_VERIFY(m_form->isFullScreen());
    keepRatioWidget()->resize(1920, 1040);
    // Portrait keeps its ratio even here: 1040 high gives 520 wide, and (1920 - 520) / 2 = 700 is
    // left on each side.
    QTRY_COMPARE(videoWidget()->geometry(), QRect(700, 0, 520, 1040));
    // A new frame size leaves full screen.
    m_form->fitToFrameSize(QSize(1440, 720));
    QTRY_VERIFY(!m_form->isFullScreen());
}

void TestVideoForm::windowGoneGivesAwakeBack()
{
    showForm(QSize(720, 1440));
    // Lives on the stack, so it must not be closed: WA_DeleteOnClose would then delete an object
    // that the function destroys itself.
    VideoForm other(false);
    other.show();
    // Called directly, because this window has no device whose signal could switch it.
    other.onSwitchFullScreen();
    emit m_device->switchFullScreen();
    QCOMPARE(KeepAwake::heldCount(), 2);
    m_form->close();
    QTRY_VERIFY(m_form.isNull());
    // Closing a window in full screen gives back its own hold and leaves the other window's hold
    // alone.
    QCOMPARE(KeepAwake::heldCount(), 1);
    other.onSwitchFullScreen();
    QCOMPARE(KeepAwake::heldCount(), 0);
}

void TestVideoForm::closeStoresRect_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("normal") << false;
    QTest::newRow("full screen keeps the normal rectangle") << true;
}

void TestVideoForm::closeStoresRect()
{
    QFETCH(bool, fullScreen);
    showForm(QSize(720, 1440));
    m_form->setGeometry(100, 120, 420, 840);
    // Waits until the rectangle has taken effect; full screen or closing before that could store a
    // different one.
    QTRY_COMPARE(m_form->geometry(), QRect(100, 120, 420, 840));
    if (fullScreen) {
        emit m_device->switchFullScreen();
        QTRY_VERIFY(m_form->isFullScreen());
    }
    m_form->close();
    QTRY_VERIFY(m_form.isNull());
    // Rectangles are stored by serial number, which is why the device has to outlive the window
    // here. From full screen, too, the rectangle from before the switch is expected.
    QCOMPARE(Config::getInstance()->getRect(m_device->getSerial()), QRect(100, 120, 420, 840));
}

void TestVideoForm::fitWindowToVideoRemovesBars()
{
    showForm(QSize(720, 1440));
    m_form->resize(600, 840);
    QTRY_COMPARE(videoWidget()->width(), 420);
    // x = 20 lies on the left bar, 90 wide; a double click there shrinks the window from 600 to
    // the video's 420 and keeps the height.
    QTest::mouseDClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(20, 400));
    QTRY_COMPARE(m_form->size(), QSize(420, 840));

    // While the widget's size is unknown (landscape in full screen) the
    // window keeps its size.
    m_form->fitToFrameSize(QSize(1440, 720));
    emit m_device->switchFullScreen();
    QTRY_VERIFY(m_form->isFullScreen());
    const QSize fullSize = m_form->size();
    m_form->fitWindowToVideo();
    QCOMPARE(m_form->size(), fullSize);
}

void TestVideoForm::deviceGoneEmitsNothing()
{
    showForm(QSize(720, 1440));
    // From here on the window has no device. The left click, middle click, Ctrl+h, plain key and
    // close below each concern the device in other tests, and all of them must now pass without
    // one.
    m_device.reset();
    QSignalSpy clicked(m_form.data(), &VideoForm::deviceClicked);
    QTest::mouseClick(m_form, Qt::LeftButton, Qt::NoModifier, QPoint(210, 420));
    QTest::mouseClick(m_form, Qt::MiddleButton, Qt::NoModifier, QPoint(210, 420));
    QTest::keyClick(m_form, Qt::Key_H, Qt::ControlModifier);
    QTest::keyClick(m_form, Qt::Key_A);
    m_form->close();
    QTRY_VERIFY(m_form.isNull());
    QCOMPARE(clicked.count(), 0);
}

QTEST_MAIN(TestVideoForm)
#include "tst_videoform.moc"
