// The session's files on a session and a chart column of their own, without
// a window or a phone: which saves are refused, the save offered at a stop,
// a workbook restored and then refused for saving, and what a drop restores.
#include "config.h"
#include "displayview.h"
#include "document.h"
#include "mainwindowprobe.h"
#include "plotcurve.h"
#include "promptrecorder.h"
#include "samplefixture.h"
#include "samplingsession.h"
#include "sessionfiles.h"
#include "standinlink.h"
#include "workbookfixture.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using State = SamplingSession::State;

const QString kSaveCaption = QStringLiteral("Save File");
const QString kOpenCaption = QString::fromUtf8("选择要恢复的xlsx文件");
const QString kSaveQuestion = QString::fromUtf8("是否保存数据");
const QString kClearQuestion = QString::fromUtf8("当前存在数据，读取文件需清空数据，是否继续？");
const QString kRestoredRefusal = QString::fromUtf8("当前为恢复文件曲线，无法保存!");

QStringList savedWorkbooks()
{
    return QDir(QStringLiteral("data")).entryList({QStringLiteral("*.xlsx")}, QDir::Files);
}

} // namespace

class TestSessionFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveIsRefused_data();
    void saveIsRefused();
    void offeredSave_data();
    void offeredSave();
    void quitSavesTheSessionAsItStands_data();
    void quitSavesTheSessionAsItStands();
    void saveDuringAStartWritesWhatWasKept_data();
    void saveDuringAStartWritesWhatWasKept();
    void restoredWorkbookIsNotSavedAgain();
    void drop_data();
    void drop();

private:
    void feed(int samples);
    // A workbook of rows samples with a device block and an FPS column.
    QString writeWorkbook(const QString &name, int rows);
    QStringList texts() const { return m_prompts->texts(); }
    bool asked(PromptRequest::Kind kind) const;
    int fpsValues() const { return m_view->m_fpsPlot->m_curves.at(0)->sampleCount(); }

    QTemporaryDir m_work;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<StandInLink> m_link;
    std::unique_ptr<SamplingSession> m_session;
    std::unique_ptr<QWidget> m_window;
    DisplayView *m_view = nullptr;
    SessionFiles *m_files = nullptr;
};

void TestSessionFiles::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
}

// Wired as the main window wires them.
void TestSessionFiles::init()
{
    QDir(QStringLiteral("data")).removeRecursively();
    Config::getInstance()->setSavePath(QString());
    m_prompts = std::make_unique<PromptRecorder>();
    m_link = std::make_unique<StandInLink>();
    m_session = std::make_unique<SamplingSession>(*m_link);
    m_window = std::make_unique<QWidget>();
    m_view = new DisplayView(m_window.get());
    m_view->setItems(m_session->command(), DeviceProfile());
    m_files = new SessionFiles(*m_session, *m_view, m_window.get());
    connect(m_session.get(), &SamplingSession::cleared, m_view, &DisplayView::reset);
    connect(m_session.get(), &SamplingSession::sampleAdded, m_view, &DisplayView::addData);
    connect(m_view, &DisplayView::SIG_FrameCoordinate, m_files, &SessionFiles::writeFrameTimes);
}

void TestSessionFiles::cleanup()
{
    m_window.reset();
    m_session.reset();
    m_link.reset();
    m_prompts.reset();
}

void TestSessionFiles::feed(int samples)
{
    for (int i = 0; i < samples; ++i)
        m_session->addSample(parsedSample(i));
}

QString TestSessionFiles::writeWorkbook(const QString &name, int rows)
{
    const QString fileName = m_work.filePath(name);
    return writeFpsWorkbook(fileName, rows) ? fileName : QString();
}

bool TestSessionFiles::asked(PromptRequest::Kind kind) const
{
    return std::any_of(m_prompts->requests().begin(), m_prompts->requests().end(),
                       [kind](const PromptRequest &request) { return request.kind == kind; });
}

// Refused saves say why and ask for no name, also when automatic. A start
// the service has not answered yet, paused or not, changes nothing of it.
void TestSessionFiles::saveIsRefused_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("then");
    QTest::addColumn<QString>("text");
    const QString noData = QString::fromUtf8("当前无数据，无法保存！");
    QTest::newRow("no samples") << State::Stopped << 0 << QString() << noData;
    QTest::newRow("no samples, start not answered") << State::Idle << 0 << "start" << noData;
    QTest::newRow("running") << State::Running << 2 << QString() << QString::fromUtf8("请先停止或暂停测试！");
    QTest::newRow("restored") << State::Restored << 2 << QString() << kRestoredRefusal;
    QTest::newRow("restored, start not answered") << State::Restored << 2 << "start" << kRestoredRefusal;
    QTest::newRow("restored, start paused before its answer")
        << State::Restored << 2 << "start, pause" << kRestoredRefusal;
}

void TestSessionFiles::saveIsRefused()
{
    QFETCH(State, state);
    QFETCH(int, samples);
    QFETCH(QString, then);
    QFETCH(QString, text);
    MainWindowProbe::setSessionState(*m_session, state);
    feed(samples);
    if (then.startsWith(QLatin1String("start")))
        QVERIFY(m_session->start(DeviceProfile()));
    if (then.endsWith(QLatin1String("pause")))
        m_session->pause();
    for (const bool automatic : {false, true}) {
        m_prompts->clear();
        m_files->save(automatic);
        QCOMPARE(texts(), QStringList{text});
    }
    QVERIFY(savedWorkbooks().isEmpty());
}

void TestSessionFiles::offeredSave_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("saved");
    QTest::newRow("automatic") << true << int(QMessageBox::Cancel) << QStringList() << 1;
    QTest::newRow("agreed") << false << int(QMessageBox::Ok) << QStringList({kSaveQuestion, QString()}) << 1;
    QTest::newRow("declined") << false << int(QMessageBox::Cancel) << QStringList{kSaveQuestion} << 0;
}

void TestSessionFiles::offeredSave()
{
    QFETCH(bool, automatic);
    QFETCH(int, answer);
    QFETCH(QStringList, asked);
    QFETCH(int, saved);
    MainWindowProbe::setSessionState(*m_session, State::Stopped);
    feed(3);
    m_prompts->plan(kSaveQuestion, QMessageBox::StandardButton(answer));
    m_prompts->planFile(kSaveCaption, m_work.filePath(QStringLiteral("data/offered.xlsx")));
    m_files->offerSave(automatic);
    QCOMPARE(texts(), asked);
    QCOMPARE(savedWorkbooks().size(), saved);
    QCOMPARE(m_session->hasUnsavedSamples(), saved == 0);
}

// Saving before a quit neither pauses nor stops a running session: the quit
// is not certain until the file is written, and a tester who cancels the
// dialog, or whose file cannot be written, finds the session as it was. The
// file holds the samples that came while the dialog was open.
void TestSessionFiles::quitSavesTheSessionAsItStands_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("saved") << QStringLiteral("data/quit.xlsx") << true << QStringList({kSaveQuestion, QString()});
    QTest::newRow("dialog cancelled") << QString() << false << QStringList({kSaveQuestion, QString()});
    QTest::newRow("write fails") << QStringLiteral("missing/quit.xlsx") << false
                                 << QStringList({kSaveQuestion, QString(), QString::fromUtf8("数据保存失败：")});
}

void TestSessionFiles::quitSavesTheSessionAsItStands()
{
    QFETCH(QString, fileName);
    QFETCH(bool, saved);
    QFETCH(QStringList, asked);
    QVERIFY(m_session->start(DeviceProfile()));
    feed(2);
    m_link->orders.clear();
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    if (!fileName.isEmpty())
        m_prompts->planFile(kSaveCaption, m_work.filePath(fileName));
    m_prompts->holdOpen(kSaveCaption, [this] {
        m_session->addSample(parsedSample(m_session->sampleCount()));
        return m_session->sampleCount() == 4;
    });

    QCOMPARE(m_files->saveBeforeQuit(), saved);
    QCOMPARE(m_session->state(), State::Running);
    QCOMPARE(m_link->orders, QVector<int>());
    QCOMPARE(m_session->hasUnsavedSamples(), !saved);
    QCOMPARE(texts().size(), asked.size());
    for (int i = 0; i < asked.size(); ++i)
        QVERIFY2(texts().at(i).startsWith(asked.at(i)), qPrintable(texts().at(i)));
    if (!saved)
        return;
    const QXlsx::Document workbook(m_work.filePath(fileName));
    QCOMPARE(workbook.cellAt(7, 1)->text(), QStringLiteral("Num"));
    QCOMPARE(workbook.cellAt(11, 1)->value().toInt(), 4);
    QVERIFY(!workbook.cellAt(12, 1));
}

// While a start waits for the service's answer, the session kept is what a
// save writes, whole: an answer that comes while the question or the dialog
// is open waits until the save is done, and then begins the session as it
// would have. A quit the tester abandons changes nothing.
void TestSessionFiles::saveDuringAStartWritesWhatWasKept_data()
{
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("pausedStart");
    QTest::addColumn<QString>("fileName");
    for (const bool quit : {false, true}) {
        for (const bool pausedStart : {false, true}) {
            const char *how = quit ? "quit" : "save";
            const char *start = pausedStart ? "paused start" : "start";
            QTest::addRow("%s, %s, saved", how, start) << quit << pausedStart << QStringLiteral("data/kept.xlsx");
            QTest::addRow("%s, %s, dialog cancelled", how, start) << quit << pausedStart << QString();
        }
    }
}

void TestSessionFiles::saveDuringAStartWritesWhatWasKept()
{
    QFETCH(bool, quit);
    QFETCH(bool, pausedStart);
    QFETCH(QString, fileName);
    DeviceProfile phone;
    phone.model = QStringLiteral("Mi10");
    QVERIFY(m_session->start(phone));
    feed(3);
    QVERIFY(m_session->stop());
    phone.model = QStringLiteral("Pixel");
    QVERIFY(m_session->start(phone));
    if (pausedStart)
        m_session->pause();
    m_prompts->plan(kSaveQuestion, QMessageBox::Ok);
    if (!fileName.isEmpty())
        m_prompts->planFile(kSaveCaption, m_work.filePath(fileName));
    // The service's answer and the sample after it come while the dialog is open.
    int answered = 0;
    m_prompts->holdOpen(kSaveCaption, [&] {
        m_session->addSample(parsedSample(10 + answered));
        return ++answered == 2;
    });

    if (quit)
        QCOMPARE(m_files->saveBeforeQuit(), !fileName.isEmpty());
    else
        m_files->save(false);
    QCOMPARE(answered, 2);
    if (!fileName.isEmpty()) {
        const QXlsx::Document workbook(m_work.filePath(fileName));
        QCOMPARE(workbook.cellAt(3, 1)->text(), QStringLiteral("Mi10"));
        QCOMPARE(workbook.cellAt(7, 1)->text(), QStringLiteral("Num"));
        QCOMPARE(workbook.cellAt(10, 1)->value().toInt(), 3);
        QVERIFY(!workbook.cellAt(11, 1));
    }
    // The answer began the session once the save was done.
    QCOMPARE(m_session->state(), pausedStart ? State::Paused : State::Running);
    QCOMPARE(m_session->phone()->model, QStringLiteral("Pixel"));
    QCOMPARE(m_session->records().size(), 2);
    QCOMPARE(m_session->records().first().time, parsedSample(10).time);
    QVERIFY(m_session->hasUnsavedSamples());
}

// From the start of the restore on, the view is not saved again.
void TestSessionFiles::restoredWorkbookIsNotSavedAgain()
{
    const QString fileName = writeWorkbook(QStringLiteral("restored.xlsx"), 1000);
    QVERIFY(!fileName.isEmpty());
    QSignalSpy restoring(m_files, &SessionFiles::restoring);
    QSignalSpy finished(m_files, &SessionFiles::restoreFinished);
    m_prompts->planFile(kOpenCaption, fileName);
    m_files->openWorkbook();
    QVERIFY(m_files->isRestoring());
    QCOMPARE(restoring.size(), 1);
    QCOMPARE(restoring.first().first().toBool(), true);

    m_prompts->clear();
    m_files->save(false);
    QCOMPARE(texts(), QStringList{kRestoredRefusal});
    QTRY_VERIFY(!m_files->isRestoring());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(fpsValues(), 1000);
    m_prompts->clear();
    m_files->save(false);
    QCOMPARE(texts(), QStringList{kRestoredRefusal});
    QVERIFY(savedWorkbooks().isEmpty());
}

// A drag is taken only when its first file is a workbook; a drop restores
// it without a dialog unless a session is being recorded.
void TestSessionFiles::drop_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("restored");
    QTest::newRow("workbook") << QStringList{"run.xlsx"} << State::Idle << true << QStringList() << 5;
    QTest::newRow("workbook on a stopped session")
        << QStringList{"run.xlsx"} << State::Stopped << true << QStringList{kClearQuestion} << 5;
    QTest::newRow("workbook while recording") << QStringList{"run.xlsx"} << State::Running << true
                                              << QStringList{QString::fromUtf8("正在测试中,请先停止!")} << 2;
    QTest::newRow("upper-case suffix") << QStringList{"run.XLSX"} << State::Idle << false << QStringList() << 0;
    QTest::newRow("picture first") << QStringList{"a.png", "run.xlsx"} << State::Idle << false << QStringList()
                                   << 0;
    QTest::newRow("no files") << QStringList() << State::Idle << false << QStringList() << 0;
}

void TestSessionFiles::drop()
{
    QFETCH(QStringList, names);
    QFETCH(State, state);
    QFETCH(bool, accepted);
    QFETCH(QStringList, texts);
    QFETCH(int, restored);
    QVERIFY(!writeWorkbook(QStringLiteral("run.xlsx"), 5).isEmpty());
    if (state != State::Idle) {
        MainWindowProbe::setSessionState(*m_session, state);
        feed(2);
    }
    QList<QUrl> urls;
    for (const QString &name : qAsConst(names))
        urls << QUrl::fromLocalFile(m_work.filePath(name));
    QMimeData mime;
    mime.setUrls(urls);
    QCOMPARE(SessionFiles::isWorkbookDrag(mime), accepted);
    if (!accepted)
        return;

    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    m_files->restoreDropped(mime);
    QTRY_VERIFY(!m_files->isRestoring());
    QCOMPARE(this->texts(), texts);
    QVERIFY(!asked(PromptRequest::OpenFile));
    QCOMPARE(fpsValues(), restored);
    QCOMPARE(m_session->state(), state == State::Running ? State::Running : State::Restored);
}

QTEST_MAIN(TestSessionFiles)
#include "tst_sessionfiles.moc"
