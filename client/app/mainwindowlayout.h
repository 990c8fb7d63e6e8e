#ifndef MAINWINDOWLAYOUT_H
#define MAINWINDOWLAYOUT_H

#include <QObject>

class DisplayView;
class QDialog;
class QMainWindow;
class QScrollArea;
class QWidget;

namespace Ui {
class MainWindow;
}

// The main window's look on the screen it opens on: the form's sizes,
// margins and style sheets scaled to the screen, the chart column in its
// scroll area with the range slider below it, and the plot area's height,
// which follows the window and the number of charts shown.
class MainWindowLayout : public QObject
{
    Q_OBJECT

public:
    // The chart column goes into scrollArea; window is the parent.
    MainWindowLayout(QMainWindow &window, Ui::MainWindow &ui, QScrollArea &scrollArea, DisplayView &view);

    // Once, when the window is built: its first size and the form's styles.
    void style();
    // The item panel opens over the operate column, which has its width.
    void styleItemPanel(QDialog &panel) const;
    // The charts shown share the display column's height, three at most
    // without scrolling.
    void applyPlotAreaHeight();
    // After the window was resized: the chart column follows it down to
    // the window's first size.
    void followWindowSize();
    // The label strip spans exactly the plot canvas between the two button
    // groups; the slider row is laid out again.
    void alignLabelArea(int lWidth, int rWidth);
    // Shows the widget at the window's top-left corner.
    void placeAboveDisplay(QWidget &widget) const;

private:
    void styleOperateColumn();
    void styleDisplayColumn();

    QMainWindow &m_window;
    Ui::MainWindow &m_ui;
    QScrollArea &m_scrollArea;
    DisplayView &m_view;
    int m_minWidth = -1;
    int m_minHeight = -1;
};

#endif // MAINWINDOWLAYOUT_H
