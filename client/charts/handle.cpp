/*
 * Keeps a held flag between press and release, and passes both events to QWidget's handlers, which
 * ignore them so the parent receives them.
 */
#include "handle.h"

Handle::Handle(QWidget* parent)
    : QLabel(parent)
{
}

bool Handle::isPressed() const
{
    return m_pressed;
}

int Handle::lastX() const
{
    return m_lastX;
}

void Handle::setLastX(int x)
{
    m_lastX = x;
}

void Handle::mousePressEvent(QMouseEvent* e)
{
    m_pressed = true;
    QWidget::mousePressEvent(e);
}

void Handle::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressed = false;
    QWidget::mouseReleaseEvent(e);
}
