#ifndef VIDEOFORM_H
#define VIDEOFORM_H

#include "devicesignals.h"
#include "keepawake.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

struct AVFrame;
class QLabel;
class QYUVOpenGLWidget;
class ToolForm;

namespace Ui {
class videoForm;
}

// The mirror window of one device: shows its video at the device's shape,
// sizes itself to the video and the screen, switches to full screen, carries
// the shortcuts of the device's keys, forwards mouse, wheel and key input,
// reports left clicks as fractions of the picture and takes dropped files.
// Everything it asks of the device is a signal of the device, emitted only
// while the device exists. Deletes itself when closed.
class VideoForm : public QWidget
{
    Q_OBJECT

public:
    explicit VideoForm(bool framelessWindow, QWidget *parent = nullptr);
    ~VideoForm() override;

    void setDevice(DeviceSignals *device);
    // Shows one decoded picture; the caller holds the video buffer's lock.
    void renderFrame(const AVFrame *frame);
    void fitToFrameSize(const QSize &frameSize);
    QSize videoFrameSize() const { return m_frameSize; }
    // Where a grabbed cursor is confined: the video, in device pixels, a
    // little inside its edges.
    QRect cursorGrabRect() const;
    // Takes the bars off: the window becomes the size of the video.
    void fitWindowToVideo();
    void resizeToScreenHeight();
    // The available area of the window's screen; null without one.
    QRect getScreenRect() const;
    void centerOnScreen();
    // Puts the window at a rectangle stored when it was last closed, moved
    // (and shrunk, keeping its shape) onto the available area of a screen:
    // one stored on a larger or another screen still opens in view.
    void placeStoredRect(const QRect &stored);
    void showFPS(bool show);
    void setToolFormVisible(bool show);
    void setStaysOnTop(bool top);

signals:
    void deviceClicked(double x, double y);
    void surfaceOrientationChanged(bool vertical);

public slots:
    void onSwitchFullScreen();
    void updateFPS(uint fps);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUI();
    void installShortcut();
    // The video widget's rectangle in this window's coordinates.
    QRect videoRect() const;
    // Hands the mouse event to the device with its position in the video
    // widget's coordinates.
    void forwardMouseEvent(QMouseEvent *event, const QPoint &videoPos);
    void forwardKeyEvent(QKeyEvent *event);
    // Tells, in one window-modal box, which dropped files do not exist.
    void warnFilesMissing(const QStringList &missing);

    Ui::videoForm *m_ui;
    QPointer<ToolForm> m_toolForm;
    QPointer<QYUVOpenGLWidget> m_videoWidget;
    QPointer<QLabel> m_fpsLabel;
    QSize m_frameSize;
    QPoint m_dragPosition;
    float m_widthHeightRatio = 0.5f;
    QRect m_geometryBeforeFullScreen;
    QPointer<DeviceSignals> m_device;
    bool m_vertical = true;
    KeepAwake m_keepAwake;
};

#endif // VIDEOFORM_H
