/*
 * Keeps an auto-test script in a table model and lets the tester record, edit, save, load and run
 * it. Recorded taps and menu insertions both reach the model through insertOperationRow, while a
 * loaded script replaces all its steps at once. The context menu works in two stages: opening it
 * stores the cell under the mouse, and the triggered action then works on that stored cell.
 * Running is left to whoever receives autoTest and stopAutoTest; autoTestEnded brings the button
 * back when a run is over.
 */
#include "toolbox.h"
#include "ui_toolbox.h"

#include "applog.h"
#include "autotestfile.h"
#include "autotestmodel.h"
#include "prompt.h"
#include "screenscale.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QMenu>

namespace {

// The product word alone: the main window's title adds its version.
const QString kTitle = QStringLiteral("Quor");
// The button's caption is also its state: on_autoTest_clicked compares it with this text to choose
// between starting and stopping.
const QString kAutoTestText = QString::fromUtf8("自动测试");
const QString kStopText = QString::fromUtf8("停止");
const QString kTimeFormat = QStringLiteral("hh:mm:ss.zzz");
const QString kParSuffix = QStringLiteral("par");
// Taps keep being recorded while the dialog is hidden; a forgotten mirror
// must not grow the script without end.
constexpr int kMaxSteps = 10000;

// Copy and paste act on the text cells; the selector cells have no text.
bool hasText(const QModelIndex &cell)
{
    // A column without choices answers ChoicesRole with an invalid QVariant, which marks it as
    // text. A cell outside the table counts as having no text.
    return cell.isValid() && !cell.data(AutoTestModel::ChoicesRole).isValid();
}

} // namespace

ToolBox::ToolBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ToolBox)
    , m_model(new AutoTestModel(this))
{
    ui->setupUi(this);
    // Comes after setupUi, which would put the form's own size back.
    resize(int(1000 * screenScaleX), int(600 * screenScaleY));
    setWindowTitle(kTitle);
    ui->tableList->setModel(m_model);
    // Without this policy the view never emits customContextMenuRequested, and the menu would not
    // open.
    ui->tableList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_clipboard = QApplication::clipboard();

    m_menu = new QMenu(ui->tableList);
    m_actionDeleteRow = new QAction(QString::fromUtf8("删除行"), this);
    m_actionCopy = new QAction(QString::fromUtf8("复制"), this);
    m_actionPaste = new QAction(QString::fromUtf8("粘贴"), this);
    m_actionInsertAbove = new QAction(QString::fromUtf8("向上插入"), this);
    m_actionInsertBelow = new QAction(QString::fromUtf8("向下插入"), this);
    m_menu->addActions({m_actionCopy, m_actionPaste, m_actionDeleteRow, m_actionInsertAbove, m_actionInsertBelow});

    connect(ui->tableList, &QTableView::customContextMenuRequested, this, &ToolBox::onTableContextMenu);
    connect(m_menu, &QMenu::triggered, this, &ToolBox::onMenuTriggered);
}

ToolBox::~ToolBox()
{
    // The model, the menu and the actions have QObject parents that delete them; the form object
    // has none.
    delete ui;
}

const QVector<UTIL_PARA_OPERATE> &ToolBox::operations() const
{
    return m_model->steps();
}

void ToolBox::resetOperations()
{
    ui->testConut->setValue(3);
    m_model->setSteps({});
    // Recorded taps are timed from this moment.
    m_startTime = QDateTime::currentDateTime();
}

void ToolBox::insertOperationRow(const UTIL_PARA_OPERATE &op, int row)
{
    m_model->insertStep(row, op);
}

void ToolBox::addRecordedTap(double x, double y, int orientation)
{
    // At the limit the new tap is dropped and the earlier steps stay.
    if (operations().size() >= kMaxSteps) {
        qDebug() << "tap not recorded: the script holds" << kMaxSteps << "steps";
        return;
    }
    const qint32 elapsed = qint32(m_startTime.msecsTo(QDateTime::currentDateTime()));
    UTIL_PARA_OPERATE step;
    step.object = 0;
    // The elapsed time is written as a time of day counted from the epoch, so 65250 ms gives
    // "00:01:05.250". In local time the zone's offset would be added to the hours.
    step.time = QDateTime::fromMSecsSinceEpoch(elapsed, Qt::UTC).toString(kTimeFormat);
    step.pcCommand = 0;
    step.phoneCommand = 0;
    step.x = x;
    step.y = y;
    step.orientation = orientation;
    insertOperationRow(step, operations().size());
}

// ---- context menu ----------------------------------------------------------

void ToolBox::onTableContextMenu(const QPoint &pos)
{
    // Over the empty part of the table the index is invalid, with row and column -1, and no menu
    // opens.
    const QModelIndex index = ui->tableList->indexAt(pos);
    m_menuRow = index.row();
    m_menuColumn = index.column();
    if (index.isValid() && m_menuRow >= 0 && m_menuColumn >= 0)
        m_menu->exec(QCursor::pos());
}

void ToolBox::onMenuTriggered(QAction *action)
{
    const QModelIndex cell = m_model->index(m_menuRow, m_menuColumn);
    if (action == m_actionCopy) {
        const QString text = hasText(cell) ? cell.data().toString() : QString();
        qDebug() << "复制:" << m_menuRow << text;
        if (hasText(cell))
            m_clipboard->setText(text);
    } else if (action == m_actionPaste) {
        qDebug() << "粘贴";
        // Taken as a typed text: a time moves the later steps too.
        if (hasText(cell))
            m_model->setData(cell, m_clipboard->text());
    } else if (action == m_actionDeleteRow) {
        deleteMenuRow();
    } else if (action == m_actionInsertAbove || action == m_actionInsertBelow) {
        // A copy, since operations() refers to the model's own vector, which the insertion
        // changes. From row 2, inserting above passes row 2 and inserting below row 3.
        const UTIL_PARA_OPERATE copy = operations().value(m_menuRow);
        insertOperationRow(copy, m_menuRow + (action == m_actionInsertBelow ? 1 : 0));
    }
    qDebug() << "selectRow:" << m_menuRow;
}

void ToolBox::deleteMenuRow()
{
    if (Prompt::plain(this, QString(), QString::fromUtf8("是否删除本行数据?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_model->removeRow(m_menuRow);
}

// ---- buttons ---------------------------------------------------------------

void ToolBox::on_record_clicked()
{
    emit showDevice();
}

void ToolBox::on_autoTest_clicked()
{
    if (ui->autoTest->text() == kAutoTestText) {
        ui->autoTest->setText(kStopText);
        QVector<UTIL_PARA_OPERATE> steps = operations();
        emit autoTest(steps, ui->testConut->value());
    } else {
        // The caption changes before the signal, so a receiver that calls autoTestEnded during the
        // emit finds it already set.
        ui->autoTest->setText(kAutoTestText);
        emit stopAutoTest();
    }
}

void ToolBox::autoTestEnded()
{
    ui->autoTest->setText(kAutoTestText);
}

void ToolBox::on_save_clicked()
{
    QString fileName = Prompt::getSaveFileName(this, tr("Save File"), QStringLiteral("./AutoTest"), tr("(*.par)"));
    if (fileName.isEmpty())
        return;
    // "run" becomes "run.par", while "run.txt" keeps its suffix.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + kParSuffix;
    QString error;
    if (AutoTestFile::save(fileName, operations(), &error)) {
        appLog.write(QStringLiteral("save script"), fileName);
        return;
    }
    Prompt::information(this, kTitle, QString::fromUtf8("参数保存失败：%1").arg(error));
}

void ToolBox::on_open_clicked()
{
    const QString fileName = Prompt::getOpenFileName(this, tr("Open File"), QStringLiteral("./"), tr("(*.par)"));
    if (fileName.isEmpty())
        return;
    // Loaded into a local vector first, so a failed load leaves the table's steps as they were.
    QVector<UTIL_PARA_OPERATE> script;
    QString error;
    if (!AutoTestFile::load(fileName, script, &error)) {
        Prompt::information(this, kTitle, QString::fromUtf8("参数读取失败：%1").arg(error));
        return;
    }
    m_model->setSteps(script);
}
