#include "mousetracker.h"

#include "chartstate.h"
#include "customplot.h"
#include "replotscheduler.h"

#include <QPen>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_text.h>

MouseTracker::MouseTracker(CustomPlot* plot)
    : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::UserRubberBand, QwtPicker::ActiveOnly,
                    plot->canvas())
    , m_plot(plot)
{
    setStateMachine(new QwtPickerTrackerMachine);
}

void MouseTracker::drawRubberBand(QPainter* painter) const
{
    const QPolygon points = pickedPoints();
    if (!isActive() || rubberBand() == NoRubberBand || rubberBandPen().style() == Qt::NoPen || points.isEmpty())
        return;
    const int x = qBound(0, points.first().x(), m_plot->canvas()->width());
    if (x != chartMouseX) {
        chartMouseX = x;
        ReplotScheduler::markAllDirty();
    }
}

void MouseTracker::widgetEnterEvent(QEvent* e)
{
    QwtPlotPicker::widgetEnterEvent(e);
    chartMouseInside = true;
    ReplotScheduler::markAllDirty();
}

void MouseTracker::widgetLeaveEvent(QEvent* e)
{
    QwtPlotPicker::widgetLeaveEvent(e);
    chartMouseInside = false;
    ReplotScheduler::markAllDirty();
}

QwtText MouseTracker::trackerTextF(const QPointF& pos) const
{
    switch (rubberBand()) {
    case HLineRubberBand:
        return QwtText(QString::asprintf("%.4f", pos.y()));
    case VLineRubberBand:
        return QwtText(QString::asprintf("%.4f", pos.x()));
    default:
        return QwtText();
    }
}
