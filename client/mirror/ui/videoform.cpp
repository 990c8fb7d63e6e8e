/*
 * Decoded pictures enter through renderFrame, which fits the window to a new picture size and then
 * uploads the planes to the video widget. Input goes the other way: events arrive in window
 * coordinates, are mapped to the video widget and leave as signals of the device, together with
 * the picture size and the widget size. Presses beside the video move the window instead, with
 * m_dragPosition holding the drag between events. m_widthHeightRatio is shared by the fitting,
 * full-screen and minimum-size code. The device is set after construction and may vanish at any
 * time, so it is checked before use.
 */
#include "videoform.h"
#include "ui_videoform.h"

#include "config.h"
#include "qyuvopenglwidget.h"
#include "toolform.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QStyleOption>
#include <QWindow>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <functional>

namespace {

// Room left above and below a portrait window on its screen.
constexpr int screenHeightMargin = 200;
// A grabbed cursor stays this far inside the video's top-left corner...
constexpr int grabInsetTopLeft = 10;
// ...and this far inside its bottom-right corner.
constexpr int grabInsetBottomRight = 20;
// The tool bar sits this far below the window's top edge.
constexpr int toolFormTopOffset = 30;
// The message on files of a drop that do not exist names this many of them.
constexpr int missingFilesNamed = 5;

} // namespace

VideoForm::VideoForm(bool framelessWindow, QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::videoForm)
{
    // The order matters: setupUi makes the widgets that initUI fills, and fitToFrameSize needs the
    // ratio widget. The form's own size stands in for a picture until the first frame; m_frameSize
    // starts invalid, so this first call is not skipped as unchanged.
    m_ui->setupUi(this);
    initUI();
    installShortcut();
    fitToFrameSize(size());
    if (framelessWindow)
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

VideoForm::~VideoForm()
{
    // This frees only the struct of pointers; the widgets in it are children of the window and go
    // with it.
    delete m_ui;
}

void VideoForm::initUI()
{
    // Closing deletes the window, so it has to be created with new, and its users need a guarded
    // pointer.
    setAttribute(Qt::WA_DeleteOnClose);

    m_videoWidget = new QYUVOpenGLWidget;
    // It stays hidden until renderFrame has a picture to show.
    m_videoWidget->hide();
    m_ui->keepRatioWidget->setWidget(m_videoWidget);
    m_ui->keepRatioWidget->setWidthHeightRatio(m_widthHeightRatio);

    m_fpsLabel = new QLabel(m_videoWidget);
    QFont font = m_fpsLabel->font();
    font.setPointSize(15);
    font.setBold(true);
    m_fpsLabel->setFont(font);
    m_fpsLabel->move(5, 15);
    m_fpsLabel->setMinimumWidth(100);
    m_fpsLabel->setStyleSheet(QStringLiteral("QLabel {color: #00FF00;}"));

    // Without tracking, Qt reports moves only while a button is held. Tracking is set per widget,
    // so the window and both widgets lying over it need it for plain hovering to reach
    // mouseMoveEvent.
    setMouseTracking(true);
    m_videoWidget->setMouseTracking(true);
    m_ui->keepRatioWidget->setMouseTracking(true);
}

void VideoForm::installShortcut()
{
    // Emits a request of the device while it exists.
    const auto request = [this](auto signal) {
        // The device is looked up when the key is pressed, not here: the constructor runs this
        // before setDevice. Capturing the device now would capture null.
        return [this, signal] {
            if (m_device)
                emit(m_device->*signal)();
        };
    };
    const struct
    {
        const char *keys;
        // std::function lets device requests and the window's own actions share one table. A
        // signal that takes an argument cannot go through request and has its own lambda.
        std::function<void()> action;
        bool autoRepeat;
    } shortcuts[] = {
        {"Ctrl+f", request(&DeviceSignals::switchFullScreen), false},
        {"Ctrl+g", [this] { resizeToScreenHeight(); }, false},
        {"Ctrl+w", [this] { fitWindowToVideo(); }, false},
        {"Ctrl+h", request(&DeviceSignals::postGoHome), false},
        {"Ctrl+b", request(&DeviceSignals::postGoBack), false},
        {"Ctrl+s", request(&DeviceSignals::postAppSwitch), false},
        {"Ctrl+m", request(&DeviceSignals::postGoMenu), false},
        {"Ctrl+up", request(&DeviceSignals::postVolumeUp), true},
        {"Ctrl+down", request(&DeviceSignals::postVolumeDown), true},
        {"Ctrl+p", request(&DeviceSignals::postPower), false},
        {"Ctrl+o",
         [this] {
             if (m_device)
                 emit m_device->setScreenPowerMode(ControlMsg::POWER_MODE_OFF);
         },
         false},
        {"Ctrl+n", request(&DeviceSignals::expandNotificationPanel), false},
        {"Ctrl+Shift+n", request(&DeviceSignals::collapsePanel), false},
        {"Ctrl+c", request(&DeviceSignals::postCopy), false},
        {"Ctrl+x", request(&DeviceSignals::postCut), false},
        {"Ctrl+v",
         [this] {
             if (m_device)
                 emit m_device->setDeviceClipboard(true);
         },
         false},
        {"Ctrl+Shift+v", request(&DeviceSignals::clipboardPaste), false},
    };
    for (const auto &shortcut : shortcuts) {
        auto *sc = new QShortcut(QKeySequence(QString::fromLatin1(shortcut.keys)), this);
        // The shortcut fires while this window is the active one, whichever of its widgets has the
        // focus.
        sc->setContext(Qt::WindowShortcut);
        sc->setAutoRepeat(shortcut.autoRepeat);
        // connect copies the action, so it outlives the table, which ends with this function.
        connect(sc, &QShortcut::activated, this, shortcut.action);
    }
}

void VideoForm::setDevice(DeviceSignals *device)
{
    m_device = device;
}

void VideoForm::renderFrame(const AVFrame *frame)
{
    // The first frame brings the widget up; for later ones this does nothing.
    if (m_videoWidget->isHidden())
        m_videoWidget->show();
    // The frame size is set before the upload, so the widget knows the picture's dimensions when
    // the planes arrive. The line sizes go along because FFmpeg may pad rows beyond the picture's
    // width.
    const QSize size(frame->width, frame->height);
    fitToFrameSize(size);
    m_videoWidget->setFrameSize(size);
    m_videoWidget->updateTextures(frame->data[0], frame->data[1], frame->data[2],
                                  quint32(frame->linesize[0]), quint32(frame->linesize[1]),
                                  quint32(frame->linesize[2]));
}

// Runs for every frame but acts only when the size changes, for instance when the device is
// rotated; otherwise a window the user has resized would snap back at each picture. The height
// must not be zero, as the ratio divides by it.
void VideoForm::fitToFrameSize(const QSize &frameSize)
{
    if (frameSize == m_frameSize)
        return;
    m_frameSize = frameSize;
    m_widthHeightRatio = float(frameSize.width()) / float(frameSize.height());
    m_ui->keepRatioWidget->setWidthHeightRatio(m_widthHeightRatio);

    // A square picture has ratio 1 and counts as landscape.
    const bool vertical = m_widthHeightRatio < 1;
    if (vertical != m_vertical) {
        m_vertical = vertical;
        emit surfaceOrientationChanged(vertical);
    }

    const QRect screen = getScreenRect();
    if (screen.isEmpty()) {
        qWarning() << "getScreenRect is empty";
        return;
    }
    // On an available area of 1920x1040, a 1080x2160 picture has ratio 0.5: its height is
    // min(2160, 1040 - 200) = 840 and its width 420. Turned to 2160x1080, its width is min(2160,
    // 960) = 960 and its height 480. A small picture is never enlarged.
    QSize fitted;
    if (vertical) {
        fitted.setHeight(qMin(frameSize.height(), screen.height() - screenHeightMargin));
        fitted.setWidth(int(m_widthHeightRatio * float(fitted.height())));
    } else {
        fitted.setWidth(qMin(frameSize.width(), screen.width() / 2));
        fitted.setHeight(int(float(fitted.width()) / m_widthHeightRatio));
    }

    // Full screen and maximized are left before the resize, since the fitted size is meant for a
    // normal window. Full screen is left by a request to the device, so without one the window
    // stays in it.
    if (isFullScreen() && m_device)
        emit m_device->switchFullScreen();
    if (isMaximized())
        showNormal();

    // A window that already has the right size keeps its place instead of being centred again.
    if (fitted == size())
        return;
    resize(fitted);
    centerOnScreen();
}

QRect VideoForm::cursorGrabRect() const
{
    // Qt's global coordinates are scaled to device pixels before the insets are applied, so the
    // insets do not grow with the ratio. At ratio 1, a 400x800 video at (100,50) has inclusive
    // edges 499 and 849, which gives left 110, top 60, right 479 and bottom 829.
    const qreal ratio = m_videoWidget->devicePixelRatioF();
    const QRect global(m_videoWidget->mapToGlobal(QPoint(0, 0)), m_videoWidget->size());
    QRect rect;
    rect.setLeft(int(global.left() * ratio) + grabInsetTopLeft);
    rect.setTop(int(global.top() * ratio) + grabInsetTopLeft);
    rect.setRight(int(global.right() * ratio) - grabInsetBottomRight);
    rect.setBottom(int(global.bottom() * ratio) - grabInsetBottomRight);
    return rect;
}

void VideoForm::fitWindowToVideo()
{
    // The size is invalid when there is no video to fit, and the window is then left alone.
    const QSize videoSize = m_ui->keepRatioWidget->widgetSize();
    if (!videoSize.isValid())
        return;
    resize(videoSize);
}

void VideoForm::resizeToScreenHeight()
{
    const QRect screen = getScreenRect();
    if (screen.isEmpty()) {
        qWarning() << "getScreenRect is empty";
        return;
    }
    // The window becomes a square: 1040x1040 where the available area is 1040 high.
    resize(screen.height(), screen.height());
}

QRect VideoForm::getScreenRect() const
{
    const QWidget *top = window();
    if (!top)
        return QRect();
    // A window has no native handle until it is first created on the desktop; until then the
    // primary screen is used. Callers take an empty rectangle to mean there is no screen.
    const QWindow *handle = top->windowHandle();
    QScreen *screen = handle ? handle->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QRect();
    return screen->availableGeometry();
}

void VideoForm::centerOnScreen()
{
    const QRect screen = getScreenRect();
    if (screen.isEmpty()) {
        qWarning() << "getScreenRect is empty";
        return;
    }
    // QRect's centre is rounded down, hence the width less one. On an area 1920 wide the centre is
    // 959, so a window 420 wide starts at 959 - 209 = 750 and ends at 1169, leaving 750 on both
    // sides.
    const QPoint centre = screen.center();
    move(centre.x() - (width() - 1) / 2, centre.y() - (height() - 1) / 2);
}

void VideoForm::placeStoredRect(const QRect &stored)
{
    // The screen under the rectangle's centre is used; if that screen is no longer there, the
    // window's present one takes over.
    const QScreen *home = QGuiApplication::screenAt(stored.center());
    const QRect screen = home ? home->availableGeometry() : getScreenRect();
    // The window manager's frame, title bar included, once it has put one
    // around the window.
    const QRect frame = frameGeometry();
    const QRect inside = geometry();
    const QMargins frameMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                                frame.right() - inside.right(), frame.bottom() - inside.bottom());
    // The stored rectangle and setGeometry both leave out the frame, so its thickness is taken off
    // the screen area to keep the title bar in view. The stored size must not be empty, because
    // the scale divides by it.
    const QRect room = screen.marginsRemoved(frameMargins);
    QRect placed = stored;
    if (!room.isEmpty()) {
        // Shrunk as a whole, the window keeps the picture's shape.
        const double scale = std::min(
            {1.0, double(room.width()) / stored.width(), double(room.height()) / stored.height()});
        // In a room of 1000x800, a stored 1200x1600 gets the scale min(1, 0.83, 0.5) = 0.5 and
        // becomes 600x800. Its left edge may then lie from 0 to 999 - 600 + 1 = 400. Shrinking
        // comes first, so that the bounds below are in order.
        placed.setSize(QSize(int(stored.width() * scale), int(stored.height() * scale)));
        placed.moveLeft(qBound(room.left(), placed.left(), room.right() - placed.width() + 1));
        placed.moveTop(qBound(room.top(), placed.top(), room.bottom() - placed.height() + 1));
    }
    setGeometry(placed);
}

void VideoForm::showFPS(bool show)
{
    m_fpsLabel->setVisible(show);
}

void VideoForm::updateFPS(uint fps)
{
    m_fpsLabel->setText(QStringLiteral("FPS:%1").arg(fps));
}

void VideoForm::setToolFormVisible(bool show)
{
    if (!m_toolForm) {
        // Right of the window, the only place a drop docks it; left of it
        // where the screen ends on the right, inside it where the screen has
        // no room on either side.
        m_toolForm = new ToolForm(this, MagneticWidget::DP_OUTSIDE_RIGHT,
                                  MagneticWidget::DP_OUTSIDE_LEFT | MagneticWidget::DP_INSIDE_RIGHT);
        // The bar gets the device known at this moment and setDevice does not pass on a later one,
        // so the device has to be set before the first call.
        m_toolForm->setDevice(m_device);
    }
    // The bar is placed before it is shown, so it does not appear elsewhere first.
    m_toolForm->moveInView(QPoint(x() + width(), y() + toolFormTopOffset));
    m_toolForm->setVisible(show);
}

void VideoForm::setStaysOnTop(bool top)
{
    // Changing window flags hides a window in Qt, so its visibility is read beforehand and
    // restored at the end.
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (m_toolForm)
        m_toolForm->setWindowFlag(Qt::WindowStaysOnTopHint, top);
    if (wasVisible)
        show();
}

void VideoForm::onSwitchFullScreen()
{
    // The window's actual state decides the direction, not a flag kept here, so it stays right
    // when the window manager changes the state.
    if (isFullScreen()) {
        if (m_widthHeightRatio > 1)
            m_ui->keepRatioWidget->setWidthHeightRatio(m_widthHeightRatio);
        showNormal();
        // A window manager may still hold the full-screen size when asked
        // for a move alone: the whole rectangle brings the window back. A
        // window the window manager made full screen has none to go back to.
        if (m_geometryBeforeFullScreen.isValid())
            setGeometry(m_geometryBeforeFullScreen);
        setToolFormVisible(true);
        m_keepAwake.setHeld(false);
    } else {
        // A landscape video fills the whole screen, stretched.
        if (m_widthHeightRatio > 1)
            m_ui->keepRatioWidget->setWidthHeightRatio(-1.0f);
        // The rectangle has to be taken while the window is still normal; after showFullScreen it
        // would be the screen's.
        m_geometryBeforeFullScreen = geometry();
        setToolFormVisible(false);
        showFullScreen();
        m_keepAwake.setHeld(true);
    }
}

QRect VideoForm::videoRect() const
{
    // Worked out anew on each call, because the video's place changes with the bars around it.
    return QRect(m_videoWidget->mapTo(this, QPoint(0, 0)), m_videoWidget->size());
}

void VideoForm::forwardMouseEvent(QMouseEvent *event, const QPoint &videoPos)
{
    // The event is changed in place: its local position becomes the video's, while its global
    // position stays. The caller must have checked m_device.
    event->setLocalPos(videoPos);
    emit m_device->mouseEvent(event, m_videoWidget->frameSize(), m_videoWidget->size());
}

void VideoForm::forwardKeyEvent(QKeyEvent *event)
{
    // The caller must have checked m_device.
    emit m_device->keyEvent(event, m_videoWidget->frameSize(), m_videoWidget->size());
}

void VideoForm::mousePressEvent(QMouseEvent *event)
{
    // Outside custom keymap mode the middle button is home and the right one is back, anywhere in
    // the window. In that mode both are passed on as ordinary buttons.
    const bool keysAsButtons = m_device && !m_device->isCustomKeymapMode();
    if (event->button() == Qt::MiddleButton && keysAsButtons) {
        emit m_device->postGoHome();
        return;
    }
    if (event->button() == Qt::RightButton && keysAsButtons) {
        emit m_device->postGoBack();
        return;
    }

    if (videoRect().contains(event->pos())) {
        if (!m_device)
            return;
        const QPoint videoPos = m_videoWidget->mapFrom(this, event->pos());
        forwardMouseEvent(event, videoPos);
        if (event->button() == Qt::LeftButton) {
            // Fractions do not depend on the window's size: a click at (100,200) on a 400x800
            // video gives 0.25 and 0.25.
            const double x = double(videoPos.x()) / m_videoWidget->width();
            const double y = double(videoPos.y()) / m_videoWidget->height();
            emit deviceClicked(x, y);
            qInfo().noquote() << QStringLiteral("\"pos\": {\"x\": %1, \"y\": %2}").arg(x).arg(y);
        }
    } else if (event->button() == Qt::LeftButton) {
        // A press beside the video starts a drag of the window; a non-null offset marks it until
        // the release.
        m_dragPosition = event->globalPos() - frameGeometry().topLeft();
        event->accept();
    }
}

void VideoForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragPosition.isNull()) {
        // The release ends a drag of the window; the device never saw its press.
        m_dragPosition = QPoint(0, 0);
        return;
    }
    if (!m_device)
        return;
    // A release outside the video is still forwarded, pulled to the nearest edge, so that a press
    // begun on the picture also ends for the device. An x of -20 becomes 0.
    QPoint videoPos = m_videoWidget->mapFrom(this, event->pos());
    videoPos.setX(qBound(0, videoPos.x(), m_videoWidget->width()));
    videoPos.setY(qBound(0, videoPos.y(), m_videoWidget->height()));
    forwardMouseEvent(event, videoPos);
}

void VideoForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends a double click in place of the second press. On the video it is therefore forwarded
    // like a press, or the release that follows would have none before it.
    const bool inVideo = videoRect().contains(event->pos());
    if (event->button() == Qt::LeftButton && !inVideo && !isMaximized()) {
        fitWindowToVideo();
        return;
    }
    if (event->button() == Qt::RightButton && m_device && !m_device->isCustomKeymapMode()) {
        // The second click of a right double click is one whole press of
        // back, which also wakes a sleeping screen.
        emit m_device->postBackOrScreenOn(true);
        emit m_device->postBackOrScreenOn(false);
        return;
    }
    if (inVideo && m_device)
        forwardMouseEvent(event, m_videoWidget->mapFrom(this, event->pos()));
}

void VideoForm::mouseMoveEvent(QMouseEvent *event)
{
    if (videoRect().contains(event->pos())) {
        if (m_device)
            forwardMouseEvent(event, m_videoWidget->mapFrom(this, event->pos()));
    } else if (!m_dragPosition.isNull() && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPos() - m_dragPosition);
        event->accept();
    }
}

void VideoForm::wheelEvent(QWheelEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (!m_device || !videoRect().contains(pos))
        return;
    // The position of a wheel event cannot be set, so a copy is built with the mapped one. The
    // copy lives on the stack: receivers may use the pointer only during the emit.
    const QWheelEvent mapped(m_videoWidget->mapFrom(this, pos), event->globalPosition(),
                             event->pixelDelta(), event->angleDelta(), event->buttons(),
                             event->modifiers(), event->phase(), event->inverted(), event->source());
    emit m_device->wheelEvent(&mapped, m_videoWidget->frameSize(), m_videoWidget->size());
}

void VideoForm::keyPressEvent(QKeyEvent *event)
{
    if (!m_device)
        return;
    // Escape asks to leave full screen and still goes to the device as a key. Repeats are left
    // out, so holding it down does not toggle again.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat() && isFullScreen())
        emit m_device->switchFullScreen();
    forwardKeyEvent(event);
}

void VideoForm::keyReleaseEvent(QKeyEvent *event)
{
    if (m_device)
        forwardKeyEvent(event);
}

void VideoForm::paintEvent(QPaintEvent *)
{
    // A QWidget subclass does not draw its style sheet background by itself; drawing PE_Widget
    // through the style does it.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

// Each resize sets the limit anew. A landscape 960x480 video in a window 600 high has bars above
// and below, so the minimum height is 0; once the window is 480 high, the minimum becomes 480.
// Portrait and square videos are treated alike along the width.
void VideoForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize videoSize = m_ui->keepRatioWidget->widgetSize();
    if (videoSize.width() <= 0 || videoSize.height() <= 0)
        return;
    // The window cannot get smaller than the video along its constrained side.
    if (m_widthHeightRatio > 1)
        setMinimumHeight(height() > videoSize.height() ? 0 : videoSize.height());
    else
        setMinimumWidth(videoSize.width() < width() ? 0 : videoSize.width());
}

void VideoForm::closeEvent(QCloseEvent *event)
{
    // The rectangle is stored under the device's serial, so nothing is stored without a device.
    if (m_device) {
        // A full-screen window keeps the rectangle it came from.
        const QRect rect = isFullScreen() ? normalGeometry() : geometry();
        Config::getInstance()->setRect(m_device->getSerial(), rect);
    }
    QWidget::closeEvent(event);
}

void VideoForm::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers no drop unless the drag was accepted on entering. Everything is accepted here
    // and sorted out in dropEvent.
    event->acceptProposedAction();
}

void VideoForm::dropEvent(QDropEvent *event)
{
    if (!m_device)
        return;
    QStringList missing;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        // A URL that is not a local file gives an empty path. It then fails the existence check
        // and is listed as missing under its display form.
        const QString path = url.toLocalFile();
        const QFileInfo file(path);
        if (!file.exists()) {
            missing << url.toDisplayString(QUrl::PreferLocalFile);
            continue;
        }
        // Packages are installed and other files are pushed. The push target is the configured
        // path joined directly to the file name, so that path must end with its separator.
        if (file.suffix() == QLatin1String("apk"))
            emit m_device->installApkRequest(path);
        else
            emit m_device->pushFileRequest(path, Config::getInstance()->getPushFilePath() + file.fileName());
    }
    if (!missing.isEmpty())
        warnFilesMissing(missing);
}

void VideoForm::warnFilesMissing(const QStringList &missing)
{
    // One box for the whole drop, however many files it names: each box
    // takes tens of milliseconds to build, and a box per file held the
    // window up for a minute on a drop of a thousand.
    QStringList details = missing.mid(0, missingFilesNamed);
    // With 8 files missing, the text has the total of 8, five names and "and 3 more". With five or
    // fewer, mid returns them all and the last line is left out.
    details.prepend(tr("Missing: %1").arg(missing.size()));
    if (missing.size() > missingFilesNamed)
        details << tr("and %1 more").arg(missing.size() - missingFilesNamed);
    // Opened without a loop of its own: the device may end while the box is
    // up, and its deferred delete, run inside such a loop, would delete this
    // window and the box from under it.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Vistrane"), tr("file does not exist"),
                                QMessageBox::Ok, this);
    box->setInformativeText(details.join(QLatin1Char('\n')));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
