#ifndef DOUBLESLIDER_H
#define DOUBLESLIDER_H

#include "handle.h"

#include <QWidget>

class ChartViewState;
class QSpacerItem;

// The two-handle range slider under the chart column. The handle percents
// of the view state, which must outlive the slider, are its true state; the
// handle pixels follow them at every paint.
class DoubleSlider : public QWidget
{
    Q_OBJECT

public:
    explicit DoubleSlider(ChartViewState* state, QWidget* parent = nullptr);

    // Spacers for the row that holds the slider; the chart column sizes them
    // so that the track lines up with the plot canvases. The layout they are
    // added to owns them.
    QSpacerItem* m_leftSpacer = nullptr;
    QSpacerItem* m_rightSpacer = nullptr;

    int handleWidth() const;
    // The handles' x in pixels along the track, as last dragged or painted.
    double leftPos() const;
    double rightPos() const;

signals:
    void sliding(double l, double r);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int trackLength() const;
    double percentOf(double pos) const;
    void firstPaint();
    void dragLeft(int x);
    void dragRight(int x);
    void emitSliding();
    void updateOwner();

    ChartViewState* m_state;
    double m_leftPos = 0;
    double m_rightPos = 0;
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    bool m_firstPaint = true;
    QWidget m_bar;
    Handle m_leftHandle;
    Handle m_rightHandle;
    int m_handleWidth = 0;
    int m_height = 0;
};

#endif // DOUBLESLIDER_H
