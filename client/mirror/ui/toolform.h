#ifndef TOOLFORM_H
#define TOOLFORM_H

#include "devicesignals.h"
#include "magneticwidget.h"

#include <QPoint>
#include <QPointer>

namespace Ui {
class ToolForm;
}

// The side tool bar of a mirror window: a frameless strip of buttons that
// press the device's keys, open its panels, take a screenshot and switch full
// screen and group control. Every button is a request to the device, made
// only while the device exists. The bar docks to the window and can be
// dragged.
class ToolForm : public MagneticWidget
{
    Q_OBJECT

public:
    ToolForm(QWidget *dockWidget, DockPositions flags, DockPositions fallbacks = {});
    ~ToolForm() override;

    void setDevice(DeviceSignals *device);
    // Puts the icon font's glyphs on the buttons.
    void setIconStyle();

private slots:
    void on_groupControlBtn_clicked();
    void on_fullScreenBtn_clicked();
    void on_expandNotifyBtn_clicked();
    void on_touchBtn_clicked();
    void on_closeScreenBtn_clicked();
    void on_powerBtn_clicked();
    void on_volumeUpBtn_clicked();
    void on_volumeDownBtn_clicked();
    void on_appSwitchBtn_clicked();
    void on_menuBtn_clicked();
    void on_homeBtn_clicked();
    void on_returnBtn_clicked();
    void on_screenShotBtn_clicked();

    void onControlStateChange(DeviceSignals *device, DeviceSignals::GroupControlState oldState,
                              DeviceSignals::GroupControlState newState);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void updateGroupControlColor();

    Ui::ToolForm *m_ui;
    QPoint m_dragPosition;
    QPointer<DeviceSignals> m_device;
    bool m_showTouch = false;
};

#endif // TOOLFORM_H
