/*
 * Checks how a MagneticWidget snaps to a dock widget, follows it, keeps on the screen and lets go.
 * Each test or data row gets a fresh dock widget from init(), shows a magnetic window far from it
 * and then moves either of the two. Window moves can take effect late, so positions are awaited
 * with QTRY_COMPARE before anything is built on them. The expected places use QRect's inclusive
 * edges: the right edge of the dock widget is 799, not 800.
 */
#include "magneticwidget.h"

#include <QtTest>
#include <memory>

// The dock widget is 400 x 400 at (400, 300): left 400, top 300, right 799,
// bottom 699. The magnetic window is 100 x 100.
class TestMagneticWidget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void snapsToAllowedPlace_data();
    void snapsToAllowedPlace();
    void followsDockMoveAndResize();
    void staysOnScreenWithDock_data();
    void staysOnScreenWithDock();
    void dropDocksOnlyAtAllowedPlace_data();
    void dropDocksOnlyAtAllowedPlace();
    void dragAwayEndsDocking();
    void comesUpWithDock();

private:
    // A magnetic window allowing flags and fallbacks, shown at pos; waits
    // for it there.
    MagneticWidget *showMagnetic(MagneticWidget::DockPositions flags, QPoint pos,
                                 MagneticWidget::DockPositions fallbacks = {});
    // Moves the magnetic window next to the right edge, where it snaps.
    void dockOutsideRight(MagneticWidget *magnetic);

    // Made anew by init() for every test and data row, so no docking carries over.
    std::unique_ptr<QWidget> m_dock;
};

// Waits for the position as well as the exposure, because all expected coordinates count from
// (400, 300).
void TestMagneticWidget::init()
{
    m_dock = std::make_unique<QWidget>();
    m_dock->setGeometry(400, 300, 400, 400);
    m_dock->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dock.get()));
    QTRY_COMPARE(m_dock->pos(), QPoint(400, 300));
}

void TestMagneticWidget::cleanup()
{
    m_dock.reset();
}

// Shows the window at (0, 0), out of reach of the dock widget, and only then moves it, so that
// snapping comes from a move of a visible window. Only the exposure is awaited here; the caller
// waits for the position. Returns null if the window does not appear, so callers check the result.
MagneticWidget *TestMagneticWidget::showMagnetic(MagneticWidget::DockPositions flags, QPoint pos,
                                                 MagneticWidget::DockPositions fallbacks)
{
    auto *magnetic = new MagneticWidget(m_dock.get(), flags, fallbacks);
    magnetic->setGeometry(QRect(QPoint(0, 0), QSize(100, 100)));
    magnetic->show();
    if (!QTest::qWaitForWindowExposed(magnetic))
        return nullptr;
    magnetic->move(pos);
    return magnetic;
}

// Dropped 20 px past the right edge at 799, with rows overlapping the dock widget's, the window
// snaps back to 799. A failed check returns from this helper only; the calling test runs on.
void TestMagneticWidget::dockOutsideRight(MagneticWidget *magnetic)
{
    magnetic->move(819, 400);
    QTRY_COMPARE(magnetic->pos(), QPoint(799, 400));
    QVERIFY(magnetic->isDocked());
}

void TestMagneticWidget::snapsToAllowedPlace_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QPoint>("dropAt");
    QTest::addColumn<QPoint>("settlesAt");
    QTest::addColumn<bool>("docked");
    // The name is short for the rows below, which measure the reach: 828 is 29 px from 799 and
    // snaps, 829 is 30 px away and stays.
    const int outsideRight = MagneticWidget::DP_OUTSIDE_RIGHT;
    // On this side the window ends just before the dock widget: 300 + 100 = 400. On the right and
    // at the bottom it shares the last column or row instead, 799 or 699.
    QTest::newRow("outside left") << int(MagneticWidget::DP_OUTSIDE_LEFT) << QPoint(280, 400)
                                  << QPoint(300, 400) << true;
    QTest::newRow("outside top") << int(MagneticWidget::DP_OUTSIDE_TOP) << QPoint(450, 185)
                                 << QPoint(450, 200) << true;
    QTest::newRow("outside right, 20 away") << outsideRight << QPoint(819, 400) << QPoint(799, 400)
                                            << true;
    QTest::newRow("outside right, 29 away") << outsideRight << QPoint(828, 400) << QPoint(799, 400)
                                            << true;
    QTest::newRow("outside right, 30 away") << outsideRight << QPoint(829, 400) << QPoint(829, 400)
                                            << false;
    // Near in x is not enough, the rows must meet too: at y 199 the window covers 199 to 298,
    // above the dock widget's first row 300, and at 700 it starts below the last row 699. At 699
    // one shared row suffices.
    QTest::newRow("outside right, all above") << outsideRight << QPoint(819, 199)
                                              << QPoint(819, 199) << false;
    QTest::newRow("outside right, all below") << outsideRight << QPoint(819, 700)
                                              << QPoint(819, 700) << false;
    QTest::newRow("outside right, one row overlapping") << outsideRight << QPoint(819, 699)
                                                        << QPoint(799, 699) << true;
    QTest::newRow("outside bottom") << int(MagneticWidget::DP_OUTSIDE_BOTTOM) << QPoint(450, 719)
                                    << QPoint(450, 699) << true;
    QTest::newRow("inside left") << int(MagneticWidget::DP_INSIDE_LEFT) << QPoint(410, 400)
                                 << QPoint(400, 400) << true;
    QTest::newRow("inside top") << int(MagneticWidget::DP_INSIDE_TOP) << QPoint(450, 310)
                                << QPoint(450, 300) << true;
    // The inside right place is 799 - 100 = 699, and the inside bottom one 699 - 100 = 599.
    QTest::newRow("inside right") << int(MagneticWidget::DP_INSIDE_RIGHT) << QPoint(689, 400)
                                  << QPoint(699, 400) << true;
    QTest::newRow("inside bottom") << int(MagneticWidget::DP_INSIDE_BOTTOM) << QPoint(450, 589)
                                   << QPoint(450, 599) << true;
    // The same drop that snaps for the outside right place stays put when only another place is
    // allowed.
    QTest::newRow("not allowed there") << int(MagneticWidget::DP_INSIDE_LEFT) << QPoint(819, 400)
                                       << QPoint(819, 400) << false;
    // One move snaps on both axes: x from 819 to 799 and y from 310 to 300.
    QTest::newRow("corner: both axes") << int(MagneticWidget::DP_OUTSIDE_RIGHT | MagneticWidget::DP_INSIDE_TOP)
                                       << QPoint(819, 310) << QPoint(799, 300) << true;
}

void TestMagneticWidget::snapsToAllowedPlace()
{
    QFETCH(int, flags);
    QFETCH(QPoint, dropAt);
    QFETCH(QPoint, settlesAt);
    QFETCH(bool, docked);
    MagneticWidget *magnetic =
        showMagnetic(MagneticWidget::DockPositions(flags), dropAt);
    QVERIFY(magnetic);
    QTRY_COMPARE(magnetic->pos(), settlesAt);
    QTRY_COMPARE(magnetic->isDocked(), docked);
    QRect dockRect;
    QRect ownRect;
    // Both rectangles have to agree with the settled windows, in screen coordinates.
    magnetic->currentRects(dockRect, ownRect);
    QCOMPARE(dockRect, QRect(400, 300, 400, 400));
    QCOMPARE(ownRect, QRect(settlesAt, QSize(100, 100)));
}

void TestMagneticWidget::followsDockMoveAndResize()
{
    MagneticWidget *magnetic = showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT, QPoint(0, 0));
    QVERIFY(magnetic);
    dockOutsideRight(magnetic);

    // The dock widget moves by (50, 10), so the window goes from (799, 400) to (849, 410). After
    // the resize the last column is 450 + 500 - 1 = 949.
    m_dock->move(450, 310);
    QTRY_COMPARE(magnetic->pos(), QPoint(849, 410));

    // Wider: the window goes to the new right edge (one past it first, then
    // its own move snaps it onto the last column).
    m_dock->resize(500, 400);
    QTRY_COMPARE(magnetic->pos(), QPoint(949, 410));
    QVERIFY(magnetic->isDocked());
}

void TestMagneticWidget::staysOnScreenWithDock_data()
{
    QTest::addColumn<QRect>("dock");
    QTest::addColumn<bool>("fallbacksOnly");
    QTest::addColumn<QPoint>("settlesAt");
    // The right edge is 1400 + 399 = 1799, and the window ends at 1898, within the 1920 columns.
    QTest::newRow("room on the right") << QRect(1400, 300, 400, 400) << false << QPoint(1799, 400);
    // At the right edge, 1899, the window would end at 1998, off the screen, so it goes to 1500 -
    // 100 = 1400.
    QTest::newRow("at the right edge: left of it") << QRect(1500, 300, 400, 400) << false << QPoint(1400, 400);
    // Neither side has room: 1909 is too far right and 10 - 100 is negative. Inside right is left,
    // at 1909 - 100 = 1809.
    QTest::newRow("no room beside it: inside") << QRect(10, 300, 1900, 400) << false << QPoint(1809, 400);
    // The window was 100 px below the dock widget's top, which would now be row 1100; it is lifted
    // to 1080 - 100 = 980.
    QTest::newRow("low on the screen: lifted") << QRect(400, 1000, 400, 400) << false << QPoint(799, 980);
    QTest::newRow("fallback: left of it") << QRect(1500, 300, 400, 400) << true << QPoint(1400, 400);
    QTest::newRow("fallback: inside") << QRect(10, 300, 1900, 400) << true << QPoint(1809, 400);
}

// Docked right of the dock widget with the left and inside-right places also
// allowed, or only as fallbacks, the window follows the dock widget only as
// far as the screen (1920 x 1080) lets it stay whole, and then takes the next
// place that does and stays docked there.
void TestMagneticWidget::staysOnScreenWithDock()
{
    QFETCH(QRect, dock);
    QFETCH(bool, fallbacksOnly);
    QFETCH(QPoint, settlesAt);
    // The same two places are passed either as allowed ones or as fallbacks; once docked, both
    // ways must lead to the same result.
    const MagneticWidget::DockPositions others = MagneticWidget::DP_OUTSIDE_LEFT | MagneticWidget::DP_INSIDE_RIGHT;
    MagneticWidget *magnetic =
        fallbacksOnly ? showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT, QPoint(0, 0), others)
                      : showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT | others, QPoint(0, 0));
    QVERIFY(magnetic);
    dockOutsideRight(magnetic);

    m_dock->setGeometry(dock);
    QTRY_COMPARE(m_dock->geometry(), dock);
    QTRY_COMPARE(magnetic->pos(), settlesAt);
    QVERIFY(magnetic->isDocked());
}

void TestMagneticWidget::dropDocksOnlyAtAllowedPlace_data()
{
    QTest::addColumn<QRect>("dock");
    QTest::addColumn<QPoint>("dockedAt");
    QTest::addColumn<QPoint>("dropAt");
    QTest::addColumn<bool>("docks");
    const QRect middle(400, 300, 400, 400);
    // 10 px from the inside right place at 699, which is only a fallback here, so the drop does
    // not dock. The next row does the same 10 px from the outside left place at 300.
    QTest::newRow("10 px inside the right edge") << middle << QPoint(799, 400) << QPoint(689, 400) << false;
    QTest::newRow("10 px left of the left edge") << middle << QPoint(799, 400) << QPoint(290, 400) << false;
    QTest::newRow("20 px right of the right edge") << middle << QPoint(799, 400) << QPoint(819, 400) << true;
    // The screen's edge had put the window at the left fallback; a drag of 10 px off it still ends
    // the docking.
    QTest::newRow("10 px off the left place it was put at")
        << QRect(1500, 300, 400, 400) << QPoint(1400, 400) << QPoint(1390, 400) << false;
}

// A window that docks right of the dock widget, with the left and
// inside-right places as fallbacks, is dragged off the place it docked at
// (right, or left where the screen ends on the right): dropped near a
// fallback place it stays where it was dropped and no longer follows the
// dock widget; only right of it does it dock again.
void TestMagneticWidget::dropDocksOnlyAtAllowedPlace()
{
    QFETCH(QRect, dock);
    QFETCH(QPoint, dockedAt);
    QFETCH(QPoint, dropAt);
    QFETCH(bool, docks);
    MagneticWidget *magnetic = showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT, QPoint(0, 0),
                                            MagneticWidget::DP_OUTSIDE_LEFT | MagneticWidget::DP_INSIDE_RIGHT);
    QVERIFY(magnetic);
    dockOutsideRight(magnetic);
    m_dock->setGeometry(dock);
    QTRY_COMPARE(m_dock->geometry(), dock);
    QTRY_COMPARE(magnetic->pos(), dockedAt);
    QVERIFY(magnetic->isDocked());

    magnetic->move(dropAt);
    // A drop that docks returns to where the window was docked before.
    const QPoint settlesAt = docks ? dockedAt : dropAt;
    QTRY_COMPARE(magnetic->pos(), settlesAt);
    QCOMPARE(magnetic->isDocked(), docks);
    // Moving the dock widget tells a docked window from one that just lies near: in the docking
    // row it goes on to (749, 410), in the others it stays at the drop.
    const QPoint by(-50, 10);
    m_dock->move(dock.topLeft() + by);
    QTRY_COMPARE(m_dock->pos(), dock.topLeft() + by);
    QTRY_COMPARE(magnetic->pos(), docks ? settlesAt + by : settlesAt);
}

void TestMagneticWidget::dragAwayEndsDocking()
{
    MagneticWidget *magnetic = showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT, QPoint(0, 0));
    QVERIFY(magnetic);
    dockOutsideRight(magnetic);

    // 100 px past the right edge, well outside the reach of the snap.
    magnetic->move(899, 400);
    QTRY_COMPARE(magnetic->pos(), QPoint(899, 400));
    QTRY_VERIFY(!magnetic->isDocked());
    m_dock->move(300, 200);
    QTRY_COMPARE(m_dock->pos(), QPoint(300, 200));
    // The dock widget has already arrived, so a window that still followed it would show here.
    QCOMPARE(magnetic->pos(), QPoint(899, 400));
}

void TestMagneticWidget::comesUpWithDock()
{
    MagneticWidget *magnetic = showMagnetic(MagneticWidget::DP_OUTSIDE_RIGHT, QPoint(0, 0));
    QVERIFY(magnetic);
    dockOutsideRight(magnetic);

    // The window is hidden by itself and the test never shows it again, so its return has to come
    // from the dock widget being shown.
    magnetic->hide();
    m_dock->hide();
    m_dock->show();
    QTRY_VERIFY(magnetic->isVisible());
}

QTEST_MAIN(TestMagneticWidget)
#include "tst_magneticwidget.moc"
