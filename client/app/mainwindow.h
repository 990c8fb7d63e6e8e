#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "autotestrunner.h"
#include "customplot.h"
#include "devicemanage.h"
#include "deviceprofile.h"
#include "deviceroad.h"
#include "samplingsession.h"
#include "transmission.h"
#include "usbstatus.h"
#include "util_data_total.h"
#include "util_para_operate.h"
#include "util_para_total.h"

#include <QMainWindow>

class DisplayView;
class ItemPanel;
class MainWindowLayout;
class TerminalDialog;
class TimeLabelStrip;
class SessionControl;
class SessionFiles;

namespace QXlsx {
class Document;
}

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

// The client's one main window: device chooser, session buttons, item
// panel, chart column and time-label strip.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    // The GUI tests read the session state that the window does not show.
    friend class MainWindowProbe;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

signals:
    void dealAutoTestSignal(UTIL_PARA_OPERATE &operatePara);
    void changeCustomMessageSignal(CustomPlot::ITEM_TYPE type);

private slots:
    void on_buttonStart_clicked();
    void on_buttonSuspend_clicked();
    void on_buttonSave_clicked();
    void on_comboBoxDevices_activated(const QString &text);
    void on_buttonAddLabel_clicked();
    void on_buttonAdd_clicked();
    void on_buttonTool_clicked();
    void on_buttonOpenFile_clicked();
    void on_terminalButton_clicked();
    void on_buttonScreenShot_clicked();

    void alignLabelArea(int lWidth, int rWidth);
    void onItemsChanged(UTIL_PARA_TOTAL &para);
    void onSampleReceived(UTIL_DATA_TOTAL &data);
    void writeFrameTimes(QXlsx::Document &xlsx, int row, int col);
    void dealAutoTestSlot(UTIL_PARA_OPERATE &operatePara);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUi();
    // The charts of the session's items share the plot area.
    void showItems();
    bool chartsHoldASession() const;

    void showDeviceList(const QStringList &entries, int current);
    void showPreparing(bool preparing);
    void onDeviceProfileRead();
    void onDeviceReady(const DeviceProfile &device);
    void onDeviceNotReady(const DeviceProfile &device, DeviceRoad::Failure why);
    void showSessionState();
    void enableChoices(bool sessionActive);
    // The CPU curves and the temperature plot of that phone.
    void showDeviceCharts(const DeviceProfile &phone);
    void showSessionCharts();
    bool isClick() const;

    Ui::MainWindow *ui = nullptr;
    DeviceManage m_deviceManage;
    DisplayView *m_displayView = nullptr;
    MainWindowLayout *m_layout = nullptr;
    ItemPanel *m_itemPanel = nullptr;
    USBStatus m_usbStatus;
    Transmission m_transmission;
    DeviceRoad m_deviceRoad;
    SamplingSession m_session;
    // The session's command record: the item selection and the command last sent.
    const UTIL_PARA_TOTAL &m_para;
    TimeLabelStrip *m_labelStrip = nullptr;
    AutoTestRunner m_autoTestRunner;
    TerminalDialog *m_terminalDialog = nullptr;
    SessionFiles *m_sessionFiles = nullptr;
    SessionControl *m_sessionControl = nullptr;
};

#endif // MAINWINDOW_H
