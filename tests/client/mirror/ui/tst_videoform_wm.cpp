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
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>
#include <optional>

#include <xcb/xcb.h>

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

// The window's rectangle on the screen as the X server has it.
QRect placeOnScreen(const QWidget *window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    QRect place;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, xcb_window_t(window->winId()), root, 0, 0), nullptr);
        if (reply)
            place = QRect(reply->dst_x, reply->dst_y, window->width(), window->height());
        free(reply);
    }
    xcb_disconnect(connection);
    return place;
}

// Where the window system last reported a shown window to be. Once that is
// where the window was last moved to, the reports on its earlier moves are
// all in: none of them comes late to snap it somewhere else.
class ReportedPlace : public QObject
{
public:
    explicit ReportedPlace(QWidget *window) { window->windowHandle()->installEventFilter(this); }
    std::optional<QPoint> place() const { return m_place; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move && event->spontaneous())
            m_place = static_cast<QMoveEvent *>(event)->pos();
        return false;
    }

private:
    std::optional<QPoint> m_place;
};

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
    void droppedBarDocksOnlyRightOfWindow_data();
    void droppedBarDocksOnlyRightOfWindow();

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
    QTest::addColumn<QRect>("before");
    QTest::addColumn<int>("leaveKey");
    QTest::addColumn<QString>("side");
    const QRect portrait(200, 80, 300, 600);
    const QRect landscape(200, 120, 800, 400);
    QTest::newRow("portrait, Ctrl+f twice") << QSize(720, 1440) << portrait << int(Qt::Key_F) << "right";
    QTest::newRow("portrait, Ctrl+f and Escape") << QSize(720, 1440) << portrait << int(Qt::Key_Escape) << "right";
    QTest::newRow("landscape, Ctrl+f twice") << QSize(1440, 720) << landscape << int(Qt::Key_F) << "right";
    QTest::newRow("at the screen's right edge")
        << QSize(1440, 720) << QRect(560, 325, 800, 400) << int(Qt::Key_F) << "left";
    QTest::newRow("no room on either side")
        << QSize(1440, 720) << QRect(30, 60, 1300, 650) << int(Qt::Key_F) << "inside";
}

// Full screen and back returns the window to its own rectangle, the video
// into it and the tool bar docked beside it, whole on the screen: right of
// the window where there is room, else left of it, else inside it. That
// rectangle is stored.
void TestVideoFormWm::fullScreenRoundTrip()
{
    QFETCH(QSize, frame);
    QFETCH(QRect, before);
    QFETCH(int, leaveKey);
    QFETCH(QString, side);
    showForm(frame);
    m_form->setGeometry(before);
    QTRY_COMPARE(m_form->geometry(), before);
    QTRY_COMPARE(videoWidget()->size(), before.size());
    const QString shot = QString::fromLatin1(QTest::currentDataTag())
                             .toLower()
                             .replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
    saveScreen(QStringLiteral("-%1-before").arg(shot));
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
    QVERIFY(QTest::qWaitForWindowExposed(toolForm));

    // Whether the bar is whole on the screen, every button in reach, beside
    // the window on the expected side.
    const QRect screen(0, 0, 1366, 768);
    QString where;
    const auto placed = [&] {
        const QRect window = m_form->frameGeometry();
        const QRect bar = placeOnScreen(toolForm);
        where = QStringLiteral("bar %1,%2 %3x%4, window %5,%6 %7x%8")
                    .arg(bar.x()).arg(bar.y()).arg(bar.width()).arg(bar.height())
                    .arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height());
        if (!screen.contains(bar) || bar.top() > window.bottom() || bar.bottom() < window.top())
            return false;
        for (const QPushButton *button : toolForm->findChildren<QPushButton *>()) {
            if (!screen.contains(QRect(bar.topLeft() + button->mapTo(toolForm, QPoint(0, 0)), button->size())))
                return false;
        }
        if (side == QLatin1String("right"))
            return qAbs(bar.left() - window.right()) <= 2;
        if (side == QLatin1String("left"))
            return qAbs(bar.right() - window.left()) <= 2;
        return window.contains(bar) && window.right() - bar.right() <= 3;
    };
    const bool settled = QTest::qWaitFor(placed);
    saveScreen(QStringLiteral("-%1-after").arg(shot));
    QVERIFY2(settled, qPrintable(where));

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

void TestVideoFormWm::droppedBarDocksOnlyRightOfWindow_data()
{
    QTest::addColumn<int>("nearPlace");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("docks");
    QTest::newRow("10 px inside the right edge") << int(MagneticWidget::DP_INSIDE_RIGHT) << -10 << false;
    QTest::newRow("10 px left of the left edge") << int(MagneticWidget::DP_OUTSIDE_LEFT) << -10 << false;
    QTest::newRow("20 px right of the right edge") << int(MagneticWidget::DP_OUTSIDE_RIGHT) << 20 << true;
}

// The bar docked right of the window, dragged off and dropped near one of
// the places it only takes to stay on the screen, stays where it was dropped
// and no longer follows the window; dropped near its own place it docks
// there again.
void TestVideoFormWm::droppedBarDocksOnlyRightOfWindow()
{
    QFETCH(int, nearPlace);
    QFETCH(int, offset);
    QFETCH(bool, docks);
    showForm(QSize(720, 1440));
    const QRect rect(400, 80, 300, 600);
    m_form->setGeometry(rect);
    QTRY_COMPARE(m_form->geometry(), rect);
    m_form->setToolFormVisible(true);
    auto *toolForm = m_form->findChild<ToolForm *>();
    QVERIFY(toolForm);
    QVERIFY(QTest::qWaitForWindowExposed(toolForm));
    const ReportedPlace reported(toolForm);
    QString where;
    const auto settledAt = [&](QPoint expected) {
        const QRect onScreen = placeOnScreen(toolForm);
        where = QStringLiteral("bar %1,%2 (on the screen %3,%4), expected %5,%6")
                    .arg(toolForm->x()).arg(toolForm->y()).arg(onScreen.x()).arg(onScreen.y())
                    .arg(expected.x()).arg(expected.y());
        return toolForm->pos() == expected && onScreen.topLeft() == expected && reported.place() == expected;
    };
    QRect dock;
    QRect bar;
    toolForm->currentRects(dock, bar);
    // Put aside, undocked, from wherever the window manager made of the
    // first placement.
    const QPoint aside(dock.right() + 200, dock.top() + 30);
    toolForm->move(aside);
    QVERIFY2(QTest::qWaitFor([&] { return settledAt(aside); }), qPrintable(where));
    // Dragged by the mouse, grabbed above the buttons.
    const QPoint grip(bar.width() / 2, 10);
    const auto drag = [&](QPoint to) {
        const QPoint from = toolForm->pos();
        QMouseEvent press(QEvent::MouseButtonPress, grip, from + grip, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(toolForm, &press);
        QMouseEvent move(QEvent::MouseMove, grip + to - from, to + grip, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(toolForm, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, grip, to + grip, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(toolForm, &release);
    };
    const QPoint docked(dock.right(), aside.y());
    drag(docked + QPoint(20, 0));
    QVERIFY2(QTest::qWaitFor([&] { return settledAt(docked); }), qPrintable(where));
    QVERIFY(toolForm->isDocked());

    int placeLeft = dock.right();
    if (nearPlace == MagneticWidget::DP_INSIDE_RIGHT)
        placeLeft = dock.right() - bar.width();
    else if (nearPlace == MagneticWidget::DP_OUTSIDE_LEFT)
        placeLeft = dock.left() - bar.width();
    const QPoint dropAt(placeLeft + offset, docked.y());
    drag(dropAt);
    const QPoint settlesAt = docks ? docked : dropAt;
    const QString shot = QString::fromLatin1(QTest::currentDataTag())
                             .toLower()
                             .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    bool settled = QTest::qWaitFor([&] { return settledAt(settlesAt); });
    saveScreen(QStringLiteral("-drop-%1").arg(shot));
    QVERIFY2(settled, qPrintable(where));
    QCOMPARE(toolForm->isDocked(), docks);

    const QPoint by(-60, 40);
    m_form->move(m_form->pos() + by);
    QTRY_COMPARE(m_form->geometry(), rect.translated(by));
    // Following the window is immediate: a bar that stays put has not
    // followed it.
    settled = QTest::qWaitFor([&] { return settledAt(docks ? settlesAt + by : settlesAt); });
    saveScreen(QStringLiteral("-drop-%1-moved").arg(shot));
    QVERIFY2(settled, qPrintable(where));
}

QTEST_MAIN(TestVideoFormWm)
#include "tst_videoform_wm.moc"
