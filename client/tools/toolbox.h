#ifndef TOOLBOX_H
#define TOOLBOX_H

#include "util_para_operate.h"

#include <QDateTime>
#include <QDialog>
#include <QVector>

class AutoTestModel;
class QAction;
class QClipboard;
class QMenu;

namespace Ui {
class ToolBox;
}

// The auto-test script editor: one step list (its model) shown as a
// six-column table, the taps made on the mirrored screen appended as phone
// steps, and the buttons that ask the main window to open the mirror and to
// run or stop the script. It never talks to a device itself.
class ToolBox : public QDialog
{
    Q_OBJECT
    // The tests move the recording clock.
    friend class ToolBoxProbe;

public:
    explicit ToolBox(QWidget *parent = nullptr);
    ~ToolBox() override;

    // Empty script, loop count 3, recording clock at zero.
    void resetOperations();
    // A phone tap at fractions of the mirrored screen, stamped with the time
    // since the last reset.
    void addRecordedTap(double x, double y, int orientation);
    void insertOperationRow(const UTIL_PARA_OPERATE &op, int row);
    // The run asked for ended by itself or could not start.
    void autoTestEnded();

    const QVector<UTIL_PARA_OPERATE> &operations() const;

signals:
    void showDevice();
    void autoTest(QVector<UTIL_PARA_OPERATE> &operatePara, int testCount);
    void stopAutoTest();

private slots:
    void on_autoTest_clicked();
    void on_save_clicked();
    void on_open_clicked();
    void on_record_clicked();

private:
    void onTableContextMenu(const QPoint &pos);
    void onMenuTriggered(QAction *action);
    void deleteMenuRow();

    Ui::ToolBox *ui = nullptr;
    AutoTestModel *m_model = nullptr;
    QMenu *m_menu = nullptr;
    QClipboard *m_clipboard = nullptr;
    QAction *m_actionDeleteRow = nullptr;
    QAction *m_actionCopy = nullptr;
    QAction *m_actionPaste = nullptr;
    QAction *m_actionInsertAbove = nullptr;
    QAction *m_actionInsertBelow = nullptr;
    int m_menuRow = -1;
    int m_menuColumn = -1;
    QDateTime m_startTime;
};

#endif // TOOLBOX_H
