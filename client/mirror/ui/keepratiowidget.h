#ifndef KEEPRATIOWIDGET_H
#define KEEPRATIOWIDGET_H

#include <QPointer>
#include <QSize>
#include <QWidget>

// Holds one child widget at a fixed width/height ratio, as large as fits and
// centred; the rest of the widget shows as bars. A ratio of 0 or below lets
// the child fill the whole widget.
class KeepRatioWidget : public QWidget
{
    Q_OBJECT

public:
    explicit KeepRatioWidget(QWidget *parent = nullptr);

    // Takes the widget as the child; a previous child stays where it is.
    void setWidget(QWidget *widget);
    void setWidthHeightRatio(float ratio);
    // The child's current size; (-1, -1) without a child or while the ratio
    // is negative.
    QSize widgetSize() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeWidget();

    float m_widthHeightRatio = -1.0f;
    QPointer<QWidget> m_widget;
};

#endif // KEEPRATIOWIDGET_H
