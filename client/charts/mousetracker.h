#ifndef MOUSETRACKER_H
#define MOUSETRACKER_H

#include <qwt_plot_picker.h>

class ChartViewState;
class QwtPlot;

// Follows the mouse over a plot's canvas and publishes where it is in the
// chart column's view state; it draws nothing itself.
class MouseTracker : public QwtPlotPicker
{
public:
    MouseTracker(QwtPlot* plot, ChartViewState* state);

protected:
    void drawRubberBand(QPainter* painter) const override;
    void widgetEnterEvent(QEvent* e) override;
    void widgetLeaveEvent(QEvent* e) override;
    QwtText trackerTextF(const QPointF& pos) const override;

private:
    ChartViewState* m_state;
};

#endif // MOUSETRACKER_H
