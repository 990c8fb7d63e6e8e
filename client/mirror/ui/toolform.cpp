/*
 * Turns clicks on the bar's buttons into signals of the device and shows the device's group
 * control state as the colour of one button. setDevice has to supply the device first; before
 * that, and once the device is gone, clicks do nothing. A click on the group button does not
 * recolour it: the colour follows when the device reports the change. Dragging is separate: a
 * press stores an offset and the moves after it apply that offset.
 */
#include "toolform.h"
#include "ui_toolform.h"

#include "iconhelper.h"

#include <QMouseEvent>

ToolForm::ToolForm(QWidget *dockWidget, DockPositions flags, DockPositions fallbacks)
    : MagneticWidget(dockWidget, flags, fallbacks)
    , m_ui(new Ui::ToolForm)
{
    // setupUi also connects the on_..._clicked slots by name, so renaming a slot cuts its button
    // off without a compile error.
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
}

ToolForm::~ToolForm()
{
    delete m_ui;
}

void ToolForm::setDevice(DeviceSignals *device)
{
    if (!device)
        return;
    m_device = device;
    connect(device, &DeviceSignals::controlStateChange, this, &ToolForm::onControlStateChange);
}

void ToolForm::setIconStyle()
{
    // Each code point fits in 16 bits, so a single QChar holds it.
    const std::pair<QAbstractButton *, ushort> glyphs[] = {
        {m_ui->groupControlBtn, 0xF0C0}, {m_ui->fullScreenBtn, 0xF0B2},
        {m_ui->expandNotifyBtn, 0xF103}, {m_ui->touchBtn, 0xF111},
        {m_ui->closeScreenBtn, 0xF070},  {m_ui->powerBtn, 0xF011},
        {m_ui->volumeUpBtn, 0xF028},     {m_ui->volumeDownBtn, 0xF027},
        {m_ui->appSwitchBtn, 0xF24D},    {m_ui->menuBtn, 0xF096},
        {m_ui->homeBtn, 0xF1DB},         {m_ui->returnBtn, 0xF053},
        {m_ui->screenShotBtn, 0xF0C4},
    };
    for (const auto &[button, glyph] : glyphs)
        IconHelper::instance()->setIcon(button, QChar(glyph), 15);
}

void ToolForm::on_groupControlBtn_clicked()
{
    if (!m_device)
        return;
    // The click toggles between free and host; a client keeps its state.
    switch (m_device->getControlState()) {
    case DeviceSignals::GCS_FREE:
        emit m_device->setControlState(m_device, DeviceSignals::GCS_HOST);
        break;
    case DeviceSignals::GCS_HOST:
        emit m_device->setControlState(m_device, DeviceSignals::GCS_FREE);
        break;
    case DeviceSignals::GCS_CLIENT:
        break;
    }
}

void ToolForm::on_fullScreenBtn_clicked()
{
    if (m_device)
        emit m_device->switchFullScreen();
}

void ToolForm::on_expandNotifyBtn_clicked()
{
    if (m_device)
        emit m_device->expandNotificationPanel();
}

void ToolForm::on_touchBtn_clicked()
{
    if (!m_device)
        return;
    // The flag is this bar's own record, not read back from the device. It starts false, so the
    // first click asks for true; without a device it is not flipped.
    m_showTouch = !m_showTouch;
    emit m_device->showTouch(m_showTouch);
}

void ToolForm::on_closeScreenBtn_clicked()
{
    if (m_device)
        emit m_device->setScreenPowerMode(ControlMsg::POWER_MODE_OFF);
}

void ToolForm::on_powerBtn_clicked()
{
    if (m_device)
        emit m_device->postPower();
}

void ToolForm::on_volumeUpBtn_clicked()
{
    if (m_device)
        emit m_device->postVolumeUp();
}

void ToolForm::on_volumeDownBtn_clicked()
{
    if (m_device)
        emit m_device->postVolumeDown();
}

void ToolForm::on_appSwitchBtn_clicked()
{
    if (m_device)
        emit m_device->postAppSwitch();
}

void ToolForm::on_menuBtn_clicked()
{
    if (m_device)
        emit m_device->postGoMenu();
}

void ToolForm::on_homeBtn_clicked()
{
    if (m_device)
        emit m_device->postGoHome();
}

void ToolForm::on_returnBtn_clicked()
{
    if (m_device)
        emit m_device->postGoBack();
}

void ToolForm::on_screenShotBtn_clicked()
{
    if (m_device)
        emit m_device->screenshot();
}

void ToolForm::onControlStateChange(DeviceSignals *, DeviceSignals::GroupControlState,
                                    DeviceSignals::GroupControlState)
{
    // The arguments are ignored and the state is read from the device, which must already hold the
    // new one when it emits.
    updateGroupControlColor();
}

void ToolForm::updateGroupControlColor()
{
    if (!m_device)
        return;
    switch (m_device->getControlState()) {
    case DeviceSignals::GCS_FREE:
        m_ui->groupControlBtn->setStyleSheet(QStringLiteral("color: #DCDCDC"));
        break;
    case DeviceSignals::GCS_HOST:
        m_ui->groupControlBtn->setStyleSheet(QStringLiteral("color: red"));
        break;
    case DeviceSignals::GCS_CLIENT:
        m_ui->groupControlBtn->setStyleSheet(QStringLiteral("color: green"));
        break;
    }
}

void ToolForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The offset is taken from the frame's corner because move() places the frame. Pressed at
    // (500,300) with the frame at (450,280), it is (50,20); a move to (520,310) then puts the bar
    // at (470,290).
    m_dragPosition = event->globalPos() - frameGeometry().topLeft();
    event->accept();
}

void ToolForm::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    move(event->globalPos() - m_dragPosition);
    event->accept();
}
