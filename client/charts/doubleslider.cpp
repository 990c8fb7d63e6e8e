#include "doubleslider.h"

#include "chartstate.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSpacerItem>

namespace {

// The right handle snaps to the end once dragged this close to the
// slider's last pixel.
constexpr int kSnapDistance = 48;

QRect availableScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

} // namespace

DoubleSlider::DoubleSlider(QWidget* parent)
    : QWidget(parent)
{
    const QRect area = availableScreenArea();
    m_scaleX = area.width() / 1920.0;
    m_scaleY = area.height() / 1080.0;

    m_handleWidth = truncToInt(24 * m_scaleX);
    m_height = truncToInt(15 * m_scaleY);
    setMinimumHeight(m_height);
    setMaximumHeight(m_height);

    m_leftSpacer = new QSpacerItem(truncToInt(72 * m_scaleX), 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_rightSpacer = new QSpacerItem(truncToInt(94 * m_scaleX), 1, QSizePolicy::Minimum, QSizePolicy::Minimum);

    m_bar.setParent(this);
    m_leftHandle.setParent(this);
    m_rightHandle.setParent(this);
}

int DoubleSlider::handleWidth() const
{
    return m_handleWidth;
}

int DoubleSlider::trackLength() const
{
    return width() - m_handleWidth;
}

double DoubleSlider::percentOf(double pos) const
{
    return pos / trackLength() * 100;
}

void DoubleSlider::firstPaint()
{
    m_firstPaint = false;
    m_leftHandle.resize(m_handleWidth, m_height);
    m_rightHandle.resize(m_handleWidth, m_height);
    m_leftHandle.move(0, 0);
    m_rightHandle.move(width(), 0);
    m_bar.setStyleSheet(QStringLiteral("background-color:rgb(134,147,215);"));
    const QString handleStyle = QStringLiteral("background-color:gray; border-radius:%1px")
                                    .arg(QString::number(5 * m_scaleX, 'g', 6));
    m_leftHandle.setStyleSheet(handleStyle);
    m_rightHandle.setStyleSheet(handleStyle);
}

void DoubleSlider::paintEvent(QPaintEvent* e)
{
    if (m_firstPaint)
        firstPaint();

    const int top = truncToInt(5 * m_scaleX);
    const int trackHeight = truncToInt(height() - 10 * m_scaleX);
    QPainter painter(this);
    const QColor trackColor(200, 200, 200);
    painter.setPen(trackColor);
    painter.setBrush(QBrush(trackColor, Qt::SolidPattern));
    painter.drawRect(m_handleWidth / 2, top, width() - m_handleWidth, trackHeight);

    m_bar.setGeometry(truncToInt(sliderLeftPos), top, truncToInt(sliderRightPos - sliderLeftPos), trackHeight);

    const double l = trackLength();
    sliderLeftPos = l * sliderLeftPercent / 100;
    sliderRightPos = l * sliderRightPercent / 100;
    m_leftHandle.move(truncToInt(sliderLeftPos), 0);
    m_rightHandle.move(truncToInt(sliderRightPos), 0);
}

void DoubleSlider::mouseMoveEvent(QMouseEvent* e)
{
    // A slider no wider than a handle has no track to drag along.
    if (trackLength() <= 0)
        return;
    const int x = e->x();
    if (m_leftHandle.isPressed())
        dragLeft(x);
    if (m_rightHandle.isPressed())
        dragRight(x);
    updateOwner();
}

void DoubleSlider::dragLeft(int x)
{
    const int n = truncToInt(sliderLeftPos + x - m_leftHandle.lastX());
    if (n < 0) {
        sliderLeftPos = 0;
    } else if (n > sliderRightPos) {
        sliderLeftPos = sliderRightPos;
    } else {
        sliderLeftPos += x - m_leftHandle.lastX();
        m_leftHandle.setLastX(x);
    }
    sliderLeftPercent = percentOf(sliderLeftPos);
    emit sliding(sliderLeftPercent, sliderRightPercent);
}

void DoubleSlider::dragRight(int x)
{
    const int l = trackLength();
    const int n = truncToInt(sliderRightPos + x - m_rightHandle.lastX());
    if (n < width() - kSnapDistance - 1) {
        if (n < sliderLeftPos) {
            sliderRightPos = sliderLeftPos;
        } else {
            // Wide handles leave less than the snap distance of track: never
            // past its end.
            sliderRightPos = qMin<double>(sliderRightPos + x - m_rightHandle.lastX(), l);
            m_rightHandle.setLastX(x);
        }
    } else {
        sliderRightPos = l;
    }
    sliderRightPercent = percentOf(sliderRightPos);
    emit sliding(sliderLeftPercent, sliderRightPercent);
}

void DoubleSlider::mousePressEvent(QMouseEvent* e)
{
    const int x = e->x();
    if (m_leftHandle.isPressed())
        m_leftHandle.setLastX(x);
    if (m_rightHandle.isPressed())
        m_rightHandle.setLastX(x);
    const int l = trackLength();
    if (l <= 0)
        return;

    // The position that centres a handle on the press.
    const int c = x - m_handleWidth / 2;
    bool moved = false;
    if (sliderLeftPos > c && c >= 0) {
        sliderLeftPos = c;
        sliderLeftPercent = percentOf(c);
        moved = true;
    }
    if (c > sliderRightPos && c <= l) {
        sliderRightPos = c;
        sliderRightPercent = percentOf(c);
        moved = true;
    }
    updateOwner();
    if (moved)
        emit sliding(sliderLeftPercent, sliderRightPercent);
}

void DoubleSlider::updateOwner()
{
    QWidget* owner = parentWidget();
    (owner ? owner : this)->update();
}
