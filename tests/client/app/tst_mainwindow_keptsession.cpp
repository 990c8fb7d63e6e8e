// The session a tester keeps, in the real window against simulated phones
// running the real service: a stopped session is saved with the facts of the
// phone it was started with, whatever happened to the phone choice since.
// Runs in a network namespace of its own on a private X server.
#include "customplot.h"
#include "displayview.h"
#include "document.h"
#include "mainwindowprobe.h"
#include "plotcurve.h"
#include "windowfixture.h"
#include "../pythonrun.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTcpSocket>
#include <QtTest>

namespace {

using namespace WindowTexts;

const QString kClearQuestion = QString::fromUtf8("当前存在数据，读取文件需清空数据，是否继续？");
const QString kOldFile = QString::fromUtf8("该xlsx文件版本过低，默认CPU结构为4，3，1");
const QString kSaveCaption = QStringLiteral("Save File");
const QString kOpenCaption = QString::fromUtf8("选择要恢复的xlsx文件");
constexpr int kSampleWait = 20000;

// Rows 3 to 7 of the workbook's first sheet as openpyxl reads them, each
// without its empty cells: the device block, "Stat", the captions, the
// statistics and the header row.
QList<QStringList> headRows(const QString &fileName)
{
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "rows = sheet.iter_rows(min_row=3, max_row=7, values_only=True)\n"
        "print(json.dumps([[str(v) for v in row if v is not None] for row in rows]))\n");
    QByteArray dumped;
    QList<QStringList> rows;
    if (!runPython({QStringLiteral("-c"), script, fileName}, &dumped))
        return rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(dumped).array()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    return rows;
}

// The sample rows of a workbook saved with a device block (header in row
// 7), numbered from 1 on; -1 when it cannot be read.
int savedRows(const QString &fileName)
{
    const QXlsx::Document saved(fileName);
    if (!saved.isLoaded())
        return -1;
    int rows = 0;
    for (std::optional<QXlsx::Cell> cell; (cell = saved.cellAt(8 + rows, 1)) && cell->value().toInt() == rows + 1;)
        ++rows;
    return rows;
}

bool serviceAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 4396);
    return socket.waitForConnected(1000);
}

} // namespace

class TestMainWindowKeptSession : public QObject, public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptSessionIsSavedWithItsPhone_data();
    void keptSessionIsSavedWithItsPhone();

private:
    // The live phone Mi10 (clusters 4-3-1) chosen by its USB entry, beside
    // the four-core Pixel, with a session started that has taken in at
    // least two samples.
    void startMi10Session();
    int sampleCount() const { return MainWindowProbe::sampleCount(m_window.get()); }

    SimPhone *m_mi10 = nullptr;
};

void TestMainWindowKeptSession::initTestCase()
{
    prepareFolder();
    // The service's port must be free: the test runs in a network namespace of its own.
    QVERIFY(!serviceAnswers());
}

void TestMainWindowKeptSession::init()
{
    prepareTest();
}

void TestMainWindowKeptSession::cleanup()
{
    m_mi10 = nullptr;
    endTest();
}

void TestMainWindowKeptSession::startMi10Session()
{
    m_mi10 = addPhone({"--serial", "A9", "--model", "Mi10"});
    QVERIFY(m_mi10);
    QVERIFY(addPhone({"--serial", "B1", "--model", "Pixel", "--profile", "generic"}));
    m_mi10->startLive();
    openWindow(4);
    choose(QStringLiteral("Mi10(USB)"));
    click("buttonStart");
    QTRY_VERIFY_WITH_TIMEOUT(sampleCount() >= 2, kSampleWait);
}

// A stopped session stays drawn when another phone is chosen, or when its
// own phone's cable is pulled and no phone is current: it is saved with the
// facts of the phone it was started with, and its restore draws that
// phone's eight CPU curves.
void TestMainWindowKeptSession::keptSessionIsSavedWithItsPhone_data()
{
    QTest::addColumn<bool>("cablePulled");
    QTest::newRow("another phone chosen") << false;
    QTest::newRow("cable pulled") << true;
}

void TestMainWindowKeptSession::keptSessionIsSavedWithItsPhone()
{
    QFETCH(bool, cablePulled);
    startMi10Session();
    if (QTest::currentTestFailed())
        return;
    m_prompts->plan(kSaveQuestion, QMessageBox::Cancel);
    click("buttonStart");
    QCOMPARE(button("buttonStart")->text(), kStart);

    if (cablePulled) {
        m_mi10->setPlugged(false);
        MainWindowProbe::refreshDevices(m_window.get());
        QTRY_COMPARE_WITH_TIMEOUT(chooser()->count(), 2, 10000);
        QVERIFY(!MainWindowProbe::currentDevice(m_window.get()));
    } else {
        choose(QStringLiteral("Pixel(USB)"));
        QCOMPARE(MainWindowProbe::currentDevice(m_window.get())->policies.size(), 1);
    }
    auto *view = m_window->findChild<DisplayView *>();
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);

    const QString saved = m_work.filePath(QStringLiteral("data/kept.xlsx"));
    m_prompts->planFile(kSaveCaption, saved);
    const int kept = sampleCount();
    click("buttonSave");
    const QList<QStringList> head = headRows(saved);
    QCOMPARE(head.size(), 5);
    QCOMPARE(head.at(0), QStringList({"Mi10", "PolicyNum:3", "4", "3", "1"}));
    QCOMPARE(head.at(4).mid(0, 3), QStringList({"Num", "Time", "Label"}));
    for (int core = 0; core < 8; ++core)
        QVERIFY(head.at(4).contains(QStringLiteral("CPUClock%1[MHz]").arg(core)));
    QVERIFY(!head.at(4).contains(QStringLiteral("CPUClock8[MHz]")));
    QCOMPARE(savedRows(saved), kept);

    m_prompts->clear();
    m_prompts->plan(kClearQuestion, QMessageBox::Yes);
    m_prompts->planFile(kOpenCaption, saved);
    click("buttonOpenFile");
    QTRY_VERIFY(!MainWindowProbe::isRestoring(m_window.get()));
    QVERIFY(!m_prompts->texts().contains(kOldFile));
    QCOMPARE(view->m_cpuClockPlot->curveCount(), 8);
    QCOMPARE(view->m_cpuClockPlot->m_curves.at(7)->sampleCount(), kept);
}

QTEST_MAIN(TestMainWindowKeptSession)
#include "tst_mainwindow_keptsession.moc"
