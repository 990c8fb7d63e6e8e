// The auto-test script editor on a display: time edits, selectors, the
// context menu, recorded taps, the auto-test button and the script files.
#include "applog.h"
#include "autotestfile.h"
#include "autotestmodel.h"
#include "promptrecorder.h"
#include "toolbox.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// QVariant can hold a vector of steps once it is declared here. The autoTest signal that
// autoTestButton() spies on carries such a vector.
Q_DECLARE_METATYPE(QVector<UTIL_PARA_OPERATE>)

// Moves the recording clock.
class ToolBoxProbe
{
public:
    // Sets m_startTime back by msec, so a tap recorded right afterwards reads as msec old without
    // the test waiting. With 61500 the next tap is stamped about 00:01:01.500, plus the time that
    // passes between the two calls.
    static void startClockAgo(ToolBox &box, qint64 msec)
    {
        box.m_startTime = QDateTime::currentDateTime().addMSecs(-msec);
    }
};

namespace {

const QString kTime = QString::fromUtf8("时间");
// Serves both as the key for planning an answer and as the expected text of the recorded question,
// so it has to match the tool box's wording exactly.
const QString kDeleteQuestion = QString::fromUtf8("是否删除本行数据?");
// The order is that of the Column enum; resetEmptiesTheScript() compares the whole header row with
// this list.
const QStringList kTitles{QString::fromUtf8("操作对象"), QString::fromUtf8("命令"), kTime, "X", "Y",
                          QString::fromUtf8("备注")};
// The position in this list is the value kept in pcCommand: 0 is "无" and 2 is "停止".
const QStringList kDesktopCommands{QString::fromUtf8("无"), QString::fromUtf8("开始"), QString::fromUtf8("停止"),
                                   QString::fromUtf8("暂停"), QString::fromUtf8("恢复")};

// These are the model's column numbers, counted from 0 and passed to index() as they stand. A new
// table column needs its place here and in kTitles.
enum Column { ObjectColumn, CommandColumn, TimeColumn, XColumn, YColumn, RemarkColumn };

// Object 0 is the phone, 1 the desktop; 2 is used for an object that is neither. The default x and
// y differ, so a swap of the two would show. Fields not set here keep the values UTIL_PARA_OPERATE
// starts with.
UTIL_PARA_OPERATE step(int object, const QString &time, double x = 0.5, double y = 0.25)
{
    UTIL_PARA_OPERATE op;
    op.object = object;
    op.time = time;
    op.x = x;
    op.y = y;
    return op;
}

// Returns the entries as one list, so a single comparison covers their number, order and wording.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// Drives the tool box through its widgets and compares the table with the script behind it. init()
// gives each test function and each data row a new, empty box, so no test depends on rows left by
// another. Dialog answers are planned on the recorder before the click that needs them.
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
    void positionEdit_data();
    void positionEdit();
    void remarkAndDesktopPositionEdits();
    void objectAndCommandSelectors();
    void selectorOpensAtFirstClick();
    void contextMenu();
    void deleteRow();
    void recordedTaps();
    void recordingStopsAtTenThousandSteps();
    void autoTestButton();
    void resetEmptiesTheScript();
    void titleIsTheProductWord();
    void saveAndOpen();
    void stepOfAnotherObjectReadBack();
    void refusedFileKeepsScript_data();
    void refusedFileKeepsScript();
    void failedSaveKeepsOldFile();

private:
    // Looked up on each call instead of being kept, because titleIsTheProductWord() replaces the
    // box and a stored pointer would dangle.
    QTableView *table() const { return m_box->findChild<QTableView *>(QStringLiteral("tableList")); }
    QModelIndex index(int row, Column column) const { return table()->model()->index(row, column); }
    QString cell(int row, Column column) const { return index(row, column).data().toString(); }
    QComboBox *openSelector(int row, Column column);
    void typeInto(int row, Column column, const QString &text);
    QStringList times() const;
    void setScript(const QVector<UTIL_PARA_OPERATE> &steps);
    void runMenuAction(int row, Column column, const QString &text);
    void open(const QString &fileName);

    // Shared by the whole run, unlike the box. Tests that leave files here use names of their own,
    // so they do not meet each other's files.
    QTemporaryDir m_dir;
    // Declared and created ahead of the box, and released after it, so it is there for as long as
    // the box can ask something.
    std::unique_ptr<PromptRecorder> m_prompts;
    std::unique_ptr<ToolBox> m_box;
    // The editor last opened by openSelector(). The view owns it and deletes it; the QPointer then
    // turns null, which tells the helpers that there is nothing left to close.
    QPointer<QWidget> m_editor;
};

void TestToolBox::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

// Key presses and cell editors need focus, so a test starts after the window has become active. On
// a display that does not activate windows, the tests fail here rather than later with missing
// editors.
void TestToolBox::init()
{
    m_prompts = std::make_unique<PromptRecorder>();
    m_box = std::make_unique<ToolBox>();
    m_box->resetOperations();
    m_box->show();
    m_box->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_box.get()));
}

// Deleting the box also deletes an editor still open in its table, which leaves m_editor null for
// the next test.
void TestToolBox::cleanup()
{
    m_box.reset();
    m_prompts.reset();
}

// Reads the time column and checks each cell against its step on the way. On a mismatch it returns
// a single line naming the row, so the caller's comparison fails and prints that line.
QStringList TestToolBox::times() const
{
    QStringList all;
    for (int row = 0; row < table()->model()->rowCount(); ++row) {
        // The cells show what the script holds.
        if (cell(row, TimeColumn) != m_box->operations().at(row).time)
            return {QStringLiteral("cell %1 differs from its step").arg(row)};
        all << cell(row, TimeColumn);
    }
    return all;
}

// The selector of a cell as the tester gets it: the cell's editor, the one
// open before closed as leaving it would.
QComboBox *TestToolBox::openSelector(int row, Column column)
{
    // closeEditor() is emitted without commitData() before it, so the view drops the old editor
    // and writes nothing from it to the model.
    if (m_editor)
        emit table()->itemDelegate()->closeEditor(m_editor);
    table()->edit(index(row, column));
    // indexWidget() also returns the editor that edit() has just opened for the cell, so the
    // delegate needs no special access for tests.
    m_editor = table()->indexWidget(index(row, column));
    // Null when the cell's editor is something other than a combo box.
    return qobject_cast<QComboBox *>(m_editor.data());
}

// Writes the text over the cell's text and presses Return.
void TestToolBox::typeInto(int row, Column column, const QString &text)
{
    // A selector left open by openSelector() would otherwise still be there while the text is
    // typed.
    if (m_editor)
        emit table()->itemDelegate()->closeEditor(m_editor);
    table()->edit(index(row, column));
    auto *editor = qobject_cast<QLineEdit *>(table()->indexWidget(index(row, column)));
    // A failed check in a helper leaves the helper, not the test that called it; the failure is
    // recorded and the caller runs on.
    QVERIFY(editor);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate may commit and close through the event loop. Waiting until the editor is gone
    // lets the caller read the model after the text was taken or refused.
    QTRY_VERIFY(!table()->indexWidget(index(row, column)));
}

// The answer is planned first because the click runs the file dialog and the loading before it
// returns.
void TestToolBox::open(const QString &fileName)
{
    m_prompts->planFile(QStringLiteral("Open File"), fileName);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
}

// Appends to the rows already present and does not clear them. timeEdit() relies on this by adding
// one step per call.
void TestToolBox::setScript(const QVector<UTIL_PARA_OPERATE> &steps)
{
    for (const UTIL_PARA_OPERATE &op : steps)
        m_box->insertOperationRow(op, table()->model()->rowCount());
}

// Opens the context menu on a cell as a right click does and clicks the action.
void TestToolBox::runMenuAction(int row, Column column, const QString &text)
{
    QTableView *list = table();
    auto *menu = list->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *action = nullptr;
    for (QAction *candidate : menu->actions()) {
        if (candidate->text() == text)
            action = candidate;
    }
    QVERIFY(action);
    QTimer poll;
    // Bounds the polling to ten seconds, in case the menu does not appear.
    QDeadlineTimer deadline(10000);
    connect(&poll, &QTimer::timeout, menu, [&] {
        if (menu->isVisible()) {
            // Stopped before the click: an action may open a question with a nested event loop, in
            // which a running timer would fire again.
            poll.stop();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        } else if (deadline.hasExpired()) {
            poll.stop();
        }
    });
    poll.start(10);
    // visualRect() is in viewport coordinates, the same that customContextMenuRequested() reports
    // for a table view.
    const QRect rect = list->visualRect(list->model()->index(row, column));
    emit list->customContextMenuRequested(rect.center());
    // With the next check this tells that the menu came up in time and was closed by the click.
    QVERIFY(!menu->isVisible());
    QVERIFY(!deadline.hasExpired());
}

// Parts are counted from the right: "5" is seconds, "1:2" minutes and seconds, "1:2:3.5" hours,
// minutes and seconds. The accepted forms are all written out as hh:mm:ss.zzz.
void TestToolBox::normalizeTimeText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("seconds") << "5" << "00:00:05.000";
    QTest::newRow("minutes and seconds") << "1:2" << "00:01:02.000";
    QTest::newRow("hours") << "1:2:3.5" << "01:02:03.500";
    QTest::newRow("fraction") << "7.25" << "00:00:07.250";
    // Digits past the milliseconds are cut. Rounding would turn 59.9999 into 60.000, which is no
    // valid seconds value.
    QTest::newRow("milliseconds cut") << "59.9999" << "00:00:59.999";
    // 1.001 has no exact binary form; a product with 1000 that is cut to a whole number could come
    // out as 1000 and lose the millisecond.
    QTest::newRow("one millisecond") << "1.001" << "00:00:01.001";
    QTest::newRow("trailing point") << "5." << "00:00:05.000";
    QTest::newRow("last of the day") << "23:59:59.999" << "23:59:59.999";
    QTest::newRow("leading zeros") << "00:07:09" << "00:07:09.000";
    // An empty expectation marks a text that has to be refused.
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
    // The minutes exceed a 32-bit integer, so an overflow must not turn them into a value below
    // 60.
    QTest::newRow("huge minutes") << "99999999999:0" << refused;
    QTest::newRow("blank") << " 5" << refused;
}

void TestToolBox::normalizeTimeText()
{
    QFETCH(QString, typed);
    QFETCH(QString, normalised);
    // normalizeTimeText() rewrites its argument in place, so it works on a copy and the typed text
    // remains for comparison.
    QString text = typed;
    QCOMPARE(AutoTestModel::normalizeTimeText(text), !normalised.isEmpty());
    // A refused text has to come back unchanged, not half rewritten.
    QCOMPARE(text, normalised.isEmpty() ? typed : normalised);
}

// Editing a row shifts the rows below it by the same difference and leaves those above alone. In
// the last case row 0 keeps "0:0:1.5" because it lies above the edit, while the two unreadable
// times below become empty; one of them is 24:00:00.000, the other contains an Arabic-Indic digit.
void TestToolBox::timeEdit_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    const QStringList three{"00:00:01.000", "00:00:02.000", "00:00:03.000"};
    // Row 1 goes from 2 to 5 seconds, a shift of +3, so row 2 goes from 3 to 6.
    QTest::newRow("later rows keep their spacing")
        << three << 1 << "5" << QStringList{"00:00:01.000", "00:00:05.000", "00:00:06.000"};
    // Times need not rise from row to row: the edit is accepted although 0.5 lies before the 2
    // seconds above it.
    QTest::newRow("earlier than the step before")
        << three << 2 << "0.5" << QStringList{"00:00:01.000", "00:00:02.000", "00:00:00.500"};
    // Row 0 goes from 3 to 1 second, a shift of -2. Row 1 would land at -1 second and is counted
    // back from midnight, giving 23:59:59.000.
    QTest::newRow("wraps past midnight")
        << QStringList{"00:00:03.000", "00:00:01.000"} << 0 << "1"
        << QStringList{"00:00:01.000", "23:59:59.000"};
    QTest::newRow("refused text") << three << 1 << "1:60" << three;
    // "soon" gives no difference to shift by. The cell ends up empty instead of taking the typed
    // 4, and the row below stays.
    QTest::newRow("unreadable stored time")
        << QStringList{"soon", "00:00:02.000"} << 0 << "4" << QStringList{"", "00:00:02.000"};
    // Only "hh:mm:ss.zzz" within the day is a stored time.
    QTest::newRow("stored in other forms")
        << QStringList{"0:0:1.5", "00:00:02.000", "24:00:00.000", "00:00:0\u0663.000"} << 1 << "3"
        << QStringList{"0:0:1.5", "00:00:03.000", "", ""};
}

void TestToolBox::timeEdit()
{
    QFETCH(QStringList, before);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    for (const QString &time : before)
        setScript({step(1, time)});
    typeInto(row, TimeColumn, typed);
    QCOMPARE(times(), after);
}

// Stored and shown values are separate columns because an accepted text is shown as typed, "0.75"
// and not "0.7500". A refused text leaves the old 0.5 in its four-decimal form.
void TestToolBox::positionEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fraction") << "0.75" << 0.75 << "0.75";
    QTest::newRow("right edge") << "1" << 1.0 << "1";
    // The step gets 0 while the cell goes on showing the text, so cell and step differ here on
    // purpose.
    QTest::newRow("no number stands for 0") << "abc" << 0.0 << "abc";
    // What a script file cannot hold is refused where it is typed.
    QTest::newRow("beyond the screen") << "1.5" << 0.5 << "0.5000";
    QTest::newRow("below 0") << "-0.001" << 0.5 << "0.5000";
    QTest::newRow("not a number") << "nan" << 0.5 << "0.5000";
    QTest::newRow("infinite") << "inf" << 0.5 << "0.5000";
}

void TestToolBox::positionEdit()
{
    QFETCH(QString, typed);
    QFETCH(double, stored);
    QFETCH(QString, shown);
    setScript({step(0, "00:00:01.000")});
    QCOMPARE(cell(0, XColumn), QStringLiteral("0.5000"));
    QCOMPARE(cell(0, YColumn), QStringLiteral("0.2500"));
    typeInto(0, XColumn, typed);
    QCOMPARE(m_box->operations().at(0).x, stored);
    QCOMPARE(cell(0, XColumn), shown);

    // Whatever the table holds, its file opens again.
    const QString file = m_dir.filePath(QStringLiteral("typed.par"));
    QString error;
    // Covers the rule that links table and file: a value accepted by the table has to pass the
    // checks of load().
    QVERIFY(AutoTestFile::save(file, m_box->operations(), &error));
    QVector<UTIL_PARA_OPERATE> loaded;
    QVERIFY2(AutoTestFile::load(file, loaded, &error), qPrintable(error));
    QCOMPARE(loaded.at(0).x, stored);
}

void TestToolBox::remarkAndDesktopPositionEdits()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000")});
    QCOMPARE(cell(1, XColumn), QString());
    // The flag stands alone, without enabled or selectable, which is how a position cell of a
    // desktop step is locked.
    QCOMPARE(table()->model()->flags(index(1, XColumn)), Qt::ItemIsEditable);

    typeInto(0, RemarkColumn, QString::fromUtf8("登录按钮"));
    QCOMPARE(m_box->operations().at(0).remark, QString::fromUtf8("登录按钮"));
    // A disabled cell takes only a paste, and a desktop step keeps no position.
    QVERIFY(table()->model()->setData(index(1, XColumn), QStringLiteral("0.9")));
    // setData() reported success, yet x still has the 0.5 given by step().
    QCOMPARE(m_box->operations().at(1).x, 0.5);
}

void TestToolBox::objectAndCommandSelectors()
{
    UTIL_PARA_OPERATE landscape = step(0, "00:00:01.000");
    // A value other than 0, so that the checks at the end can tell whether the orientation
    // survived both changes of object.
    landscape.orientation = 1;
    setScript({landscape});
    QCOMPARE(itemsOf(openSelector(0, CommandColumn)), QStringList{QString::fromUtf8("点击")});
    QComboBox *object = openSelector(0, ObjectColumn);
    QCOMPARE(itemsOf(object), QStringList({QString::fromUtf8("手机"), QString::fromUtf8("电脑")}));
    // The combo box has a line edit for its text, but nothing can be typed into it; a choice comes
    // from the list.
    QVERIFY(object->lineEdit()->isReadOnly());

    // To the desktop: no position, the five desktop commands with "无" chosen.
    QTest::keyClick(object, Qt::Key_Down);
    QCOMPARE(cell(0, ObjectColumn), QString::fromUtf8("电脑"));
    // Opened anew, because the list of commands depends on the object just chosen.
    QComboBox *command = openSelector(0, CommandColumn);
    QCOMPARE(itemsOf(command), kDesktopCommands);
    QCOMPARE(command->currentIndex(), 0);
    QCOMPARE(cell(0, XColumn), QString());
    QCOMPARE(table()->model()->flags(index(0, YColumn)), Qt::ItemIsEditable);
    QCOMPARE(m_box->operations().at(0).object, 1);
    QCOMPARE(m_box->operations().at(0).pcCommand, 0);

    // Two steps down from index 0 give pcCommand 2, which is "停止" in kDesktopCommands.
    QTest::keyClick(command, Qt::Key_Down);
    QTest::keyClick(command, Qt::Key_Down);
    QCOMPARE(m_box->operations().at(0).pcCommand, 2);
    QCOMPARE(cell(0, CommandColumn), QString::fromUtf8("停止"));

    // Back to the phone: the position starts at 0, 0; the orientation stays.
    QTest::keyClick(openSelector(0, ObjectColumn), Qt::Key_Up);
    QCOMPARE(itemsOf(openSelector(0, CommandColumn)), QStringList{QString::fromUtf8("点击")});
    // The step began with 0.5 and 0.25. Zeros here show that the earlier position is not brought
    // back after the visit to the desktop.
    QCOMPARE(cell(0, XColumn), QStringLiteral("0.0000"));
    QCOMPARE(cell(0, YColumn), QStringLiteral("0.0000"));
    QVERIFY(table()->model()->flags(index(0, XColumn)) & Qt::ItemIsEnabled);
    const UTIL_PARA_OPERATE &phone = m_box->operations().at(0);
    QCOMPARE(phone.object, 0);
    QCOMPARE(phone.x, 0.0);
    QCOMPARE(phone.y, 0.0);
    QCOMPARE(phone.orientation, 1);
}

// Only the cell being edited has a combo box; a click on its arrow opens
// the list at once, and leaving the cell takes nothing.
void TestToolBox::selectorOpensAtFirstClick()
{
    // Phone and desktop steps alternate, so row 1 is a desktop step. With 200 rows a combo box per
    // cell would show up clearly in the count.
    QVector<UTIL_PARA_OPERATE> steps;
    for (int i = 0; i < 200; ++i)
        steps << step(i % 2, "00:00:01.000");
    setScript(steps);
    // Counts visible boxes, because a closed editor can exist for a while until the event loop
    // deletes it.
    const auto shownSelectors = [this] {
        int shown = 0;
        for (const QComboBox *box : m_box->findChildren<QComboBox *>())
            shown += box->isVisible() ? 1 : 0;
        return shown;
    };
    QCOMPARE(shownSelectors(), 0);

    const QRect cellRect = table()->visualRect(index(1, ObjectColumn));
    // Five pixels inside the right edge of the cell is where the arrow of the combo box appears
    // once the editor fills the cell.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, QPoint(cellRect.right() - 5, cellRect.center().y()));
    auto *object = qobject_cast<QComboBox *>(table()->indexWidget(index(1, ObjectColumn)));
    QVERIFY(object);
    QCOMPARE(shownSelectors(), 1);
    QTRY_VERIFY(object->view()->isVisible());
    QCOMPARE(object->currentText(), QString::fromUtf8("电脑"));
    // The keys go to the popup list: Up moves from desktop to phone, Return takes the choice.
    QTest::keyClick(object->view(), Qt::Key_Up);
    QTest::keyClick(object->view(), Qt::Key_Return);
    QTRY_VERIFY(!object->view()->isVisible());
    QCOMPARE(m_box->operations().at(1).object, 0);
    QCOMPARE(cell(1, XColumn), QStringLiteral("0.0000"));

    // A click on another cell closes the selector without a choice.
    m_box->insertOperationRow(step(0, "00:00:09.000", 0.75, 0.75), 0);
    const QRect other = table()->visualRect(index(0, ObjectColumn));
    // The new step has the position 0.75, 0.75. Choosing the phone again would set it to 0, 0, so
    // an unwanted choice on closing shows in the last check.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, other.center());
    QTRY_COMPARE(shownSelectors(), 1);
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, table()->visualRect(index(0, RemarkColumn)).center());
    QTRY_COMPARE(shownSelectors(), 0);
    QCOMPARE(m_box->operations().at(0).x, 0.75);
}

void TestToolBox::contextMenu()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000"), step(0, "00:00:03.000")});
    QClipboard *clipboard = QApplication::clipboard();

    runMenuAction(1, TimeColumn, QString::fromUtf8("复制"));
    // The clipboard gets the text of the cell that was clicked, not the whole row.
    QCOMPARE(clipboard->text(), QStringLiteral("00:00:02.000"));
    // The selector columns have no text to copy.
    runMenuAction(0, CommandColumn, QString::fromUtf8("复制"));
    QCOMPARE(clipboard->text(), QStringLiteral("00:00:02.000"));

    // A pasted time is taken as a typed one: the later rows move with it.
    clipboard->setText(QStringLiteral("1:2"));
    runMenuAction(1, TimeColumn, QString::fromUtf8("粘贴"));
    // The paste moves row 1 from 2 to 62 seconds, so row 2 follows by 60 seconds, from 3 to 63.
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:01:02.000", "00:01:03.000"}));
    clipboard->setText(QStringLiteral("abc"));
    runMenuAction(0, XColumn, QString::fromUtf8("粘贴"));
    // Follows the rule for typed positions: a text that is no number counts as 0.
    QCOMPARE(m_box->operations().at(0).x, 0.0);

    // An inserted row copies the one clicked. Inserting above row 1 doubles the desktop step at
    // 00:01:02, then inserting below row 0 doubles the phone step at 00:00:01; the desktop pair
    // ends up at rows 2 and 3.
    runMenuAction(1, RemarkColumn, QString::fromUtf8("向上插入"));
    runMenuAction(0, RemarkColumn, QString::fromUtf8("向下插入"));
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:00:01.000", "00:01:02.000", "00:01:02.000",
                                   "00:01:03.000"}));
    QCOMPARE(m_box->operations().at(2).object, 1);
    QCOMPARE(m_box->operations().at(3).object, 1);
    QCOMPARE(itemsOf(openSelector(2, CommandColumn)), kDesktopCommands);
    QCOMPARE(m_box->operations().size(), table()->model()->rowCount());
}

void TestToolBox::deleteRow()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000"), step(0, "00:00:03.000")});
    // Planned before the menu runs, as the question is asked while the action is being carried
    // out.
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
    // The phone step from row 2 has moved up into the place of the deleted desktop step.
    QCOMPARE(m_box->operations().at(1).object, 0);
}

void TestToolBox::recordedTaps()
{
    setScript({step(1, "00:00:00.500")});
    ToolBoxProbe::startClockAgo(*m_box, 61500);
    // The arguments are x, y and orientation; the tap is appended as a phone step below the
    // existing row.
    m_box->addRecordedTap(0.25, 0.75, 1);
    // A clock past 24 hours starts again at 00.
    ToolBoxProbe::startClockAgo(*m_box, 24 * 3600 * 1000 + 2000);
    m_box->addRecordedTap(1.0, 0.0, 0);

    QCOMPARE(table()->model()->rowCount(), 3);
    const UTIL_PARA_OPERATE &tap = m_box->operations().at(1);
    // Turns the stamp back into milliseconds since midnight. An unreadable stamp gives 0 and fails
    // the next check.
    const int elapsed = QTime(0, 0).msecsTo(QTime::fromString(tap.time, "hh:mm:ss.zzz"));
    // Allows five seconds on top of the 61.5 for a slow machine.
    QVERIFY2(elapsed >= 61500 && elapsed < 61500 + 5000, qPrintable(tap.time));
    QCOMPARE(tap.object, 0);
    QCOMPARE(tap.phoneCommand, 0);
    QCOMPARE(tap.orientation, 1);
    QCOMPARE(cell(1, ObjectColumn), QString::fromUtf8("手机"));
    QCOMPARE(cell(1, CommandColumn), QString::fromUtf8("点击"));
    QCOMPARE(cell(1, XColumn), QStringLiteral("0.2500"));
    QCOMPARE(cell(1, YColumn), QStringLiteral("0.7500"));
    QCOMPARE(cell(1, RemarkColumn), QString());
    // 24 hours and 2 seconds wrap to about 00:00:02; the prefix accepts up to 00:00:09.999.
    QVERIFY(m_box->operations().at(2).time.startsWith(QLatin1String("00:00:0")));
    QCOMPARE(cell(2, XColumn), QStringLiteral("1.0000"));
}

void TestToolBox::recordingStopsAtTenThousandSteps()
{
    // One step short of the limit: the first tap becomes step 10000 and the second is dropped from
    // both script and table.
    setScript(QVector<UTIL_PARA_OPERATE>(9999));
    m_box->addRecordedTap(0.5, 0.5, 0);
    m_box->addRecordedTap(0.5, 0.5, 0);
    QCOMPARE(m_box->operations().size(), 10000);
    QCOMPARE(table()->model()->rowCount(), 10000);
    QCOMPARE(m_box->operations().last().x, 0.5);
}

void TestToolBox::autoTestButton()
{
    setScript({step(1, "00:00:01.000")});
    auto *button = m_box->findChild<QPushButton *>(QStringLiteral("autoTest"));
    // The object name is spelled this way in the form, and findChild() returns null for another
    // spelling.
    m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(7);
    QSignalSpy run(m_box.get(), &ToolBox::autoTest);
    QSignalSpy stop(m_box.get(), &ToolBox::stopAutoTest);
    int count = 0;
    // Packs both arguments into one number: one step and seven loops give 1 * 1000 + 7 = 1007.
    connect(m_box.get(), &ToolBox::autoTest, this,
            [&](QVector<UTIL_PARA_OPERATE> &steps, int loops) { count = steps.size() * 1000 + loops; });

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(run.count(), 1);
    QCOMPARE(count, 1007);
    QCOMPARE(button->text(), QString::fromUtf8("停止"));
    // The same button starts and stops; what a click does depends on whether a run is under way.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QCOMPARE(button->text(), QString::fromUtf8("自动测试"));

    // A run that ends by itself gives the button back.
    QTest::mouseClick(button, Qt::LeftButton);
    // Tells the box that the run is over. The label goes back, but stopAutoTest is not emitted, so
    // its count stays at 1.
    m_box->autoTestEnded();
    QCOMPARE(button->text(), QString::fromUtf8("自动测试"));
    QCOMPARE(stop.count(), 1);
}

void TestToolBox::resetEmptiesTheScript()
{
    setScript({step(0, "00:00:01.000"), step(1, "00:00:02.000")});
    m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->setValue(9);
    m_box->resetOperations();
    QCOMPARE(table()->model()->rowCount(), 0);
    QVERIFY(m_box->operations().isEmpty());
    // Reset puts the loop count back to its default of 3 along with emptying the rows; the column
    // titles stay.
    QCOMPARE(m_box->findChild<QSpinBox *>(QStringLiteral("testConut"))->value(), 3);
    QStringList titles;
    for (int c = 0; c < table()->model()->columnCount(); ++c)
        titles << table()->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(titles, kTitles);
}

// The start-up turns the product word into the main window's versioned
// title; the tool box and its boxes keep the word alone.
void TestToolBox::titleIsTheProductWord()
{
    const QString word = productName;
    productName.append(QStringLiteral("-v%1%2"));
    // The box has to be built while the longer name is in place, since that is the case under
    // test.
    m_box = std::make_unique<ToolBox>();
    // The name is a global. It is put back before the first check, so a failure cannot carry the
    // changed name into later tests.
    productName = word;
    QCOMPARE(m_box->windowTitle(), QStringLiteral("Quor"));
    // Opening a file that does not exist brings up a failure box; it is the last request, after
    // the file dialog.
    open(m_dir.filePath(QStringLiteral("missing.par")));
    QCOMPARE(m_prompts->requests().last().title, QStringLiteral("Quor"));
}

void TestToolBox::saveAndOpen()
{
    UTIL_PARA_OPERATE start = step(1, "00:00:03.000");
    // Command 1 is "开始", the second entry of kDesktopCommands.
    start.pcCommand = 1;
    start.remark = QString::fromUtf8("开始");
    setScript({start, step(0, "00:00:04.000", 0.125, 0.875)});

    // A name without suffix gets ".par".
    const QString name = m_dir.filePath(QStringLiteral("script"));
    m_prompts->planFile(QStringLiteral("Save File"), name);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QVERIFY(QFile::exists(name + ".par"));
    // The first request is the save dialog itself, recorded with the folder it starts in and its
    // filter.
    const PromptRequest &dialog = m_prompts->requests().first();
    QCOMPARE(dialog.directory, QStringLiteral("./AutoTest"));
    QCOMPARE(dialog.filter, QStringLiteral("(*.par)"));

    // Emptied first, so the rows compared below can have come from the file alone.
    m_box->resetOperations();
    open(name + ".par");
    QCOMPARE(times(), QStringList({"00:00:03.000", "00:00:04.000"}));
    QCOMPARE(cell(0, CommandColumn), QString::fromUtf8("开始"));
    QCOMPARE(cell(0, RemarkColumn), QString::fromUtf8("开始"));
    QCOMPARE(cell(1, XColumn), QStringLiteral("0.1250"));
    QCOMPARE(m_box->operations().at(1).y, 0.875);
    QCOMPARE(table()->model()->headerData(TimeColumn, Qt::Horizontal).toString(), kTime);

    // A cancelled dialog changes nothing.
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("open")), Qt::LeftButton);
    QCOMPARE(times().size(), 2);
}

// A step of an object other than phone and desktop carries only its time and
// remark: it is shown as a desktop step with no command and written back in
// its short form.
void TestToolBox::stepOfAnotherObjectReadBack()
{
    UTIL_PARA_OPERATE other = step(2, "00:00:05.000");
    other.remark = QStringLiteral("other");
    const QString name = m_dir.filePath(QStringLiteral("other.par"));
    QString error;
    // Written directly through AutoTestFile, because the table's object selector offers just phone
    // and desktop.
    QVERIFY(AutoTestFile::save(name, {step(0, "00:00:01.000"), other}, &error));
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();

    open(name);
    // The file dialog alone: no failure was shown.
    QCOMPARE(m_prompts->requests().size(), 1);
    QCOMPARE(times(), QStringList({"00:00:01.000", "00:00:05.000"}));
    // The script keeps the object number 2 although the row looks like a desktop step. Turning it
    // into 1 would change the bytes written later.
    QCOMPARE(m_box->operations().at(1).object, 2);
    QCOMPARE(cell(1, ObjectColumn), QString());
    QCOMPARE(cell(1, CommandColumn), QString::fromUtf8("无"));
    QCOMPARE(itemsOf(openSelector(1, CommandColumn)), kDesktopCommands);
    QCOMPARE(cell(1, XColumn), QString());
    QCOMPARE(table()->model()->flags(index(1, XColumn)), Qt::ItemIsEditable);
    QCOMPARE(cell(1, RemarkColumn), QStringLiteral("other"));

    const QString again = m_dir.filePath(QStringLiteral("other-again.par"));
    m_prompts->planFile(QStringLiteral("Save File"), again);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QFile saved(again);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(saved.readAll().toHex(), written.toHex());
}

void TestToolBox::refusedFileKeepsScript_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QByteArray>("bytes");
    // These four bytes are the whole file, so no step can follow the count.
    QTest::newRow("count beyond the file") << false << QByteArray::fromHex("7fffffff");
    // Opening it would wait for a writer that never comes.
    QTest::newRow("FIFO") << true << QByteArray();
}

void TestToolBox::refusedFileKeepsScript()
{
    QFETCH(bool, fifo);
    QFETCH(QByteArray, bytes);
    setScript({step(1, "00:00:01.000")});
    // The data tag keeps the names apart; mkfifo() fails if the path already exists.
    const QString damaged = m_dir.filePath(QStringLiteral("damaged-%1.par").arg(QTest::currentDataTag()));
    if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(damaged).constData(), 0600), 0);
    } else {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    open(damaged);
    // The fixed part of the message is seven characters long; what follows is the reason and is
    // left open.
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

    // Fifty steps against one in the old file, so the new file needs more room than the limit set
    // below allows.
    for (int i = 0; i < 50; ++i)
        setScript({step(0, "00:00:02.000")});
    // The file system takes no file larger than the old one.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write crosses the limit. Ignored, the write
    // fails with an error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The soft limit alone is lowered; the hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = rlim_t(oldBytes.size());
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    m_prompts->planFile(QStringLiteral("Save File"), name);
    QTest::mouseClick(m_box->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    // Limit and handler go back before the checks. A failed check leaves the function, and later
    // writes of the test program would still be limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // Two requests: the save dialog and the failure message.
    QCOMPARE(m_prompts->texts().size(), 2);
    QVERIFY(m_prompts->texts().last().startsWith(QString::fromUtf8("参数保存失败：")));
    QVERIFY(oldFile.open(QIODevice::ReadOnly));
    QCOMPARE(oldFile.readAll(), oldBytes);
    // The pattern also matches names that begin with "old.par", so a leftover partial file beside
    // the old one would be found.
    QCOMPARE(QDir(m_dir.path()).entryList({"old.par*"}, QDir::Files), QStringList{"old.par"});
}

// Creates a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestToolBox)
#include "tst_toolbox.moc"
