/*
 * Tests the numbered, coloured labels of the time strip. A label takes its number and colour from
 * the global timeLabelCount and its fixed height from screenScaleY when it is constructed, so both
 * globals must be set before a label is made. The width tests then check how its text is shortened
 * and brought back.
 */
#include "timelabel.h"

#include "screenscale.h"

#include <QtTest>
#include <QApplication>
#include <memory>

class TestTimeLabel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void numbersAndColours();
    void counterRestartsWhenReset();
    void heightFollowsScreen_data();
    void heightFollowsScreen();
    void setLabelWidthElides();
    void elideTextFollowsResize();
};

// Runs before each test and each data row, as both globals keep their values from one test to the
// next.
void TestTimeLabel::init()
{
    timeLabelCount = 0;
    screenScaleY = 1.0;
}

void TestTimeLabel::numbersAndColours()
{
    // Five colours in turn: the sixth entry equals the first. The labels belong to strip and are
    // deleted with it.
    const char *const colours[] = {"rgb(178,208,154)", "rgb(208,154,154)", "rgb(154,208,204)",
                                   "rgb(208,197,154)", "rgb(201,154,108)", "rgb(178,208,154)"};
    QWidget strip;
    for (int i = 0; i < 6; ++i) {
        const TimeLabel *label = new TimeLabel(&strip);
        QCOMPARE(label->text(), QStringLiteral("label%1").arg(i + 1));
        QCOMPARE(label->styleSheet(), QStringLiteral("QLabel{background-color:%1;}").arg(colours[i]));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QCOMPARE(label->m_start, 0);
        QCOMPARE(label->m_end, 0);
    }
    QCOMPARE(timeLabelCount, 6);
}

void TestTimeLabel::counterRestartsWhenReset()
{
    TimeLabel first;
    TimeLabel second;
    QCOMPARE(second.text(), QStringLiteral("label2"));
    // Setting the counter back restarts number and colour together, so the new label matches the
    // first one in both.
    timeLabelCount = 0;
    TimeLabel again;
    QCOMPARE(again.text(), QStringLiteral("label1"));
    QCOMPARE(again.styleSheet(), first.styleSheet());
}

void TestTimeLabel::heightFollowsScreen_data()
{
    QTest::addColumn<double>("scaleY");
    QTest::addColumn<int>("height");
    QTest::newRow("1080 pixels") << 1.0 << 30;
    QTest::newRow("2160 pixels") << 2.0 << 60;
    // 30 x 0.75 is 22.5, and the fraction is dropped, not rounded up.
    QTest::newRow("810 pixels, truncated") << 0.75 << 22;
}

void TestTimeLabel::heightFollowsScreen()
{
    QFETCH(double, scaleY);
    QFETCH(int, height);
    screenScaleY = scaleY;
    const TimeLabel label;
    QCOMPARE(label.minimumHeight(), height);
    QCOMPARE(label.maximumHeight(), height);
}

void TestTimeLabel::setLabelWidthElides()
{
    TimeLabel label;
    const int full = label.fontMetrics().horizontalAdvance(QStringLiteral("label1"));

    // Half the measured width cannot hold the whole text, so it has to end in an ellipsis
    // (U+2026).
    label.setLabelWidth(full / 2);
    QVERIFY2(label.text().endsWith(QChar(0x2026)), qPrintable(label.text()));
    QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= full / 2);
    QCOMPARE(label.minimumWidth(), full / 2);
    QCOMPARE(label.maximumWidth(), full / 2);
    QCOMPARE(label.width(), full / 2);

    label.setLabelWidth(full + 40);
    // The full text returns once there is room, so the label must keep it apart from the shortened
    // text on display.
    QCOMPARE(label.text(), QStringLiteral("label1"));
    QCOMPARE(label.width(), full + 40);
}

void TestTimeLabel::elideTextFollowsResize()
{
    TimeLabel label;
    const int full = label.fontMetrics().horizontalAdvance(QStringLiteral("label1"));

    // No fixed width has been set on this label, so resize takes effect; elideText then works from
    // the current width.
    label.resize(full / 2, label.height());
    label.elideText();
    QVERIFY2(label.text().endsWith(QChar(0x2026)), qPrintable(label.text()));

    label.resize(full + 10, label.height());
    label.elideText();
    QCOMPARE(label.text(), QStringLiteral("label1"));
}

QTEST_MAIN(TestTimeLabel)
#include "tst_timelabel.moc"
