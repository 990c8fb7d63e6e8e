/*
 * Turns Qwt picker callbacks into pointer state: the tracker machine follows the pointer without a
 * button held, the rubber band callback stores its x, and enter and leave store whether it is
 * inside.
 */
#include "mousetracker.h"

#include "chartviewstate.h"

#include <QPen>
#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_text.h>

MouseTracker::MouseTracker(QwtPlot* plot, ChartViewState* state)
    : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::UserRubberBand, QwtPicker::ActiveOnly,
                    plot->canvas())
    , m_state(state)
{
    setStateMachine(new QwtPickerTrackerMachine);
}

void MouseTracker::drawRubberBand(QPainter* painter) const
{
    // Nothing is painted, yet a NoRubberBand setting or a Qt::NoPen pen also stops the position
    // updates.
    const QPolygon points = pickedPoints();
    if (!isActive() || rubberBand() == NoRubberBand || rubberBandPen().style() == Qt::NoPen || points.isEmpty())
        return;
    // The canvas width itself is allowed: on a 300 pixel canvas an x of 305 is stored as 300.
    m_state->setPointerX(qBound(0, points.first().x(), canvas()->width()));
}

void MouseTracker::widgetEnterEvent(QEvent* e)
{
    QwtPlotPicker::widgetEnterEvent(e);
    m_state->setPointerInside(true);
}

void MouseTracker::widgetLeaveEvent(QEvent* e)
{
    QwtPlotPicker::widgetLeaveEvent(e);
    m_state->setPointerInside(false);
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
