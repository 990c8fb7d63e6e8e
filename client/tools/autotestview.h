#ifndef AUTOTESTVIEW_H
#define AUTOTESTVIEW_H

#include <QTableView>

// The auto-test table: its selector cells open their editor at the first
// click, and that click reaches the editor, so the arrow opens the list at
// once as it does on a combo box.
class AutoTestView : public QTableView
{
    Q_OBJECT

public:
    explicit AutoTestView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

#endif // AUTOTESTVIEW_H
