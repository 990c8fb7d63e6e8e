/*
 * Checks how a KeyMap turns a JSON script into nodes, judged by the messages the load logs and by
 * what the map's lookups return afterwards. The tests pass a script and a fresh map to loaded(),
 * which empties the shared message list, runs the load and hands back the messages as one text.
 * Where a test compares that text it compares all of it, so a missing, extra or reordered message
 * fails the test. The message handler has to be installed before the first load, which
 * initTestCase() does. The larger tables come from _data functions that QtTest runs ahead of the
 * test of the same name.
 */
#include "keymap.h"

#include <QtTest>

namespace {

// Shared by all tests, because a Qt message handler is a plain function without a context
// argument. loaded() empties it before each load, so the messages of one test row do not reach the
// next.
QStringList g_messages;

// Stands in for Qt's message output: a message is stored with a one-letter mark of its severity,
// so that the expected texts can tell a warning from an information line.
void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Only warnings and information messages have marks of their own; debug, critical and fatal
    // messages all come out as "D ".
    const char *kind = type == QtWarningMsg ? "W " : type == QtInfoMsg ? "I " : "D ";
    g_messages << QString(kind) + text;
}

// One script per node type, as a tester would write it.
const char *completeScript = R"({
  "switchKey": "Key_QuoteLeft",
  "mouseMoveMap": {
    "startPos": {"x": 0.57, "y": 0.26},
    "speedRatio": 1,
    "smallEyes": {"type": "KMT_CLICK", "key": "Key_Alt", "pos": {"x": 0.78, "y": 0.24}, "switchMap": false}
  },
  "keyMapNodes": [
    {"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.16, "y": 0.75},
     "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.27, "downOffset": 0.2,
     "leftKey": "Key_A", "rightKey": "Key_D", "upKey": "Key_W", "downKey": "Key_S"},
    {"type": "KMT_CLICK", "key": "Key_Space", "pos": {"x": 0.96, "y": 0.7}, "switchMap": false},
    {"type": "KMT_CLICK", "key": "Key_M", "pos": {"x": 0.9, "y": 0.1}, "switchMap": true},
    {"type": "KMT_CLICK_TWICE", "key": "Key_R", "pos": {"x": 0.5, "y": 0.5}},
    {"type": "KMT_CLICK_MULTI", "key": "Key_Q", "clickNodes": [
       {"delay": 0, "pos": {"x": 0.1, "y": 0.1}}, {"delay": 100, "pos": {"x": 0.2, "y": 0.2}},
       {"delay": 12.9, "pos": {"x": 0.3, "y": 0.3}}]},
    {"type": "KMT_DRAG", "key": "Key_G", "startPos": {"x": 0.2, "y": 0.5}, "endPos": {"x": 0.6, "y": 0.5}},
    {"type": "KMT_CLICK", "key": "LeftButton", "pos": {"x": 0.85, "y": 0.6}, "switchMap": false}
  ]
})";

// Runs one load and returns its messages in the order they were logged, joined by line breaks with
// none at the end. A load without messages gives an empty text.
QString loaded(KeyMap &map, const QString &script)
{
    // The clearing has to come before the load. Otherwise the result would begin with messages of
    // earlier loads, and the comparisons of whole texts would fail.
    g_messages.clear();
    map.loadKeyMap(script);
    return g_messages.join('\n');
}

} // namespace

// The private slots are the tests, which QtTest finds through the meta-object and runs in the
// order of their declaration. A slot whose name ends in _data fills the table for the slot named
// without that ending, which then runs once per row.
class TestKeyMap : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the other slots. The handler is process-wide and stays in
    // place for all the tests; without it g_messages would stay empty and the log comparisons
    // would fail.
    void initTestCase() { qInstallMessageHandler(collect); }

    void completeScriptLoadsEveryNode()
    {
        KeyMap map;
        // A script without faults logs this one line and nothing else, so the comparison also
        // proves that no element raised a warning.
        QCOMPARE(loaded(map, completeScript),
                 QString("I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QVERIFY(map.isSwitchKeyOnKeyboard());
        QCOMPARE(map.switchKeyCode(), int(Qt::Key_QuoteLeft));
        // The seven elements of keyMapNodes plus one node made from mouseMoveMap, which comes
        // first in the list.
        QCOMPARE(map.nodes().size(), 8);
        QCOMPARE(map.nodes().first().type, KeyMap::KMT_MOUSE_MOVE);

        QVERIFY(map.hasMouseMoveMap());
        const KeyMap::KeyMapNode &look = map.mouseMoveNode();
        QCOMPARE(look.speedRatio.x(), 1.0);
        // The script gives only speedRatio 1. The x ratio takes it as it is and the y ratio is 1 /
        // 2.25 = 0.444..., compared as float because the expected value is written with float
        // precision.
        QCOMPARE(float(look.speedRatio.y()), 0.44444445f);
        QCOMPARE(look.startPos, QPointF(0.57, 0.26));
        QCOMPARE(look.smallEyes.key, int(Qt::Key_Alt));
        QCOMPARE(look.smallEyes.pos, QPointF(0.78, 0.24));

        QVERIFY(map.hasSteerWheelMap());
        // The wheel is one node with four keys, so a lookup by its down key has to lead to the
        // whole wheel, with its centre and its other directions.
        const KeyMap::KeyMapNode &wheel = map.findNodeByKey(Qt::Key_S);
        QCOMPARE(wheel.type, KeyMap::KMT_STEER_WHEEL);
        QCOMPARE(wheel.centerPos, QPointF(0.16, 0.75));
        QCOMPARE(wheel.up.key, int(Qt::Key_W));
        QCOMPARE(wheel.up.extendOffset, 0.27);
        // Compares addresses, not contents: the up key and the down key must lead to the same
        // stored node. This relies on the lookup returning a reference and not a copy.
        QCOMPARE(&map.findNodeByKey(Qt::Key_W), &wheel);

        QCOMPARE(map.findNodeByKey(Qt::Key_M).switchMap, true);
        QCOMPARE(map.findNodeByKey(Qt::Key_Space).keyNode.pos, QPointF(0.96, 0.7));
        QCOMPARE(map.findNodeByKey(Qt::Key_R).type, KeyMap::KMT_CLICK_TWICE);
        // The KMT_CLICK_TWICE element has no switchMap and still loads, with false as the value. A
        // KMT_CLICK without switchMap is a format error instead, as
        // faultyElementsAreSkippedInOrder() shows.
        QCOMPARE(map.findNodeByKey(Qt::Key_R).switchMap, false);

        const KeyMap::KeyNode &multi = map.findNodeByKey(Qt::Key_Q).keyNode;
        QCOMPARE(multi.delayClickNodes.size(), 3);
        QCOMPARE(multi.delayClickNodes[1].delay, 100);
        // The script says 12.9: a fractional delay is cut to a whole number, not rounded to 13.
        QCOMPARE(multi.delayClickNodes[2].delay, 12);
        QCOMPARE(multi.delayClickNodes[2].pos, QPointF(0.3, 0.3));

        // A drag keeps its start in pos, the member that a tap uses for its position, and its end
        // in extendPos.
        const KeyMap::KeyNode &drag = map.findNodeByKey(Qt::Key_G).keyNode;
        QCOMPARE(drag.pos, QPointF(0.2, 0.5));
        QCOMPARE(drag.extendPos, QPointF(0.6, 0.5));

        const KeyMap::KeyMapNode &button = map.findNodeByMouseButton(Qt::LeftButton);
        QCOMPARE(button.type, KeyMap::KMT_CLICK);
        // The action type records whether the key name was a mouse button or a keyboard key. The
        // two kinds have separate lookups, while findNode() takes the bare code and must reach the
        // same stored node.
        QCOMPARE(button.keyNode.type, KeyMap::AT_MOUSE);
        QCOMPARE(&map.findNode(Qt::LeftButton), &button);
        // The small-eyes key and unmapped keys find nothing.
        QCOMPARE(map.findNodeByKey(Qt::Key_Alt).type, KeyMap::KMT_INVALID);
        QCOMPARE(map.findNodeByKey(Qt::Key_Z).type, KeyMap::KMT_INVALID);
        QCOMPARE(map.findNodeByMouseButton(Qt::RightButton).type, KeyMap::KMT_INVALID);
    }

    // Faulty elements are skipped with their warnings, in script order; the
    // rest of the script still loads.
    void faultyElementsAreSkippedInOrder()
    {
        KeyMap map;
        // Of the twelve elements only the fourth and the last are sound, both on Key_A. The others
        // each break a different rule, and the load goes on after each of them.
        const QString log = loaded(map, R"({"switchKey": "RightButton", "keyMapNodes": [
            {"type": "KMT_MOUSE_MOVE"},
            {"type": "KMT_NOPE"},
            {"type": "KMT_CLICK", "key": "Key_A", "pos": {"x": 0.1, "y": 0.1}},
            {"type": "KMT_CLICK_TWICE", "key": "Key_A", "pos": {"x": 0.2, "y": 0.2}},
            {"type": "KMT_CLICK", "key": "Key_Nope", "pos": {"x": 0.1, "y": 0.1}, "switchMap": false},
            {"type": "KMT_CLICK_MULTI", "key": "Key_B", "clickNodes": []},
            {"type": "KMT_CLICK_MULTI", "key": "Key_B", "clickNodes": [3]},
            {"type": "KMT_CLICK_MULTI", "clickNodes": [{"delay": 1, "pos": {"x": 0, "y": 0}}]},
            {"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.5, "y": 0.5},
             "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.1, "downOffset": 0.1,
             "leftKey": "Key_Left", "rightKey": "Key_X1", "upKey": "Key_Up", "downKey": "Key_X2"},
            {"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.5, "y": 0.5},
             "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.1, "downOffset": 0.1,
             "leftKey": "Key_X0", "rightKey": "Key_X1", "upKey": "Key_Up", "downKey": "Key_X2"},
            {"type": "KMT_DRAG", "key": "Key_C", "startPos": {"x": 0.1}, "endPos": {"x": 0.2, "y": 0.2}},
            {"type": "KMT_CLICK", "key": "Key_A", "pos": {"x": 0.3, "y": 0.3}, "switchMap": false}
        ]})");
        // An element can log more than one line: an empty clickNodes gives its own warning and
        // then the general format error. The first wheel has two unknown keys and reports both,
        // Key_X1 and Key_X2; the second has three, but only its left key Key_X0 is reported. The
        // multi tap without a key is reported with an empty name after the colon.
        QCOMPARE(log, QString("W json error: keyMapNodes invalid node type: KMT_MOUSE_MOVE\n"
                              "W json error: keyMapNodes invalid node type: KMT_NOPE\n"
                              "W json error: keyMapNodes node format error\n"
                              "W json error: keyMapNodes node invalid key: Key_Nope\n"
                              "W json error: clickNodes is empty\n"
                              "W json error: keyMapNodes node format error\n"
                              "W json error: clickNodes node must be json object\n"
                              "W json error: keyMapNodes node format error\n"
                              "W json error: keyMapNodes node invalid key: \n"
                              "W json error: keyMapNodes node invalid key: Key_X1\n"
                              "W json error: keyMapNodes node invalid key: Key_X2\n"
                              "W json error: keyMapNodes node invalid key: Key_X0\n"
                              "W json error: keyMapNodes node format error\n"
                              "I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QVERIFY(!map.isSwitchKeyOnKeyboard());
        QCOMPARE(map.switchKeyCode(), int(Qt::RightButton));
        // Both nodes on Key_A stay in the list, although a lookup by that key reaches only one of
        // them.
        QCOMPARE(map.nodes().size(), 2);
        QVERIFY(!map.hasSteerWheelMap());
        // The later of two nodes on one key wins.
        QCOMPARE(map.findNodeByKey(Qt::Key_A).keyNode.pos, QPointF(0.3, 0.3));
        QCOMPARE(map.findNodeByKey(Qt::Key_A).type, KeyMap::KMT_CLICK);
    }

    // Each row gives a script whose load is broken off, the single warning expected, the number of
    // nodes left in the map and whether the script's switch key was taken over by then.
    void wholeLoadFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("nodes");
        QTest::addColumn<bool>("switchKeySet");

        QTest::newRow("not json") << "{\"switchKey\": " << "json error: unterminated object" << 0 << false;
        // An array is valid JSON, so this gets past the parser and fails at the first thing looked
        // for in the root object.
        QTest::newRow("array root") << "[1]" << "json error: no find switchKey" << 0 << false;
        QTest::newRow("no switch key") << "{}" << "json error: no find switchKey" << 0 << false;
        QTest::newRow("unknown switch key") << R"({"switchKey": "Key_Nope"})" << "json error: switchKey invalid" << 0
                                            << false;
        // From here on the switch key is valid and is read before mouseMoveMap, so it stays set
        // although the load then fails.
        QTest::newRow("no ratio") << R"({"switchKey": "Key_F1", "mouseMoveMap": {"startPos": {"x": 0.5, "y": 0.5}}})"
                                  << "json error: speedRatio setting is missing in mouseMoveMap!" << 0 << true;
        QTest::newRow("ratio as text")
            << R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": "2", "startPos": {"x": 0.5, "y": 0.5}}})"
            << "json error: speedRatio setting is missing in mouseMoveMap!" << 0 << true;
        QTest::newRow("ratio too small")
            << R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 0.0005, "startPos": {"x": 0.5, "y": 0.5}}})"
            << "json error: Minimum speedRatio is 0.001" << 0 << true;
        QTest::newRow("y ratio too small")
            << R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 1, "speedRatioY": 0, "startPos": {"x": 0.5, "y": 0.5}}})"
            << "json error: Minimum speedRatio is 0.001" << 0 << true;
        QTest::newRow("no start") << R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 1}})"
                                  << "json error: mouseMoveMap on find startPos" << 0 << true;
        QTest::newRow("start not object") << R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 1, "startPos": 5}})"
                                          << "json error: mouseMoveMap on find startPos" << 0 << true;
        // A mouseMoveMap that is sound but for its smallEyes, which each of the next rows fills in
        // at %1. A fault there ends the load with no node stored, not even the mouse move node.
        const QString look = R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 1,
            "startPos": {"x": 0.5, "y": 0.5}, "smallEyes": %1}})";
        QTest::newRow("small eyes untyped") << look.arg("{}") << "json error: smallEyes no find node type" << 0 << true;
        QTest::newRow("small eyes drag") << look.arg(R"({"type": "KMT_DRAG"})")
                                         << "json error: smallEyes just support KMT_CLICK" << 0 << true;
        // All that is missing here is switchMap, which a KMT_CLICK needs in smallEyes just as in
        // keyMapNodes.
        QTest::newRow("small eyes format") << look.arg(R"({"type": "KMT_CLICK", "key": "Key_Alt", "pos": {"x": 1, "y": 1}})")
                                           << "json error: smallEyes node format error" << 0 << true;
        QTest::newRow("small eyes key")
            << look.arg(R"({"type": "KMT_CLICK", "key": "Key_Nope", "pos": {"x": 1, "y": 1}, "switchMap": false})")
            << "json error: keyMapNodes node invalid key: Key_Nope" << 0 << true;
        // Two sound nodes, the mouse move and a tap on Key_A, come before the faulty element at
        // %1. That is why the rows built from this text expect 2 nodes.
        const QString nodes = R"({"switchKey": "Key_F1", "mouseMoveMap": {"speedRatio": 1,
            "startPos": {"x": 0.5, "y": 0.5}}, "keyMapNodes": [
            {"type": "KMT_CLICK", "key": "Key_A", "pos": {"x": 0.1, "y": 0.1}, "switchMap": false}, %1]})";
        // An element that is no object, or has no type, ends the whole load. An element with an
        // unknown type is merely skipped, as faultyElementsAreSkippedInOrder() shows.
        QTest::newRow("element not object") << nodes.arg("7") << "json error: keyMapNodes node must be json object" << 2
                                            << true;
        QTest::newRow("element untyped") << nodes.arg("{}") << "json error: keyMapNodes no find node type" << 2 << true;
    }

    // A failed load keeps what came before the failure, but no key finds a
    // node and the "Script updated" line is not written.
    void wholeLoadFailures()
    {
        QFETCH(QString, script);
        QFETCH(QString, warning);
        QFETCH(int, nodes);
        QFETCH(bool, switchKeySet);

        KeyMap map;
        const QString log = loaded(map, script);
        QCOMPARE(log, "W " + warning);
        QCOMPARE(map.nodes().size(), nodes);
        // The mouse move node is stored before the elements of keyMapNodes, so in these rows it is
        // there exactly when any node is.
        QCOMPARE(map.hasMouseMoveMap(), nodes > 0);
        // Key_QuoteLeft is what a map reports as long as no script has set a switch key.
        QCOMPARE(map.switchKeyCode(), switchKeySet ? int(Qt::Key_F1) : int(Qt::Key_QuoteLeft));
        // In the rows that keep two nodes, one of them is a tap on Key_A. It is in nodes(), yet
        // the lookup must not find it after a failed load.
        QCOMPARE(map.findNodeByKey(Qt::Key_A).type, KeyMap::KMT_INVALID);
    }

    // The ratios of the two axes are tied by the factor 2.25: x is 2.25 times y unless the script
    // gives both. The rows combine the general speedRatio with the values for a single axis.
    void speedRatios_data()
    {
        QTest::addColumn<QString>("ratios");
        QTest::addColumn<QPointF>("expected");

        QTest::newRow("one for both") << R"("speedRatio": 1)" << QPointF(1, 1 / 2.25);
        QTest::newRow("y overrides") << R"("speedRatio": 1, "speedRatioY": 0.5)" << QPointF(1, 0.5);
        // The y ratio still comes from speedRatio, 1 / 2.25, and not from the overriding x value,
        // which would give 3 / 2.25.
        QTest::newRow("x overrides") << R"("speedRatio": 1, "speedRatioX": 3)" << QPointF(3, 1 / 2.25);
        QTest::newRow("x alone") << R"("speedRatioX": 4.5)" << QPointF(4.5, 2);
        // With y alone the factor is applied the other way round: 2 * 2.25 = 4.5 for x.
        QTest::newRow("y alone") << R"("speedRatioY": 2)" << QPointF(4.5, 2);
        // The minimum of 0.001 is itself allowed, and it holds for the numbers in the script, not
        // for a derived one: y becomes about 0.00044 and is accepted.
        QTest::newRow("smallest") << R"("speedRatio": 0.001)" << QPointF(0.001, 0.001 / 2.25);
    }

    void speedRatios()
    {
        QFETCH(QString, ratios);
        QFETCH(QPointF, expected);
        KeyMap map;
        loaded(map, QString(R"({"switchKey": "Key_F1", "mouseMoveMap": {%1, "startPos": {"x": 0.5, "y": 0.5}}})")
                        .arg(ratios));
        QVERIFY(map.hasMouseMoveMap());
        // Both sides are narrowed to float, so the last digits of a double quotient such as 1 /
        // 2.25 do not decide the result.
        QCOMPARE(float(map.mouseMoveNode().speedRatio.x()), float(expected.x()));
        QCOMPARE(float(map.mouseMoveNode().speedRatio.y()), float(expected.y()));
    }

    // Finite numbers stay as the script wrote them, also outside the frame;
    // only the delays of a tap sequence are bounded.
    void numbersAreKeptAsWritten()
    {
        QString clicks;
        // Sixty taps, ten more than a sequence keeps. The first delay is far below the lower bound
        // and the others far above the upper one. The chained arg() calls each fill the lowest
        // marker left, so the comma goes to %1 and the delay to %2.
        for (int i = 0; i < 60; ++i)
            clicks += QString(R"(%1{"delay": %2, "pos": {"x": 2, "y": -1}})").arg(i ? "," : "").arg(i ? "1e12" : "-5e11");
        KeyMap map;
        const QString log = loaded(map, QString(R"({"switchKey": "Key_F1",
            "mouseMoveMap": {"speedRatio": 1, "startPos": {"y": 7}},
            "keyMapNodes": [{"type": "KMT_CLICK_MULTI", "key": "Key_Q", "clickNodes": [%1]},
              {"type": "KMT_STEER_WHEEL", "centerPos": {"x": -0.25, "y": 1.5},
               "leftOffset": 1e300, "rightOffset": -3, "upOffset": 0.1, "downOffset": 0.1,
               "leftKey": "Key_Left", "rightKey": "Key_Right", "upKey": "Key_Up", "downKey": "Key_Down"},
              {"type": "KMT_CLICK", "key": "Key_T", "pos": {"x": 1.02, "y": -0.5}, "switchMap": false},
              {"type": "KMT_DRAG", "key": "Key_G",
               "startPos": {"x": -1e308, "y": 0}, "endPos": {"x": 1e308, "y": 3}}]})")
                                                .arg(clicks));
        // The missing x of startPos is only warned about and replaced by 0.5, whereas a drag with
        // an incomplete startPos is dropped as a format error. The surplus taps are reported at
        // information level, and the node is kept with its first 50.
        QCOMPARE(log, QString("W json error: mouseMoveMap startPos has no number for x, 0.5 used\n"
                              "I clickNodes too much, up to 50\n"
                              "I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QCOMPARE(map.mouseMoveNode().startPos, QPointF(0.5, 7));
        const KeyMap::KeyNode &multi = map.findNodeByKey(Qt::Key_Q).keyNode;
        QCOMPARE(multi.delayClickNodes.size(), 50);
        // Delays are clamped to the range from -3600000 to 3600000: -5e11 ends at the lower limit
        // and 1e12 at the upper one. The positions beside them, here (2, -1), are left alone.
        QCOMPARE(multi.delayClickNodes[0].delay, -3600000);
        QCOMPARE(multi.delayClickNodes[49].delay, 3600000);
        QCOMPARE(multi.delayClickNodes[49].pos, QPointF(2, -1));
        const KeyMap::KeyMapNode &wheel = map.findNodeByKey(Qt::Key_Left);
        QCOMPARE(wheel.centerPos, QPointF(-0.25, 1.5));
        QCOMPARE(wheel.left.extendOffset, 1e300);
        QCOMPARE(wheel.right.extendOffset, -3.0);
        QCOMPARE(map.findNodeByKey(Qt::Key_T).keyNode.pos, QPointF(1.02, -0.5));
        QCOMPARE(map.findNodeByKey(Qt::Key_G).keyNode.pos, QPointF(-1e308, 0));
        QCOMPARE(map.findNodeByKey(Qt::Key_G).keyNode.extendPos, QPointF(1e308, 3));
    }

    // JSON has no infinite or undefined numbers: the parser refuses a number
    // too large for a double, and nothing of the script is kept.
    void nonFiniteNumbersAreRefused()
    {
        KeyMap map;
        const QString log = loaded(map, R"({"switchKey": "Key_F1", "keyMapNodes": [
            {"type": "KMT_CLICK", "key": "Key_T", "pos": {"x": 1e400, "y": 0.5}, "switchMap": false}]})");
        // 1e400 is above the largest double, about 1.8e308, so the parse itself fails. No switch
        // key has been read by then, unlike in a load that breaks off at a later element.
        QCOMPARE(log, QString("W json error: illegal number"));
        QCOMPARE(map.nodes().size(), 0);
        QCOMPARE(map.switchKeyCode(), int(Qt::Key_QuoteLeft));
    }

    // A script of up to maxKeyMapNodes elements loads with the faults of its
    // nodes shown; one with more is refused before it is parsed: neither the
    // switch key nor a node of it is taken, and its nodes' faults never show.
    void nodeCountIsBounded_data()
    {
        QTest::addColumn<int>("elements");
        QTest::newRow("at the bound") << KeyMap::maxKeyMapNodes;
        QTest::newRow("one over") << KeyMap::maxKeyMapNodes + 1;
        QTest::newRow("far over") << 10 * KeyMap::maxKeyMapNodes;
    }

    void nodeCountIsBounded()
    {
        QFETCH(int, elements);
        QString nodes;
        // The commas are put in front of all elements but the first, so the array holds exactly
        // the given number of elements and no trailing comma, which JSON does not allow.
        for (int i = 0; i < elements; ++i) {
            // The first element has a key no one knows; the last one maps Key_Z.
            const char *key = i == 0 ? "Key_Nothing" : i == elements - 1 ? "Key_Z" : "Key_A";
            nodes += QString(R"(%1{"type": "KMT_CLICK", "key": "%2", "pos": {"x": 0.5, "y": 0.5}, "switchMap": false})")
                         .arg(i ? "," : "")
                         .arg(key);
        }
        KeyMap map;
        const QString log = loaded(map, QString(R"({"switchKey": "Key_F1", "keyMapNodes": [%1]})").arg(nodes));
        if (elements > KeyMap::maxKeyMapNodes) {
            // The unknown key of the first element would log a warning if the nodes were looked
            // at. As the refusal is the only line, the script was turned down before that.
            QCOMPARE(log, QString("W json error: keyMapNodes too many nodes, up to %1").arg(KeyMap::maxKeyMapNodes));
            QCOMPARE(map.switchKeyCode(), int(Qt::Key_QuoteLeft));
            QCOMPARE(map.nodes().size(), 0);
            QCOMPARE(map.findNodeByKey(Qt::Key_A).type, KeyMap::KMT_INVALID);
            return;
        }
        QCOMPARE(log, QString("W json error: keyMapNodes node invalid key: Key_Nothing\n"
                              "I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QCOMPARE(map.switchKeyCode(), int(Qt::Key_F1));
        // One less than the number of elements, because the first one is skipped for its unknown
        // key. The bound thus applies to the elements written in the script, not to the nodes that
        // result.
        QCOMPARE(map.nodes().size(), KeyMap::maxKeyMapNodes - 1);
        QCOMPARE(map.findNodeByKey(Qt::Key_A).type, KeyMap::KMT_CLICK);
        // Key_Z is on the last element only, so finding it shows that the array was read to its
        // end.
        QCOMPARE(map.findNodeByKey(Qt::Key_Z).type, KeyMap::KMT_CLICK);
    }

    // The nodes are counted before the parse without it: what looks like
    // elements inside texts, inner arrays and inner "keyMapNodes" keys does
    // not count, and of a root key given twice the last one does, as for the
    // parser. A script at the bound always loads.
    void nodeCountIsTheParsersCount_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("kept"); // -1: refused

        const QString click = R"({"type": "KMT_CLICK", "key": "Key_A", "pos": {"x": 0.5, "y": 0.5}, "switchMap": false})";
        // A note whose text has brackets, braces, separators, an escaped
        // quote and an escaped backslash.
        const QString noted = QStringLiteral("{\"type\": \"KMT_CLICK\", \"key\": \"Key_A\", \"note\": \"],[{\\\"}\\\\,\",")
            + QStringLiteral(R"( "pos": {"x": 0.5, "y": 0.5}, "switchMap": false})");
        // Two taps in each element: if the entries of the inner arrays were counted too, the row
        // at the bound would be refused.
        const QString multi = R"({"type": "KMT_CLICK_MULTI", "key": "Key_Q", "clickNodes": [)"
                              R"({"delay": 0, "pos": {"x": 0.1, "y": 0.1}}, {"delay": 9, "pos": {"x": 0.2, "y": 0.2}}]})";
        // The inner "keyMapNodes" is an unknown member of a tap and is passed over without a
        // warning. Its three entries must neither add to the count nor take the place of the root
        // array.
        const QString nested = R"({"type": "KMT_CLICK", "key": "Key_A", "pos": {"x": 0.5, "y": 0.5}, "switchMap": false,)"
                               R"( "keyMapNodes": [0, 0, 0]})";
        const int bound = KeyMap::maxKeyMapNodes;
        // Builds an array of count equal elements. The spaces and line breaks around the brackets
        // and commas make sure that the count does not depend on compact JSON.
        auto array = [](const QString &element, int count) {
            QStringList elements;
            for (int i = 0; i < count; ++i)
                elements << element;
            return QStringLiteral("[\n  ") + elements.join(QStringLiteral(" ,\n  ")) + QStringLiteral("\n]");
        };
        auto script = [](const QString &nodes) {
            return QStringLiteral(R"({"switchKey": "Key_F1", "keyMapNodes": %1})").arg(nodes);
        };
        QTest::newRow("texts, at the bound") << script(array(noted, bound)) << bound;
        QTest::newRow("texts, one over") << script(array(noted, bound + 1)) << -1;
        QTest::newRow("inner arrays, at the bound") << script(array(multi, bound)) << bound;
        QTest::newRow("inner arrays, one over") << script(array(multi, bound + 1)) << -1;
        QTest::newRow("inner keyMapNodes, at the bound") << script(array(nested, bound)) << bound;
        // The first array alone is one over the bound. The script must load all the same, since
        // the parser keeps the last value of a repeated key.
        QTest::newRow("given twice, the short one last")
            << QStringLiteral(R"({"switchKey": "Key_F1", "keyMapNodes": %1, "keyMapNodes": %2})")
                   .arg(array(click, bound + 1), array(click, bound))
            << bound;
        QTest::newRow("given twice, the long one last")
            << QStringLiteral(R"({"switchKey": "Key_F1", "keyMapNodes": %1, "keyMapNodes": %2})")
                   .arg(array(click, 1), array(click, bound + 1))
            << -1;
        // The last value is a text, so there are no elements at all: the load succeeds with 0
        // nodes and no warning, and the overlong first array does not count.
        QTest::newRow("given twice, the last no array")
            << QStringLiteral(R"({"switchKey": "Key_F1", "keyMapNodes": %1, "keyMapNodes": "none"})")
                   .arg(array(click, bound + 1))
            << 0;
        QTest::newRow("escaped key, one over")
            << QStringLiteral(R"({"switchKey": "Key_F1", "\u006beyMapNodes": %1})").arg(array(click, bound + 1)) << -1;
    }

    void nodeCountIsTheParsersCount()
    {
        QFETCH(QString, script);
        QFETCH(int, kept);
        KeyMap map;
        const QString log = loaded(map, script);
        if (kept < 0) {
            QCOMPARE(log, QString("W json error: keyMapNodes too many nodes, up to %1").arg(KeyMap::maxKeyMapNodes));
            QCOMPARE(map.nodes().size(), 0);
            return;
        }
        QCOMPARE(log, QString("I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QCOMPARE(map.switchKeyCode(), int(Qt::Key_F1));
        // The elements in a row are all alike and share one key. Each still has its own place in
        // nodes(), so the size equals the number of elements.
        QCOMPARE(map.nodes().size(), kept);
    }

    // Mouse buttons stand only for single taps, double taps and drags.
    void mouseButtonsOnlyWhereTheyFit()
    {
        KeyMap map;
        // Four places with a mouse button: small eyes, a multi tap, one direction of a wheel and a
        // drag. Only the drag may keep it.
        const QString log = loaded(map, R"({"switchKey": "Key_F1",
            "mouseMoveMap": {"speedRatio": 1, "startPos": {"x": 0.5, "y": 0.5},
              "smallEyes": {"type": "KMT_CLICK", "key": "RightButton", "pos": {"x": 0.7, "y": 0.2}, "switchMap": false}},
            "keyMapNodes": [
              {"type": "KMT_CLICK_MULTI", "key": "MiddleButton", "clickNodes": [{"delay": 0, "pos": {"x": 0, "y": 0}}]},
              {"type": "KMT_STEER_WHEEL", "centerPos": {"x": 0.5, "y": 0.5},
               "leftOffset": 0.1, "rightOffset": 0.1, "upOffset": 0.1, "downOffset": 0.1,
               "leftKey": "Key_Left", "rightKey": "BackButton", "upKey": "Key_Up", "downKey": "Key_Down"},
              {"type": "KMT_DRAG", "key": "RightButton", "startPos": {"x": 0.1, "y": 0.1}, "endPos": {"x": 0.2, "y": 0.2}}]})");
        QCOMPARE(log, QString("W json error: smallEyes key must be a keyboard key: RightButton\n"
                              "W json error: keyMapNodes node needs a keyboard key: MiddleButton\n"
                              "W json error: keyMapNodes node needs a keyboard key: BackButton\n"
                              "I Script updated, current keymap mode:normal, Press ~ key to switch keymap mode"));
        QVERIFY(map.hasMouseMoveMap());
        // A mouse button as the small-eyes key costs only the small eyes; the mouse move node
        // itself stays. An unknown key name in the same place ends the whole load, as in the
        // "small eyes key" row.
        QCOMPARE(map.mouseMoveNode().smallEyes.type, KeyMap::AT_INVALID);
        // The code of the right button is passed as if it were a keyboard key. The drag on that
        // button must not answer to it, only to the mouse button lookup below.
        QCOMPARE(map.findNodeByKey(Qt::RightButton).type, KeyMap::KMT_INVALID);
        QCOMPARE(map.findNodeByMouseButton(Qt::RightButton).type, KeyMap::KMT_DRAG);
        // The mouse move node and the drag; the multi tap and the wheel were dropped. For the
        // wheel, one unsuitable direction key is enough.
        QCOMPARE(map.nodes().size(), 2);
    }
};

// Creates only a QCoreApplication, so the tests run without a display. The moc output is included
// below because the class with Q_OBJECT is declared in a source file, where its meta-object code
// can only be compiled after the class definition.
QTEST_GUILESS_MAIN(TestKeyMap)
#include "tst_keymap.moc"
