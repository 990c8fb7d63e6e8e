/*
 * Docks a tool window to the edges of another window. moveEvent compares the two rectangles after
 * a move, snaps to near edges and records the place and the offset; eventFilter uses these to
 * follow the dock widget when it moves or resizes. Placements made here go through moveInView,
 * which notes them in m_placedAt so that moveEvent can tell them from a drop by the user.
 * Comparisons use m_dockSize, the size at the dock widget's last resize event.
 */
#include "magneticwidget.h"

#include <QEvent>
#include <QMoveEvent>
#include <QScreen>

namespace {

// Edges this close snap together.
constexpr int snapDistance = 29;
// An outside place needs the rectangles to meet once this window is pushed
// this far towards the dock widget.
constexpr int outsideReach = 30;

// The limit is included: edges 29 apart are near, 30 apart are not.
bool near(int a, int b)
{
    return qAbs(a - b) <= snapDistance;
}

} // namespace

MagneticWidget::MagneticWidget(QWidget *dockWidget, DockPositions flags, DockPositions fallbacks)
    : QWidget(nullptr)
    , m_allowedPositions(flags)
    , m_fallbackPositions(fallbacks)
    , m_dockWidget(dockWidget)
{
    Q_ASSERT(dockWidget);
    setParent(dockWidget);
    // Must follow setParent, which clears the window type. As a tool window this stays top-level,
    // so pos() is in screen coordinates and can be compared with that of a top-level dock widget.
    setWindowFlags(windowFlags() | Qt::Tool);
    m_dockSize = dockWidget->size();
    dockWidget->installEventFilter(this);
}

MagneticWidget::~MagneticWidget()
{
    if (m_dockWidget)
        m_dockWidget->removeEventFilter(this);
}

void MagneticWidget::currentRects(QRect &dockRect, QRect &ownRect) const
{
    dockRect = m_dockWidget ? QRect(m_dockWidget->pos(), m_dockSize) : QRect();
    ownRect = QRect(pos(), size());
}

void MagneticWidget::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (!m_dockWidget)
        return;
    QRect d;
    QRect o;
    currentRects(d, o);
    QPoint p = pos();
    bool docked = false;
    // A drop docks only at an allowed place; this window's own placement
    // keeps a fallback place as well.
    const bool placed = isOwnPlacement(*event);
    DockPositions places = m_allowedPositions;
    if (placed)
        places |= m_fallbackPositions;
    // Also records the place, so the last match wins. In a corner both axes of p are set, but
    // m_currentPosition ends up as the top or bottom place, since those are tried after the sides.
    const auto snap = [&](DockPosition place, bool matches) {
        if (!(places & place) || !matches)
            return false;
        docked = true;
        m_currentPosition = place;
        return true;
    };
    if (snap(DP_INSIDE_LEFT, d.intersects(o) && near(d.left(), o.left())))
        p.setX(d.left());
    // With the dock's right edge at 500 and this window's left edge at 520, the distance of 20 is
    // near and the window pushed 30 to the left overlaps, so x becomes 500. The overlap test also
    // demands that the two share some height.
    if (snap(DP_OUTSIDE_RIGHT, d.intersects(o.translated(-outsideReach, 0)) && near(d.right(), o.left())))
        p.setX(d.right());
    if (snap(DP_OUTSIDE_LEFT, d.intersects(o.translated(outsideReach, 0)) && near(d.left(), o.right())))
        p.setX(d.left() - width());
    if (snap(DP_INSIDE_RIGHT, d.intersects(o) && near(d.right(), o.right())))
        p.setX(d.right() - width());
    if (snap(DP_INSIDE_TOP, d.intersects(o) && near(d.top(), o.top())))
        p.setY(d.top());
    if (snap(DP_OUTSIDE_TOP, d.intersects(o.translated(0, outsideReach)) && near(d.top(), o.bottom())))
        p.setY(d.top() - height());
    if (snap(DP_OUTSIDE_BOTTOM, d.intersects(o.translated(0, -outsideReach)) && near(d.bottom(), o.top())))
        p.setY(d.bottom());
    if (snap(DP_INSIDE_BOTTOM, d.intersects(o) && near(d.bottom(), o.bottom())))
        p.setY(d.bottom() - height());

    m_docked = docked;
    // Uses the position before the snap; if the move below changes it, the moveEvent that follows
    // computes the offset again.
    if (docked)
        m_relativePos = m_dockWidget->pos() - pos();
    // Snapping into place finishes the placement; a drop ends it.
    if (placed)
        m_placedAt = p;
    else if (!event->spontaneous())
        m_placedAt.reset();
    // This can bring another moveEvent. A snapped axis of p comes from the dock rectangle, not
    // from pos(), so when the same edges match again the position no longer changes and the chain
    // ends.
    move(p);
}

bool MagneticWidget::isOwnPlacement(const QMoveEvent &event) const
{
    if (!m_placedAt)
        return false;
    // The window system tells where the window went some time after it was
    // asked to, when this window may already have been placed again: a
    // report near the placement is one on it.
    if (event.spontaneous())
        return near(x(), m_placedAt->x()) && near(y(), m_placedAt->y());
    // Other moves must match exactly: for a placement at (100, 200), (110, 195) counts when the
    // window system reports it, but not here.
    return pos() == *m_placedAt;
}

// Only observes: it returns false throughout, so the dock widget still handles its events.
bool MagneticWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_dockWidget || watched != m_dockWidget)
        return false;
    const QEvent::Type type = event->type();
    // Done before the docked check, because a later drop of an undocked window is compared with
    // this size too.
    if (type == QEvent::Resize)
        m_dockSize = m_dockWidget->size();
    if (!m_docked)
        return false;
    switch (type) {
    case QEvent::Move:
        // With the dock at (300, 100) and this window at (800, 150) the offset is (-500, -50); a
        // dock moved to (320, 100) asks for (820, 150).
        moveInView(m_dockWidget->pos() - m_relativePos);
        break;
    case QEvent::Show:
    case QEvent::FocusIn:
        show();
        raise();
        break;
    case QEvent::Resize:
        moveInView(placeAfterDockResize());
        break;
    default:
        break;
    }
    return false;
}

// Recomputes only the axis that the docked edge fixes and keeps the old offset from the dock's top
// left corner on the other. Docked outside right of a dock at x 100 that is now 600 wide, the
// right edge is 699 and x becomes 700.
QPoint MagneticWidget::placeAfterDockResize() const
{
    QRect d;
    QRect o;
    currentRects(d, o);
    const int freeX = d.left() - m_relativePos.x();
    const int freeY = d.top() - m_relativePos.y();
    switch (m_currentPosition) {
    case DP_OUTSIDE_LEFT:
        return QPoint(d.left() - width(), freeY);
    case DP_OUTSIDE_TOP:
        return QPoint(freeX, d.top() - height());
    case DP_OUTSIDE_RIGHT:
        return QPoint(d.right() + 1, freeY);
    case DP_OUTSIDE_BOTTOM:
        return QPoint(freeX, d.bottom() + 1);
    case DP_INSIDE_LEFT:
        return QPoint(d.left(), freeY);
    case DP_INSIDE_TOP:
        return QPoint(freeX, d.top());
    case DP_INSIDE_RIGHT:
        return QPoint(d.right() - width(), freeY);
    case DP_INSIDE_BOTTOM:
        return QPoint(freeX, d.bottom() - height());
    }
    return o.topLeft();
}

void MagneticWidget::moveInView(const QPoint &wanted)
{
    // Set before move(), which can deliver its moveEvent at once; there the placement must already
    // be known, or fallback places would be refused.
    m_placedAt = placeInView(wanted);
    move(*m_placedAt);
}

QPoint MagneticWidget::placeInView(const QPoint &wanted) const
{
    const QScreen *screen = m_dockWidget ? m_dockWidget->screen() : nullptr;
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty() || area.contains(QRect(wanted, size())))
        return wanted;
    QRect d;
    QRect o;
    currentRects(d, o);
    constexpr DockPositions besidePlaces = DockPositions(DP_OUTSIDE_LEFT) | DP_OUTSIDE_RIGHT | DP_INSIDE_LEFT
        | DP_INSIDE_RIGHT;
    // Docked at a side, the window may change to another side place horizontally but only slides
    // vertically; docked at the top or bottom it is the other way round. The order of each list is
    // the order of preference.
    if (besidePlaces & m_currentPosition) {
        return QPoint(edgeInView(wanted.x(), width(), area.left(), area.right(),
                                 {{DP_OUTSIDE_RIGHT, d.right()},
                                  {DP_OUTSIDE_LEFT, d.left() - width()},
                                  {DP_INSIDE_RIGHT, d.right() - width()},
                                  {DP_INSIDE_LEFT, d.left()}}),
                      edgeInView(wanted.y(), height(), area.top(), area.bottom(), {}));
    }
    return QPoint(edgeInView(wanted.x(), width(), area.left(), area.right(), {}),
                  edgeInView(wanted.y(), height(), area.top(), area.bottom(),
                             {{DP_OUTSIDE_BOTTOM, d.bottom()},
                              {DP_OUTSIDE_TOP, d.top() - height()},
                              {DP_INSIDE_BOTTOM, d.bottom() - height()},
                              {DP_INSIDE_TOP, d.top()}}));
}

// Returns the wanted edge if the span fits, else the first permitted place that does, else the
// nearest edge in the area. For an area from 0 to 1919, a width of 60 and a dock from 1000 to
// 1900, wanted 1901 would end at 1960; outside left gives 940, ending at 999. With no places, a
// length of 300 wanted at 900 in 0 to 1079 slides to 780.
int MagneticWidget::edgeInView(int wanted, int length, int low, int high,
                               std::initializer_list<AxisPlace> places) const
{
    // Both bounds are inclusive, as QRect's right() and bottom() are, hence the - 1.
    const auto fits = [&](int edge) { return edge >= low && edge + length - 1 <= high; };
    if (fits(wanted))
        return wanted;
    for (const auto &[place, edge] : places) {
        if (((m_allowedPositions | m_fallbackPositions) & place) && fits(edge))
            return edge;
    }
    // As near the wanted edge as the area allows; a span longer than the
    // area keeps its near edge in view.
    return qMax(low, qMin(wanted, high - length + 1));
}
