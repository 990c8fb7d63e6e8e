// The mirror window under a window manager (openbox on a 1366 x 768 screen):
// full screen and back, and a rectangle stored on a larger screen.
#include "fakedevice.h"
#include "testframe.h"
#include "toolform.h"
#include "videoform.h"

#include "config.h"

#include <QtTest>
#include <QApplication>
#include <QOpenGLWidget>
#include <QScreen>
#include <QTemporaryDir>

#include <memory>

namespace {

// Saves the whole screen beside QUOR_SCREENSHOT's file, with the suffix.
void saveScreen(const QString &suffix)
{
    const QString fileName = QString::fromLocal8Bit(qgetenv("QUOR_SCREENSHOT"));
    if (fileName.isEmpty())
        return;
    const QFileInfo file(fileName);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        file.dir().filePath(file.completeBaseName() + suffix + QStringLiteral(".png")));
}

} // namespace

class TestVideoFormWm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void fullScreenRoundTrip_data();
    void fullScreenRoundTrip();
    void storedRectComesBackInView_data();
    void storedRectComesBackInView();

private:
    // Shows the window with a picture of the frame size and waits until the
    // window manager has framed it.
    void showForm(QSize frame);
    QWidget *videoWidget() const { return m_form->findChild<QOpenGLWidget *>(); }

    QTemporaryDir m_config;
    std::unique_ptr<FakeDevice> m_device;
    QPointer<VideoForm> m_form;
};

void TestVideoFormWm::initTestCase()
{
    QVERIFY(m_config.isValid());
    qputenv("VISTRANE_CONFIG_PATH", QFile::encodeName(m_config.path()));
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1366, 768));
}

void TestVideoFormWm::init()
{
    m_device = std::make_unique<FakeDevice>();
    m_form = new VideoForm(false);
    m_form->setDevice(m_device.get());
    connect(m_device.get(), &DeviceSignals::switchFullScreen, m_form, &VideoForm::onSwitchFullScreen);
}

void TestVideoFormWm::cleanup()
{
    delete m_form;
    m_device.reset();
}

void TestVideoFormWm::showForm(QSize frame)
{
    // Shown first, as a device does: the pictures come to a shown window.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    const FramePtr picture = makeFrame(frame.width(), frame.height());
    QVERIFY(picture);
    m_form->renderFrame(picture.get());
    // The window manager's frame adds a title bar above the window.
    QTRY_VERIFY(m_form->frameGeometry().top() < m_form->geometry().top());
    QTRY_VERIFY(videoWidget()->isVisible());
}

void TestVideoFormWm::fullScreenRoundTrip_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<int>("leaveKey");
    QTest::newRow("portrait, Ctrl+f twice") << QSize(720, 1440) << int(Qt::Key_F);
    QTest::newRow("portrait, Ctrl+f and Escape") << QSize(720, 1440) << int(Qt::Key_Escape);
    QTest::newRow("landscape, Ctrl+f twice") << QSize(1440, 720) << int(Qt::Key_F);
}

// Full screen and back returns the window to its own rectangle, the video
// into it and the tool bar to its right edge; that rectangle is stored.
void TestVideoFormWm::fullScreenRoundTrip()
{
    QFETCH(QSize, frame);
    QFETCH(int, leaveKey);
    showForm(frame);
    const QRect before = frame.width() < frame.height() ? QRect(200, 80, 300, 600) : QRect(200, 120, 800, 400);
    m_form->setGeometry(before);
    QTRY_COMPARE(m_form->geometry(), before);
    QTRY_COMPARE(videoWidget()->size(), before.size());
    if (QTest::currentDataTag() == QByteArray("portrait, Ctrl+f twice"))
        saveScreen(QStringLiteral("-before"));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));

    QTest::keyClick(m_form, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(m_form->isFullScreen());
    QTRY_COMPARE(m_form->geometry(), QRect(0, 0, 1366, 768));
    auto *toolForm = m_form->findChild<ToolForm *>();
    QVERIFY(toolForm);
    QVERIFY(toolForm->isHidden());

    if (leaveKey == Qt::Key_Escape)
        QTest::keyClick(m_form, Qt::Key_Escape);
    else
        QTest::keyClick(m_form, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(!m_form->isFullScreen());
    QTRY_COMPARE(m_form->geometry(), before);
    QTRY_COMPARE(videoWidget()->size(), before.size());
    QTRY_VERIFY(toolForm->isVisible());
    // Docked on the window's right edge, inside the screen.
    QVERIFY2(qAbs(toolForm->x() - m_form->frameGeometry().right()) <= 1, qPrintable(QString::number(toolForm->x())));
    QVERIFY(toolForm->frameGeometry().right() < 1366);
    if (QTest::currentDataTag() == QByteArray("portrait, Ctrl+f twice")) {
        QVERIFY(QTest::qWaitForWindowExposed(toolForm));
        saveScreen(QStringLiteral("-after"));
    }

    m_form->close();
    QTRY_VERIFY(m_form.isNull());
    QCOMPARE(Config::getInstance()->getRect(m_device->getSerial()), before);
}

void TestVideoFormWm::storedRectComesBackInView_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::newRow("on this screen") << QRect(300, 100, 300, 600);
    QTest::newRow("right of this screen") << QRect(1500, 100, 300, 600);
    QTest::newRow("too tall, on the right") << QRect(1300, 80, 420, 840);
    QTest::newRow("above and left") << QRect(-500, -300, 800, 600);
}

// A rectangle stored on a 1920 x 1080 screen comes back on this one, title
// bar and all: moved no further than needed, and shrunk, keeping its shape,
// only when it is too large.
void TestVideoFormWm::storedRectComesBackInView()
{
    QFETCH(QRect, stored);
    showForm(stored.width() < stored.height() ? QSize(720, 1440) : QSize(1440, 1080));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins frame(m_form->geometry().left() - m_form->frameGeometry().left(),
                         m_form->geometry().top() - m_form->frameGeometry().top(),
                         m_form->frameGeometry().right() - m_form->geometry().right(),
                         m_form->frameGeometry().bottom() - m_form->geometry().bottom());
    m_form->placeStoredRect(stored);
    const QRect placed = m_form->geometry();
    const QString text = QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height());
    if (screen.contains(stored.marginsAdded(frame)))
        QCOMPARE(placed, stored);
    QVERIFY2(screen.contains(placed.marginsAdded(frame)), qPrintable(text));
    QVERIFY2(placed.width() <= stored.width() && placed.height() <= stored.height(), qPrintable(text));
    QVERIFY2(qAbs(placed.width() * stored.height() - placed.height() * stored.width()) <= stored.height() + stored.width(),
             qPrintable(text));
    // Against the nearest edges of the screen, or where it was.
    QVERIFY2(placed.left() == stored.left() || placed.left() == screen.left() + frame.left()
                 || placed.right() == screen.right() - frame.right(),
             qPrintable(text));
    QVERIFY2(placed.top() == stored.top() || placed.top() == screen.top() + frame.top()
                 || placed.bottom() == screen.bottom() - frame.bottom(),
             qPrintable(text));
    // The window manager leaves it there.
    QTRY_COMPARE(m_form->frameGeometry(), placed.marginsAdded(frame));
}

QTEST_MAIN(TestVideoFormWm)
#include "tst_videoform_wm.moc"
