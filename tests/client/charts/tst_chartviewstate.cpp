/*
 * Drives the chart view state through its setters and checks getters, spans and signals, with no
 * window involved. A table of changes feeds one test that applies each change twice while spies
 * listen to the six signals, so both a missing and a stray signal show up. The remaining tests
 * cover signal arguments, the press position, the kept texts and the conversion of percents and
 * selections into sample spans. Each test makes its own state, so none depends on another.
 */
#include "chartviewstate.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

class TestChartViewState : public QObject
{
    Q_OBJECT

private slots:
    void startsWithTheWholeWindowAndNoPointer();
    void settersSignalRealChangesOnly_data();
    void settersSignalRealChangesOnly();
    void rangeSignalsCarryTheNewPercents();
    void pressHoldsThePointerWhereItIs();
    void longerTextsReplaceShorterOnesOnly();
    void spansFollowTheWindow_data();
    void spansFollowTheWindow();
    void selectedSpanIsOrdered_data();
    void selectedSpanIsOrdered();
};

namespace {

// The texts keep the form SIGNAL() gives them, which QSignalSpy takes as it is. A signal left out
// of this list would go unnoticed by AllSignals.
const char* const kSignals[] = {SIGNAL(sampleWindowChanged(double)), SIGNAL(handlesChanged(double, double)),
                                SIGNAL(shownRangeChanged(double, double)), SIGNAL(pointerChanged()),
                                SIGNAL(selectionChanged()), SIGNAL(longestTextsChanged())};

using Step = std::function<void(ChartViewState&)>;

// A change of the state from where before leaves it.
struct Change
{
    // Runs before the spies are attached, so signals it causes are not counted.
    Step before;
    Step apply;
    const char* signal;
};

// One spy on every signal of the state.
class AllSignals
{
public:
    explicit AllSignals(ChartViewState& state)
    {
        // The spies sit behind pointers because a QSignalSpy is a QObject and cannot be moved when
        // the vector grows.
        for (const char* signal : kSignals)
            m_spies.push_back(std::make_unique<QSignalSpy>(&state, signal));
    }

    // How often each signal went out, by its signature.
    QMap<QByteArray, int> counts() const
    {
        // Signals that stayed silent are left out, so a map with one entry also says that the
        // others did not go out.
        QMap<QByteArray, int> counts;
        for (const auto& spy : m_spies) {
            if (spy->count() > 0)
                counts.insert(spy->signal(), spy->count());
        }
        return counts;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

// The signature QSignalSpy::signal() gives for a SIGNAL() text.
QByteArray signature(const char* signal)
{
    // SIGNAL() puts one code character in front, which the + 1 skips. Normalizing then drops the
    // spaces: "handlesChanged(double, double)" becomes "handlesChanged(double,double)", the form
    // used as key in counts().
    return QMetaObject::normalizedSignature(signal + 1);
}

} // namespace

// Lets a Change travel through a test data column, which stores its values as QVariant.
Q_DECLARE_METATYPE(Change)

void TestChartViewState::startsWithTheWholeWindowAndNoPointer()
{
    const ChartViewState state;
    QCOMPARE(state.sampleWindow(), 60.0);
    QCOMPARE(state.handleLeftPercent(), 0.0);
    QCOMPARE(state.handleRightPercent(), 100.0);
    QCOMPARE(state.shownLeftPercent(), 0.0);
    QCOMPARE(state.shownRightPercent(), 100.0);
    QVERIFY(!state.pointerInside());
    QVERIFY(!state.pointerHeld());
    QCOMPARE(state.pointerX(), 0);
    QCOMPARE(state.pressX(), 0);
    QCOMPARE(state.selectionStart(), 0.0);
    QCOMPARE(state.selectionExtent(), 0.0);
    QVERIFY(state.longestPointText().isEmpty());
    QVERIFY(state.longestAverageText().isEmpty());
}

void TestChartViewState::settersSignalRealChangesOnly_data()
{
    QTest::addColumn<Change>("change");

    // A row without its own preparation gets an empty step, since the start state already differs
    // from what the change sets.
    auto row = [](const char* name, Step apply, const char* signal, Step before = [](ChartViewState&) {}) {
        QTest::newRow(name) << Change{std::move(before), std::move(apply), signal};
    };
    // The value has to differ from the start window of 60, or the first call would emit nothing.
    // The same holds for the other rows and their start values.
    row("window", [](ChartViewState& s) { s.setSampleWindow(61); }, SIGNAL(sampleWindowChanged(double)));
    row("left handle", [](ChartViewState& s) { s.setHandlePercents(25, 100); }, SIGNAL(handlesChanged(double, double)));
    row("both handles", [](ChartViewState& s) { s.setHandlePercents(25, 75); }, SIGNAL(handlesChanged(double, double)));
    row("shown range", [](ChartViewState& s) { s.setShownRange(0, 50); }, SIGNAL(shownRangeChanged(double, double)));
    row("pointer inside", [](ChartViewState& s) { s.setPointerInside(true); }, SIGNAL(pointerChanged()));
    row("pointer x", [](ChartViewState& s) { s.setPointerX(42); }, SIGNAL(pointerChanged()));
    // The second call finds the pointer held and the press already at x 0, so it is no change.
    row("press", [](ChartViewState& s) { s.pressPointer(); }, SIGNAL(pointerChanged()));
    // A new state is not held, so a press must come first for the release to change something.
    row("release", [](ChartViewState& s) { s.releasePointer(); }, SIGNAL(pointerChanged()),
        [](ChartViewState& s) { s.pressPointer(); });
    row("selection start", [](ChartViewState& s) { s.setSelection(12.5, 0); }, SIGNAL(selectionChanged()));
    row("selection extent", [](ChartViewState& s) { s.setSelection(0, -3); }, SIGNAL(selectionChanged()));
    row("longest point text", [](ChartViewState& s) { s.setLongestPointText("Time:00:12"); },
        SIGNAL(longestTextsChanged()));
    row("longer point text", [](ChartViewState& s) { s.keepLongerPointText("FPS:58.00"); },
        SIGNAL(longestTextsChanged()));
    row("longest average text", [](ChartViewState& s) { s.setLongestAverageText("Time:00:10-00:20"); },
        SIGNAL(longestTextsChanged()));
    row("longer average text", [](ChartViewState& s) { s.keepLongerAverageText("Avg(FPS):54.09"); },
        SIGNAL(longestTextsChanged()));
}

// A change emits its group's signal once and no other; the same change again
// emits nothing.
void TestChartViewState::settersSignalRealChangesOnly()
{
    QFETCH(Change, change);

    ChartViewState state;
    change.before(state);
    const AllSignals spies(state);
    // The counts are running totals. Still finding 1 after the second apply means that the repeat
    // added nothing.
    const QMap<QByteArray, int> once{{signature(change.signal), 1}};
    change.apply(state);
    QCOMPARE(spies.counts(), once);
    change.apply(state);
    QCOMPARE(spies.counts(), once);
}

void TestChartViewState::rangeSignalsCarryTheNewPercents()
{
    ChartViewState state;
    QSignalSpy window(&state, &ChartViewState::sampleWindowChanged);
    QSignalSpy handles(&state, &ChartViewState::handlesChanged);
    QSignalSpy shown(&state, &ChartViewState::shownRangeChanged);
    // The handles and the shown range get different percents, so a signal that carried the other
    // pair would be caught.
    state.setSampleWindow(120);
    state.setHandlePercents(10, 90);
    state.setShownRange(20, 80);
    QCOMPARE(window.takeFirst(), QVariantList{120.0});
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    QCOMPARE(handles.takeFirst(), (QVariantList{10.0, 90.0}));
    QCOMPARE(shown.takeFirst(), (QVariantList{20.0, 80.0}));
    // The handles and the shown range are apart: a handle moved by a press
    // does not move the plots' range.
    QCOMPARE(state.shownLeftPercent(), 20.0);
    QCOMPARE(state.handleLeftPercent(), 10.0);
}

void TestChartViewState::pressHoldsThePointerWhereItIs()
{
    ChartViewState state;
    QSignalSpy pointer(&state, &ChartViewState::pointerChanged);
    state.setPointerX(30);
    state.pressPointer();
    QVERIFY(state.pointerHeld());
    QCOMPARE(state.pressX(), 30);
    // One signal for the move to 30 and one for the press.
    QCOMPARE(pointer.count(), 2);

    // Dragging moves the pointer, not the press.
    state.setPointerX(80);
    QCOMPARE(state.pressX(), 30);
    // A second press while held starts again from where the pointer is.
    state.pressPointer();
    QCOMPARE(state.pressX(), 80);
    // The move to 80 and the second press add one each; the second press counts because it changes
    // the press position.
    QCOMPARE(pointer.count(), 4);

    state.releasePointer();
    QVERIFY(!state.pointerHeld());
    // Releasing only ends the hold and leaves the last press position readable.
    QCOMPARE(state.pressX(), 80);
    QCOMPARE(pointer.count(), 5);
}

void TestChartViewState::longerTextsReplaceShorterOnesOnly()
{
    ChartViewState state;
    state.keepLongerPointText("CPUClock0:1804.00MHz");
    state.keepLongerPointText("FPS:58.00");
    QCOMPARE(state.longestPointText(), QString("CPUClock0:1804.00MHz"));
    // Setting replaces it, shorter or not.
    state.setLongestPointText("Time:00:12");
    QCOMPARE(state.longestPointText(), QString("Time:00:12"));

    state.keepLongerAverageText("Avg(FPS):54.09");
    // An empty text is never longer, so it cannot wipe the one that is kept.
    state.keepLongerAverageText("");
    QCOMPARE(state.longestAverageText(), QString("Avg(FPS):54.09"));
    state.setLongestAverageText("Time:00:10-00:20");
    QCOMPARE(state.longestAverageText(), QString("Time:00:10-00:20"));
    // The two texts are kept apart.
    QCOMPARE(state.longestPointText(), QString("Time:00:12"));
}

void TestChartViewState::spansFollowTheWindow_data()
{
    QTest::addColumn<double>("window");
    QTest::addColumn<double>("leftPercent");
    QTest::addColumn<double>("rightPercent");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");

    QTest::newRow("whole start window") << 60.0 << 0.0 << 100.0 << 0.0 << 60.0;
    // 40 percent of 60 is 24 and 50 percent is 30.
    QTest::newRow("narrow") << 60.0 << 40.0 << 50.0 << 24.0 << 30.0;
    QTest::newRow("grown window") << 200.0 << 50.0 << 100.0 << 100.0 << 200.0;
    // Handles at one place give a span of width 0, not an error.
    QTest::newRow("handles together") << 60.0 << 50.0 << 50.0 << 30.0 << 30.0;
}

// The handles and the shown range map to sample positions the same way,
// each from its own percents, and follow the window as it grows.
void TestChartViewState::spansFollowTheWindow()
{
    QFETCH(double, window);
    QFETCH(double, leftPercent);
    QFETCH(double, rightPercent);
    QFETCH(double, left);
    QFETCH(double, right);

    ChartViewState state;
    // The percents are set before the window, so the spans come out right only if they are worked
    // out from the window as it is when asked.
    state.setHandlePercents(leftPercent, rightPercent);
    state.setShownRange(leftPercent, rightPercent);
    state.setSampleWindow(window);
    for (const SampleSpan& span : {state.handleSpan(), state.shownSpan()}) {
        QCOMPARE(span.left, left);
        QCOMPARE(span.right, right);
        QCOMPARE(span.width(), right - left);
    }
    // Moving the shown range alone must leave the handle span as it was, while the shown span now
    // reaches the end of the window.
    state.setShownRange(0, 100);
    QCOMPARE(state.handleSpan().left, left);
    QCOMPARE(state.shownSpan().right, window);
}

void TestChartViewState::selectedSpanIsOrdered_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("extent");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    QTest::newRow("dragged right") << 10.0 << 5.5 << 10.0 << 15.5;
    // A negative extent puts the end before the start: 20.5 - 10 = 10.5 becomes the left side and
    // the start becomes the right.
    QTest::newRow("dragged left") << 20.5 << -10.0 << 10.5 << 20.5;
    QTest::newRow("a point") << 12.0 << 0.0 << 12.0 << 12.0;
}

void TestChartViewState::selectedSpanIsOrdered()
{
    QFETCH(double, start);
    QFETCH(double, extent);
    QFETCH(double, from);
    QFETCH(double, to);

    ChartViewState state;
    state.setSelection(start, extent);
    QCOMPARE(state.selectedSpan().left, from);
    QCOMPARE(state.selectedSpan().right, to);
}

// Runs with a core application only, so this test needs no display.
QTEST_GUILESS_MAIN(TestChartViewState)
#include "tst_chartviewstate.moc"
