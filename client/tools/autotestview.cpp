#include "autotestview.h"

#include "autotestdelegate.h"
#include "autotestmodel.h"

#include <QApplication>
#include <QMouseEvent>

AutoTestView::AutoTestView(QWidget *parent)
    : QTableView(parent)
{
    setItemDelegate(new AutoTestDelegate(this));
}

// A selector cell takes the click as the combo box it shows would: the
// table's selection stays as it was.
void AutoTestView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    QWidget *editor = nullptr;
    if (event->button() == Qt::LeftButton && index.data(AutoTestModel::ChoicesRole).isValid()
        && edit(index, AllEditTriggers, event))
        editor = indexWidget(index);
    if (!editor) {
        QTableView::mousePressEvent(event);
        return;
    }
    QMouseEvent press(event->type(), editor->mapFrom(viewport(), event->pos()), event->windowPos(),
                      event->screenPos(), event->button(), event->buttons(), event->modifiers());
    QApplication::sendEvent(editor, &press);
}
