#include "toolbox.h"
#include "ui_toolbox.h"

#include "applog.h"
#include "autotestfile.h"
#include "prompt.h"
#include "screenscale.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTime>

namespace {

const QString kObjectTitle = QString::fromUtf8("操作对象");
const QString kCommandTitle = QString::fromUtf8("命令");
const QString kTimeTitle = QString::fromUtf8("时间");
const QString kXTitle = QStringLiteral("X");
const QString kYTitle = QStringLiteral("Y");
const QString kRemarkTitle = QString::fromUtf8("备注");
const QString kAutoTestText = QString::fromUtf8("自动测试");
const QString kStopText = QString::fromUtf8("停止");
const QString kTimeFormat = QStringLiteral("hh:mm:ss.zzz");
const QString kParSuffix = QStringLiteral("par");
// Taps keep being recorded while the dialog is hidden; a forgotten mirror
// must not grow the script without end.
constexpr int kMaxSteps = 10000;

QStringList objectItems()
{
    return {QString::fromUtf8("手机"), QString::fromUtf8("电脑")};
}

QStringList desktopCommands()
{
    return {QString::fromUtf8("无"), QString::fromUtf8("开始"), QString::fromUtf8("停止"), QString::fromUtf8("暂停"),
            QString::fromUtf8("恢复")};
}

QStringList phoneCommands()
{
    return {QString::fromUtf8("点击")};
}

QString styleNumber(double value)
{
    return QString::number(value, 'g', 6);
}

QString selectorStyle()
{
    return QStringLiteral("QComboBox{background-color:%1;border-radius:%2px;padding-left:%3px;}")
               .arg(QStringLiteral("rgb(255,255,255)"), styleNumber(0 * screenScaleX), styleNumber(20 * screenScaleX))
        + QStringLiteral("QComboBox::drop-down{width:%1px;height:%2px;border:%3px}")
              .arg(styleNumber(20 * screenScaleX), styleNumber(30 * screenScaleY))
              .arg(0)
        + QStringLiteral("QComboBox::down-arrow{width:%1px;height:%2px;image:%3}")
              .arg(styleNumber(20 * screenScaleX), styleNumber(10 * screenScaleY),
                   QStringLiteral("url(:/res/down.png)"));
}

void centreItems(QComboBox *selector)
{
    QAbstractItemModel *model = selector->model();
    for (int i = 0; i < model->rowCount(); ++i)
        model->setData(model->index(i, 0), int(Qt::AlignCenter), Qt::TextAlignmentRole);
}

QTableWidgetItem *centredItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// A time of day read as an offset; invalid when the text is no such time.
QTime offsetOf(const QString &text)
{
    return QTime::fromString(text, kTimeFormat);
}

// The whole text matches the pattern.
bool matchesWhole(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// A minutes or hours part: digits only, at most the limit.
bool readPart(const QString &text, int limit, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return matchesWhole(QStringLiteral("\\d+"), text) && ok && value <= limit;
}

} // namespace

ToolBox::ToolBox(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ToolBox)
{
    ui->setupUi(this);
    resize(int(1000 * screenScaleX), int(600 * screenScaleY));
    setWindowTitle(productName);
    setHeaderLabels();
    ui->tableList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_clipboard = QApplication::clipboard();

    m_menu = new QMenu(ui->tableList);
    m_actionDeleteRow = new QAction(QString::fromUtf8("删除行"), this);
    m_actionCopy = new QAction(QString::fromUtf8("复制"), this);
    m_actionPaste = new QAction(QString::fromUtf8("粘贴"), this);
    m_actionInsertAbove = new QAction(QString::fromUtf8("向上插入"), this);
    m_actionInsertBelow = new QAction(QString::fromUtf8("向下插入"), this);
    m_menu->addActions({m_actionCopy, m_actionPaste, m_actionDeleteRow, m_actionInsertAbove, m_actionInsertBelow});

    connect(ui->tableList, &QTableWidget::customContextMenuRequested, this, &ToolBox::onTableContextMenu);
    connect(m_menu, &QMenu::triggered, this, &ToolBox::onMenuTriggered);
    connect(ui->tableList, &QTableWidget::cellChanged, this, &ToolBox::onCellChanged);
}

ToolBox::~ToolBox()
{
    delete ui;
}

void ToolBox::setHeaderLabels()
{
    m_headerLabels = QStringList{kObjectTitle, kCommandTitle, kTimeTitle, kXTitle, kYTitle, kRemarkTitle};
    ui->tableList->setHorizontalHeaderLabels(m_headerLabels);
}

int ToolBox::column(const QString &title) const
{
    return m_headerLabels.indexOf(title);
}

void ToolBox::resetOperations()
{
    ui->testConut->setValue(3);
    ui->tableList->clear();
    m_operations.resize(0);
    m_startTime = QDateTime::currentDateTime();
    ui->tableList->setRowCount(0);
    setHeaderLabels();
}

// ---- rows ------------------------------------------------------------------

QComboBox *ToolBox::newSelector(const QStringList &items, int current)
{
    auto *selector = new QComboBox(this);
    selector->addItems(items);
    selector->setCurrentIndex(current);
    centreItems(selector);
    selector->setEditable(true);
    selector->setStyleSheet(selectorStyle());
    selector->lineEdit()->setAlignment(Qt::AlignCenter);
    selector->lineEdit()->setReadOnly(true);
    return selector;
}

void ToolBox::fillCommands(QComboBox *selector, bool desktop, int current)
{
    selector->clear();
    selector->addItems(desktop ? desktopCommands() : phoneCommands());
    selector->setCurrentIndex(current);
    centreItems(selector);
}

// Desktop rows carry no position: their X and Y cells are drawn disabled.
QTableWidgetItem *ToolBox::positionItem(bool desktop, double value) const
{
    if (!desktop)
        return centredItem(QString::number(value, 'f', 4));
    QTableWidgetItem *item = centredItem(QString());
    item->setBackground(QColor(235, 235, 235));
    item->setFlags(Qt::ItemIsEditable);
    return item;
}

void ToolBox::insertOperationRow(const UTIL_PARA_OPERATE &op, int row)
{
    QTableWidget *table = ui->tableList;
    const bool desktop = op.object != 0;
    {
        const QSignalBlocker blocker(table);
        table->insertRow(row);

        QComboBox *object = newSelector(objectItems(), op.object);
        connect(object, QOverload<int>::of(&QComboBox::activated), this, &ToolBox::onObjectActivated);
        table->setCellWidget(row, column(kObjectTitle), object);

        QComboBox *command = desktop ? newSelector(desktopCommands(), op.pcCommand)
                                     : newSelector(phoneCommands(), op.phoneCommand);
        connect(command, QOverload<int>::of(&QComboBox::activated), this, &ToolBox::onCommandActivated);
        table->setCellWidget(row, column(kCommandTitle), command);

        table->setItem(row, column(kTimeTitle), centredItem(op.time));
        table->setItem(row, column(kXTitle), positionItem(desktop, op.x));
        table->setItem(row, column(kYTitle), positionItem(desktop, op.y));
        table->setItem(row, column(kRemarkTitle), centredItem(op.remark));
    }
    m_operations.insert(row, op);
}

void ToolBox::addRecordedTap(double x, double y, int orientation)
{
    if (m_operations.size() >= kMaxSteps) {
        qDebug() << "tap not recorded: the script holds" << kMaxSteps << "steps";
        return;
    }
    const qint32 elapsed = qint32(m_startTime.msecsTo(QDateTime::currentDateTime()));
    UTIL_PARA_OPERATE step;
    step.object = 0;
    step.time = QDateTime::fromMSecsSinceEpoch(elapsed, Qt::UTC).toString(kTimeFormat);
    step.pcCommand = 0;
    step.phoneCommand = 0;
    step.x = x;
    step.y = y;
    step.orientation = orientation;
    insertOperationRow(step, m_operations.size());
}

int ToolBox::rowOfSender() const
{
    const QWidget *selector = qobject_cast<QWidget *>(sender());
    for (int row = 0; row < ui->tableList->rowCount(); ++row) {
        for (const QString &title : {kObjectTitle, kCommandTitle}) {
            if (ui->tableList->cellWidget(row, column(title)) == selector)
                return row;
        }
    }
    return -1;
}

void ToolBox::setPositionCells(int row, bool desktop)
{
    for (const QString &title : {kXTitle, kYTitle}) {
        QTableWidgetItem *item = ui->tableList->item(row, column(title));
        if (desktop) {
            item->setText(QString());
            item->setBackground(QColor(235, 235, 235));
            item->setFlags(Qt::ItemIsEditable);
        } else {
            item->setText(QStringLiteral("0.0000"));
            item->setBackground(QColor(255, 255, 255));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
                           | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        }
    }
}

void ToolBox::onObjectActivated(int index)
{
    const int row = rowOfSender();
    if (row < 0)
        return;
    const QSignalBlocker blocker(ui->tableList);
    UTIL_PARA_OPERATE &step = m_operations[row];
    const bool desktop = index == 1;
    auto *command = qobject_cast<QComboBox *>(ui->tableList->cellWidget(row, column(kCommandTitle)));
    fillCommands(command, desktop, 0);
    if (desktop) {
        step.object = 1;
        step.pcCommand = 0;
    } else {
        step.object = 0;
        step.phoneCommand = 0;
        step.x = 0;
        step.y = 0;
    }
    setPositionCells(row, desktop);
}

void ToolBox::onCommandActivated(int index)
{
    const int row = rowOfSender();
    if (row < 0)
        return;
    const QSignalBlocker blocker(ui->tableList);
    // Only the desktop list has more than four commands.
    if (qobject_cast<QComboBox *>(sender())->count() > 4)
        m_operations[row].pcCommand = index;
    else
        m_operations[row].phoneCommand = index;
}

// ---- edits -----------------------------------------------------------------

bool ToolBox::normalizeTimeText(QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() > 3)
        return false;
    const QString &seconds = parts.last();
    if (!matchesWhole(QStringLiteral("\\d+[.]?\\d*"), seconds))
        return false;
    const double s = seconds.toDouble();
    if (s < 0 || s >= 60)
        return false;
    // Milliseconds are cut from the written digits, so 1.001 keeps its one
    // millisecond that a binary fraction would lose.
    const int point = seconds.indexOf(QLatin1Char('.'));
    const int wholeSeconds = seconds.left(point).toInt();
    const int ms = point < 0 ? 0 : (seconds.mid(point + 1) + QStringLiteral("000")).left(3).toInt();
    int minutes = 0;
    int hours = 0;
    if (parts.size() >= 2 && !readPart(parts.at(parts.size() - 2), 59, minutes))
        return false;
    if (parts.size() == 3 && !readPart(parts.first(), 23, hours))
        return false;
    text = QTime(hours, minutes, wholeSeconds, ms).toString(kTimeFormat);
    qDebug() << "hh:" << hours << "mm:" << minutes << "ss:" << wholeSeconds << "ms:" << ms;
    return true;
}

void ToolBox::onCellChanged(int row, int column)
{
    qDebug() << "info" << row << column;
    const QSignalBlocker blocker(ui->tableList);
    QTableWidgetItem *item = ui->tableList->item(row, column);
    if (!item || row >= m_operations.size())
        return;
    const QString &title = m_headerLabels.value(column);
    UTIL_PARA_OPERATE &step = m_operations[row];
    if (title == kTimeTitle) {
        shiftTimes(row, column);
    } else if (title == kRemarkTitle) {
        step.remark = item->text();
    } else if ((title == kXTitle || title == kYTitle) && step.object == 0) {
        (title == kXTitle ? step.x : step.y) = item->text().toDouble();
    }
}

// An accepted time moves this step and every later one by the same amount,
// on the 24-hour clock.
void ToolBox::shiftTimes(int row, int timeColumn)
{
    QString text = ui->tableList->item(row, timeColumn)->text();
    qDebug() << text;
    if (!normalizeTimeText(text)) {
        qDebug() << QString::fromUtf8("请输入正确时间格式!");
        ui->tableList->item(row, timeColumn)->setText(m_operations.at(row).time);
        return;
    }
    const QTime old = offsetOf(m_operations.at(row).time);
    const int delta = old.isValid() ? old.msecsTo(offsetOf(text)) : 0;
    for (int i = row; i < m_operations.size(); ++i) {
        const QTime moved = offsetOf(m_operations.at(i).time).addMSecs(delta);
        m_operations[i].time = moved.toString(kTimeFormat);
        ui->tableList->item(i, timeColumn)->setText(m_operations.at(i).time);
    }
}

// ---- context menu ----------------------------------------------------------

void ToolBox::onTableContextMenu(const QPoint &pos)
{
    const QModelIndex index = ui->tableList->indexAt(pos);
    m_menuRow = index.row();
    m_menuColumn = index.column();
    if (index.isValid() && m_menuRow >= 0 && m_menuColumn >= 0)
        m_menu->exec(QCursor::pos());
}

void ToolBox::onMenuTriggered(QAction *action)
{
    QTableWidgetItem *item = ui->tableList->item(m_menuRow, m_menuColumn);
    if (action == m_actionCopy) {
        qDebug() << "复制:" << m_menuRow << (item ? item->text() : QString());
        if (item)
            m_clipboard->setText(item->text());
    } else if (action == m_actionPaste) {
        qDebug() << "粘贴";
        // Not blocked: the pasted text is handled as a typed one.
        if (item)
            item->setText(m_clipboard->text());
    } else if (action == m_actionDeleteRow) {
        deleteMenuRow();
    } else if (action == m_actionInsertAbove || action == m_actionInsertBelow) {
        const UTIL_PARA_OPERATE copy = m_operations.value(m_menuRow);
        insertOperationRow(copy, m_menuRow + (action == m_actionInsertBelow ? 1 : 0));
    }
    qDebug() << "selectRow:" << m_menuRow;
}

void ToolBox::deleteMenuRow()
{
    if (Prompt::plain(this, QString(), QString::fromUtf8("是否删除本行数据?"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    ui->tableList->removeRow(m_menuRow);
    m_operations.remove(m_menuRow);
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
        emit autoTest(m_operations, ui->testConut->value());
    } else {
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
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QLatin1Char('.') + kParSuffix;
    QString error;
    if (AutoTestFile::save(fileName, m_operations, &error)) {
        appLog.write(QStringLiteral("save script"), fileName);
        return;
    }
    Prompt::information(this, productName, QString::fromUtf8("参数保存失败：%1").arg(error));
}

void ToolBox::on_open_clicked()
{
    const QString fileName = Prompt::getOpenFileName(this, tr("Open File"), QStringLiteral("./"), tr("(*.par)"));
    if (fileName.isEmpty())
        return;
    QVector<UTIL_PARA_OPERATE> script;
    QString error;
    if (!AutoTestFile::load(fileName, script, &error)) {
        Prompt::information(this, productName, QString::fromUtf8("参数读取失败：%1").arg(error));
        return;
    }
    m_operations.clear();
    ui->tableList->clearContents();
    ui->tableList->setRowCount(0);
    for (int i = 0; i < script.size(); ++i)
        insertOperationRow(script.at(i), i);
}
