/*
 * Scales the form's designed pixel sizes to the screen and fits the chart column to the window.
 * style() does the fixed part: it sizes the window, sets the two limits that followWindowSize()
 * compares with, and styles the operate and display columns. Later the chart column follows the
 * display widget's real geometry. Its height comes from plotAreaBase() in both phases, so a change
 * to the rows or gaps around the plot must be made there too.
 */
#include "mainwindowlayout.h"
#include "ui_mainwindow.h"

#include "displayview.h"
#include "doubleslider.h"
#include "screenscale.h"

#include <QColor>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QListView>
#include <QScrollArea>

namespace {

// Truncates: 15 at a scale of 1.25 gives 18.75 and so 18 pixels.
int scaledX(double value)
{
    return int(value * screenScaleX);
}

int scaledY(double value)
{
    return int(value * screenScaleY);
}

// Style-sheet numbers are the products themselves, up to 6 significant digits.
QString px(double value)
{
    return QString::number(value) + QStringLiteral("px");
}

QString buttonStyle()
{
    return QStringLiteral("QPushButton{background-color:rgb(255,255,255);border-radius:%1;}")
        .arg(px(5 * screenScaleX));
}

void setFixedHeights(std::initializer_list<QWidget *> widgets, int height)
{
    for (QWidget *widget : widgets)
        widget->setFixedHeight(height);
}

// What the display column leaves to the plot area: the label row and the
// slider row, and the gaps around them.
int plotAreaBase(int displayHeight)
{
    // At scale 1 a column 900 high leaves 900 - 100 - 50 = 750. Each row and gap is truncated
    // before it is multiplied, as the widgets themselves are sized in whole pixels.
    return displayHeight - 2 * scaledY(50) - 5 * scaledY(10);
}

} // namespace

MainWindowLayout::MainWindowLayout(QMainWindow &window, Ui::MainWindow &ui, QScrollArea &scrollArea,
                                   DisplayView &view)
    : QObject(&window)
    , m_window(window)
    , m_ui(ui)
    , m_scrollArea(scrollArea)
    , m_view(view)
{
}

void MainWindowLayout::style()
{
    m_window.resize(scaledX(1500), scaledY(900));
    // The limits apply to the display column, not the window: 1230 is the window's 1500 less the
    // 270 of the operate column.
    m_minWidth = scaledX(1230);
    m_minHeight = scaledY(900);
    styleOperateColumn();
    styleDisplayColumn();
}

void MainWindowLayout::styleOperateColumn()
{
    m_ui.widgetTool->setFixedSize(scaledX(60), scaledY(270));
    m_ui.widgetTool->layout()->setContentsMargins(scaledX(15), 0, scaledX(15), 0);
    m_ui.widgetTool->setStyleSheet(
        QStringLiteral("QWidget{border-top-right-radius:%1;}").arg(px(50 * screenScaleX)));
    auto *shadow = new QGraphicsDropShadowEffect(m_ui.widgetTool);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(38, 78, 119, 127));
    shadow->setBlurRadius(25);
    m_ui.widgetTool->setGraphicsEffect(shadow);

    m_ui.widgetOperate->setFixedWidth(scaledX(270));
    setFixedHeights({m_ui.buttonAdd, m_ui.buttonTool, m_ui.buttonAbout}, scaledY(30));

    m_ui.comboBoxDevices->setFixedHeight(scaledY(30));
    // The combo box takes the view over. The ::item rules below, the row height among them, style
    // this list's rows.
    m_ui.comboBoxDevices->setView(new QListView(m_ui.comboBoxDevices));
    m_ui.comboBoxDevices->setStyleSheet(
        QStringLiteral("QComboBox{background-color:rgb(255,255,255);border-radius:%1;}"
                       "QComboBox::drop-down{width:%2;height:%3;border:0px;}"
                       "QComboBox::down-arrow{width:%2;height:%4;image:url(:/res/down.png);}"
                       "QComboBox QAbstractItemView{background-color:rgb(255,255,255);}"
                       "QComboBox QAbstractItemView::item{width:0px;height:%3;}"
                       "QComboBox QAbstractItemView::item:selected"
                       "{background-color:rgb(170,255,255);color:rgb(0,0,0);}")
            .arg(px(5 * screenScaleX), px(30 * screenScaleX), px(30 * screenScaleY), px(15 * screenScaleY)));

    for (QPushButton *button : {m_ui.buttonStart, m_ui.buttonSuspend, m_ui.buttonSave}) {
        button->setFixedHeight(scaledY(30));
        button->setStyleSheet(buttonStyle());
    }
    m_ui.layoutButtons->setContentsMargins(scaledX(30), scaledY(60), scaledX(30), scaledY(60));
    m_ui.layoutButtons->setSpacing(scaledY(10));
}

void MainWindowLayout::styleDisplayColumn()
{
    m_ui.terminalButton->setFixedHeight(scaledY(30));
    m_ui.terminalButton->setStyleSheet(buttonStyle());

    m_ui.widgetLabel->setFixedHeight(scaledY(50));
    m_ui.widgetLabel->setStyleSheet(
        QStringLiteral("QWidget{background-color:rgb(255,255,255);border-radius:%1;}").arg(px(8 * screenScaleY)));
    // A fifth of the row's height goes above and below: at scale 1, 10 + 10 of 50, which leaves 30
    // for the buttons.
    m_ui.widgetLabel->layout()->setContentsMargins(scaledX(10), int(50 * screenScaleY / 5), scaledX(10),
                                                   int(50 * screenScaleY / 5));
    // Lowers the minimum that setFixedHeight() gave terminalButton above; its maximum stays, so at
    // scale 1 it may be 15 to 30 high.
    for (QPushButton *button : {m_ui.buttonUser, m_ui.terminalButton, m_ui.buttonAddLabel})
        button->setMinimumHeight(int(30 * screenScaleY * 0.5));

    m_ui.widgetBlank->setFixedHeight(scaledY(10));
    m_ui.widgetPlot->setStyleSheet(QStringLiteral("QWidget{background-color:rgb(255,255,255);"
                                                  "border-top-left-radius:%1;border-top-right-radius:%1;}")
                                       .arg(px(8 * screenScaleY)));
    m_ui.widgetPlot->layout()->setContentsMargins(scaledX(10), scaledY(10), scaledX(10), scaledY(10));

    m_scrollArea.setWidgetResizable(true);
    m_scrollArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area becomes the view's owner and, being resizable, gives it the viewport's
    // width.
    m_scrollArea.setWidget(&m_view);
    m_ui.layoutPlot->addWidget(&m_scrollArea);
    // Uses the designed height instead of the widget's geometry, which the layouts settle later.
    // At scale 1 each visible chart gets 750 / 3 = 250.
    m_view.setFixedHeight(m_view.visiblePlotCount() * (plotAreaBase(scaledY(900)) / 3));

    m_ui.widgetSlider->setStyleSheet(QStringLiteral("QWidget{background-color:rgb(255,255,255);"
                                                    "border-bottom-left-radius:%1;border-bottom-right-radius:%1;}")
                                         .arg(px(8 * screenScaleX)));
    m_ui.widgetSlider->setFixedHeight(scaledY(50));
    m_ui.widgetDisplay->layout()->setContentsMargins(0, scaledY(10), scaledX(10), scaledY(10));
    m_ui.widgetDisplay->setMinimumWidth(scaledX(1230));

    m_ui.layoutSlider->setContentsMargins(scaledX(10), 0, scaledX(10), 0);
    m_ui.layoutSlider->addSpacerItem(m_view.m_slider->m_leftSpacer);
    m_ui.layoutSlider->addWidget(m_view.m_slider);
    m_ui.layoutSlider->addSpacerItem(m_view.m_slider->m_rightSpacer);
}

void MainWindowLayout::styleItemPanel(QDialog &panel) const
{
    panel.setFixedWidth(scaledX(270));
    panel.setStyleSheet(QStringLiteral("background-color: rgb(134,147,215);"));
    panel.setModal(false);
}

void MainWindowLayout::applyPlotAreaHeight()
{
    const int n = m_view.visiblePlotCount();
    const int base = plotAreaBase(m_ui.widgetDisplay->geometry().height());
    // With a base of 750, four charts get 4 * 250 = 1000 and have to be scrolled; up to three
    // share the 750 as it is.
    m_view.setFixedHeight(n > 3 ? n * (base / 3) : base);
}

void MainWindowLayout::followWindowSize()
{
    const QRect display = m_ui.widgetDisplay->geometry();
    // Width and height are judged apart, and a side below its limit keeps the value set last, so
    // the charts stop shrinking there.
    if (display.width() >= m_minWidth)
        m_view.setMaximumWidth(display.width());
    if (display.height() >= m_minHeight)
        applyPlotAreaHeight();
}

void MainWindowLayout::alignLabelArea(int lWidth, int rWidth)
{
    m_ui.widgetUserAbout->setFixedWidth(lWidth);
    m_ui.widgetAddLabel->setFixedWidth(rWidth);
    // A layout caches the sizes of its items; changed spacers beside the slider count only after
    // this.
    m_ui.layoutSlider->invalidate();
}

void MainWindowLayout::placeAboveDisplay(QWidget &widget) const
{
    // These are screen coordinates, so the widget must be a window of its own. geometry() leaves
    // out the title bar, so the widget's frame starts below it.
    widget.move(m_window.geometry().topLeft());
    widget.showNormal();
}
