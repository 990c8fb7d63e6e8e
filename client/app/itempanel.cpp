/*
 * Keeps check boxes and the flags in m_items in step. A changed box runs its slot, and
 * applyState() writes the flag and emits itemsChanged. refreshItems() and setItemChecked() only
 * set boxes, so their changes take the same path and are reported too, while a box that already
 * stands as asked reports nothing.
 */
#include "itempanel.h"

#include "ui_itempanel.h"

#include <QCheckBox>

ItemPanel::ItemPanel(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ItemPanel)
{
    qRegisterMetaType<UTIL_PARA_TOTAL>("UTIL_PARA_TOTAL");
    // setupUi() also connects the on_<box>_stateChanged slots by name, so a box renamed in the
    // form must be renamed in its slot.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

ItemPanel::~ItemPanel()
{
    delete ui;
}

// A box whose state changes runs its slot, so this may report the record
// once per changed box.
void ItemPanel::refreshItems(bool root)
{
    // The slots write back the value just read from the record, so a report sent halfway through
    // already carries the right flags.
    ui->checkFPS->setChecked(m_items.fps);
    ui->checkFrameTime->setChecked(m_items.frame);
    ui->checkCPUClock->setChecked(m_items.cpuFreq);
    ui->checkCPUUsage->setChecked(m_items.cpuLoad);
    ui->checkBattery->setChecked(m_items.bat);
    ui->checkTEMP->setChecked(m_items.therm);
    ui->checkGPUClock->setChecked(m_items.gpuFreq);
    ui->checkGPUUsage->setChecked(m_items.gpuLoad);
    ui->checkZone->setChecked(m_items.zone);
    ui->checkMemory->setChecked(m_items.mem);

    // Without root the service cannot read these; a tick stays as it was.
    const QString suffix = root ? QString() : tr("(仅root权限下使用)");
    ui->checkGPUClock->setText(tr("GPU Clock") + suffix);
    ui->checkGPUUsage->setText(tr("GPU Usage") + suffix);
    ui->checkDDR->setText(tr("DDR") + suffix);
    // Disabling a box does not change its state, so no slot runs and the record keeps its flag.
    ui->checkGPUClock->setEnabled(root);
    ui->checkGPUUsage->setEnabled(root);
    ui->checkDDR->setEnabled(root);
}

void ItemPanel::setItemChecked(CustomPlot::ITEM_TYPE type)
{
    if (type == CustomPlot::IT_CPU_USAGE)
        ui->checkCPUUsage->setChecked(true);
}

// Behaves like a popup: a click anywhere else closes it.
bool ItemPanel::event(QEvent *e)
{
    // The panel must become active first, or clicking elsewhere would bring no WindowDeactivate to
    // hide it.
    if (e->type() == QEvent::Show)
        activateWindow();
    else if (e->type() == QEvent::WindowDeactivate)
        hide();
    return QDialog::event(e);
}

// The flag must be a member of m_items, since that record is what gets reported. A partially
// checked state leaves the flag alone but is still reported.
void ItemPanel::applyState(bool &flag, int state)
{
    if (state == Qt::Checked)
        flag = true;
    else if (state == Qt::Unchecked)
        flag = false;
    emit itemsChanged(m_items);
}

void ItemPanel::on_checkFPS_stateChanged(int state)
{
    applyState(m_items.fps, state);
}

void ItemPanel::on_checkFrameTime_stateChanged(int arg1)
{
    applyState(m_items.frame, arg1);
}

void ItemPanel::on_checkCPUClock_stateChanged(int state)
{
    applyState(m_items.cpuFreq, state);
}

void ItemPanel::on_checkCPUUsage_stateChanged(int state)
{
    applyState(m_items.cpuLoad, state);
}

void ItemPanel::on_checkBattery_stateChanged(int state)
{
    applyState(m_items.bat, state);
}

void ItemPanel::on_checkTEMP_stateChanged(int state)
{
    applyState(m_items.therm, state);
}

// Usage boxes belong to the Load flags and Clock boxes to the Freq flags.
void ItemPanel::on_checkGPUUsage_stateChanged(int state)
{
    applyState(m_items.gpuLoad, state);
}

void ItemPanel::on_checkGPUClock_stateChanged(int state)
{
    applyState(m_items.gpuFreq, state);
}

void ItemPanel::on_checkMemory_stateChanged(int state)
{
    applyState(m_items.mem, state);
}

void ItemPanel::on_checkZone_stateChanged(int state)
{
    applyState(m_items.zone, state);
}

void ItemPanel::on_checkDDR_stateChanged(int arg1)
{
    applyState(m_items.ddr, arg1);
}
