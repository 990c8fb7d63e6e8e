// The window's save, open and screenshot buttons and the drop of a workbook,
// with samples fed straight into the window and every prompt answered by the
// recorder.
#include "chartscreenshot.h"
#include "config.h"
#include "customplot.h"
#include "displayview.h"
#include "document.h"
#include "itempanel.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "plotcurve.h"
#include "promptrecorder.h"
#include "samplefixture.h"
#include "simphone.h"
#include "smallfs.h"
#include "timelabel.h"
#include "workbookfixture.h"
#include "workbookrestoretask.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Prompts are planned and recognised by these texts, so they must match the window's own wording
// to the letter. A changed caption leaves a planned answer unused.
const QString kSaveCaption = QStringLiteral("Save File");
const QString kOpenCaption = QString::fromUtf8("选择要恢复的xlsx文件");
const QString kClearQuestion = QString::fromUtf8("当前存在数据，读取文件需清空数据，是否继续？");
const QString kOldFile = QString::fromUtf8("该xlsx文件版本过低，默认CPU结构为4，3，1");

// Reads the whole log by a path relative to the current folder, which initTestCase() has moved
// into the temporary one. A log that cannot be opened reads as an empty string.
QString actionLog()
{
    QFile log(QStringLiteral("log.txt"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each run,
// so a test starts with its own window and recorder. What outlives a window, such as the folder,
// the log and the Config singleton, has to be reset by hand.
class TestMainWindowWorkbooks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveWithChosenName();
    void saveIsRefusedOrSkipped();
    void quitOffersUnsavedSamplesOnly();
    void automaticSaveNamesItself();
    void failedSaveIsShown();
    void restoreRebuildsChartsAndLabels();
    void restoredLabelsMatchTheSession();
    void restoreLaysOutALabelPerRow();
    void restoreRefusals();
    void droppedWorkbookRestoresWithoutDialog();
    void restoreShowsThatItRuns();
    void anotherWorkbookReplacesTheRestore_data();
    void anotherWorkbookReplacesTheRestore();
    void startWithoutPhoneLeavesTheRestore();
    void closingDuringRestore_data();
    void closingDuringRestore();
    void screenshot();
    void screenshotOnNearlyFullDisk_data();
    void screenshotOnNearlyFullDisk();

private:
    // Looks the button up by its object name. An unknown name gives null, so renaming a button in
    // the window means changing the strings here too.
    QPushButton *button(const char *name) const { return m_window->findChild<QPushButton *>(QLatin1String(name)); }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }
    DisplayView *view() const { return m_window->findChild<DisplayView *>(); }
    QCheckBox *item(const char *name) const { return m_window->findChild<ItemPanel *>()->findChild<QCheckBox *>(name); }
    void feed(int samples);
    // A session of five samples with a second label from the fourth on,
    // saved as name.
    QString saveSession(const QString &name);
    QStringList texts() const { return m_prompts->texts(); }
    bool asked(PromptRequest::Kind kind) const;
    bool restoring() const { return MainWindowProbe::isRestoring(m_window.get()); }
    // Chooses the file in the open dialog; the restore runs on.
    void open(const QString &fileName);
    // Opens a workbook whose label changes on every row, whose rows so take
    // many passes to reach the charts; while charting, returns after the
    // first of them.
    void openLongRestore(const QString &name, bool charting);
    // The two stages of a restore, as the test data's column "charting".
    static void restoreStages();
    // Asks the window again on each call, so the result follows a replaced m_window and a finished
    // restore.
    const QVector<TimeLabel *> &labels() const { return MainWindowProbe::timeLabels(m_window.get()); }
    int stripWidth() const { return m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"))->width(); }

    // Members are destroyed in reverse order: the window goes first, then the recorder, and the
    // folder they work in last.
    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<MainWindow> m_window;
};

// Runs once before the tests. The window writes to relative paths such as data and log.txt, so
// changing the current folder keeps its output inside the temporary one.
void TestMainWindowWorkbooks::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    SimPhone::useSimulator(m_work.filePath(QStringLiteral("sim-home")));
}

// Runs before each test, and before each data row of a test, and undoes what the previous one left
// on disk and in the configuration.
void TestMainWindowWorkbooks::init()
{
    QDir(QStringLiteral("data")).removeRecursively();
    // removeRecursively() handles a folder only, and screenshot() leaves a plain file called data
    // behind.
    QFile::remove(QStringLiteral("data"));
    // Emptied so that a test finds only its own entries and can count them. The result is ignored,
    // since there may be no log yet.
    QFile(QStringLiteral("log.txt")).resize(0);
    // The recorder stands before the window is built, so a prompt is met by it from the start.
    m_prompts = std::make_unique<PromptRecorder>();
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The panel's boxes show the window's items once it is opened.
    m_window->findChild<ItemPanel *>()->refreshItems(true);
    // A successful save stores its folder in the Config singleton, which outlives the window.
    // Without this reset saveWithChosenName() would be offered the last test's folder instead of
    // ./data/.
    Config::getInstance()->setSavePath(QString());
}

// The window goes first, so the recorder is still there while the window is torn down.
void TestMainWindowWorkbooks::cleanup()
{
    m_window.reset();
    m_prompts.reset();
}

// Numbers the samples on from those the window already holds: feed(3) on an empty window gives
// samples 0 to 2, and a following feed(2) gives 3 and 4. The start is read once before the loop,
// because the count grows with each sample fed.
void TestMainWindowWorkbooks::feed(int samples)
{
    const int first = MainWindowProbe::sampleCount(m_window.get());
    for (int i = first; i < first + samples; ++i)
        MainWindowProbe::feed(m_window.get(), parsedSample(i));
}

// Looks through the prompts recorded since the last clear(), so a test has to clear the recorder
// first if earlier prompts must not count.
bool TestMainWindowWorkbooks::asked(PromptRequest::Kind kind) const
{
    for (const PromptRequest &request : m_prompts->requests()) {
        if (request.kind == kind)
            return true;
    }
    return false;
}

// The answer is planned before the click because the dialog comes up during it. If the window
// holds samples, the caller must also have planned the answer to kClearQuestion. Callers that need
// the result wait for restoring() to turn false.
void TestMainWindowWorkbooks::open(const QString &fileName)
{
    m_prompts->planFile(kOpenCaption, fileName);
    click("buttonOpenFile");
}

// A failed QVERIFY in here leaves only this helper, so callers check QTest::currentTestFailed()
// before going on.
void TestMainWindowWorkbooks::openLongRestore(const QString &name, bool charting)
{
    const QString fileName = m_work.filePath(name);
    // The numbers are the rows, the rows per label and the FPS value: 1000 rows with one row each
    // make 1000 labels.
    QVERIFY(writeFpsWorkbook(fileName, 1000, 1, 30));
    open(fileName);
    if (charting) {
        // The restore moves on through the event loop, so a local loop runs until rowsDue first
        // arrives. The loop is also the receiver, so the connection ends with this block and later
        // signals find nothing to quit.
        QEventLoop loop;
        connect(m_window->findChild<WorkbookRestoreTask *>(), &WorkbookRestoreTask::rowsDue, &loop,
                &QEventLoop::quit);
        loop.exec();
    }
    // Guards the premise of the tests: a restore that had already finished would leave nothing to
    // interrupt.
    QVERIFY(restoring());
}

// Shared by two _data slots. The column name has to be the one their tests pass to QFETCH.
void TestMainWindowWorkbooks::restoreStages()
{
    QTest::addColumn<bool>("charting");
    QTest::newRow("while reading") << false;
    QTest::newRow("while charting") << true;
}

// Leaves samples 0 to 2 in the first label and 3 and 4 in the second, and the window stopped with
// its data still in place. The returned name is the one typed into the dialog, so it lacks the
// extension if name does.
QString TestMainWindowWorkbooks::saveSession(const QString &name)
{
    // Labels are added while a session runs.
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Running);
    feed(3);
    click("buttonAddLabel");
    feed(2);
    // Saving is refused while a session runs, so the state has to change before the click on
    // buttonSave.
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Stopped);
    const QString fileName = m_work.filePath(name);
    m_prompts->planFile(kSaveCaption, fileName);
    click("buttonSave");
    return fileName;
}

void TestMainWindowWorkbooks::saveWithChosenName()
{
    const QString fileName = saveSession(QStringLiteral("run1"));
    // Taken as a copy, since the recorder is cleared further down.
    const PromptRequest request = m_prompts->requests().last();
    QCOMPARE(request.kind, PromptRequest::SaveFile);
    QVERIFY2(request.directory.startsWith(QStringLiteral("./data/Quor_")), qPrintable(request.directory));
    QCOMPARE(request.filter, QString("(*.xlsx)"));
    QVERIFY(QDir(QStringLiteral("data")).exists());

    // The extension is added; no device was current, so the header is row 6.
    const QXlsx::Document saved(fileName + ".xlsx");
    QVERIFY(saved.isLoaded());
    // With the header in row 6 the five samples fill rows 7 to 11. Row 11 is thus the last sample,
    // which was fed after the click on buttonAddLabel and belongs to label2.
    QCOMPARE(saved.cellAt(6, 1)->text(), QString("Num"));
    QCOMPARE(saved.cellAt(11, 3)->text(), QString("label2"));
    QCOMPARE(saved.cellAt(6, 4)->text(), QString("FPS"));
    QVERIFY(actionLog().contains("Action:save data Msg:successful"));
    QCOMPARE(Config::getInstance()->getSavePath(), m_work.path() + "/");

    // The next default name starts in the folder of the last save; a
    // cancelled dialog writes nothing.
    m_prompts->clear();
    // No file is planned after the clear(), which the recorder answers as a cancelled dialog. The
    // window then logs the empty name as illegal.
    click("buttonSave");
    QVERIFY(m_prompts->requests().last().directory.startsWith(m_work.path() + "/Quor_"));
    QVERIFY(actionLog().contains("Action:save data Msg:illegal file name"));
}

// Goes through the three cases in turn: running is refused with a message, paused is saved, and an
// empty window is told that there is nothing to save.
void TestMainWindowWorkbooks::saveIsRefusedOrSkipped()
{
    feed(2);
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Running);
    click("buttonSave");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("请先停止或暂停测试！")});
    QVERIFY(!asked(PromptRequest::SaveFile));

    // Paused: saving is allowed.
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Paused);
    m_prompts->planFile(kSaveCaption, m_work.filePath("paused.xlsx"));
    click("buttonSave");
    QVERIFY(QFileInfo::exists(m_work.filePath("paused.xlsx")));

    // No sample since the start: said so, without asking for a name.
    m_window = std::make_unique<MainWindow>();
    // Cleared after the new window has replaced the old one, so that the prompts of the paused
    // save do not count.
    m_prompts->clear();
    // This window was never shown, so its slot is invoked by name instead of through a mouse
    // click.
    QMetaObject::invokeMethod(m_window.get(), "on_buttonSave_clicked");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("当前无数据，无法保存！")});
    QVERIFY(!asked(PromptRequest::SaveFile));
}

// Quitting asks about the samples only while some are not saved; the tester
// may decline.
void TestMainWindowWorkbooks::quitOffersUnsavedSamplesOnly()
{
    const QString quit = QString::fromUtf8("是否要退出Quor");
    const QString save = QString::fromUtf8("是否保存数据");
    // Returns what close() returns, which is false when the window refuses to close. The answer to
    // the save question is planned even where it is not expected; if it were asked, it would show
    // up in texts() and fail the comparison.
    const auto closeAnswering = [&](QMessageBox::StandardButton quitAnswer) {
        m_prompts->clear();
        m_prompts->plan(quit, quitAnswer);
        m_prompts->plan(save, QMessageBox::Cancel);
        return m_window->close();
    };
    QVERIFY(!closeAnswering(QMessageBox::No));
    QCOMPARE(texts(), QStringList{quit});

    const QString fileName = saveSession(QStringLiteral("quit.xlsx"));
    QVERIFY(!closeAnswering(QMessageBox::No));
    QCOMPARE(texts(), QStringList{quit});

    // A restored workbook is no unsaved work.
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    m_prompts->planFile(kOpenCaption, fileName);
    click("buttonOpenFile");
    // Checked right after the click, without waiting: the window counts as restored as soon as the
    // restore has begun.
    QVERIFY(MainWindowProbe::isRestored(m_window.get()));
    QVERIFY(!closeAnswering(QMessageBox::No));
    QCOMPARE(texts(), QStringList{quit});

    // Unsaved samples: offered, declined, and the window closes.
    m_window = std::make_unique<MainWindow>();
    feed(1);
    // Declining the save does not hold the window back: close() succeeds and no file dialog
    // follows.
    QVERIFY(closeAnswering(QMessageBox::Yes));
    QCOMPARE(texts(), QStringList({quit, save}));
    QVERIFY(!asked(PromptRequest::SaveFile));
}

// During an automatic test nobody can answer a dialog, so saving must pick its own name. Two saves
// in a row have to give two files, which shows that the second does not overwrite the first.
void TestMainWindowWorkbooks::automaticSaveNamesItself()
{
    feed(2);
    MainWindowProbe::setAutoTestRunning(m_window.get(), 1);
    QMetaObject::invokeMethod(m_window.get(), "on_buttonSave_clicked");
    QMetaObject::invokeMethod(m_window.get(), "on_buttonSave_clicked");
    // Switched off before the checks, because a failing check leaves the function at once.
    MainWindowProbe::setAutoTestRunning(m_window.get(), 0);
    QVERIFY(m_prompts->requests().isEmpty());
    const QStringList files = QDir(QStringLiteral("data")).entryList({"Quor_*.xlsx"}, QDir::Files);
    QCOMPARE(files.size(), 2);
    QVERIFY(QXlsx::Document("data/" + files.first()).isLoaded());
    QCOMPARE(actionLog().count("Msg:successful"), 2);
}

void TestMainWindowWorkbooks::failedSaveIsShown()
{
    feed(2);
    // The folder "missing" is never created, so the dialog returns a name that cannot be written.
    m_prompts->planFile(kSaveCaption, m_work.filePath("missing/run.xlsx"));
    click("buttonSave");
    // The file dialog is recorded as a prompt too, so the failure message is the second text.
    QCOMPARE(texts().size(), 2);
    QVERIFY2(texts().last().startsWith(QString::fromUtf8("数据保存失败：")), qPrintable(texts().last()));
    QVERIFY(!actionLog().contains("Msg:successful"));
    QVERIFY(actionLog().contains("Action:save data Msg:failed: "));
}

void TestMainWindowWorkbooks::restoreRebuildsChartsAndLabels()
{
    // CPU usage is charted in the saved session, then switched off again.
    item("checkCPUUsage")->setChecked(true);
    const QString fileName = saveSession(QStringLiteral("labels.xlsx"));
    item("checkCPUUsage")->setChecked(false);
    QVERIFY(view()->m_cpuUsagePlot->isHidden());

    m_prompts->clear();
    // Answering No must stop before the file dialog and keep the five samples.
    m_prompts->plan(kClearQuestion, QMessageBox::No);
    click("buttonOpenFile");
    QCOMPARE(texts(), QStringList{kClearQuestion});
    QCOMPARE(MainWindowProbe::sampleCount(m_window.get()), 5);

    m_prompts->clear();
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    open(fileName);
    QTRY_VERIFY(!restoring());
    // The middle entry is the file dialog, which carries no message text. Its directory, checked
    // next, is the folder of the last save.
    QCOMPARE(texts(), (QStringList{kClearQuestion, QString(), kOldFile}));
    QCOMPARE(m_prompts->requests().at(1).directory, m_work.path() + "/");
    QVERIFY(MainWindowProbe::isRestored(m_window.get()));
    QCOMPARE(MainWindowProbe::sampleCount(m_window.get()), 5);
    // A restore brings back the sample count and the curves but leaves the session's records
    // empty.
    QVERIFY(MainWindowProbe::records(m_window.get()).isEmpty());

    const QVector<TimeLabel *> &labels = MainWindowProbe::timeLabels(m_window.get());
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->m_start, 0);
    // The end is exclusive: the first label covers samples 0 to 2, and 3 is both its end and the
    // start of the next.
    QCOMPARE(labels.at(0)->m_end, 3);
    QCOMPARE(labels.at(1)->m_start, 3);
    // Sample i carries an FPS of 50 + i and, in the second CPU usage curve, the value i + 1, so
    // order and completeness show at a glance.
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->values(), (QVector<double>{50, 51, 52, 53, 54}));
    QCOMPARE(view()->m_cpuUsagePlot->m_curves.at(1)->values(), (QVector<double>{1, 2, 3, 4, 5}));
    // The box was switched off before the restore, so it is the workbook that turned the item on
    // again.
    QVERIFY(item("checkCPUUsage")->isChecked());
    QVERIFY(!view()->m_cpuUsagePlot->isHidden());

    // A restored view is not saved again; restoring again asks nothing.
    m_prompts->clear();
    click("buttonSave");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("当前为恢复文件曲线，无法保存!")});
    m_prompts->clear();
    open(fileName);
    QTRY_VERIFY(!restoring());
    QCOMPARE(texts(), (QStringList{QString(), kOldFile}));
    // Five and not ten: the second restore clears the curves before filling them.
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->sampleCount(), 5);
}

// 180 samples in three labels of 60 come back as the session leaves them:
// a third of the strip for each closed label, the rest for the open one.
void TestMainWindowWorkbooks::restoredLabelsMatchTheSession()
{
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Running);
    for (int label = 0; label < 3; ++label) {
        // The first label exists from the start, so two clicks make three labels, starting at
        // samples 0, 60 and 120.
        if (label > 0)
            click("buttonAddLabel");
        feed(60);
    }
    MainWindowProbe::setSessionState(m_window.get(), SamplingSession::Stopped);
    const QString fileName = m_work.filePath(QStringLiteral("threelabels.xlsx"));
    m_prompts->planFile(kSaveCaption, fileName);
    click("buttonSave");

    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    open(fileName);
    QTRY_VERIFY(!restoring());
    QCOMPARE(MainWindowProbe::sampleCount(m_window.get()), 180);
    QCOMPARE(labels().size(), 3);
    // The product comes before the division, since 60 / 180 alone would be 0 in integers. A strip
    // 1000 wide gives 60 * 1000 / 180 = 333.
    const int third = 60 * stripWidth() / 180;
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(labels().at(i)->m_start, 60 * i);
        QCOMPARE(labels().at(i)->m_end, 60 * (i + 1));
        QCOMPARE(labels().at(i)->maximumWidth(), third);
    }
    QCOMPARE(labels().last()->m_start, 120);
    // QWIDGETSIZE_MAX is Qt's value for no limit, which lets the open label take up the rest.
    QCOMPARE(labels().last()->maximumWidth(), QWIDGETSIZE_MAX);
    const auto widths = [this] {
        QVector<int> all;
        for (const TimeLabel *label : labels())
            all << label->width();
        return all;
    };
    // Reads the strip's width afresh on each try, as the layout may still be settling. The last
    // label also takes the rounding remainder: with a strip of 1000 the widths are 333, 333 and
    // 334.
    const auto laidOut = [&] {
        const int closed = 60 * stripWidth() / 180;
        return widths() == QVector<int>{closed, closed, stripWidth() - 2 * closed};
    };
    // Lists the actual widths, so that a failure says more than that the layout did not match.
    const auto shown = [&] {
        QStringList all;
        for (const int width : widths())
            all << QString::number(width);
        return QStringLiteral("strip %1, labels %2").arg(stripWidth()).arg(all.join(QLatin1Char(' ')));
    };
    QTRY_VERIFY2(laidOut(), qPrintable(shown()));
}

// A workbook whose label changes on every row gets a label per row, made
// over several slices and sized against the 150 samples.
void TestMainWindowWorkbooks::restoreLaysOutALabelPerRow()
{
    const int rows = 150;
    const QString fileName = m_work.filePath(QStringLiteral("labelperrow.xlsx"));
    QVERIFY(writeFpsWorkbook(fileName, rows, 1));

    // The window is empty here, so the question about clearing data does not come up and no answer
    // is planned.
    open(fileName);
    QTRY_VERIFY(!restoring());
    QCOMPARE(labels().size(), rows);
    // Stops before the last label, which stays open and has no width limit. Each closed one spans
    // a single row, so with a strip 1000 wide its limit is 1000 / 150 = 6.
    for (int i = 0; i + 1 < rows; ++i) {
        QCOMPARE(labels().at(i)->m_start, i);
        QCOMPARE(labels().at(i)->m_end, i + 1);
        QCOMPARE(labels().at(i)->maximumWidth(), stripWidth() / rows);
    }
    QCOMPARE(labels().last()->m_start, rows - 1);
    QCOMPARE(labels().last()->maximumWidth(), QWIDGETSIZE_MAX);
    // Tried repeatedly because new labels may become visible only after further events.
    QTRY_VERIFY(std::all_of(labels().begin(), labels().end(), [](TimeLabel *label) { return label->isVisible(); }));
}

void TestMainWindowWorkbooks::restoreRefusals()
{
    QFile damaged(m_work.filePath("damaged.xlsx"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Begins like the zip archive that an xlsx file is, but no archive follows. The suffix is
    // right, so the failure comes from reading the content.
    damaged.write("PK\x03\x04 not really a workbook");
    damaged.close();

    // No such file is written: the suffix alone is enough for the refusal.
    m_prompts->planFile(kOpenCaption, m_work.filePath("table.csv"));
    click("buttonOpenFile");
    QCOMPARE(m_prompts->requests().last().kind, PromptRequest::Warning);
    QCOMPARE(m_prompts->requests().last().title, QString::fromUtf8("提示"));
    QCOMPARE(texts().last(), QString::fromUtf8("文件后缀错误!"));
    QVERIFY(!MainWindowProbe::isRestored(m_window.get()));

    m_prompts->clear();
    click("buttonOpenFile"); // cancelled
    QCOMPARE(texts(), QStringList{QString()});
    QVERIFY(!MainWindowProbe::isRestored(m_window.get()));

    m_prompts->clear();
    open(damaged.fileName());
    // Unlike the wrong suffix, a damaged file is found out only once the restore runs, so the test
    // waits for its end.
    QTRY_VERIFY(!restoring());
    QCOMPARE(texts().size(), 2);
    QVERIFY2(texts().last().startsWith(QString::fromUtf8("文件读取失败：")), qPrintable(texts().last()));
    QVERIFY(!view()->hasData());
}

void TestMainWindowWorkbooks::droppedWorkbookRestoresWithoutDialog()
{
    const QString fileName = saveSession(QStringLiteral("dropped.xlsx"));
    m_prompts->clear();
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    // The events keep just a pointer to the mime data, so it has to outlive both of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(fileName)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A drop follows an accepted drag enter, so the enter event is sent first although it is built
    // second.
    QCoreApplication::sendEvent(m_window.get(), &enter);
    QCoreApplication::sendEvent(m_window.get(), &drop);
    QTRY_VERIFY(!restoring());
    QVERIFY(!asked(PromptRequest::OpenFile));
    QVERIFY(MainWindowProbe::isRestored(m_window.get()));
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->sampleCount(), 5);

    // The next click asks for a file again.
    m_prompts->clear();
    // The dropped file's name must not stick to the button. No clearing question is planned, since
    // a restored view does not ask it.
    click("buttonOpenFile");
    QVERIFY(asked(PromptRequest::OpenFile));
}

// While the file is read the strip's place says that a restore runs, and
// the window's save answers as for any restored view.
void TestMainWindowWorkbooks::restoreShowsThatItRuns()
{
    const QString fileName = m_work.filePath(QStringLiteral("shows.xlsx"));
    // 3000 rows at 600 per label give the five labels expected below, and enough reading for the
    // restore to be still running after the click.
    QVERIFY(writeFpsWorkbook(fileName, 3000, 600));
    QWidget *strip = m_window->findChild<QWidget *>(QStringLiteral("widgetLabelContains"));
    // Finds the note by its text among all labels of the window, or returns null. The cast gives
    // both returns the same type, which the lambda's deduced return type needs.
    const auto note = [this] {
        for (QLabel *label : m_window->findChildren<QLabel *>()) {
            if (label->text() == QString::fromUtf8("正在恢复文件..."))
                return label;
        }
        return static_cast<QLabel *>(nullptr);
    };
    // The note exists from the start and is merely hidden, so the visibility checks below have
    // something to look at.
    QVERIFY(note());
    QVERIFY(!note()->isVisible());

    open(fileName);
    QVERIFY(restoring());
    QVERIFY(note()->isVisible());
    QVERIFY(!strip->isVisible());
    m_prompts->clear();
    click("buttonSave");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("当前为恢复文件曲线，无法保存!")});

    QTRY_VERIFY(!restoring());
    QVERIFY(!note()->isVisible());
    QVERIFY(strip->isVisible());
    QCOMPARE(labels().size(), 5);
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->sampleCount(), 3000);
}

// Another workbook opened while a restore runs ends that restore, whether
// its file is still being read or its rows are reaching the charts: the
// charts then hold nothing of it.
void TestMainWindowWorkbooks::anotherWorkbookReplacesTheRestore_data()
{
    restoreStages();
}

void TestMainWindowWorkbooks::anotherWorkbookReplacesTheRestore()
{
    QFETCH(bool, charting);
    const QString second = m_work.filePath(QStringLiteral("second.xlsx"));
    // 70 rows at 20 per label make labels of 20, 20, 20 and 10 rows. The FPS is 45 here and 30 in
    // the first workbook, so a leftover row would show in the values as well as in the count.
    QVERIFY(writeFpsWorkbook(second, 70, 20, 45));
    openLongRestore(QStringLiteral("first.xlsx"), charting);
    if (QTest::currentTestFailed())
        return;
    open(second);
    // restoring() stays true across the change of workbook, so this waits for the second one to
    // finish.
    QTRY_VERIFY(!restoring());
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->values(), QVector<double>(70, 45));
    QCOMPARE(MainWindowProbe::sampleCount(m_window.get()), 70);
    QCOMPARE(labels().size(), 4);
    QCOMPARE(labels().last()->m_text, QStringLiteral("label4"));
}

// A start that cannot begin, for want of a phone, leaves the restore to its
// end.
void TestMainWindowWorkbooks::startWithoutPhoneLeavesTheRestore()
{
    const QString fileName = m_work.filePath(QStringLiteral("kept.xlsx"));
    QVERIFY(writeFpsWorkbook(fileName, 5000, 1000));
    open(fileName);
    // Clicked while the restore is still running. The refusal must come before anything of the
    // restore is touched, which the full 5000 samples and five labels then confirm.
    click("buttonStart");
    QCOMPARE(texts().last(), QString::fromUtf8("请选择设备！"));
    QTRY_VERIFY(!restoring());
    QVERIFY(MainWindowProbe::isRestored(m_window.get()));
    QCOMPARE(view()->m_fpsPlot->m_curves.at(0)->sampleCount(), 5000);
    QCOMPARE(labels().size(), 5);
}

// Closing the window while a restore runs ends it without waiting for the
// file.
void TestMainWindowWorkbooks::closingDuringRestore_data()
{
    restoreStages();
}

void TestMainWindowWorkbooks::closingDuringRestore()
{
    QFETCH(bool, charting);
    openLongRestore(QStringLiteral("closing.xlsx"), charting);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_window->close());
    // Destroys the window while its restore has only just been ended. The later reset in cleanup()
    // then finds an empty pointer, which does nothing.
    m_window.reset();
}

void TestMainWindowWorkbooks::screenshot()
{
    const QString saved = QString::fromUtf8("截图已保存在根目录/data/screen/路径，且复制到剪贴板");
    // Emptied so that the picture found later can only come from this click.
    QGuiApplication::clipboard()->clear();
    click("buttonScreenShot");
    QCOMPARE(texts(), QStringList{saved});
    const QStringList pictures = QDir(QStringLiteral("data/screen")).entryList({"widget*.png"}, QDir::Files);
    QCOMPARE(pictures.size(), 1);
    const QImage picture(QStringLiteral("data/screen/") + pictures.first());
    // Four charts are shown by default, each taking its height plus 10, with 40 more for the page.
    // Charts 200 high would give 4 * 210 + 40 = 880.
    QCOMPARE(picture.height(), 4 * (view()->m_fpsPlot->height() + 10) + 40);
    QCOMPARE(QGuiApplication::clipboard()->image().size(), picture.size());

    // The folder cannot be made: the picture still reaches the clipboard.
    QDir(QStringLiteral("data")).removeRecursively();
    // A plain file under the name of the folder makes creating data/screen fail. init() removes it
    // before the next test.
    QFile blocker(QStringLiteral("data"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QGuiApplication::clipboard()->clear();
    m_prompts->clear();
    click("buttonScreenShot");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("截图保存失败，已复制到剪贴板")});
    QCOMPARE(QGuiApplication::clipboard()->image().size(), picture.size());
    QVERIFY(actionLog().contains("save widget screen failed"));

    // These are the four items shown by default. With them off there is no curve to draw, and the
    // window says so instead of saving an empty picture.
    for (const char *name : {"checkFPS", "checkCPUClock", "checkBattery", "checkTEMP"})
        item(name)->setChecked(false);
    m_prompts->clear();
    click("buttonScreenShot");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("未选择曲线")});
}

void TestMainWindowWorkbooks::screenshotOnNearlyFullDisk_data()
{
    QTest::addColumn<bool>("roomForAllButTheEnd");
    QTest::newRow("room for a page") << false;
    QTest::newRow("room for all but the end") << true;
}

// Saves onto a file system that runs full while the picture is written. The window must report the
// failure, leave no partial file and still fill the clipboard.
void TestMainWindowWorkbooks::screenshotOnNearlyFullDisk()
{
    QFETCH(bool, roomForAllButTheEnd);
    if (SmallFs::folder().isEmpty())
        QSKIP("needs the small file system of with_small_fs.sh");
    QVERIFY(QDir().mkpath(QStringLiteral("data")));
    // The link leads the window's usual screenshot path onto the small file system, so the window
    // itself needs no special setting.
    QVERIFY(QFile::link(SmallFs::folder(), QStringLiteral("data/screen")));
    qint64 room = 4096;
    if (roomForAllButTheEnd) {
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        // Encodes the same page in memory first to learn the size of the file, then leaves one
        // byte less than that.
        QVERIFY(ChartScreenshot(view()->m_plots).page().save(&buffer, "PNG"));
        // Rounded down to a whole page: the disk fills within the last one.
        room = png.size() - 1;
    }
    // A negative result means the disk could not be filled as asked, and the test would prove
    // nothing.
    QVERIFY(SmallFs::fillLeaving(room) >= 0);
    click("buttonScreenShot");
    QCOMPARE(texts(), QStringList{QString::fromUtf8("截图保存失败，已复制到剪贴板")});
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    QCOMPARE(QDir(SmallFs::folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    QVERIFY(!QGuiApplication::clipboard()->image().isNull());
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// declared in this source file, so its moc output has to be included below.
QTEST_MAIN(TestMainWindowWorkbooks)
#include "tst_mainwindow_workbooks.moc"
