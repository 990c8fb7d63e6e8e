#ifndef MOUSETRACKER_H
#define MOUSETRACKER_H

#include <qwt_plot_picker.h>

class CustomPlot;

// Follows the mouse over a plot's canvas and publishes where it is in the
// shared chart state; it draws nothing itself.
class MouseTracker : public QwtPlotPicker
{
public:
    explicit MouseTracker(CustomPlot* plot);

protected:
    void drawRubberBand(QPainter* painter) const override;
    void widgetEnterEvent(QEvent* e) override;
    void widgetLeaveEvent(QEvent* e) override;
    QwtText trackerTextF(const QPointF& pos) const override;

private:
    CustomPlot* m_plot;
};

#endif // MOUSETRACKER_H
