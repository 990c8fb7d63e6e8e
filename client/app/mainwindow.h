#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "adbprocess.h"
#include "adbqueue.h"
#include "autotestrunner.h"
#include "customplot.h"
#include "devicemanage.h"
#include "deviceprofile.h"
#include "samplingsession.h"
#include "transmission.h"
#include "usbstatus.h"
#include "util_data_total.h"
#include "util_para_operate.h"
#include "util_para_total.h"

#include <QMainWindow>
#include <QMap>
#include <QTimer>
#include <QVector>

#include <functional>
#include <optional>

class DisplayView;
class ItemPanel;
class MainWindowLayout;
class TerminalDialog;
class TimeLabelStrip;
class ToolBox;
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
    void adbResult(AdbProcess::ADB_EXEC_RESULT result);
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

    void refreshDevices();
    void alignLabelArea(int lWidth, int rWidth);
    void onItemsChanged(UTIL_PARA_TOTAL &para);
    void onSampleReceived(UTIL_DATA_TOTAL &data);
    void writeFrameTimes(QXlsx::Document &xlsx, int row, int col);
    void dealAutoTestSlot(UTIL_PARA_OPERATE &operatePara);

    void openMirrorForRecording();
    void recordDeviceTap(double x, double y, bool vertical);
    void onSurfaceOrientationChanged(bool vertical);
    void onAutoTest(QVector<UTIL_PARA_OPERATE> &operatePara, int testCount);
    void onStopAutoTest();
    void onAutoTestFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUi();
    // The charts of the session's items share the plot area.
    void showItems();

    void takeDeviceList(const QMap<QString, QString> &devices);
    void prepareDevice(const DeviceProfile &chosen);
    void setPreparing(bool preparing);
    void runForDevice(const QStringList &args, const std::function<void()> &next, bool withSerial = true);
    void finishChoice();
    void switchToTcp();
    void startService();
    void onDeviceFactsRead();
    void onServerStartEnded();
    void connectWhenStarted();
    void showSessionState(SamplingSession::State state);
    void enableChoices(bool sessionActive);
    void startSession();
    bool sendStart();
    void stopSession();
    void onConnectionLost(int keptSamples);
    bool startFailed();
    bool connectSampling();
    void prepareWifi();
    void showDeviceCharts();
    void reportWifiConnection(int pass);
    bool isClick() const;
    bool confirmStopAutoTest();
    // Ends a device choice whose device went away meanwhile.
    bool deviceLost();
    void runDesktopStep(int command);
    void sendTap(const UTIL_PARA_OPERATE &step);

    Ui::MainWindow *ui = nullptr;
    AdbProcess m_adbProcess;
    DeviceManage m_deviceManage;
    // Runs the window's adb commands one after another.
    AdbQueue m_adbQueue;
    QTimer m_refreshTimer;
    DisplayView *m_displayView = nullptr;
    MainWindowLayout *m_layout = nullptr;
    ToolBox *m_toolBox = nullptr;
    ItemPanel *m_itemPanel = nullptr;
    QVector<DeviceProfile> m_deviceList;
    DeviceProfile *m_currentDevice = nullptr;
    USBStatus m_usbStatus;
    Transmission m_transmission;
    SamplingSession m_session;
    // The session's command record: the item selection and the command last sent.
    const UTIL_PARA_TOTAL &m_para;
    TimeLabelStrip *m_labelStrip = nullptr;
    AutoTestRunner m_autoTestRunner;
    TerminalDialog *m_terminalDialog = nullptr;
    SessionFiles *m_sessionFiles = nullptr;
    bool m_isSetPort = false;
    // A phone is being prepared (from the choice until its service has
    // started and the connection was tried); a choice made meanwhile waits.
    bool m_preparing = false;
    std::optional<DeviceProfile> m_pendingChoice;
    bool m_waitingForFacts = false;
    bool m_serviceStartEnded = false;
    bool m_listSecondOver = false;
    // A device chosen while the charts still hold a stopped session: its CPU
    // curves are built at the next start, so the session can still be saved
    // as it was drawn.
    bool m_deviceChartsPending = false;
};

#endif // MAINWINDOW_H
