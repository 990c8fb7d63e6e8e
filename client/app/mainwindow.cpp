#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "applog.h"
#include "displayview.h"
#include "itempanel.h"
#include "mainwindowlayout.h"
#include "processeventsfor.h"
#include "prompt.h"
#include "sessionfiles.h"
#include "terminaldialog.h"
#include "timelabelstrip.h"
#include "toolbox.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>

namespace {

const QString kTitle = QStringLiteral("Quor");
const QString kStartText = QString::fromUtf8("开始");
const QString kStopText = QString::fromUtf8("停止");
const QString kPauseText = QString::fromUtf8("暂停");
const QString kResumeText = QString::fromUtf8("恢复");
const QString kNoServiceText = QString::fromUtf8("无法连接手机上的采样服务，请重新选择设备后再开始！");
const QString kConnectionLostText =
    QString::fromUtf8("与手机的采样连接已断开，测试已停止。已收到的数据都已保留，可以保存。");
// Work split over passes of the event loop waits this long: a timer of 0 ms
// is a posted call, taken in the same pass as the work that posted it.
constexpr int kNextPassMs = 1;
// The mirror opened for recording: a phone's full height, at a rate a
// tester's taps need.
constexpr quint16 kRecordingMaxSize = 1920;
constexpr quint32 kRecordingMaxFps = 30;

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_deviceRoad(m_transmission)
    , m_session(m_transmission)
    , m_para(m_session.command())
{
    ui->setupUi(this);

    auto *scrollArea = new QScrollArea(this);
    m_displayView = new DisplayView(this);
    m_terminalDialog = new TerminalDialog(this);
    m_itemPanel = new ItemPanel(this);
    m_layout = new MainWindowLayout(*this, *ui, *scrollArea, *m_displayView);
    m_sessionFiles = new SessionFiles(m_session, *m_displayView, this);

    setAcceptDrops(true);

    connect(&m_usbStatus, &USBStatus::addDeviceSignal, &m_deviceRoad, &DeviceRoad::refreshDevices);
    connect(&m_usbStatus, &USBStatus::removeDeviceSignal, &m_deviceRoad, &DeviceRoad::refreshDevices);
    connect(&m_deviceRoad, &DeviceRoad::listChanged, this, &MainWindow::showDeviceList);
    connect(&m_deviceRoad, &DeviceRoad::preparingChanged, this, &MainWindow::showPreparing);
    connect(&m_deviceRoad, &DeviceRoad::profileRead, this, &MainWindow::onDeviceProfileRead);
    connect(&m_deviceRoad, &DeviceRoad::ready, this, &MainWindow::onDeviceReady);
    connect(&m_deviceRoad, &DeviceRoad::notReady, this, &MainWindow::onDeviceNotReady);
    connect(this, &MainWindow::dealAutoTestSignal, this, &MainWindow::dealAutoTestSlot);
    connect(&m_autoTestRunner, &AutoTestRunner::stepDue, this, [this](const UTIL_PARA_OPERATE &step) {
        UTIL_PARA_OPERATE operatePara = step;
        emit dealAutoTestSignal(operatePara);
    });
    connect(&m_autoTestRunner, &AutoTestRunner::finished, this, &MainWindow::onAutoTestFinished);
    connect(&m_transmission, &Transmission::recvDataSingal, this, &MainWindow::onSampleReceived);
    connect(&m_session, &SamplingSession::stateChanged, this, &MainWindow::showSessionState);
    connect(&m_session, &SamplingSession::activeChanged, this, &MainWindow::enableChoices);
    connect(&m_session, &SamplingSession::connectionLost, this, &MainWindow::onConnectionLost);
    connect(&m_session, &SamplingSession::cleared, m_displayView, &DisplayView::reset);
    connect(&m_session, &SamplingSession::sampleAdded, m_displayView, &DisplayView::addData);
    connect(m_displayView, &DisplayView::resizeLabelArea, this, &MainWindow::alignLabelArea);
    connect(m_displayView, &DisplayView::SIG_FrameCoordinate, this, &MainWindow::writeFrameTimes);
    connect(this, &MainWindow::changeCustomMessageSignal, m_displayView, &DisplayView::changeCustomMessageSlot);
    connect(m_sessionFiles, &SessionFiles::itemSwitchedOn, this, [this](CustomPlot::ITEM_TYPE type) {
        m_itemPanel->setItemChecked(type);
        showItems();
    });

    m_deviceRoad.refreshDevices();
    initUi();
    m_labelStrip = new TimeLabelStrip(m_session, ui->widgetLabelContains, ui->layoutLabel, this);
    connect(m_sessionFiles, &SessionFiles::restoring, m_labelStrip, &TimeLabelStrip::showRestoring);
    connect(m_sessionFiles, &SessionFiles::restoreFinished, m_labelStrip, &TimeLabelStrip::finishRestore);

    connect(m_itemPanel, &ItemPanel::itemsChanged, this, &MainWindow::onItemsChanged);
    m_layout->styleItemPanel(*m_itemPanel);
}

MainWindow::~MainWindow()
{
    m_deviceManage.disconnectAllDevices();
    delete ui;
}

// ---- styling and sizing ----------------------------------------------------

void MainWindow::initUi()
{
    m_layout->style();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    m_layout->followWindowSize();
}

void MainWindow::alignLabelArea(int lWidth, int rWidth)
{
    m_layout->alignLabelArea(lWidth, rWidth);
}

void MainWindow::onItemsChanged(UTIL_PARA_TOTAL &para)
{
    m_session.setItems(para);
    showItems();
}

void MainWindow::showItems()
{
    m_displayView->setItems(m_para, m_transmission.readDeviceProfile(false));
    m_layout->applyPlotAreaHeight();
}

void MainWindow::on_buttonAdd_clicked()
{
    if (m_session.isActive() || ui->comboBoxDevices->currentText().isEmpty())
        return;
    m_itemPanel->refreshItems(m_transmission.readDeviceProfile(false).root);
    m_layout->placeAboveDisplay(*m_itemPanel);
}

// ---- the session's files and the terminal -----------------------------------

void MainWindow::on_buttonSave_clicked()
{
    m_sessionFiles->save(m_deviceRoad.currentDevice(), m_autoTestRunner.isRunning());
}

void MainWindow::on_buttonOpenFile_clicked()
{
    m_sessionFiles->openWorkbook();
}

void MainWindow::on_buttonScreenShot_clicked()
{
    m_sessionFiles->takeScreenshot();
}

void MainWindow::writeFrameTimes(QXlsx::Document &xlsx, int row, int col)
{
    m_sessionFiles->writeFrameTimes(xlsx, row, col);
}

void MainWindow::on_terminalButton_clicked()
{
    if (m_terminalDialog->m_device)
        m_terminalDialog->show();
    else
        Prompt::information(this, kTitle, QString::fromUtf8("请选择设备"));
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (SessionFiles::isWorkbookDrag(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    m_sessionFiles->restoreDropped(*event->mimeData());
}

// ---- device selection --------------------------------------------------------

void MainWindow::showDeviceList(const QStringList &entries, int current)
{
    // Showing the list chooses nothing.
    const QSignalBlocker blocker(ui->comboBoxDevices);
    ui->comboBoxDevices->clear();
    ui->comboBoxDevices->addItems(entries);
    ui->comboBoxDevices->setCurrentIndex(current);
}

void MainWindow::on_comboBoxDevices_activated(const QString &text)
{
    m_deviceRoad.choose(text.isEmpty() ? -1 : ui->comboBoxDevices->currentIndex());
}

// A phone being prepared keeps the chooser and the start button busy.
void MainWindow::showPreparing(bool preparing)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->comboBoxDevices), static_cast<QWidget *>(ui->buttonStart)}) {
        widget->setEnabled(!preparing);
        if (preparing)
            widget->setCursor(Qt::BusyCursor);
        else
            widget->unsetCursor();
    }
}

void MainWindow::onDeviceProfileRead()
{
    m_terminalDialog->m_device = m_deviceRoad.currentDevice();
    // In a pass of its own, apart from the road's process start.
    QTimer::singleShot(kNextPassMs, this, [this] {
        if (m_deviceRoad.currentDevice())
            showDeviceCharts();
    });
}

void MainWindow::showDeviceCharts()
{
    // A stopped session that has not been saved, or a restore under way,
    // keeps the curves it was drawn with; the next start builds the new
    // device's.
    if (m_displayView->hasData() || m_sessionFiles->isRestoring()) {
        m_deviceChartsPending = true;
        return;
    }
    m_displayView->m_device = m_deviceRoad.currentDevice();
    if (m_para.cpuFreq)
        emit changeCustomMessageSignal(CustomPlot::IT_CPU_CLOCK);
    if (m_para.cpuLoad)
        emit changeCustomMessageSignal(CustomPlot::IT_CPU_USAGE);
    m_displayView->setItems(m_para, *m_deviceRoad.currentDevice());
}

// Over Wi-Fi the tester is told whether the cable may go.
void MainWindow::onDeviceReady(const DeviceProfile &device)
{
    if (device.wifi)
        Prompt::information(nullptr, kTitle, QString::fromUtf8("WiFi连接成功,可以断开USB连接!"));
}

void MainWindow::onDeviceNotReady(const DeviceProfile &device, DeviceRoad::Failure why)
{
    if (device.wifi && why != DeviceRoad::DeviceGone)
        Prompt::information(nullptr, kTitle, QString::fromUtf8("请检查网络状况，保证客户端和手机在同一局域网。"));
}

// ---- session control ---------------------------------------------------------

bool MainWindow::isClick() const
{
    return qobject_cast<QPushButton *>(sender()) != nullptr;
}

bool MainWindow::confirmStopAutoTest()
{
    return Prompt::confirm(nullptr, QString::fromUtf8("正在自动测试中,是否终止!"));
}

void MainWindow::showSessionState(SamplingSession::State state)
{
    ui->buttonStart->setText(m_session.isActive() ? kStopText : kStartText);
    ui->buttonSuspend->setText(state == SamplingSession::Paused ? kResumeText : kPauseText);
}

// Only a session that begins or ends changes these: a device being prepared
// keeps the chooser disabled meanwhile.
void MainWindow::enableChoices(bool sessionActive)
{
    ui->buttonOpenFile->setEnabled(!sessionActive);
    ui->comboBoxDevices->setEnabled(!sessionActive);
}

void MainWindow::on_buttonStart_clicked()
{
    if (isClick()) {
        qDebug() << "sender:" << "null";
        if (m_autoTestRunner.isRunning()) {
            if (!confirmStopAutoTest())
                return;
            m_autoTestRunner.stop();
        }
    }
    if (m_session.isActive())
        stopSession();
    else
        startSession();
}

void MainWindow::startSession()
{
    if (!sendStart())
        return;
    // A restore under way would fill the rows again; ended, it keeps no
    // device's curves waiting.
    m_sessionFiles->cancelRestore();
    if (m_deviceChartsPending && m_deviceRoad.currentDevice()) {
        m_deviceChartsPending = false;
        showDeviceCharts();
    }
}

bool MainWindow::sendStart()
{
    if (!m_deviceRoad.currentDevice()) {
        m_autoTestRunner.endWithoutPhone();
        Prompt::information(this, kTitle, QString::fromUtf8("请选择设备！"));
        return false;
    }
    if (!connectSampling())
        return startFailed();
    if (m_displayView->visiblePlotCount() == 0) {
        Prompt::information(this, kTitle, QString::fromUtf8("请选择测试项目！"));
        return false;
    }
    return m_session.start() || startFailed();
}

bool MainWindow::startFailed()
{
    m_autoTestRunner.endWithoutPhone();
    appLog.write(QStringLiteral("start"), QStringLiteral("failed: the sampling service does not answer"));
    Prompt::warning(this, kTitle, kNoServiceText);
    return false;
}

// The device may have gone while the connection was awaited.
bool MainWindow::connectSampling()
{
    return m_session.connectToService() && m_deviceRoad.currentDevice();
}

void MainWindow::stopSession()
{
    m_session.stop();
    if (m_session.records().isEmpty())
        return;
    m_sessionFiles->offerSave(m_deviceRoad.currentDevice(), m_autoTestRunner.isRunning());
    appLog.write(QStringLiteral("clicked stop"), QStringLiteral("save data"));
}

void MainWindow::onConnectionLost(int keptSamples)
{
    m_autoTestRunner.endWithoutPhone();
    appLog.write(QStringLiteral("connection lost"), QStringLiteral("session stopped, %1 samples kept").arg(keptSamples));
    Prompt::warning(this, kTitle, kConnectionLostText);
}

void MainWindow::on_buttonSuspend_clicked()
{
    if (isClick()) {
        qDebug() << "sender:" << "null";
        if (m_autoTestRunner.isRunning()) {
            Prompt::information(this, kTitle, QString::fromUtf8("正在自动测试中,请先停止!"));
            return;
        }
    }
    if (m_session.state() == SamplingSession::Running)
        m_session.pause();
    else
        m_session.resume();
}

void MainWindow::on_buttonAddLabel_clicked()
{
    m_session.addLabel();
}

void MainWindow::onSampleReceived(UTIL_DATA_TOTAL &data)
{
    m_session.addSample(data);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (Prompt::question(this, QString::fromUtf8("退出Quor"), QString::fromUtf8("是否要退出Quor"),
                         QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // A running auto test ends instead of driving a window that is going away.
    m_autoTestRunner.stop();
    if (!m_sessionFiles->saveBeforeQuit(m_deviceRoad.currentDevice())) {
        event->ignore();
        return;
    }
    m_session.close();
    // An open mirror would keep the program running after the tester quit it.
    m_deviceManage.disconnectAllDevices();
    // The terminal leaves a wireless shell on its own close, which waits
    // with events running: done while the window is still whole.
    m_terminalDialog->close();
    event->accept();
}

// ---- auto test -----------------------------------------------------------------

void MainWindow::on_buttonTool_clicked()
{
    if (!m_toolBox) {
        m_toolBox = new ToolBox(this);
        connect(m_toolBox, &ToolBox::showDevice, this, &MainWindow::openMirrorForRecording);
        connect(m_toolBox, &ToolBox::autoTest, this, &MainWindow::onAutoTest);
        connect(m_toolBox, &ToolBox::stopAutoTest, this, &MainWindow::onStopAutoTest);
        connect(&m_deviceManage, &DeviceManage::surfaceOrientationChanged, this,
                &MainWindow::onSurfaceOrientationChanged);
        connect(&m_deviceManage, &DeviceManage::deviceClicked, this, &MainWindow::recordDeviceTap);
    }
    m_toolBox->resetOperations();
    m_toolBox->showNormal();
}

void MainWindow::openMirrorForRecording()
{
    const DeviceProfile *device = m_deviceRoad.currentDevice();
    if (!device) {
        Prompt::information(this, kTitle, QString::fromUtf8("当前无设备连接！"));
        return;
    }
    // The Wi-Fi entry of a plugged device still has its cable: the mirror
    // is opened over USB only.
    if (device->wifi || !device->usb) {
        Prompt::information(this, kTitle, QString::fromUtf8("请使用USB连接设备，录制完成后可断开连接！"));
        return;
    }
    DeviceStartOptions options;
    options.serial = device->serial;
    options.maxSize = kRecordingMaxSize;
    options.maxFps = kRecordingMaxFps;
    // A mirror that is already open stays as it is.
    m_deviceManage.connectDevice(options);
    m_deviceManage.showFPS(options.serial, false);
    // The recorded fractions become device pixels through this size.
    m_deviceRoad.readScreenSize();
}

void MainWindow::recordDeviceTap(double x, double y, bool vertical)
{
    if (!m_deviceRoad.currentDevice()) {
        appLog.write(QStringLiteral("record"), QStringLiteral("tap not recorded: no device chosen"));
        return;
    }
    // The orientation of the picture clicked, not the one the device last
    // reported: a new portrait mirror reports none.
    m_toolBox->addRecordedTap(x, y, vertical ? 0 : 1);
}

void MainWindow::onSurfaceOrientationChanged(bool vertical)
{
    qDebug() << "surfaceOrientationChanged" << vertical;
    if (DeviceProfile *device = m_deviceRoad.currentDevice())
        device->SurfaceOrientation = vertical ? 0 : 1;
}

void MainWindow::onAutoTest(QVector<UTIL_PARA_OPERATE> &operatePara, int testCount)
{
    // A run still active refuses the new one before anything waits for the phone.
    if (m_autoTestRunner.isIdle() && !connectSampling()) {
        m_toolBox->autoTestEnded();
        return;
    }
    m_autoTestRunner.start(operatePara, testCount);
}

void MainWindow::onAutoTestFinished()
{
    if (m_session.isActive())
        on_buttonStart_clicked();
    if (m_toolBox)
        m_toolBox->autoTestEnded();
}

void MainWindow::onStopAutoTest()
{
    m_autoTestRunner.stop();
    if (m_session.isActive())
        on_buttonStart_clicked();
}

void MainWindow::dealAutoTestSlot(UTIL_PARA_OPERATE &operatePara)
{
    if (!m_autoTestRunner.isRunning())
        return;
    if (operatePara.object == 0)
        sendTap(operatePara);
    else
        runDesktopStep(operatePara.pcCommand);
}

// The session buttons' handlers, called without a push button as sender, so
// they ask none of the questions meant for a tester's click.
void MainWindow::runDesktopStep(int command)
{
    const bool idle = !m_session.isActive();
    const bool paused = m_session.state() == SamplingSession::Paused;
    switch (command) {
    case 1:
        if (idle)
            on_buttonStart_clicked();
        else if (paused)
            on_buttonSuspend_clicked();
        break;
    case 2:
        if (!idle)
            on_buttonStart_clicked();
        break;
    case 3:
        if (!paused) {
            on_buttonAddLabel_clicked();
            on_buttonSuspend_clicked();
        }
        break;
    case 4:
        if (paused)
            on_buttonSuspend_clicked();
        break;
    default:
        break;
    }
}

void MainWindow::sendTap(const UTIL_PARA_OPERATE &step)
{
    // The phone's record, which stays where it is while it is current.
    const DeviceProfile *device = m_deviceRoad.currentDevice();
    if (!device) {
        m_autoTestRunner.endWithoutPhone();
        return;
    }
    if (device->screenSize.isEmpty()) {
        appLog.write(QStringLiteral("auto test"), QStringLiteral("tap skipped: the screen size is unknown"));
        return;
    }
    // The service closes the connection at a stop, and one that carried no
    // command for a few seconds: such a tap goes over a new one.
    if (!connectSampling()) {
        m_autoTestRunner.endWithoutPhone();
        return;
    }
    qDebug() << "m_currentDevice->SurfaceOrientation:" << device->SurfaceOrientation;
    if (!m_session.tap(step, device->screenSize))
        appLog.write(QStringLiteral("auto test"), QStringLiteral("tap order not sent"));
}
