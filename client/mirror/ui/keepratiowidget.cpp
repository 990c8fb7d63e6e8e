/*
 * Recomputes the child's geometry in placeWidget whenever the ratio or this widget's size changes.
 * setWidget only adopts the child; the next such change places it.
 */
#include "keepratiowidget.h"

#include <QtMath>

KeepRatioWidget::KeepRatioWidget(QWidget *parent)
    : QWidget(parent)
{
}

void KeepRatioWidget::setWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->setParent(this);
    m_widget = widget;
}

void KeepRatioWidget::setWidthHeightRatio(float ratio)
{
    // Ratios less than a millionth apart count as equal and cause no new layout.
    if (qAbs(m_widthHeightRatio - ratio) < 0.000001f)
        return;
    m_widthHeightRatio = ratio;
    placeWidget();
}

QSize KeepRatioWidget::widgetSize() const
{
    if (!m_widget || m_widthHeightRatio < 0)
        return QSize(-1, -1);
    return m_widget->size();
}

void KeepRatioWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeWidget();
}

void KeepRatioWidget::placeWidget()
{
    if (!m_widget)
        return;
    const int w = width();
    const int h = height();
    const float r = m_widthHeightRatio;
    // In 800 x 600 a ratio of 2 gives a child 400 high at y 100; a ratio of 0.5 gives one 300 wide
    // at x 250.
    if (r > 1) {
        // Landscape: full width, bars above and below.
        const int childHeight = int(w / r);
        m_widget->setGeometry(0, (h - childHeight) / 2, w, childHeight);
    } else if (r > 0) {
        // Portrait or square: full height, bars left and right.
        const int childWidth = int(r * h);
        m_widget->setGeometry((w - childWidth) / 2, 0, childWidth, h);
    } else {
        m_widget->setGeometry(0, 0, w, h);
    }
}
