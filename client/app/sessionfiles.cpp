#include "sessionfiles.h"

#include "applog.h"
#include "chartscreenshot.h"
#include "config.h"
#include "displayview.h"
#include "prompt.h"
#include "samplingsession.h"
#include "sessionworkbook.h"
#include "workbookrestore.h"
#include "workbookrestoretask.h"

#include <QDebug>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

const QString kTitle = QStringLiteral("Quor");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
const QString kWorkbookFilter = QStringLiteral("(*.xlsx)");

} // namespace

SessionFiles::SessionFiles(SamplingSession &session, DisplayView &view, QWidget *window)
    : QObject(window)
    , m_session(session)
    , m_view(view)
    , m_window(window)
    , m_restoreTask(new WorkbookRestoreTask(this))
{
    connect(m_restoreTask, &WorkbookRestoreTask::read, this, &SessionFiles::restoreWorkbook);
    connect(m_restoreTask, &WorkbookRestoreTask::rowsDue, this, &SessionFiles::restoreRows);
    connect(m_restoreTask, &WorkbookRestoreTask::finished, this, &SessionFiles::restoreFinished);
}

// ---- save ----------------------------------------------------------------------

void SessionFiles::save(bool automatic)
{
    // A start the service has not answered yet changes nothing of what is saved.
    const SamplingSession::State state = m_session.keptState();
    if (state == SamplingSession::Restored) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("当前为恢复文件曲线，无法保存!"));
        return;
    }
    if (state == SamplingSession::Running) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("请先停止或暂停测试！"));
        return;
    }
    write(automatic);
}

bool SessionFiles::write(bool automatic)
{
    // The dialog lets events through: a start answered meanwhile would
    // replace what is being saved.
    const SamplingSession::BeginHold hold(m_session);
    if (m_session.sampleCount() == 0) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("当前无数据，无法保存！"));
        return false;
    }
    QString fileName;
    if (automatic) {
        fileName = SessionWorkbook::unusedName(SessionWorkbook::defaultName());
        qDebug() << "AUTOSAVE:" << fileName;
    } else {
        fileName = Prompt::getSaveFileName(m_window, QStringLiteral("Save File"), SessionWorkbook::defaultName(),
                                           kWorkbookFilter);
    }
    if (fileName.isEmpty()) {
        appLog.write(QStringLiteral("save data"), QStringLiteral("illegal file name"));
        return false;
    }
    Config::getInstance()->setSavePath(SessionWorkbook::folderOf(fileName));
    // A name chosen by the tester gets the report font.
    SessionWorkbook workbook(m_session.phone(), m_session.records(), m_session.command(), !automatic);
    if (workbook.save(m_view, SessionWorkbook::withExtension(fileName))) {
        m_session.markSaved();
        appLog.write(QStringLiteral("save data"), QStringLiteral("successful"));
        return true;
    }
    appLog.write(QStringLiteral("save data"), QStringLiteral("failed: ") + workbook.errorString());
    Prompt::information(m_window, kTitle, QString::fromUtf8("数据保存失败：%1").arg(workbook.errorString()));
    return false;
}

void SessionFiles::offerSave(bool automatic)
{
    if (automatic || Prompt::confirm(nullptr, kSaveQuestion))
        save(automatic);
}

// The quit is not certain until the file is written: a running session is
// neither paused nor stopped for its save, so a tester who stays finds it as
// it was. The file holds every sample taken in up to the save, also those
// that came while the questions and the dialog were open; a session kept
// while a start waits for its answer is saved as it was asked about.
bool SessionFiles::saveBeforeQuit()
{
    const SamplingSession::BeginHold hold(m_session);
    if (!m_session.hasUnsavedSamples() || !Prompt::confirm(nullptr, kSaveQuestion))
        return true;
    return write(false);
}

void SessionFiles::writeFrameTimes(QXlsx::Document &xlsx, int row, int col) const
{
    SessionWorkbook::writeFrameTimes(xlsx, row, col, m_session.records(), m_session.command().frame);
}

// ---- restore -------------------------------------------------------------------

void SessionFiles::openWorkbook()
{
    restore(QString());
}

bool SessionFiles::isWorkbookDrag(const QMimeData &mime)
{
    const QList<QUrl> urls = mime.urls();
    return !urls.isEmpty() && urls.first().fileName(QUrl::FullyDecoded).endsWith(QLatin1String("xlsx"));
}

void SessionFiles::restoreDropped(const QMimeData &mime)
{
    const QList<QUrl> urls = mime.urls();
    if (urls.isEmpty())
        return;
    // Restoring would replace the charts of the session that is being recorded.
    if (m_session.isActive()) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("正在测试中,请先停止!"));
        return;
    }
    restore(urls.first().toLocalFile());
}

bool SessionFiles::isRestoring() const
{
    return m_restoreTask->isRunning();
}

void SessionFiles::cancelRestore()
{
    m_restoreTask->cancel();
}

void SessionFiles::restore(QString fileName)
{
    if (m_view.hasData() && m_session.state() != SamplingSession::Restored
        && Prompt::question(m_window, kTitle, QString::fromUtf8("当前存在数据，读取文件需清空数据，是否继续？"))
               != QMessageBox::Yes)
        return;
    // A restore under way would fill the rows again.
    m_restoreTask->cancel();
    m_session.clear();
    if (fileName.isEmpty()) {
        fileName = askWorkbookName();
        if (fileName.isEmpty())
            return;
    }
    m_session.beginRestore();
    emit restoring(true);
    m_restoreTask->start(fileName);
}

QString SessionFiles::askWorkbookName() const
{
    const QString fileName = Prompt::getOpenFileName(m_window, QString::fromUtf8("选择要恢复的xlsx文件"),
                                                     SessionWorkbook::saveFolder(), kWorkbookFilter);
    if (fileName.isEmpty() || fileName.contains(QLatin1String(".xlsx")))
        return fileName;
    Prompt::warning(m_window, QString::fromUtf8("提示"), QString::fromUtf8("文件后缀错误!"));
    return QString();
}

void SessionFiles::restoreWorkbook(const std::shared_ptr<const WorkbookRestore> &workbook)
{
    if (!workbook->isLoaded()) {
        emit restoring(false);
        Prompt::information(m_window, kTitle, QString::fromUtf8("文件读取失败：%1").arg(workbook->errorString()));
        return;
    }
    if (workbook->hasDeviceBlock()) {
        m_restoredDevice = DeviceProfile();
        m_restoredDevice.policies = workbook->policies();
        m_view.m_device = &m_restoredDevice;
        m_view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
        m_view.changeCustomMessageSlot(CustomPlot::IT_CPU_USAGE);
    } else {
        Prompt::information(m_window, kTitle, QString::fromUtf8("该xlsx文件版本过低，默认CPU结构为4，3，1"),
                            QMessageBox::Yes);
        // The box lets events through: a session started meanwhile has
        // ended the restore.
        if (!m_restoreTask->isRunning())
            return;
    }
    workbook->logLayout();
    if (workbook->hasCpuUsage() && !m_session.command().cpuLoad) {
        UTIL_PARA_TOTAL items = m_session.command();
        items.cpuLoad = true;
        m_session.setItems(items);
        emit itemSwitchedOn(CustomPlot::IT_CPU_USAGE);
    }
    if (workbook->hasVirtualTemperature())
        m_view.addVirtualTemperatureCurve();
    m_restoreTask->feed(workbook);
}

void SessionFiles::restoreRows(const WorkbookRestore &workbook, int from, int to)
{
    workbook.appendRows(m_view, from, to);
    m_session.takeRestoredRows(from, to, workbook.labelStarts());
}

// ---- screenshot ----------------------------------------------------------------

void SessionFiles::takeScreenshot() const
{
    if (m_view.visiblePlotCount() == 0) {
        Prompt::information(m_window, kTitle, QString::fromUtf8("未选择曲线"), QMessageBox::Yes);
        return;
    }
    const ChartScreenshot screenshot(m_view.m_plots);
    const bool saved = screenshot.save();
    screenshot.copyToClipboard();
    Prompt::information(m_window, kTitle,
                        saved ? QString::fromUtf8("截图已保存在根目录/data/screen/路径，且复制到剪贴板")
                              : QString::fromUtf8("截图保存失败，已复制到剪贴板"),
                        QMessageBox::Yes);
}
