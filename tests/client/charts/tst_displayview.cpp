/*
 * Exercises the column of plots as a whole: which plots stand in it and in what order, which of
 * them take samples, and how slider, pointer and CPU clusters act on them. A view owns one view
 * state and one scheduler that its plots share, so a change made through the slider or over one
 * plot reaches the others. Changes are drawn only when the scheduler is flushed, which
 * replotAndPaint() does; tests that look at hover texts or layout call it after each step. Tests
 * with a visible window first wait until it is exposed, because canvas sizes are not final before
 * that.
 */
#include "chartviewstate.h"
#include "deviceprofile.h"
#include "displayview.h"
#include "doubleslider.h"
#include "plotcurve.h"
#include "replotscheduler.h"
#include "samplefixture.h"

#include <QBoxLayout>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QtTest>
#include <qwt_scale_div.h>
#include <qwt_text.h>

// Lets vectors of policies be used as a test data column.
Q_DECLARE_METATYPE(CpuPolicy)

class TestDisplayView : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheDefaultItems();
    void itemsAppendAtTheBottomInTheOrderSwitchedOn();
    void virtualTemperatureFollowsTheBrand();
    void samplesReachOnlyShownPlots();
    void resetEmptiesEveryPlot();
    void cpuLegendGroups_data();
    void cpuLegendGroups();
    void cpuCurvesNeedADevice();
    void slidingSetsTheRangeOfEveryChart();
    void columnsKeepTheirOwnViewState();
    void canvasWidthSizesTheSliderSpacers();
    void lowestPlotAlignsTheSliderRow();
    void pointerOverlayFollowsTheMouse();
};

namespace {

// Lists the cores from firstCore on, so policy(4, 3) holds 4, 5 and 6, as a device with cores in
// plain order would report them.
CpuPolicy policy(int firstCore, int count)
{
    CpuPolicy p;
    p.firstCore = firstCore;
    p.count = count;
    for (int i = 0; i < count; ++i)
        p.cpus.append(firstCore + i);
    return p;
}

// Some items are on in a default object, so the flags are cleared first. A new flag has to be
// added to this list too, or it keeps its default here.
UTIL_PARA_TOTAL items(std::initializer_list<bool UTIL_PARA_TOTAL::*> on)
{
    UTIL_PARA_TOTAL para;
    for (bool UTIL_PARA_TOTAL::*flag : {&UTIL_PARA_TOTAL::fps, &UTIL_PARA_TOTAL::bat, &UTIL_PARA_TOTAL::cpuFreq,
                                         &UTIL_PARA_TOTAL::cpuLoad, &UTIL_PARA_TOTAL::gpuFreq,
                                         &UTIL_PARA_TOTAL::gpuLoad, &UTIL_PARA_TOTAL::therm, &UTIL_PARA_TOTAL::zone,
                                         &UTIL_PARA_TOTAL::mem, &UTIL_PARA_TOTAL::frame, &UTIL_PARA_TOTAL::ddr})
        para.*flag = false;
    for (bool UTIL_PARA_TOTAL::*flag : on)
        para.*flag = true;
    return para;
}

// Replots what changed and paints it, as one pass of the event loop would.
void replotAndPaint(DisplayView& view)
{
    view.replotScheduler()->flush();
    // Widgets ask for painting through posted update requests. Sending just these paints at once
    // without handling timers or other posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The plots in the order they stand on screen.
QVector<CustomPlot*> stacked(DisplayView& view)
{
    QVector<CustomPlot*> plots;
    auto* layout = view.findChild<QVBoxLayout*>();
    // An entry that is not a plot, such as a spacer, becomes a null pointer in the list and so
    // fails the comparisons.
    for (int i = 0; i < layout->count(); ++i)
        plots.append(qobject_cast<CustomPlot*>(layout->itemAt(i)->widget()));
    return plots;
}

QStringList curveNames(const CustomPlot* plot)
{
    QStringList names;
    for (const PlotCurve* curve : plot->m_curves)
        names << curve->name();
    return names;
}

} // namespace

void TestDisplayView::startsWithTheDefaultItems()
{
    DisplayView view;
    QCOMPARE(stacked(view), (QVector<CustomPlot*>{view.m_fpsPlot, view.m_cpuClockPlot, view.m_batteryPlot,
                                                  view.m_temperaturePlot}));
    QCOMPARE(view.visiblePlotCount(), 4);
    // Plots that are switched off exist from the start. They are hidden and not in the layout.
    for (CustomPlot* plot : {view.m_cpuUsagePlot, view.m_gpuClockPlot, view.m_gpuUsagePlot, view.m_memoryPlot,
                             view.m_emptyPlot, view.m_ddrPlot})
        QVERIFY(plot->isHidden());
    QVector<CustomPlot::ITEM_TYPE> kinds;
    for (const CustomPlot* plot : view.m_plots) {
        kinds.append(plot->itemType());
        // The view is the parent of hidden plots as well, so they are destroyed with it although
        // no layout holds them.
        QCOMPARE(plot->parentWidget(), &view);
    }
    // This fixed order of the plots is independent of the order on screen.
    QCOMPARE(kinds, (QVector<CustomPlot::ITEM_TYPE>{CustomPlot::IT_FPS, CustomPlot::IT_CPU_CLOCK,
                                                    CustomPlot::IT_BATTERY, CustomPlot::IT_TEMPERATURE,
                                                    CustomPlot::IT_CPU_USAGE, CustomPlot::IT_GPU_CLOCK,
                                                    CustomPlot::IT_GPU_USAGE, CustomPlot::IT_MEMORY,
                                                    CustomPlot::IT_EMPTY, CustomPlot::IT_DDR}));
    // A newly made device is not of the Xiaomi family.
    QCOMPARE(curveNames(view.m_temperaturePlot), QStringList{"batTemp"});
}

void TestDisplayView::itemsAppendAtTheBottomInTheOrderSwitchedOn()
{
    DisplayView view;
    const DeviceProfile device;
    UTIL_PARA_TOTAL para;
    // The other flags keep their defaults, so the four start plots stay and one joins them.
    para.cpuLoad = true;
    view.setItems(para, device);
    QCOMPARE(stacked(view), (QVector<CustomPlot*>{view.m_fpsPlot, view.m_cpuClockPlot, view.m_batteryPlot,
                                                  view.m_temperaturePlot, view.m_cpuUsagePlot}));
    // Switching an item off takes its plot out of the layout. Switching it on again adds it at the
    // bottom, not at its old place.
    para.fps = false;
    view.setItems(para, device);
    QVERIFY(view.m_fpsPlot->isHidden());
    QCOMPARE(view.visiblePlotCount(), 4);
    para.fps = true;
    view.setItems(para, device);
    QCOMPARE(stacked(view), (QVector<CustomPlot*>{view.m_cpuClockPlot, view.m_batteryPlot, view.m_temperaturePlot,
                                                  view.m_cpuUsagePlot, view.m_fpsPlot}));

    // Six items are on but only four plots appear: zone and frame have none of their own.
    view.setItems(items({&UTIL_PARA_TOTAL::ddr, &UTIL_PARA_TOTAL::mem, &UTIL_PARA_TOTAL::gpuLoad,
                         &UTIL_PARA_TOTAL::gpuFreq, &UTIL_PARA_TOTAL::zone, &UTIL_PARA_TOTAL::frame}),
                  device);
    // Checked in a fixed order, whatever order the items were ticked in.
    QCOMPARE(stacked(view), (QVector<CustomPlot*>{view.m_gpuClockPlot, view.m_gpuUsagePlot, view.m_memoryPlot,
                                                  view.m_ddrPlot}));
    QCOMPARE(view.visiblePlotCount(), 4);
    view.setItems(items({}), device);
    QCOMPARE(view.visiblePlotCount(), 0);
    QVERIFY(stacked(view).isEmpty());
}

void TestDisplayView::virtualTemperatureFollowsTheBrand()
{
    DisplayView view;
    const UTIL_PARA_TOTAL para;
    DeviceProfile xiaomi;
    xiaomi.brand = 0;
    view.setItems(para, xiaomi);
    // The second call must find the curve already there and not add another.
    view.setItems(para, xiaomi);
    QCOMPARE(curveNames(view.m_temperaturePlot), (QStringList{"batTemp", "virTemp"}));
    QCOMPARE(view.m_temperaturePlot->m_curves.at(1)->color(), QColor(201, 78, 243));
    QCOMPARE(view.m_temperaturePlot->m_curves.at(1)->unit(), QString("°C"));

    view.addData(parsedSample(5));
    QCOMPARE(view.m_temperaturePlot->m_curves.at(1)->values(), QVector<double>{36.005});

    // Samples are never dropped by drawing the items for another brand;
    // only an empty curve goes.
    DeviceProfile other;
    other.brand = 1;
    // The curve holds a sample now, so it stays although this brand would not get one.
    view.setItems(para, other);
    QCOMPARE(curveNames(view.m_temperaturePlot), (QStringList{"batTemp", "virTemp"}));
    QCOMPARE(view.m_temperaturePlot->m_curves.at(1)->values(), QVector<double>{36.005});
    // Resetting empties the curve but does not remove it; the next setItems() does.
    view.reset();
    view.setItems(para, other);
    QCOMPARE(curveNames(view.m_temperaturePlot), QStringList{"batTemp"});
    QCOMPARE(view.m_temperaturePlot->attachedCount(), 1);
}

void TestDisplayView::samplesReachOnlyShownPlots()
{
    DisplayView view;
    UTIL_PARA_TOTAL para;
    // One start plot goes and one new plot comes, so the samples below meet both a changed and an
    // unchanged choice.
    para.cpuFreq = false;
    para.gpuFreq = true;
    view.setItems(para, DeviceProfile());
    for (int i = 0; i < 70; ++i)
        view.addData(parsedSample(i));

    QCOMPARE(view.m_fpsPlot->m_curves.at(0)->sampleCount(), 70);
    QCOMPARE(view.m_gpuClockPlot->m_curves.at(0)->sampleCount(), 70);
    // Curve 2 is the power, worked out from the other two: 503 mA * 4000 mV / 1000 = 2012 mW for
    // sample 3.
    QCOMPARE(view.m_batteryPlot->m_curves.at(2)->values().at(3), 503 * 4000 / 1000.0);
    for (CustomPlot* plot : {view.m_cpuClockPlot, view.m_cpuUsagePlot, view.m_memoryPlot, view.m_ddrPlot})
        QVERIFY(plot->m_curves.at(0)->isEmpty());

    // 70 samples: the window is 69 wide and the newest sample not drawn yet.
    QCOMPARE(view.viewState()->sampleWindow(), 69.0);
    const PlotCurve* gpu = view.m_gpuClockPlot->m_curves.at(0);
    QCOMPARE(int(gpu->dataSize()), 69);
    QCOMPARE(gpu->sample(68), QPointF(68, 568));
    // No replot has run, so the axes are brought up to date by hand before they are read.
    view.m_gpuClockPlot->updateAxes();
    QCOMPARE(view.m_gpuClockPlot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 69.0);
    // A tenth of the window, so the step need not be a whole number.
    QCOMPARE(view.m_gpuClockPlot->axisStepSize(QwtPlot::xBottom), 6.9);

    // A plot switched on mid-session starts from nothing.
    para.mem = true;
    view.setItems(para, DeviceProfile());
    view.addData(parsedSample(70));
    // A single value: the 70 samples before it are not filled in, so this curve's index 0 is
    // sample 70.
    QCOMPARE(view.m_memoryPlot->m_curves.at(4)->values(), QVector<double>{104 + 70 / 1024.0});
}

void TestDisplayView::resetEmptiesEveryPlot()
{
    DisplayView view;
    QVERIFY(!view.hasData());
    view.addData(parsedSample(1));
    QVERIFY(view.hasData());
    view.reset();
    QVERIFY(!view.hasData());
    // The curves themselves stay; only their samples are gone.
    QCOMPARE(view.m_fpsPlot->curveCount(), 1);
}

void TestDisplayView::cpuLegendGroups_data()
{
    QTest::addColumn<QVector<CpuPolicy>>("policies");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVector<QColor>>("colors");
    QTest::addColumn<QStringList>("drawn");

    // One colour for each cluster in order, shared by the cores in it.
    const QColor g(1, 204, 0), o(204, 154, 0), p(201, 78, 243);
    QTest::newRow("4-3-1") << QVector<CpuPolicy>{policy(0, 4), policy(4, 3), policy(7, 1)}
                           << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}
                           << QVector<QColor>{g, g, g, g, o, o, o, p}
                           << QStringList{"cpu:0-3", "cpu:4-6", "cpu:7"};
    // Only the first three clusters get curves, so core 7, the fourth cluster, is missing from
    // names, colours and legend.
    QTest::newRow("4-2-1-1") << QVector<CpuPolicy>{policy(0, 4), policy(4, 2), policy(6, 1), policy(7, 1)}
                             << QStringList{"0", "1", "2", "3", "4", "5", "6"}
                             << QVector<QColor>{g, g, g, g, o, o, p}
                             << QStringList{"cpu:0-3", "cpu:4-5", "cpu:6"};
    QTest::newRow("6-2") << QVector<CpuPolicy>{policy(0, 6), policy(6, 2)}
                         << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}
                         << QVector<QColor>{g, g, g, g, g, g, o, o} << QStringList{"cpu:0-5", "cpu:6-7"};
    QTest::newRow("one cluster") << QVector<CpuPolicy>{policy(0, 8)}
                                 << QStringList{"0", "1", "2", "3", "4", "5", "6", "7"}
                                 << QVector<QColor>(8, g) << QStringList{"cpu:0-7"};
    // A device without clusters leaves both CPU plots with no curves.
    QTest::newRow("no policies") << QVector<CpuPolicy>{} << QStringList{} << QVector<QColor>{} << QStringList{};

    // Core numbers as the device lists them name the curves.
    CpuPolicy listed = policy(0, 2);
    // Curve names use this list, while the legend text is made from first core and count. The
    // curves are thus called 2 and 3 under the legend "cpu:0-1".
    listed.cpus = {2, 3};
    // A cluster listing fewer cores than it counts.
    CpuPolicy shortList = policy(2, 2);
    // The first curve takes the listed 0. The second has no entry and falls back to first core
    // plus position: 2 + 1 = 3.
    shortList.cpus = {0};
    QTest::newRow("listed cores") << QVector<CpuPolicy>{listed, shortList} << QStringList{"2", "3", "0", "3"}
                                  << QVector<QColor>{g, g, o, o} << QStringList{"cpu:0-1", "cpu:2-3"};
}

void TestDisplayView::cpuLegendGroups()
{
    QFETCH(QVector<CpuPolicy>, policies);
    QFETCH(QStringList, names);
    QFETCH(QVector<QColor>, colors);
    QFETCH(QStringList, drawn);

    DisplayView view;
    DeviceProfile device;
    device.policies = policies;
    // The view only gets a pointer, so the device has to stay alive while the view may still read
    // it.
    view.m_device = &device;
    view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    // Asking again, or for the other CPU kind, rebuilds the same curves.
    view.changeCustomMessageSlot(CustomPlot::IT_CPU_USAGE);

    for (const auto& [plot, prefix, unit] : {std::tuple{view.m_cpuClockPlot, QString("CPUClock"), QString("MHz")},
                                             std::tuple{view.m_cpuUsagePlot, QString("CPUUsage"), QString("%")}}) {
        QStringList expectedNames;
        for (const QString& core : names)
            expectedNames << prefix + core;
        QCOMPARE(curveNames(plot), expectedNames);
        QStringList titles;
        for (int i = 0; i < plot->curveCount(); ++i) {
            const PlotCurve* curve = plot->m_curves.at(i);
            // Curves that are not drawn carry their cluster's colour too.
            QCOMPARE(curve->color(), colors.at(i));
            QCOMPARE(curve->unit(), unit);
            QCOMPARE(curve->plot() != nullptr, curve->isAttached());
            // Collecting the attached curves in order gives the legend as it is shown, one entry
            // per cluster.
            if (curve->isAttached())
                titles << curve->title().text();
        }
        QCOMPARE(titles, drawn);
        QCOMPARE(plot->attachedCount(), drawn.size());
    }
}

void TestDisplayView::cpuCurvesNeedADevice()
{
    DisplayView view;
    // Without a device the request changes nothing, and the eight start curves stay.
    view.changeCustomMessageSlot(CustomPlot::IT_CPU_CLOCK);
    QCOMPARE(view.m_cpuClockPlot->curveCount(), 8);

    DeviceProfile device;
    device.policies = {policy(0, 2)};
    view.m_device = &device;
    // This device would leave two curves, so a count of 8 shows that a request for another kind
    // does not touch the CPU plots.
    view.changeCustomMessageSlot(CustomPlot::IT_GPU_CLOCK);
    QCOMPARE(view.m_cpuClockPlot->curveCount(), 8);
}

void TestDisplayView::slidingSetsTheRangeOfEveryChart()
{
    DisplayView view;
    for (int i = 0; i < 121; ++i)
        view.addData(parsedSample(i));
    QCOMPARE(view.viewState()->sampleWindow(), 120.0);
    // Emits the slider's signal directly, so the test needs no mouse and no visible slider.
    emit view.m_slider->sliding(50, 100);
    QCOMPARE(view.viewState()->shownLeftPercent(), 50.0);
    // Hidden plots are checked as well: they must have the right range when they are switched on
    // later.
    for (CustomPlot* plot : view.m_plots) {
        if (plot->itemType() == CustomPlot::IT_EMPTY)
            continue;
        plot->updateAxes();
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), 60.0);
    }
    // The shown plots draw samples 60 to 119 from x = 0.
    QCOMPARE(view.m_fpsPlot->m_curves.at(0)->sample(0), QPointF(0, 50));
    QCOMPARE(view.m_fpsPlot->m_curves.at(0)->dataSize(), size_t(60));
}

// Two columns side by side: samples, the slider and the pointer of one leave
// the other as it was, with no replot waiting.
void TestDisplayView::columnsKeepTheirOwnViewState()
{
    DisplayView fed;
    DisplayView idle;
    // Clears what making the views may have left pending, so that isPending() below speaks only of
    // what follows.
    fed.replotScheduler()->flush();
    idle.replotScheduler()->flush();
    for (int i = 0; i < 121; ++i)
        fed.addData(parsedSample(i));
    emit fed.m_slider->sliding(50, 100);
    fed.viewState()->setPointerX(40);
    fed.viewState()->pressPointer();
    QVERIFY(fed.replotScheduler()->isPending());
    // Each view has its own scheduler. A shared one would be pending here.
    QVERIFY(!idle.replotScheduler()->isPending());

    const ChartViewState* state = idle.viewState();
    QCOMPARE(state->sampleWindow(), 60.0);
    QCOMPARE(state->shownLeftPercent(), 0.0);
    QVERIFY(!state->pointerHeld());
    QCOMPARE(state->pressX(), 0);
    // New samples take the idle column's own range: the whole start window.
    for (int i = 0; i < 3; ++i)
        idle.addData(parsedSample(i));
    // Sample 0 sits at x = 0, so the range of 50 to 100 percent set in the other column has no
    // effect here.
    QCOMPARE(idle.m_fpsPlot->m_curves.at(0)->sample(0), QPointF(0, 50));
    QCOMPARE(fed.viewState()->sampleWindow(), 120.0);
}

void TestDisplayView::canvasWidthSizesTheSliderSpacers()
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* view = new DisplayView;
    view->setItems(items({&UTIL_PARA_TOTAL::fps}), DeviceProfile());
    column->addWidget(view);
    auto* row = new QHBoxLayout;
    // The spacers belong beside the slider in the same row. Their widths push its ends in line
    // with the canvas edges.
    row->addItem(view->m_slider->m_leftSpacer);
    row->addWidget(view->m_slider);
    row->addItem(view->m_slider->m_rightSpacer);
    column->addLayout(row);
    QSignalSpy labels(view, &DisplayView::resizeLabelArea);

    window.resize(1000, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    replotAndPaint(*view);

    const CustomPlot* fps = view->m_fpsPlot;
    auto expectSpacers = [&] {
        // The canvas lies inside the plot, so the space on its left is its x, and the space on its
        // right is what remains of the plot's width.
        const int left = fps->canvas()->x();
        const int right = fps->width() - left - fps->canvas()->width();
        QCOMPARE(labels.last().at(0).toInt(), left);
        QCOMPARE(labels.last().at(1).toInt(), right);
        // The track starts half a handle inside the slider, so each spacer is that much narrower.
        // The handle's centre can then reach the canvas edge.
        const int half = view->m_slider->handleWidth() / 2;
        QCOMPARE(view->m_slider->m_leftSpacer->sizeHint().width(), left - half);
        QCOMPARE(view->m_slider->m_rightSpacer->sizeHint().width(), right - half);
        // The row follows: the slider's track starts under the canvas.
        QTRY_COMPARE(view->m_slider->x() + half, column->contentsMargins().left() + left);
    };
    // The first painting reports the place once.
    QCOMPARE(labels.count(), 1);
    expectSpacers();

    // Replotting at the same width reports nothing.
    view->replotScheduler()->markAllDirty();
    replotAndPaint(*view);
    QCOMPARE(labels.count(), 1);

    // A wider window widens the canvas; the row still lines up with it,
    // whether or not the canvas's edges moved.
    window.resize(1400, 600);
    // The new size reaches the plots through events, so wait until it has made a replot necessary
    // before drawing.
    QTRY_VERIFY(view->replotScheduler()->isPending());
    replotAndPaint(*view);
    // One more report at most: if the space on both sides of the canvas is unchanged, there is
    // nothing new to report.
    QVERIFY(labels.count() <= 2);
    expectSpacers();
}

// Plots whose legends differ in width have their canvases at different
// places: the lowest plot alone lines up the slider row, and once placed the
// row is left alone however often the plots replot.
void TestDisplayView::lowestPlotAlignsTheSliderRow()
{
    DisplayView view;
    view.setItems(items({&UTIL_PARA_TOTAL::fps, &UTIL_PARA_TOTAL::bat, &UTIL_PARA_TOTAL::mem}), DeviceProfile());
    QSignalSpy labels(&view, &DisplayView::resizeLabelArea);
    view.resize(1200, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Gives the space left and right of the canvas in the form of the signal's arguments, so it
    // compares directly with what the spy holds.
    auto placeOf = [](const CustomPlot* plot) {
        const int x = plot->canvas()->x();
        return QVariantList{x, plot->width() - x - plot->canvas()->width()};
    };
    replotAndPaint(view);
    // Without this difference the test could not tell which plot the report came from.
    QVERIFY(placeOf(view.m_fpsPlot) != placeOf(view.m_memoryPlot));
    QCOMPARE(labels.count(), 1);
    // Memory comes last in the order items are checked, so it stands at the bottom.
    QCOMPARE(labels.last(), placeOf(view.m_memoryPlot));

    for (int i = 0; i < 5; ++i) {
        view.addData(parsedSample(i));
        replotAndPaint(view);
    }
    QCOMPARE(labels.count(), 1);

    // Memory switched off: Battery is the lowest plot now.
    view.setItems(items({&UTIL_PARA_TOTAL::fps, &UTIL_PARA_TOTAL::bat}), DeviceProfile());
    QTRY_VERIFY(view.replotScheduler()->isPending());
    replotAndPaint(view);
    QCOMPARE(labels.last(), placeOf(view.m_batteryPlot));
    // Changing the items may report more than once on the way, so the count is taken here and only
    // has to stay the same.
    const int reports = labels.count();
    view.replotScheduler()->markAllDirty();
    replotAndPaint(view);
    QCOMPARE(labels.count(), reports);
}

void TestDisplayView::pointerOverlayFollowsTheMouse()
{
    DisplayView view;
    view.resize(1000, 900);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    for (int i = 0; i < 30; ++i)
        view.addData(parsedSample(i));
    replotAndPaint(view);
    // Starts from a state with nothing waiting, so that the pending replot after the move is known
    // to come from the pointer.
    QVERIFY(!view.replotScheduler()->isPending());

    QWidget* canvas = view.m_fpsPlot->canvas();
    const int width = canvas->width();
    const int y = canvas->height() / 2;
    // Sample position p sits at p * width / 60 pixels while 60 are spanned.
    auto at = [&](double p) { return canvas->mapTo(&view, QPoint(int(p * width / 60), y)); };
    // Events go to the window and not to the canvas, so that Qt finds the widget under the pointer
    // and sends enter and leave itself.
    QWindow* window = view.windowHandle();
    const PlotCurve* fps = view.m_fpsPlot->m_curves.at(0);
    const ChartViewState* state = view.viewState();

    // The desktop tells the window that the pointer came in, then moves it.
    QEnterEvent enter(at(10.5), at(10.5), window->mapToGlobal(at(10.5)));
    QCoreApplication::sendEvent(window, &enter);
    QTest::mouseMove(window, at(10.5));
    QVERIFY(state->pointerInside());
    QVERIFY(view.replotScheduler()->isPending());
    replotAndPaint(view);
    // The hover takes the sample at or before the pointer: 10.5 gives sample 10, whose fps is 50.
    QCOMPARE(fps->hoverText(), QString("FPS:50.00"));
    // Every shown plot shows the cursor's values at once.
    QCOMPARE(view.m_batteryPlot->m_curves.at(0)->hoverText(), QString("current:510.00mA"));
    QCOMPARE(view.m_cpuClockPlot->m_curves.at(0)->hoverText(), QString("CPUClock0:1010.00MHz"));
    // Only the first core of a cluster is drawn and listed.
    QCOMPARE(view.m_cpuClockPlot->m_curves.at(4)->hoverText(), QString("CPUClock4:1410.00MHz"));
    // Core 5 shares a cluster with core 4 and is not attached, so it gets no text.
    QCOMPARE(view.m_cpuClockPlot->m_curves.at(5)->hoverText(), QString());

    // A press and release at one place holds that point.
    QTest::mousePress(window, Qt::LeftButton, {}, at(12.5));
    QVERIFY(state->pointerHeld());
    // The plots work out the selection while drawing, so each mouse step has to be drawn before
    // the next one.
    replotAndPaint(view);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(12.5));
    QVERIFY(!state->pointerHeld());
    replotAndPaint(view);
    // An extent under one sample counts as a point: values are held and there is no average.
    QVERIFY(qAbs(state->selectionExtent()) < 1);
    QCOMPARE(fps->pointText(), QString("FPS:52.00"));
    QCOMPARE(view.m_temperaturePlot->m_curves.at(0)->pointText(), QString("batTemp:30.01°C"));
    QVERIFY(fps->averageText().isEmpty());

    // A drag holds the range and its averages, on every plot.
    QTest::mousePress(window, Qt::LeftButton, {}, at(20.5));
    replotAndPaint(view);
    QTest::mouseMove(window, at(10.5));
    replotAndPaint(view);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(10.5));
    replotAndPaint(view);
    // Each plot converts with its own canvas width; the shared ends are those
    // of the plot drawn last.
    const SampleSpan range = state->selectedSpan();
    QCOMPARE(int(range.left), 10);
    // Not compared exactly, because the end may have been converted with another plot's canvas
    // width.
    QVERIFY(range.right >= 20.5 && range.right < 21.5);
    // Samples 10 to 20 of fps 50..59: 50..59 and 50 again.
    QCOMPARE(fps->averageText(), QString("Avg(FPS):%1").arg(595 / 11.0, 0, 'f', 2));
    QCOMPARE(view.m_batteryPlot->m_curves.at(1)->averageText(), QString("Avg(voltage):4000.00mV"));
    // The press that began the drag held its own point first: sample 20.
    QCOMPARE(fps->pointText(), QString("FPS:50.00"));

    // Leaving the plots ends the hover; the range stays, nothing is pending.
    QTest::mouseMove(window, QPoint(view.width() - 1, view.height() - 1));
    replotAndPaint(view);
    QVERIFY(!state->pointerInside());
    QVERIFY(!view.replotScheduler()->isPending());
    // The held average does not depend on the pointer and must outlast its leaving.
    QCOMPARE(fps->averageText(), QString("Avg(FPS):%1").arg(595 / 11.0, 0, 'f', 2));
}

QTEST_MAIN(TestDisplayView)
#include "tst_displayview.moc"
