#include "autotestmodel.h"

#include "autotestfile.h"

#include <QColor>
#include <QDebug>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <iterator>

namespace {

const QString kTimeFormat = QStringLiteral("hh:mm:ss.zzz");
constexpr int kDesktopObject = 1;

QStringList titles()
{
    return {QString::fromUtf8("操作对象"), QString::fromUtf8("命令"), QString::fromUtf8("时间"),
            QStringLiteral("X"),           QStringLiteral("Y"),      QString::fromUtf8("备注")};
}

QStringList objectChoices()
{
    return {QString::fromUtf8("手机"), QString::fromUtf8("电脑")};
}

// Any object but the phone's shows the desktop commands.
QStringList commandChoices(const UTIL_PARA_OPERATE &step)
{
    if (step.object != 0)
        return {QString::fromUtf8("无"), QString::fromUtf8("开始"), QString::fromUtf8("停止"),
                QString::fromUtf8("暂停"), QString::fromUtf8("恢复")};
    return {QString::fromUtf8("点击")};
}

int commandOf(const UTIL_PARA_OPERATE &step)
{
    return step.object != 0 ? step.pcCommand : step.phoneCommand;
}

bool isPosition(int column)
{
    return column == AutoTestModel::XColumn || column == AutoTestModel::YColumn;
}

// The number written in ASCII digits at text[from, from + count), or -1.
int digitsAt(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// A time of day read as an offset; invalid when the text is no such time.
// The texts the tool box writes are read directly: the format's parser is
// slow enough to stall the window on a long script.
QTime offsetOf(const QString &text)
{
    if (text.size() == 12 && text.at(2) == u':' && text.at(5) == u':' && text.at(8) == u'.') {
        const int parts[] = {digitsAt(text, 0, 2), digitsAt(text, 3, 2), digitsAt(text, 6, 2), digitsAt(text, 9, 3)};
        if (std::all_of(std::begin(parts), std::end(parts), [](int part) { return part >= 0; }))
            return QTime(parts[0], parts[1], parts[2], parts[3]);
    }
    return QTime::fromString(text, kTimeFormat);
}

// "hh:mm:ss.zzz", or a null text for an invalid time.
QString offsetText(const QTime &time)
{
    if (!time.isValid())
        return QString();
    return QString::asprintf("%02d:%02d:%02d.%03d", time.hour(), time.minute(), time.second(), time.msec());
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

AutoTestModel::AutoTestModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int AutoTestModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int AutoTestModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString AutoTestModel::text(int row, int column) const
{
    const UTIL_PARA_OPERATE &step = m_steps.at(row);
    switch (column) {
    case ObjectColumn:
        return objectChoices().value(step.object);
    case CommandColumn:
        return commandChoices(step).value(commandOf(step));
    case TimeColumn:
        return step.time;
    case XColumn:
    case YColumn: {
        const QString &typed = column == XColumn ? m_typed.at(row).x : m_typed.at(row).y;
        if (!typed.isNull() || step.object != 0)
            return typed;
        return QString::number(column == XColumn ? step.x : step.y, 'f', 4);
    }
    default:
        return step.remark;
    }
}

QVariant AutoTestModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row();
    const int column = index.column();
    const bool selector = column == ObjectColumn || column == CommandColumn;
    switch (role) {
    case Qt::DisplayRole:
        return text(row, column);
    case Qt::EditRole:
        if (!selector)
            return text(row, column);
        return column == ObjectColumn ? m_steps.at(row).object : commandOf(m_steps.at(row));
    case ChoicesRole:
        if (!selector)
            return {};
        return column == ObjectColumn ? objectChoices() : commandChoices(m_steps.at(row));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        if (isPosition(column) && m_steps.at(row).object != 0)
            return QColor(235, 235, 235);
        return {};
    default:
        return {};
    }
}

QVariant AutoTestModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// A desktop step has no position: its X and Y are drawn disabled and can be
// neither selected nor edited.
Qt::ItemFlags AutoTestModel::flags(const QModelIndex &index) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return Qt::ItemIsDropEnabled;
    if (isPosition(index.column()) && m_steps.at(index.row()).object != 0)
        return Qt::ItemIsEditable;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
        | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
}

bool AutoTestModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    const int row = index.row();
    const int column = index.column();
    if (column == ObjectColumn) {
        chooseObject(row, value.toInt());
        return true;
    }
    if (column == CommandColumn) {
        chooseCommand(row, value.toInt());
        return true;
    }
    // A text put back as it was is no edit.
    const QString typed = value.toString();
    if (typed == text(row, column))
        return true;
    qDebug() << "info" << row << column;
    if (column == TimeColumn)
        return editTime(row, typed);
    if (isPosition(column))
        return editPosition(row, column, typed);
    m_steps[row].remark = typed;
    rowChanged(row, column, column);
    return true;
}

void AutoTestModel::rowChanged(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

// Choosing an object, even the one shown, starts the step's command and
// position afresh; the other fields stay.
void AutoTestModel::chooseObject(int row, int choice)
{
    UTIL_PARA_OPERATE &step = m_steps[row];
    if (choice == kDesktopObject) {
        step.object = kDesktopObject;
        step.pcCommand = 0;
    } else {
        step.object = 0;
        step.phoneCommand = 0;
        step.x = 0;
        step.y = 0;
    }
    m_typed[row] = TypedPosition();
    rowChanged(row, ObjectColumn, YColumn);
}

void AutoTestModel::chooseCommand(int row, int choice)
{
    UTIL_PARA_OPERATE &step = m_steps[row];
    (step.object != 0 ? step.pcCommand : step.phoneCommand) = choice;
    rowChanged(row, CommandColumn, CommandColumn);
}

// An accepted time moves this step and every later one by the same amount,
// on the 24-hour clock.
bool AutoTestModel::editTime(int row, const QString &typed)
{
    qDebug() << typed;
    QString time = typed;
    if (!normalizeTimeText(time)) {
        qDebug() << QString::fromUtf8("请输入正确时间格式!");
        return false;
    }
    const QTime old = offsetOf(m_steps.at(row).time);
    const int delta = old.isValid() ? old.msecsTo(offsetOf(time)) : 0;
    for (int i = row; i < m_steps.size(); ++i)
        m_steps[i].time = offsetText(offsetOf(m_steps.at(i).time).addMSecs(delta));
    emit dataChanged(index(row, TimeColumn), index(m_steps.size() - 1, TimeColumn));
    return true;
}

// A phone step takes a typed number only where the script file can hold it
// (a file with any other would be refused as a whole); a text that is no
// number stands for 0. A desktop step keeps the text and stores nothing.
bool AutoTestModel::editPosition(int row, int column, const QString &typed)
{
    UTIL_PARA_OPERATE &step = m_steps[row];
    if (step.object == 0) {
        bool number = false;
        const double value = typed.toDouble(&number);
        if (number && !AutoTestFile::isPosition(value)) {
            qDebug() << "position refused:" << typed;
            return false;
        }
        (column == XColumn ? step.x : step.y) = value;
    }
    (column == XColumn ? m_typed[row].x : m_typed[row].y) = typed;
    rowChanged(row, column, column);
    return true;
}

bool AutoTestModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row + count > m_steps.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    m_steps.remove(row, count);
    m_typed.remove(row, count);
    endRemoveRows();
    return true;
}

void AutoTestModel::setSteps(const QVector<UTIL_PARA_OPERATE> &steps)
{
    beginResetModel();
    m_steps = steps;
    m_typed = QVector<TypedPosition>(steps.size());
    endResetModel();
}

void AutoTestModel::insertStep(int row, const UTIL_PARA_OPERATE &step)
{
    beginInsertRows(QModelIndex(), row, row);
    m_steps.insert(row, step);
    m_typed.insert(row, TypedPosition());
    endInsertRows();
}

bool AutoTestModel::normalizeTimeText(QString &text)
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
    text = offsetText(QTime(hours, minutes, wholeSeconds, ms));
    qDebug() << "hh:" << hours << "mm:" << minutes << "ss:" << wholeSeconds << "ms:" << ms;
    return true;
}
