#ifndef HANDLE_H
#define HANDLE_H

#include <QLabel>

// One handle of the range slider. It only notes whether it is held; the
// press and release travel on to the slider, which does the dragging.
class Handle : public QLabel
{
    Q_OBJECT

public:
    explicit Handle(QWidget* parent = nullptr);

    bool isPressed() const;
    // Slider x of the last press or accepted drag step.
    int lastX() const;
    void setLastX(int x);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_lastX = 0;
    bool m_pressed = false;
};

#endif // HANDLE_H
