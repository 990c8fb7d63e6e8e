/*
 * Draws a track with a bar between two handles and turns presses and drags into a left and a right
 * percent. A drag changes a handle's pixel position, writes its percent to the shared view state
 * and then emits the percents read back from that state. Painting goes the other way and derives
 * the pixels from the percents. Positions name a handle's left edge, so they run from 0 to the
 * slider's width less one handle.
 */
#include "doubleslider.h"

#include "charthelpers.h"
#include "chartviewstate.h"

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

DoubleSlider::DoubleSlider(ChartViewState* state, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
{
    const QRect area = availableScreenArea();
    // Sizes are given for a 1920 x 1080 area and scaled: an available width of 2880 gives a factor
    // of 1.5 and a handle of 36 pixels.
    m_scaleX = area.width() / 1920.0;
    m_scaleY = area.height() / 1080.0;

    m_handleWidth = truncToInt(24 * m_scaleX);
    m_height = truncToInt(15 * m_scaleY);
    setMinimumHeight(m_height);
    setMaximumHeight(m_height);

    m_leftSpacer = new QSpacerItem(truncToInt(72 * m_scaleX), 1, QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_rightSpacer = new QSpacerItem(truncToInt(94 * m_scaleX), 1, QSizePolicy::Minimum, QSizePolicy::Minimum);

    // The children are members, not heap objects. They are destroyed before the QWidget base and
    // leave its child list then, so it does not delete them again.
    m_bar.setParent(this);
    m_leftHandle.setParent(this);
    m_rightHandle.setParent(this);
}

int DoubleSlider::handleWidth() const
{
    return m_handleWidth;
}

double DoubleSlider::leftPos() const
{
    return m_leftPos;
}

double DoubleSlider::rightPos() const
{
    return m_rightPos;
}

int DoubleSlider::trackLength() const
{
    return width() - m_handleWidth;
}

double DoubleSlider::percentOf(double pos) const
{
    // Callers must first make sure that the track is longer than 0. With a width of 1024 and a
    // handle of 24 the track is 1000, so position 250 is 25 percent.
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

    m_bar.setGeometry(truncToInt(m_leftPos), top, truncToInt(m_rightPos - m_leftPos), trackHeight);

    const double l = trackLength();
    // Taking the positions from the percents keeps the chosen range when the slider is resized: 25
    // percent is 250 on a track of 1000 and 125 on one of 500.
    m_leftPos = l * m_state->handleLeftPercent() / 100;
    m_rightPos = l * m_state->handleRightPercent() / 100;
    m_leftHandle.move(truncToInt(m_leftPos), 0);
    m_rightHandle.move(truncToInt(m_rightPos), 0);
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
    // The handle moves by the pointer's way since the last recorded x: from 100 to 120 when x goes
    // from 110 to 130. It is held between 0 and the right handle.
    const int n = truncToInt(m_leftPos + x - m_leftHandle.lastX());
    if (n < 0) {
        m_leftPos = 0;
    } else if (n > m_rightPos) {
        m_leftPos = m_rightPos;
    } else {
        m_leftPos += x - m_leftHandle.lastX();
        m_leftHandle.setLastX(x);
    }
    m_state->setHandlePercents(percentOf(m_leftPos), m_state->handleRightPercent());
    emitSliding();
}

void DoubleSlider::dragRight(int x)
{
    const int l = trackLength();
    const int n = truncToInt(m_rightPos + x - m_rightHandle.lastX());
    // With a width of 1024 and a handle of 24, a target of 974 is kept, while 975 or more snaps to
    // the track's end at 1000, which is 100 percent.
    if (n < width() - kSnapDistance - 1) {
        if (n < m_leftPos) {
            m_rightPos = m_leftPos;
        } else {
            // Wide handles leave less than the snap distance of track: never
            // past its end.
            m_rightPos = qMin<double>(m_rightPos + x - m_rightHandle.lastX(), l);
            m_rightHandle.setLastX(x);
        }
    } else {
        m_rightPos = l;
    }
    m_state->setHandlePercents(m_state->handleLeftPercent(), percentOf(m_rightPos));
    emitSliding();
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
    // A press beyond a handle brings that handle to it: with a handle width of 24 and the left one
    // at 300, a press at 212 gives 200 and moves it there. A position between the two moves
    // neither.
    if (m_leftPos > c && c >= 0) {
        m_leftPos = c;
        m_state->setHandlePercents(percentOf(c), m_state->handleRightPercent());
        moved = true;
    }
    if (c > m_rightPos && c <= l) {
        m_rightPos = c;
        m_state->setHandlePercents(m_state->handleLeftPercent(), percentOf(c));
        moved = true;
    }
    updateOwner();
    if (moved)
        emitSliding();
}

void DoubleSlider::emitSliding()
{
    emit sliding(m_state->handleLeftPercent(), m_state->handleRightPercent());
}

void DoubleSlider::updateOwner()
{
    QWidget* owner = parentWidget();
    (owner ? owner : this)->update();
}
