#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "adbprocess.h"
#include "adbqueue.h"
#include "customplot.h"
#include "devicemanage.h"
#include "deviceprofile.h"
#include "samplerecord.h"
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
#include <memory>
#include <optional>

class DisplayView;
class ItemPanel;
class QElapsedTimer;
class QLabel;
class QScrollArea;
class QThread;
class TerminalDialog;
class TimeLabel;
class ToolBox;
class WorkbookRestore;
class WorkbookRestoreTask;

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
    void runAutoTest();
    void onAutoTestThreadFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Sizes the time labels whenever their strip changes width.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void initUi();
    void styleOperateColumn();
    void styleDisplayColumn();
    void applyPlotAreaHeight();
    void placeAboveDisplay(QWidget *widget);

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
    void startSession();
    bool sendStart();
    void stopSession();
    void pauseSession();
    void showStopped();
    void onConnectionLost();
    bool startFailed();
    bool connectSampling();
    void resetSessionDisplay();
    void clearSessionRows();
    TimeLabel *addTimeLabel(int start);
    // Closes the open label at the sample count start and opens the next.
    TimeLabel *openTimeLabel(int start);
    // The same without sizing the labels, which sizeLabelsOpenedAt does.
    TimeLabel *appendTimeLabel(int start);
    void sizeLabelsOpenedAt(int start);
    // Takes a workbook read for a restore: its device block and charts,
    // then its rows, slice by slice.
    void restoreWorkbook(const std::shared_ptr<const WorkbookRestore> &workbook);
    void restoreRows(const WorkbookRestore &workbook, int from, int to);
    void finishRestore();
    // While a restore runs, a note stands where its labels are being made.
    void showRestoring(bool restoring);
    void rescaleLabels(int window);
    // Every label but the open one gets its share of the strip, which stands
    // for max(60, samples) samples.
    void sizeClosedLabels(int samples);
    void prepareWifi();
    void showDeviceCharts();
    void reportWifiConnection(int pass);
    bool sessionActive() const;
    bool isClick() const;
    bool confirmStopAutoTest();
    bool saveBeforeQuit();
    // Ends a device choice whose device went away meanwhile.
    bool deviceLost();
    // Waits in short slices with events flowing until the step is due;
    // false once the run was told to end.
    bool waitForStep(const QElapsedTimer &clock, qint64 dueMs);
    void endAutoTest();
    // Ends the run once its phone is gone, with one line in the action log.
    void endRunWithoutPhone();
    void runDesktopStep(int command);
    void sendTap(const UTIL_PARA_OPERATE &step);

    Ui::MainWindow *ui = nullptr;
    int m_minWidth = -1;
    int m_minHeight = -1;
    AdbProcess m_adbProcess;
    DeviceManage m_deviceManage;
    // Runs the window's adb commands one after another.
    AdbQueue m_adbQueue;
    QTimer m_refreshTimer;
    DisplayView *m_displayView = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    ToolBox *m_toolBox = nullptr;
    ItemPanel *m_itemPanel = nullptr;
    QVector<DeviceProfile> m_deviceList;
    DeviceProfile *m_currentDevice = nullptr;
    QVector<SampleRecord> m_sampleRecords;
    // Samples came in since the last reset or save.
    bool m_unsavedSamples = false;
    QVector<TimeLabel *> m_timeLabels;
    UTIL_PARA_TOTAL m_para;
    QVector<UTIL_PARA_OPERATE> m_operatePara;
    int m_testCount = 0;
    USBStatus m_usbStatus;
    Transmission m_transmission;
    int m_sampleCount = 0;
    int m_autoTestRunning = 0;
    QThread *m_autoTestThread = nullptr;
    bool m_isRestored = false;
    TerminalDialog *m_terminalDialog = nullptr;
    QString m_restoreFile;
    WorkbookRestoreTask *m_restoreTask = nullptr;
    QLabel *m_restoreNote = nullptr;
    // The CPU clusters of the last restored workbook, for the chart column.
    DeviceProfile m_restoredDevice;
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
    // The service closes the connection when it is stopped, perhaps only
    // after the next start was sent: that start connects anew.
    bool m_stoppedSinceConnect = false;
};

#endif // MAINWINDOW_H
