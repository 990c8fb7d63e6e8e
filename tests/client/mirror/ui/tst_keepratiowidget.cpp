/*
 * Checks how KeepRatioWidget fits its child to a width to height ratio and centres it, and that
 * IconHelper puts glyphs on widgets. The ratio tests set a child, a size and a ratio, then compare
 * the child's geometry with worked-out pixels. Sizes and margins are cut to whole pixels, which
 * the expected values rely on.
 */
#include "iconhelper.h"
#include "keepratiowidget.h"

#include <QtTest>
#include <QLabel>
#include <QPushButton>

class TestKeepRatioWidget : public QObject
{
    Q_OBJECT

private slots:
    void placesChild_data();
    void placesChild();
    void followsResize();
    void nearlySameRatioKeepsPlace();
    void withoutChild();
    void iconHelperWithoutFont();
};

void TestKeepRatioWidget::placesChild_data()
{
    QTest::addColumn<float>("ratio");
    QTest::addColumn<QSize>("widgetSize");
    QTest::addColumn<QRect>("childGeometry");
    QTest::addColumn<QSize>("reportedSize");
    // 900 * 1080 / 2340 = 415.4 gives a width of 415, and (800 - 415) / 2 = 192.5 a left margin of
    // 192. The landscape row does the same with the height: 800 / 2.1667 = 369.2, margin 265.
    QTest::newRow("portrait") << 1080.0f / 2340.0f << QSize(800, 900) << QRect(192, 0, 415, 900)
                              << QSize(415, 900);
    QTest::newRow("landscape") << 2340.0f / 1080.0f << QSize(800, 900) << QRect(0, 265, 800, 369)
                               << QSize(800, 369);
    // The height always fills below a ratio of 1: a child wider than the
    // widget spills over both sides evenly.
    QTest::newRow("square, tall widget") << 1.0f << QSize(800, 900) << QRect(-50, 0, 900, 900)
                                         << QSize(900, 900);
    QTest::newRow("square, wide widget") << 1.0f << QSize(901, 400) << QRect(250, 0, 400, 400)
                                         << QSize(400, 400);
    QTest::newRow("odd bar splits toward zero") << 0.5f << QSize(301, 100) << QRect(125, 0, 50, 100)
                                                << QSize(50, 100);
    // A negative ratio and a zero one both let the child fill the widget, but only zero reports a
    // size; the negative one reports the invalid QSize(-1, -1).
    QTest::newRow("no ratio fills") << -1.0f << QSize(800, 900) << QRect(0, 0, 800, 900)
                                    << QSize(-1, -1);
    QTest::newRow("zero ratio fills") << 0.0f << QSize(800, 900) << QRect(0, 0, 800, 900)
                                      << QSize(800, 900);
}

void TestKeepRatioWidget::placesChild()
{
    QFETCH(float, ratio);
    QFETCH(QSize, widgetSize);
    QFETCH(QRect, childGeometry);
    QFETCH(QSize, reportedSize);
    KeepRatioWidget widget;
    widget.resize(widgetSize);
    // setWidget() makes the widget the parent, which then deletes the child.
    auto *child = new QWidget;
    widget.setWidget(child);
    QCOMPARE(child->parentWidget(), &widget);
    // No row uses 0.25, so the ratio under test is a real change and has to move the child away
    // from an earlier placement.
    widget.setWidthHeightRatio(0.25f);
    widget.setWidthHeightRatio(ratio);
    QCOMPARE(child->geometry(), childGeometry);
    QCOMPARE(widget.widgetSize(), reportedSize);
}

void TestKeepRatioWidget::followsResize()
{
    KeepRatioWidget widget;
    auto *child = new QWidget;
    widget.setWidget(child);
    widget.setWidthHeightRatio(2340.0f / 1080.0f);
    widget.resize(800, 900);
    widget.show();
    // Here the ratio is set before the size, so the resize has to place the child. At a width of
    // 400 the height is 400 / 2.1667 = 184 and the margin (900 - 184) / 2 = 358.
    QTRY_COMPARE(child->geometry(), QRect(0, 265, 800, 369));
    widget.resize(400, 900);
    QTRY_COMPARE(child->geometry(), QRect(0, 358, 400, 184));
}

void TestKeepRatioWidget::nearlySameRatioKeepsPlace()
{
    KeepRatioWidget widget;
    widget.resize(800, 900);
    auto *child = new QWidget;
    widget.setWidget(child);
    widget.setWidthHeightRatio(0.5f);
    QCOMPARE(child->geometry(), QRect(175, 0, 450, 900));
    // A geometry no ratio would give: if it survives, the child was not placed again. The first
    // step of 0.0000005 is still a distinct float near 0.5, yet counts as the same ratio; 0.00001
    // does not, though it gives the same pixels.
    child->setGeometry(1, 2, 3, 4);
    widget.setWidthHeightRatio(0.5f + 0.0000005f);
    QCOMPARE(child->geometry(), QRect(1, 2, 3, 4));
    widget.setWidthHeightRatio(0.5f + 0.00001f);
    QCOMPARE(child->geometry(), QRect(175, 0, 450, 900));
}

void TestKeepRatioWidget::withoutChild()
{
    KeepRatioWidget widget;
    widget.setWidthHeightRatio(0.5f);
    widget.resize(300, 300);
    // Without a child no size is reported, even with a ratio set.
    QCOMPARE(widget.widgetSize(), QSize(-1, -1));
    widget.setWidget(nullptr);
    QCOMPARE(widget.widgetSize(), QSize(-1, -1));

    // A second child takes over; the first one stays a child where it was.
    auto *first = new QWidget;
    widget.setWidget(first);
    widget.setWidthHeightRatio(1.0f);
    auto *second = new QWidget;
    widget.setWidget(second);
    widget.setWidthHeightRatio(0.5f);
    QCOMPARE(first->parentWidget(), &widget);
    QCOMPARE(first->geometry(), QRect(0, 0, 300, 300));
    // Half of 300 is 150 wide, with (300 - 150) / 2 = 75 on each side.
    QCOMPARE(second->geometry(), QRect(75, 0, 150, 300));
}

void TestKeepRatioWidget::iconHelperWithoutFont()
{
    // The icon font is not among the resources: glyphs still land on the
    // widgets, in the default font.
    IconHelper *helper = IconHelper::instance();
    QCOMPARE(IconHelper::instance(), helper);
    QLabel label;
    helper->setIcon(&label, QChar(0xF0C0), 15);
    QCOMPARE(label.text(), QString(QChar(0xF0C0)));
    QCOMPARE(label.font().pointSize(), 15);
    QPushButton button;
    helper->setIcon(&button, QChar(0xF011), 12);
    QCOMPARE(button.text(), QString(QChar(0xF011)));
    QCOMPARE(button.font().pointSize(), 12);
}

QTEST_MAIN(TestKeepRatioWidget)
#include "tst_keepratiowidget.moc"
