#include "mainwindow.h"
#include "nextpass.h"
#include "ui_mainwindow.h"

#include "displayview.h"
#include "itempanel.h"
#include "mainwindowlayout.h"
#include "prompt.h"
#include "sessioncontrol.h"
#include "sessionfiles.h"
#include "terminaldialog.h"
#include "timelabelstrip.h"

#include <QCloseEvent>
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
    m_sessionControl = new SessionControl(m_session, m_deviceRoad, m_autoTestRunner, *m_sessionFiles,
                                          *m_displayView, m_deviceManage, this);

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
    connect(&m_transmission, &Transmission::recvDataSingal, this, &MainWindow::onSampleReceived);
    connect(&m_session, &SamplingSession::stateChanged, this, &MainWindow::showSessionState);
    connect(&m_session, &SamplingSession::activeChanged, this, &MainWindow::enableChoices);
    connect(&m_session, &SamplingSession::cleared, m_displayView, &DisplayView::reset);
    connect(&m_session, &SamplingSession::sampleAdded, m_displayView, &DisplayView::addData);
    connect(m_sessionControl, &SessionControl::sessionStarted, this, &MainWindow::showSessionCharts);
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
    // Charts that hold a session are drawn for the phone it was taken on.
    const DeviceProfile *phone = m_displayView->m_device;
    if (!phone || !chartsHoldASession())
        phone = &m_transmission.readDeviceProfile(false);
    m_displayView->setItems(m_para, *phone);
    m_layout->applyPlotAreaHeight();
}

// A stopped session, a restored workbook or a restore under way.
bool MainWindow::chartsHoldASession() const
{
    return m_displayView->hasData() || m_sessionFiles->isRestoring();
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
    m_sessionFiles->save(m_autoTestRunner.isRunning());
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
        // Charts that hold a session or a restored workbook, or a restore
        // under way, keep the curves they were drawn with; the next start
        // draws the chosen phone's.
        const DeviceProfile *phone = m_deviceRoad.currentDevice();
        if (phone && !chartsHoldASession())
            showDeviceCharts(*phone);
    });
}

void MainWindow::showDeviceCharts(const DeviceProfile &phone)
{
    m_displayView->m_device = &phone;
    if (m_para.cpuFreq)
        emit changeCustomMessageSignal(CustomPlot::IT_CPU_CLOCK);
    if (m_para.cpuLoad)
        emit changeCustomMessageSignal(CustomPlot::IT_CPU_USAGE);
    m_displayView->setItems(m_para, phone);
}

// A session is drawn from the record of the phone it was started with, which
// a later choice or a pulled cable leaves alone: the curves it keeps after
// its stop are those it is saved with.
void MainWindow::showSessionCharts()
{
    showDeviceCharts(*m_session.phone());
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

void MainWindow::showSessionState()
{
    ui->buttonStart->setText(m_session.isActive() ? kStopText : kStartText);
    ui->buttonSuspend->setText(m_session.isPaused() ? kResumeText : kPauseText);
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
    m_sessionControl->pressStart(isClick());
}

void MainWindow::on_buttonSuspend_clicked()
{
    m_sessionControl->pressSuspend(isClick());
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
    // Nothing changes until the quit is certain. While the questions and the
    // save dialog are open the session goes on taking samples, and a run
    // waits: the steps that fall due meanwhile follow, once each, when they
    // are closed. A tester who stays finds both as they were.
    if (Prompt::question(this, QString::fromUtf8("退出Quor"), QString::fromUtf8("是否要退出Quor"),
                         QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes
        || !m_sessionFiles->saveBeforeQuit()) {
        event->ignore();
        return;
    }
    // A running auto test ends instead of driving a window that is going
    // away; it ends before the session, so that it neither stops nor saves it.
    m_autoTestRunner.stop();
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
    m_sessionControl->showToolBox();
}

void MainWindow::dealAutoTestSlot(UTIL_PARA_OPERATE &operatePara)
{
    m_sessionControl->runStep(operatePara);
}
