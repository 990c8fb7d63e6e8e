/*
 * Tests a range slider with two handles whose positions are kept as percentages in a shared
 * ChartViewState. Most cases open the slider with showSlider, set the percents, send mouse events
 * to its window, and compare the state, the handle positions and the recorded sliding signals.
 * QtTest calls init before and cleanup after each test function and each data row, so no slider,
 * state or signal count carries over. A paint has to come between setting the percents and reading
 * a position, because painting is what moves the handles.
 */
#include "chartviewstate.h"
#include "doubleslider.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>

#include <cmath>
#include <memory>

class TestDoubleSlider : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void leftHandleStopsAtTheRightHandleAndAtTheStart();
    void rightHandleSnapsToTheEnd();
    void rightHandleStopsAtTheLeftHandle();
    void pressOutsideTheHandlesMovesTheNearHandle_data();
    void pressOutsideTheHandlesMovesTheNearHandle();
    void resizeKeepsThePercents();
    void sizesFollowTheScreen();
    void sliderNoWiderThanAHandleIgnoresTheMouse();

private:
    void showSlider(int width);
    void setPercents(double left, double right);
    int y() const { return m_slider->height() / 2; }
    // The distance a handle's left edge can travel, so a percentage is a share of this and not of
    // the full width. With a 24 pixel handle, a 524 pixel slider has a track of 500, and the pixel
    // examples below use those numbers.
    int track() const { return m_slider->width() - m_slider->handleWidth(); }
    // Drops the fraction of the position as widget coordinates do: a handle at 250 is grabbed at
    // 250 + 12 = 262.
    int centreOf(double pos) const { return int(pos) + m_slider->handleWidth() / 2; }
    // The event goes to the window rather than to a widget, so Qt itself picks the receiver under
    // the point, as it does for a real mouse.
    void press(int x) { QTest::mousePress(m_slider->windowHandle(), Qt::LeftButton, {}, QPoint(x, y())); }
    void moveTo(int x) { QTest::mouseMove(m_slider->windowHandle(), QPoint(x, y())); }
    void release(int x) { QTest::mouseRelease(m_slider->windowHandle(), Qt::LeftButton, {}, QPoint(x, y())); }

    // The slider gets this as a raw pointer, so it must be deleted before init replaces the state.
    std::unique_ptr<ChartViewState> m_state;
    DoubleSlider* m_slider = nullptr;
    QSignalSpy* m_spy = nullptr;
};

void TestDoubleSlider::init()
{
    m_state = std::make_unique<ChartViewState>();
}

void TestDoubleSlider::cleanup()
{
    // The spy and the spacers go first: the spacers can only be reached through the slider.
    delete m_spy;
    m_spy = nullptr;
    if (m_slider) {
        // No layout took the spacers.
        delete m_slider->m_leftSpacer;
        delete m_slider->m_rightSpacer;
    }
    delete m_slider;
    m_slider = nullptr;
}

void TestDoubleSlider::showSlider(int width)
{
    m_slider = new DoubleSlider(m_state.get());
    m_spy = new QSignalSpy(m_slider, &DoubleSlider::sliding);
    m_slider->resize(width, m_slider->maximumHeight());
    m_slider->show();
    // The mouse helpers need the native window, which exists once the widget is shown. A failure
    // here returns only from this helper, and the calling test goes on.
    QVERIFY(QTest::qWaitForWindowExposed(m_slider));
    // Repaints at once, so that the handles are placed before the caller reads their positions.
    m_slider->repaint();
}

// Places the handles the way the main window's restore or a new session
// would: the percents are the state, the next paint moves the handles.
void TestDoubleSlider::setPercents(double left, double right)
{
    m_state->setHandlePercents(left, right);
    m_slider->repaint();
}

void TestDoubleSlider::leftHandleStopsAtTheRightHandleAndAtTheStart()
{
    showSlider(524);
    setPercents(0, 50);
    const int start = centreOf(m_slider->leftPos());
    press(start);
    moveTo(start + 40);
    QCOMPARE(m_slider->leftPos(), 40.0);
    QCOMPARE(m_state->handleLeftPercent(), 40.0 / track() * 100);
    moveTo(m_slider->width() - 2);
    QCOMPARE(m_state->handleLeftPercent(), 50.0);
    release(m_slider->width() - 2);
    // Press, two moves and release give two signals in total, and the one for the clamped move
    // carries the clamped value.
    QCOMPARE(m_spy->count(), 2);
    QCOMPARE(m_spy->last().at(0).toDouble(), 50.0);
    QCOMPARE(m_spy->last().at(1).toDouble(), 50.0);

    setPercents(30, 100);
    const int from = centreOf(m_slider->leftPos());
    press(from);
    // Aims 20 pixels before the start: the handle is at 150 and grabbed at 162, so the pointer
    // goes to 162 - 150 - 20 = -8.
    moveTo(from - int(m_slider->leftPos()) - 20);
    QCOMPARE(m_state->handleLeftPercent(), 0.0);
    // Held against the start, the handle follows again only from the
    // position last accepted.
    moveTo(from - 10);
    QCOMPARE(m_state->handleLeftPercent(), 0.0);
    release(from - 10);
}

void TestDoubleSlider::rightHandleSnapsToTheEnd()
{
    showSlider(524);
    setPercents(0, 50);
    const int start = centreOf(m_slider->rightPos());
    press(start);
    moveTo(start + 60);
    QCOMPARE(m_slider->rightPos(), track() * 0.5 + 60);
    // Within 48 pixels of the slider's last pixel.
    moveTo(start + (m_slider->width() - 49 - int(track() * 0.5)));
    // The move would put the handle's edge at 250 + (524 - 49 - 250) = 475, which is 95 percent of
    // the track, so 100 can only come from the snap.
    QCOMPARE(m_state->handleRightPercent(), 100.0);
    release(m_slider->width() - 1);
    QCOMPARE(m_spy->last().at(1).toDouble(), 100.0);
}

void TestDoubleSlider::rightHandleStopsAtTheLeftHandle()
{
    showSlider(524);
    setPercents(40, 60);
    const int start = centreOf(m_slider->rightPos());
    press(start);
    moveTo(2);
    QCOMPARE(m_state->handleRightPercent(), 40.0);
    release(2);
}

void TestDoubleSlider::pressOutsideTheHandlesMovesTheNearHandle_data()
{
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<bool>("movesLeft");

    QTest::newRow("left of the left handle") << 50.0 << 100.0 << 100 << true << true;
    QTest::newRow("right of the right handle") << 0.0 << 50.0 << 400 << true << false;
    QTest::newRow("between the handles") << 20.0 << 80.0 << 262 << false << false;
    // Centring on a press this close to the start would put the handle
    // before the track.
    QTest::newRow("before the track start") << 50.0 << 100.0 << 1 << false << false;
}

void TestDoubleSlider::pressOutsideTheHandlesMovesTheNearHandle()
{
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(int, x);
    QFETCH(bool, moves);
    QFETCH(bool, movesLeft);

    showSlider(524);
    setPercents(left, right);
    press(x);
    release(x);
    // The handle is centred on the press: at x = 100 its edge lands on 88, and 88 / 500 gives 17.6
    // percent.
    const double centred = double(x - m_slider->handleWidth() / 2) / track() * 100;
    QCOMPARE(m_state->handleLeftPercent(), moves && movesLeft ? centred : left);
    QCOMPARE(m_state->handleRightPercent(), moves && !movesLeft ? centred : right);
    // The plots follow what the slider shows.
    QCOMPARE(m_spy->count(), moves ? 1 : 0);
    if (moves) {
        QCOMPARE(m_spy->first().at(0).toDouble(), m_state->handleLeftPercent());
        QCOMPARE(m_spy->first().at(1).toDouble(), m_state->handleRightPercent());
    }
}

void TestDoubleSlider::resizeKeepsThePercents()
{
    showSlider(524);
    setPercents(25, 75);
    m_slider->resize(1024, m_slider->height());
    m_slider->repaint();
    QCOMPARE(m_state->handleLeftPercent(), 25.0);
    QCOMPARE(m_state->handleRightPercent(), 75.0);
    const QList<Handle*> handles = m_slider->findChildren<Handle*>();
    QCOMPARE(handles.size(), 2);
    // The wider track is 1000 pixels, so the handles belong at 250 and 750. Index 0 is the left
    // handle only as long as it comes first among the slider's children.
    QCOMPARE(handles.at(0)->x(), int(track() * 0.25));
    QCOMPARE(handles.at(1)->x(), int(track() * 0.75));
    QCOMPARE(handles.at(0)->width(), m_slider->handleWidth());
}

void TestDoubleSlider::sizesFollowTheScreen()
{
    const QSize area = QGuiApplication::primaryScreen()->availableGeometry().size();
    // A local slider that is never shown; m_slider stays null, so cleanup does not see it and its
    // spacers are deleted at the end of this test.
    DoubleSlider slider(m_state.get());
    if (area == QSize(1920, 1080)) {
        QCOMPARE(slider.handleWidth(), 24);
        QCOMPARE(slider.maximumHeight(), 15);
    } else if (area == QSize(3840, 2160)) {
        QCOMPARE(slider.handleWidth(), 48);
        QCOMPARE(slider.maximumHeight(), 30);
    } else {
        // Widths scale with the screen's width and heights with its height, both cut to whole
        // pixels: an area of 800 by 600 gives a handle of 10 and a height of 8.
        QCOMPARE(slider.handleWidth(), int(24 * area.width() / 1920.0));
        QCOMPARE(slider.maximumHeight(), int(15 * area.height() / 1080.0));
    }
    QCOMPARE(slider.minimumHeight(), slider.maximumHeight());
    QCOMPARE(slider.m_leftSpacer->sizeHint().width(), int(72 * area.width() / 1920.0));
    QCOMPARE(slider.m_rightSpacer->sizeHint().width(), int(94 * area.width() / 1920.0));
    delete slider.m_leftSpacer;
    delete slider.m_rightSpacer;
}

void TestDoubleSlider::sliderNoWiderThanAHandleIgnoresTheMouse()
{
    showSlider(40);
    m_slider->resize(m_slider->handleWidth(), m_slider->height());
    m_slider->repaint();
    // The track is now zero pixels long, so turning a position into a percentage would divide by
    // zero. The percents must keep their initial 0 and 100, and the positions must stay finite.
    press(1);
    moveTo(30);
    release(30);
    QCOMPARE(m_state->handleLeftPercent(), 0.0);
    QCOMPARE(m_state->handleRightPercent(), 100.0);
    QVERIFY(std::isfinite(m_slider->leftPos()) && std::isfinite(m_slider->rightPos()));
    QCOMPARE(m_spy->count(), 0);
}

QTEST_MAIN(TestDoubleSlider)
#include "tst_doubleslider.moc"
