// The auto-test script editor off screen: time edits, selectors, the context
// menu, recorded taps, the auto-test button and the script files.
#include "autotestfile.h"
#include "promptrecorder.h"
#include "toolbox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

Q_DECLARE_METATYPE(QVector<UTIL_PARA_OPERATE>)

// Moves the recording clock and fills the script without building rows.
class ToolBoxProbe
{
public:
    static void startClockAgo(ToolBox &box, qint64 msec)
    {
        box.m_startTime = QDateTime::currentDateTime().addMSecs(-msec);
    }
    static void fillWithoutRows(ToolBox &box, int steps)
    {
        box.m_operations.resize(steps);
        box.findChild<QTableWidget *>(QStringLiteral("tableList"))->setRowCount(steps);
    }
};

namespace {

const QString kTime = QString::fromUtf8("时间");
const QString kDeleteQuestion = QString::fromUtf8("是否删除本行数据?");
const QStringList kTitles{QString::fromUtf8("操作对象"), QString::fromUtf8("命令"), kTime, "X", "Y",
                          QString::fromUtf8("备注")};
const QStringList kDesktopCommands{QString::fromUtf8("无"), QString::fromUtf8("开始"), QString::fromUtf8("停止"),
                                   QString::fromUtf8("暂停"), QString::fromUtf8("恢复")};

enum Column { ObjectColumn, CommandColumn, TimeColumn, XColumn, YColumn, RemarkColumn };

UTIL_PARA_OPERATE step(int object, const QString &time, double x = 0.5, double y = 0.25)
{
    UTIL_PARA_OPERATE op;
    op.object = object;
    op.time = time;
    op.x = x;
    op.y = y;
    return op;
}

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestToolBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void normalizeTimeText_data();
    void normalizeTimeText();
    void timeEdit_data();
    void timeEdit();
    void positionAndRemarkEdits();
    void objectAndCommandSelectors();
    void contextMenu();
    void deleteRow();
    void recordedTaps();
    void recordingStopsAtTenThousandSteps();
    void autoTestButton();
    void resetEmptiesTheScript();
    void saveAndOpen();
    void refusedFileKeepsScript();
    void failedSaveKeepsOldFile();

private:
    QTableWidget *table() const { return m_box->findChild<QTableWidget *>(QStringLiteral("tableList")); }
    QComboBox *selector(int row, Column column) const
    {
        return qobject_cast<QComboBox *>(table()->cellWidget(row, column));
    }
    QString cell(int row, Column column) const { return table()->item(row, column)->text(); }
    QStringList times() const;
    void setScript(const QVector<UTIL_PARA_OPERATE> &steps);
    void runMenuAction(int row, Column column, const QString &text);

    QTemporaryDir m_dir;
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<ToolBox> m_box;
};

void TestToolBox::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestToolBox::init()
{
    m_prompts = std::make_unique<PromptRecorder>();
    m_box = std::make_unique<ToolBox>();
    m_box->resetOperations();
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box.get()));
}

void TestToolBox::cleanup()
{
    m_box.reset();
    m_prompts.reset();
}

QStringList TestToolBox::times() const
{
    QStringList all;
    for (int row = 0; row < table()->rowCount(); ++row) {
        // The cells show what the script holds.
        if (cell(row, TimeColumn) != m_box->operations().at(row).time)
            return {QStringLiteral("cell %1 differs from its step").arg(row)};
        all << cell(row, TimeColumn);
    }
    return all;
}

void TestToolBox::setScript(const QVector<UTIL_PARA_OPERATE> &steps)
{
    for (const UTIL_PARA_OPERATE &op : steps)
        m_box->insertOperationRow(op, table()->rowCount());
}

// Opens the context menu on a cell as a right click does and clicks the action.
void TestToolBox::runMenuAction(int row, Column column, const QString &text)
{
    QTableWidget *list = table();
    auto *menu = list->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *action = nullptr;
    for (QAction *candidate : menu->actions()) {
        if (candidate->text() == text)
            action = candidate;
    }
    QVERIFY(action);
    QTimer poll;
    QDeadlineTimer deadline(10000);
    connect(&poll, &QTimer::timeout, menu, [&] {
        if (menu->isVisible()) {
            poll.stop();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        } else if (deadline.hasExpired()) {
            poll.stop();
        }
    });
    poll.start(10);
    const QRect rect = list->visualRect(list->model()->index(row, column));
    emit list->customContextMenuRequested(rect.center());
    QVERIFY(!menu->isVisible());
    QVERIFY(!deadline.hasExpired());
}

void TestToolBox::normalizeTimeText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("seconds") << "5" << "00:00:05.000";
    QTest::newRow("minutes and seconds") << "1:2" << "00:01:02.000";
    QTest::newRow("hours") << "1:2:3.5" << "01:02:03.500";
    QTest::newRow("fraction") << "7.25" << "00:00:07.250";
    QTest::newRow("milliseconds cut") << "59.9999" << "00:00:59.999";
    QTest::newRow("one millisecond") << "1.001" << "00:00:01.001";
    QTest::newRow("trailing point") << "5." << "00:00:05.000";
    QTest::newRow("last of the day") << "23:59:59.999" << "23:59:59.999";
    QTest::newRow("leading zeros") << "00:07:09" << "00:07:09.000";
    const QString refused;
    QTest::newRow("60 seconds") << "60" << refused;
    QTest::newRow("60 minutes") << "1:60" << refused;
    QTest::newRow("24 hours") << "24:0:0" << refused;
    QTest::newRow("four parts") << "1:2:3:4" << refused;
    QTest::newRow("point first") << ".5" << refused;
    QTest::newRow("letter") << "1a" << refused;
    QTest::newRow("empty") << "" << refused;
    QTest::newRow("empty seconds") << "1:" << refused;
    QTest::newRow("empty minutes") << ":5" << refused;
    QTest::newRow("negative") << "-1" << refused;
    QTest::newRow("two points") << "1.2.3" << refused;
    QTest::newRow("huge minutes") << "99999999999:0" << refused;
    QTest::newRow("blank") << " 5" << refused;
}

void TestToolBox::normalizeTimeText()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalised);
    QString text = typed;
    QCOMPARE(ToolBox::normalizeTimeText(text), !normalised.isEmpty());
    QCOMPARE(text, normalised.isEmpty() ? typed : normalised);
}

void TestToolBox::timeEdit_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    const QStringList three{"00:00:01.000", "00:00:02.000", "00:00:03.000"};
    QTest::newRow("later rows keep their spacing")
        << three << 1 << "5" << QStringList{"00:00:01.000", "00:00:05.000", "00:00:06.000"};
    QTest::newRow("earlier than the step before")
        << three << 2 << "0.5" << QStringList{"00:00:01.000", "00:00:02.000", "00:00:00.500"};
    QTest::newRow("wraps past midnight")
        << QStringList{"00:00:03.000", "00:00:01.000"} << 0 << "1"
        << QStringList{"00:00:01.000", "23:59:59.000"};
    QTest::newRow("refused text") << three << 1 << "1:60" << three;
    QTest::newRow("unreadable stored time")
        << QStringList{"soon", "00:00:02.000"} << 0 << "4" << QStringList{"", "00:00:02.000"};
}

void TestToolBox::timeEdit()
{
    QFETCH(QStringList, before);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    for (const QString &time : before)
        setScript({step(1, time)});
    table()->item(row, TimeColumn)->setText(typed);
    QCOMPARE(times(), after);
}

void TestToolBox::positionAndRemarkEdits()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000")});
    QCOMPARE(cell(0, XColumn), QStringLiteral("0.5000"));
    QCOMPARE(cell(0, YColumn), QStringLiteral("0.2500"));
    QCOMPARE(cell(1, XColumn), QString());
    QCOMPARE(table()->item(1, XColumn)->flags(), Qt::ItemIsEditable);

    table()->item(0, XColumn)->setText(QStringLiteral("0.75"));
    table()->item(0, YColumn)->setText(QStringLiteral("abc"));
    table()->item(0, RemarkColumn)->setText(QString::fromUtf8("登录按钮"));
    table()->item(1, XColumn)->setText(QStringLiteral("0.9"));
    const UTIL_PARA_OPERATE &phone = m_box->operations().at(0);
    QCOMPARE(phone.x, 0.75);
    QCOMPARE(phone.y, 0.0);
    QCOMPARE(cell(0, YColumn), QStringLiteral("abc"));
    QCOMPARE(phone.remark, QString::fromUtf8("登录按钮"));
    QCOMPARE(m_box->operations().at(1).x, 0.5);
}

void TestToolBox::objectAndCommandSelectors()
{
    UTIL_PARA_OPERATE landscape = step(0, "00:00:01.000");
    landscape.orientation = 1;
    setScript({landscape});
    QComboBox *object = selector(0, ObjectColumn);
    QCOMPARE(itemsOf(object), QStringList({QString::fromUtf8("手机"), QString::fromUtf8("电脑")}));
    QCOMPARE(itemsOf(selector(0, CommandColumn)), QStringList{QString::fromUtf8("点击")});
    QVERIFY(object->lineEdit()->isReadOnly());

    // To the desktop: no position, the five desktop commands with "无" chosen.
    QTest::keyClick(object, Qt::Key_Down);
    QComboBox *command = selector(0, CommandColumn);
    QCOMPARE(itemsOf(command), kDesktopCommands);
    QCOMPARE(command->currentIndex(), 0);
    QCOMPARE(cell(0, XColumn), QString());
    QCOMPARE(table()->item(0, YColumn)->flags(), Qt::ItemIsEditable);
    QCOMPARE(m_box->operations().at(0).object, 1);
    QCOMPARE(m_box->operations().at(0).pcCommand, 0);

    QTest::keyClick(command, Qt::Key_Down);
    QTest::keyClick(command, Qt::Key_Down);
    QCOMPARE(m_box->operations().at(0).pcCommand, 2);

    // Back to the phone: the position starts at 0, 0; the orientation stays.
    QTest::keyClick(object, Qt::Key_Up);
    QCOMPARE(itemsOf(selector(0, CommandColumn)), QStringList{QString::fromUtf8("点击")});
    QCOMPARE(cell(0, XColumn), QStringLiteral("0.0000"));
    QCOMPARE(cell(0, YColumn), QStringLiteral("0.0000"));
    QVERIFY(table()->item(0, XColumn)->flags() & Qt::ItemIsEnabled);
    const UTIL_PARA_OPERATE &phone = m_box->operations().at(0);
    QCOMPARE(phone.object, 0);
    QCOMPARE(phone.x, 0.0);
    QCOMPARE(phone.y, 0.0);
    QCOMPARE(phone.orientation, 1);
}

void TestToolBox::contextMenu()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000"), step(0, "00:00:03.000")});
    QClipboard *clipboard = QApplication::clipboard();

    runMenuAction(1, TimeColumn, QString::fromUtf8("复制"));
    QCOMPARE(clipboard->text(), QStringLiteral("00:00:02.000"));
    // The selector columns have no text to copy.
    runMenuAction(0, CommandColumn, QString::fromUtf8("复制"));
    QCOMPARE(clipboard->text(), QStringLiteral("00:00:02.000"));

    // A pasted time is taken as a typed one: the later rows move with it.
    clipboard->setText(QStringLiteral("1:2"));
    runMenuAction(1, TimeColumn, QString::fromUtf8("粘贴"));
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:01:02.000", "00:01:03.000"}));
    clipboard->setText(QStringLiteral("abc"));
    runMenuAction(0, XColumn, QString::fromUtf8("粘贴"));
    QCOMPARE(m_box->operations().at(0).x, 0.0);

    runMenuAction(1, RemarkColumn, QString::fromUtf8("向上插入"));
    runMenuAction(0, RemarkColumn, QString::fromUtf8("向下插入"));
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:00:01.000", "00:01:02.000", "00:01:02.000",
                                   "00:01:03.000"}));
    QCOMPARE(m_box->operations().at(2).object, 1);
    QCOMPARE(m_box->operations().at(3).object, 1);
    QCOMPARE(itemsOf(selector(2, CommandColumn)), kDesktopCommands);
    QCOMPARE(m_box->operations().size(), table()->rowCount());
}

void TestToolBox::deleteRow()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000"), step(0, "00:00:03.000")});
    m_prompts->plan(kDeleteQuestion, QMessageBox::No);
    runMenuAction(1, TimeColumn, QString::fromUtf8("删除行"));
    QCOMPARE(times().size(), 3);
    QCOMPARE(m_prompts->requests().size(), 1);
    const PromptRequest &question = m_prompts->requests().first();
    QCOMPARE(question.kind, PromptRequest::Plain);
    QVERIFY(question.title.isEmpty());
    QCOMPARE(question.text, kDeleteQuestion);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);

    m_prompts->plan(kDeleteQuestion, QMessageBox::Yes);
    runMenuAction(1, TimeColumn, QString::fromUtf8("删除行"));
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:00:03.000"}));
    QCOMPARE(m_box->operations().at(1).object, 0);
}

void TestToolBox::recordedTaps()
{
    setScript({step(1, "00:00:00.500")});
    ToolBoxProbe::startClockAgo(*m_box, 61500);
    m_box->addRecordedTap(0.25, 0.75, 1);
    // A clock past 24 hours starts again at 00.
    ToolBoxProbe::startClockAgo(*m_box, 24 * 3600 * 1000 + 2000);
    m_box->addRecordedTap(1.0, 0.0, 0);

    QCOMPARE(table()->rowCount(), 3);
    const UTIL_PARA_OPERATE &tap = m_box->operations().at(1);
    const int elapsed = QTime(0, 0).msecsTo(QTime::fromString(tap.time, "hh:mm:ss.zzz"));
    QVERIFY2(elapsed >= 61500 && elapsed < 61500 + 5000, qPrintable(tap.time));
    QCOMPARE(tap.object, 0);
    QCOMPARE(tap.phoneCommand, 0);
    QCOMPARE(tap.orientation, 1);
    QCOMPARE(selector(1, ObjectColumn)->currentText(), QString::fromUtf8("手机"));
    QCOMPARE(selector(1, CommandColumn)->currentText(), QString::fromUtf8("点击"));
    QCOMPARE(cell(1, XColumn), QStringLiteral("0.2500"));
    QCOMPARE(cell(1, YColumn), QStringLiteral("0.7500"));
    QCOMPARE(cell(1, RemarkColumn), QString());
    QVERIFY(m_box->operations().at(2).time.startsWith(QLatin1String("00:00:0")));
    QCOMPARE(cell(2, XColumn), QStringLiteral("1.0000"));
}

void TestToolBox::recordingStopsAtTenThousandSteps()
{
    ToolBoxProbe::fillWithoutRows(*m_box, 9999);
    m_box->addRecordedTap(0.5, 0.5, 0);
    m_box->addRecordedTap(0.5, 0.5, 0);
    QCOMPARE(m_box->operations().size(), 10000);
    QCOMPARE(table()->rowCount(), 10000);
    QCOMPARE(m_box->operations().last().x, 0.5);
}

void TestToolBox::autoTestButton()
{
    setScript({step(1, "00:00:01.000")});
    auto *button = m_box->findChild<QPushButton *>(QStringLiteral("autoTest"));
    m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(7);
    QSignalSpy run(m_box.get(), &ToolBox::autoTest);
    QSignalSpy stop(m_box.get(), &ToolBox::stopAutoTest);
    int count = 0;
    connect(m_box.get(), &ToolBox::autoTest, this,
            [&](QVector<UTIL_PARA_OPERATE> &steps, int loops) { count = steps.size() * 1000 + loops; });

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(run.count(), 1);
    QCOMPARE(count, 1007);
    QCOMPARE(button->text(), QString::fromUtf8("停止"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(button->text(), QString::fromUtf8("自动测试"));

    // A run that ends by itself gives the button back.
    QTest::mouseClick(button, Qt::LeftButton);
    m_box->autoTestEnded();
    QCOMPARE(button->text(), QString::fromUtf8("自动测试"));
    QCOMPARE(stop.count(), 1);
}

void TestToolBox::resetEmptiesTheScript()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000")});
    m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(9);
    m_box->resetOperations();
    QCOMPARE(table()->rowCount(), 0);
    QVERIFY(m_box->operations().isEmpty());
    QCOMPARE(m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->value(), 3);
    QStringList titles;
    for (int c = 0; c < table()->columnCount(); ++c)
        titles << table()->horizontalHeaderItem(c)->text();
    QCOMPARE(titles, kTitles);
}

void TestToolBox::saveAndOpen()
{
    UTIL_PARA_OPERATE start = step(1, "00:00:03.000");
    start.pcCommand = 1;
    start.remark = QString::fromUtf8("开始");
    setScript({start, step(0, "00:00:04.000", 0.125, 0.875)});

    // A name without suffix gets ".par".
    const QString name = m_dir.filePath(QStringLiteral("script"));
    m_prompts->planFile(QStringLiteral("Save File"), name);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(QFile::exists(name + ".par"));
    const PromptRequest &dialog = m_prompts->requests().first();
    QCOMPARE(dialog.directory, QStringLiteral("./AutoTest"));
    QCOMPARE(dialog.filter, QStringLiteral("(*.par)"));

    m_box->resetOperations();
    m_prompts->planFile(QStringLiteral("Open File"), name + ".par");
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
    QCOMPARE(times(), QStringList({"00:00:03.000", "00:00:04.000"}));
    QCOMPARE(selector(0, CommandColumn)->currentText(), QString::fromUtf8("开始"));
    QCOMPARE(cell(0, RemarkColumn), QString::fromUtf8("开始"));
    QCOMPARE(cell(1, XColumn), QStringLiteral("0.1250"));
    QCOMPARE(m_box->operations().at(1).y, 0.875);
    QCOMPARE(table()->horizontalHeaderItem(TimeColumn)->text(), kTime);

    // A cancelled dialog changes nothing.
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
    QCOMPARE(times().size(), 2);
}

void TestToolBox::refusedFileKeepsScript()
{
    setScript({step(1, "00:00:01.000")});
    const QString damaged = m_dir.filePath(QStringLiteral("damaged.par"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("7fffffff"));
    file.close();
    m_prompts->planFile(QStringLiteral("Open File"), damaged);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
    QCOMPARE(m_prompts->texts().last().left(7), QString::fromUtf8("参数读取失败："));
    QCOMPARE(times(), QStringList{"00:00:01.000"});
}

void TestToolBox::failedSaveKeepsOldFile()
{
    const QString name = m_dir.filePath(QStringLiteral("old.par"));
    const QVector<UTIL_PARA_OPERATE> old{step(0, "00:00:01.000")};
    QString error;
    QVERIFY(AutoTestFile::save(name, old, &error));
    QFile oldFile(name);
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = oldFile.readAll();
    oldFile.close();

    for (int i = 0; i < 50; ++i)
        setScript({step(0, "00:00:02.000")});
    // The file system takes no file larger than the old one.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = rlim_t(oldBytes.size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_prompts->planFile(QStringLiteral("Save File"), name);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(m_prompts->texts().size(), 2);
    QVERIFY(m_prompts->texts().last().startsWith(QString::fromUtf8("参数保存失败：")));
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    QCOMPARE(oldFile.readAll(), oldBytes);
    QCOMPARE(QDir(m_dir.path()).entryList({"old.par*"}, QDir::Files), QStringList{"old.par"});
}

QTEST_MAIN(TestToolBox)
#include "tst_toolbox.moc"
