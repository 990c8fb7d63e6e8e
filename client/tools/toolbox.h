#ifndef TOOLBOX_H
#define TOOLBOX_H

#include "util_para_operate.h"

#include <QDateTime>
#include <QDialog>
#include <QStringList>
#include <QVector>

class QAction;
class QClipboard;
class QComboBox;
class QMenu;
class QTableWidgetItem;

namespace Ui {
class ToolBox;
}

// The auto-test script editor: one step list shown as a six-column table,
// the taps made on the mirrored screen appended as phone steps, and the
// buttons that ask the main window to open the mirror and to run or stop
// the script. It never talks to a device itself.
class ToolBox : public QDialog
{
    Q_OBJECT
    // The tests move the recording clock and reach the context menu's rows.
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

    // Accepts [[h:]m:]s[.fff] and rewrites it as "hh:mm:ss.zzz".
    static bool normalizeTimeText(QString &text);

    const QVector<UTIL_PARA_OPERATE> &operations() const { return m_operations; }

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
    void onCellChanged(int row, int column);
    void onObjectActivated(int index);
    void onCommandActivated(int index);

    int column(const QString &title) const;
    void setHeaderLabels();
    QComboBox *newSelector(const QStringList &items, int current);
    void fillCommands(QComboBox *selector, bool desktop, int current);
    QTableWidgetItem *positionItem(bool desktop, double value) const;
    void setPositionCells(int row, bool desktop);
    int rowOfSender() const;
    void shiftTimes(int row, int timeColumn);
    void pasteIntoCell();
    void deleteMenuRow();

    Ui::ToolBox *ui = nullptr;
    QVector<UTIL_PARA_OPERATE> m_operations;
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
    QStringList m_headerLabels;
};

#endif // TOOLBOX_H
