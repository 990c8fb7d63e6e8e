#ifndef AUTOTESTMODEL_H
#define AUTOTESTMODEL_H

#include "util_para_operate.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

// The steps of an auto-test script as the tool box's six-column table. The
// object and command columns are selectors: they offer their choices under
// ChoicesRole, hold the chosen index as their edit value and take a choice
// as the tester makes it. The other columns take what the tester types, and
// refuse what the script file could not hold.
class AutoTestModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ObjectColumn, CommandColumn, TimeColumn, XColumn, YColumn, RemarkColumn, ColumnCount };
    enum Role { ChoicesRole = Qt::UserRole + 1 };

    explicit AutoTestModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    const QVector<UTIL_PARA_OPERATE> &steps() const { return m_steps; }
    void setSteps(const QVector<UTIL_PARA_OPERATE> &steps);
    void insertStep(int row, const UTIL_PARA_OPERATE &step);

    // Accepts [[h:]m:]s[.fff] and rewrites it as "hh:mm:ss.zzz".
    static bool normalizeTimeText(QString &text);

private:
    // What the tester typed into X and Y; null while the cell shows the
    // stored position.
    struct TypedPosition
    {
        QString x;
        QString y;
    };

    QString text(int row, int column) const;
    void chooseObject(int row, int choice);
    void chooseCommand(int row, int choice);
    bool editTime(int row, const QString &typed);
    bool editPosition(int row, int column, const QString &typed);
    void rowChanged(int row, int firstColumn, int lastColumn);

    QVector<UTIL_PARA_OPERATE> m_steps;
    QVector<TypedPosition> m_typed;
};

#endif // AUTOTESTMODEL_H
