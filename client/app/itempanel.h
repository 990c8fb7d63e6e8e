#ifndef ITEMPANEL_H
#define ITEMPANEL_H

#include "customplot.h"
#include "util_para_total.h"

#include <QDialog>

namespace Ui {
class ItemPanel;
}

// The popup in which the tester ticks the measurement items of a session.
// The boxes and the record it owns stay in step; every change of a box is
// reported with the whole record.
class ItemPanel : public QDialog
{
    Q_OBJECT

public:
    explicit ItemPanel(QWidget *parent = nullptr);
    ~ItemPanel() override;

    // Sets the boxes from the record; GPU and DDR items need a rooted device.
    void refreshItems(bool root);
    // Ticks CPU Usage for IT_CPU_USAGE; other kinds are left alone.
    void setItemChecked(CustomPlot::ITEM_TYPE type);

signals:
    void itemsChanged(UTIL_PARA_TOTAL &para);

protected:
    bool event(QEvent *e) override;

private slots:
    void on_checkFPS_stateChanged(int state);
    void on_checkFrameTime_stateChanged(int arg1);
    void on_checkCPUClock_stateChanged(int state);
    void on_checkCPUUsage_stateChanged(int state);
    void on_checkBattery_stateChanged(int state);
    void on_checkTEMP_stateChanged(int state);
    void on_checkGPUUsage_stateChanged(int state);
    void on_checkGPUClock_stateChanged(int state);
    void on_checkMemory_stateChanged(int state);
    void on_checkZone_stateChanged(int state);
    void on_checkDDR_stateChanged(int arg1);

private:
    void applyState(bool &flag, int state);

    Ui::ItemPanel *ui;
    UTIL_PARA_TOTAL m_items;
};

#endif // ITEMPANEL_H
