#ifndef MAGNETICWIDGET_H
#define MAGNETICWIDGET_H

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <initializer_list>
#include <optional>
#include <utility>

// A tool window that snaps to one of up to eight places around or inside
// its dock widget when dropped near it, and from then on follows the dock
// widget's moves and resizes and comes up with it.
class MagneticWidget : public QWidget
{
    Q_OBJECT

public:
    enum DockPosition {
        DP_OUTSIDE_LEFT = 0x01,
        DP_OUTSIDE_TOP = 0x02,
        DP_OUTSIDE_RIGHT = 0x04,
        DP_OUTSIDE_BOTTOM = 0x08,
        DP_INSIDE_LEFT = 0x10,
        DP_INSIDE_TOP = 0x20,
        DP_INSIDE_RIGHT = 0x40,
        DP_INSIDE_BOTTOM = 0x80,
    };
    Q_DECLARE_FLAGS(DockPositions, DockPosition)

    // dockWidget must not be null; it becomes this window's parent. A drop
    // snaps to the places of flags; those of fallbacks are only taken by a
    // docked window to stay on the screen.
    MagneticWidget(QWidget *dockWidget, DockPositions flags, DockPositions fallbacks = {});
    ~MagneticWidget() override;

    bool isDocked() const { return m_docked; }
    // The dock widget's rectangle (its position with its recorded size) and
    // this window's, both with inclusive edges.
    void currentRects(QRect &dockRect, QRect &ownRect) const;
    // Moves this window to `wanted`, or where it stays whole on the screen
    // instead (placeInView); there it docks at a fallback place as well.
    void moveInView(const QPoint &wanted);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    // Where this window goes instead of `wanted` to stay whole on the
    // available area of the dock widget's screen: `wanted` when it fits
    // there, else the first allowed or fallback place on the side it is
    // docked to that fits (right, left, inside right, inside left; below,
    // above, inside bottom, inside top), else as near `wanted` as the area
    // allows.
    QPoint placeInView(const QPoint &wanted) const;
    // Whether this move is this window's own placement (moveInView) rather
    // than a drop.
    bool isOwnPlacement(const QMoveEvent &event) const;
    // Where this window goes when the docked-to widget has been resized.
    QPoint placeAfterDockResize() const;
    // A place along one axis: the window's near edge there.
    using AxisPlace = std::pair<DockPosition, int>;
    // The near edge of a span of `length` that stays within low..high: the
    // wanted one, the first allowed place that fits, or the wanted one moved
    // within them.
    int edgeInView(int wanted, int length, int low, int high, std::initializer_list<AxisPlace> places) const;

    const DockPositions m_allowedPositions;
    const DockPositions m_fallbackPositions;
    // Where moveInView, and snapping after it, last put this window; none
    // after a drop.
    std::optional<QPoint> m_placedAt;
    QPoint m_relativePos;
    bool m_docked = false;
    QPointer<QWidget> m_dockWidget;
    QSize m_dockSize;
    DockPosition m_currentPosition = DP_OUTSIDE_RIGHT;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MagneticWidget::DockPositions)

#endif // MAGNETICWIDGET_H
