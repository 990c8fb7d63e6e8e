#ifndef AUTOTESTDELEGATE_H
#define AUTOTESTDELEGATE_H

#include <QStyledItemDelegate>

class QAbstractItemView;
class QComboBox;

// Draws the selector cells of the auto-test table as the styled combo boxes
// they stand for and makes a real one only for the cell being edited, so
// that a script of any length costs no widgets. A choice is taken the moment
// it is made, even a choice of the item already shown.
class AutoTestDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit AutoTestDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QPixmap picture(const QString &text, const QSize &size, qreal ratio) const;

    QAbstractItemView *m_view = nullptr;
    // Never shown: the selectors of the cells without an editor are pictures
    // of it.
    QComboBox *m_pictured = nullptr;
};

#endif // AUTOTESTDELEGATE_H
