/*
 * Reads a key-map script in JSON into a list of nodes and answers which node a key or mouse button
 * triggers. loadKeyMap bounds the number of nodes before parsing, takes the switch key, then the
 * optional mouse-look node, then the other nodes, each checked for its shape before its key names
 * are resolved. Last it builds two tables from trigger to index in the list; the find methods rest
 * on them and find nothing until a load has got that far. A look-up that misses gives a shared
 * invalid node.
 */
#include "keymap.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

const float minimumSpeedRatio = 0.001f;
// The vertical mouse-look ratio that goes with a horizontal one when a script
// gives only one of them.
const float speedRatioYDivisor = 2.25f;
// A tap sequence longer than an hour is a typing error in the script; bounding
// each delay keeps the converter's schedule inside int milliseconds.
const double maxClickDelayMs = 3600000.0;

void warn(const QString &text)
{
    qWarning().noquote() << text;
}

void warn(const char *text, const QString &item)
{
    qWarning().noquote() << text << item;
}

const QLatin1String nodesKey("keyMapNodes");

// A key of the root object as the parser reads it: escapes are rare in a key,
// and a key that long with escapes cannot spell "keyMapNodes".
bool isNodesKey(const QStringView raw)
{
    constexpr int longestEscape = 6;
    if (!raw.contains(QLatin1Char('\\')))
        return raw == nodesKey;
    if (raw.size() > nodesKey.size() * longestEscape)
        return false;
    // Wrapped as an array of one string, the raw key is unescaped by Qt's own parser; a key it
    // cannot parse does not match.
    const QString quoted = QStringLiteral("[\"%1\"]").arg(raw);
    return QJsonDocument::fromJson(quoted.toUtf8()).array().at(0).toString() == nodesKey;
}

// The elements of the root object's "keyMapNodes" array, found by one pass
// over the text that builds nothing, so that a script far over the bound is
// refused before the parser spends seconds and memory on it. Of keys given
// twice the parser keeps the last, and so does the count. A text that is not
// JSON may give any count: the parser refuses it anyway.
qint64 countNodes(const QString &json)
{
    const QChar *const text = json.constData();
    const qint64 size = json.size();
    // Brackets open around the current character: 1 inside the root object, 2 directly inside its
    // node array, more inside a node.
    int depth = 0;
    bool rootIsObject = false;
    // Tells a key of the root from a string value: set by the opening bracket and by each comma at
    // depth 1, cleared by the string that follows.
    bool keyNext = false;
    bool nodesKeyRead = false;
    bool inNodes = false;
    qint64 separators = 0;
    bool anyElement = false;
    qint64 count = 0;
    for (qint64 i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        // Runs before the switch, so the quote or bracket that opens an element counts too.
        // Without commas, this alone tells an empty array from one with a single element.
        if (inNodes && depth == 2 && c != u',' && c != u']' && !QChar::isSpace(c))
            anyElement = true;
        switch (c) {
        case u'"': {
            const qint64 start = ++i;
            // Skips the whole string, so brackets and commas in it are not counted; an escape is
            // skipped as two characters, so an escaped quote does not end it. If the text breaks
            // off after a backslash, i passes the end, hence the std::min below.
            while (i < size && text[i] != QLatin1Char('"'))
                i += text[i] == QLatin1Char('\\') ? 2 : 1;
            if (depth == 1 && rootIsObject && keyNext) {
                nodesKeyRead = isNodesKey(QStringView(text + start, std::min(i, size) - start));
                // A repeated key starts the count anew even if its value is no array, as the last
                // one replaces those before.
                if (nodesKeyRead)
                    count = 0;
                keyNext = false;
            }
            break;
        }
        case u'{':
        case u'[':
            if (depth == 0) {
                rootIsObject = c == u'{';
                keyNext = true;
            } else if (depth == 1 && c == u'[' && nodesKeyRead) {
                inNodes = true;
                separators = 0;
                anyElement = false;
            }
            ++depth;
            break;
        case u'}':
        case u']':
            --depth;
            if (inNodes && depth == 1) {
                inNodes = false;
                // Commas part the elements: [{"a":1,"b":2},{"c":3}] has one at depth 2, which
                // makes 2 elements; the comma inside the first node is at depth 3.
                count = anyElement ? separators + 1 : 0;
            }
            break;
        case u',':
            if (depth == 1)
                keyNext = true;
            else if (inNodes && depth == 2)
                ++separators;
            break;
        default:
            break;
        }
    }
    return count;
}

} // namespace

KeyMap::KeyMap(QObject *parent)
    : QObject(parent)
    , m_metaKey(QMetaEnum::fromType<Qt::Key>())
    , m_metaMouseButtons(QMetaEnum::fromType<Qt::MouseButtons>())
    , m_metaKeyMapType(QMetaEnum::fromType<KeyMap::KeyMapType>())
{
    m_switchKey.type = AT_KEY;
    m_switchKey.key = Qt::Key_QuoteLeft;
}

const QString &KeyMap::keyMapDirectory()
{
    // Worked out at the first call and kept, so a later change of the variable has no effect. The
    // application object must exist by then for applicationDirPath. A variable that names no
    // existing directory is ignored; the fallback is not checked.
    static const QString directory = [] {
        const QString fromEnv = QString::fromLocal8Bit(qgetenv("VISTRANE_KEYMAP_PATH"));
        if (!fromEnv.isEmpty() && QFileInfo(fromEnv).isDir())
            return fromEnv;
        return QCoreApplication::applicationDirPath() + "/keymap";
    }();
    return directory;
}

// A failure ends the load with a warning; the caller gets no result. What was stored by then
// stays, without the look-up tables. Nothing is cleared at the start, so a second script would add
// its nodes to those of the first.
void KeyMap::loadKeyMap(const QString &json)
{
    if (countNodes(json) > maxKeyMapNodes) {
        warn("json error: keyMapNodes too many nodes, up to", QString::number(maxKeyMapNodes));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        warn(QString("json error: %1").arg(error.errorString()));
        return;
    }
    // A root that is an array gives an empty object here and is then refused for want of a
    // switchKey.
    const QJsonObject root = document.object();

    if (!root.value("switchKey").isString()) {
        warn("json error: no find switchKey");
        return;
    }
    const KeyName switchKey = keyFromName(root.value("switchKey").toString());
    if (switchKey.type == AT_INVALID) {
        warn("json error: switchKey invalid");
        return;
    }
    m_switchKey.type = switchKey.type;
    m_switchKey.key = switchKey.value;

    // A script may do without this map, but one that is there and wrong ends the load. It is read
    // before the nodes, which puts the mouse-look node first.
    if (root.value("mouseMoveMap").isObject() && !loadMouseMoveMap(root.value("mouseMoveMap").toObject()))
        return;

    if (root.value("keyMapNodes").isArray()) {
        const QJsonArray elements = root.value("keyMapNodes").toArray();
        m_nodes.reserve(m_nodes.size() + elements.size());
        for (const QJsonValue element : elements) {
            // An element that is no object or has no type text ends the load; one that loadNode
            // refuses is only left out.
            if (!element.isObject()) {
                warn("json error: keyMapNodes node must be json object");
                return;
            }
            const QJsonObject object = element.toObject();
            if (!object.value("type").isString()) {
                warn("json error: keyMapNodes no find node type");
                return;
            }
            loadNode(object);
        }
    }

    // Comes after the last append, as the tables cover only the nodes that are in the list by now.
    buildReverseMaps();
    qInfo().noquote() << tr("Script updated, current keymap mode:normal, Press ~ key to switch keymap mode");
}

bool KeyMap::loadMouseMoveMap(const QJsonObject &map)
{
    KeyMapNode node;
    node.type = KMT_MOUSE_MOVE;

    const QJsonValue ratio = map.value("speedRatio");
    const QJsonValue ratioX = map.value("speedRatioX");
    const QJsonValue ratioY = map.value("speedRatioY");
    if (!ratio.isDouble() && !ratioX.isDouble() && !ratioY.isDouble()) {
        warn("json error: speedRatio setting is missing in mouseMoveMap!");
        return false;
    }
    // One ratio alone gives the other through the same relation "speedRatio"
    // uses, so a script naming only one axis still feels like the default.
    float x = 1.0f;
    float y = 1.0f;
    // speedRatio 9 gives x = 9 and y = 9 / 2.25 = 4; a speedRatioX of 3 beside it changes x alone.
    // Without speedRatio, speedRatioX 4.5 gives y = 2, and speedRatioY 2 gives x = 4.5.
    if (ratio.isDouble()) {
        x = float(ratio.toDouble());
        y = x / speedRatioYDivisor;
    }
    if (ratioX.isDouble()) {
        x = float(ratioX.toDouble());
        if (!ratio.isDouble())
            y = x / speedRatioYDivisor;
    }
    if (ratioY.isDouble()) {
        y = float(ratioY.toDouble());
        if (!ratio.isDouble() && !ratioX.isDouble())
            x = y * speedRatioYDivisor;
    }
    // The mouse movement is divided by both ratios.
    if (!(x >= minimumSpeedRatio) || (ratioY.isDouble() && !(y >= minimumSpeedRatio))) {
        warn("json error: Minimum speedRatio is 0.001");
        return false;
    }
    // x is at least 0.001 here, and so is y if the script gives it. A derived y may be lower:
    // speedRatio 0.001 makes it about 0.00044.
    node.speedRatio = QPointF(x, y);

    if (!map.value("startPos").isObject()) {
        warn("json error: mouseMoveMap on find startPos");
        return false;
    }
    // A missing coordinate rests the finger mid-screen on that axis rather
    // than on the edge, where mouse look would re-centre at every move.
    const QJsonObject startPos = map.value("startPos").toObject();
    node.startPos = QPointF(0.5, 0.5);
    for (const char *axis : {"x", "y"}) {
        if (startPos.value(axis).isDouble()) {
            const double value = startPos.value(axis).toDouble();
            if (*axis == 'x')
                node.startPos.setX(value);
            else
                node.startPos.setY(value);
        } else {
            warn("json error: mouseMoveMap startPos has no number for", QString(axis) + ", 0.5 used");
        }
    }

    if (map.value("smallEyes").isObject() && !loadSmallEyes(map.value("smallEyes").toObject(), node))
        return false;

    m_mouseMoveIndex = m_nodes.size();
    m_nodes.append(std::move(node));
    return true;
}

// False makes loadMouseMoveMap, and with it the whole load, give up. The node changes only once
// all checks are passed, so a mouse button, which returns true, leaves the small-eyes key invalid.
bool KeyMap::loadSmallEyes(const QJsonObject &smallEyes, KeyMapNode &node)
{
    if (!smallEyes.value("type").isString()) {
        warn("json error: smallEyes no find node type");
        return false;
    }
    if (smallEyes.value("type").toString() != m_metaKeyMapType.valueToKey(KMT_CLICK)) {
        warn("json error: smallEyes just support KMT_CLICK");
        return false;
    }
    // The format of a click also asks for a boolean switchMap, which must be there although it is
    // not read here.
    if (!checkFormat(KMT_CLICK, smallEyes)) {
        warn("json error: smallEyes node format error");
        return false;
    }
    KeyNode key;
    if (!resolveKey(smallEyes, "key", key))
        return false;
    // Mouse buttons drive mouse look themselves; a small-eyes button would
    // share its number with a key code in the converter's lookups.
    if (key.type != AT_KEY) {
        warn("json error: smallEyes key must be a keyboard key:", smallEyes.value("key").toString());
        return true;
    }
    node.smallEyes.type = key.type;
    node.smallEyes.key = key.key;
    node.smallEyes.pos = readPos(smallEyes.value("pos").toObject());
    return true;
}

// Builds the node aside and appends it only when complete, so a refused element costs a warning
// and the load goes on.
void KeyMap::loadNode(const QJsonObject &element)
{
    const QString typeText = element.value("type").toString();
    bool known = false;
    const int typeValue = m_metaKeyMapType.keyToValue(typeText.toUtf8().constData(), &known);
    const auto type = static_cast<KeyMapType>(typeValue);
    if (!known || type == KMT_INVALID || type == KMT_MOUSE_MOVE) {
        warn("json error: keyMapNodes invalid node type:", typeText);
        return;
    }
    if (!checkFormat(type, element)) {
        warn("json error: keyMapNodes node format error");
        return;
    }

    KeyMapNode node;
    node.type = type;
    switch (type) {
    case KMT_CLICK:
    case KMT_CLICK_TWICE:
        if (!resolveKey(element, "key", node.keyNode))
            return;
        node.keyNode.pos = readPos(element.value("pos").toObject());
        // checkFormat insists on switchMap for KMT_CLICK; for KMT_CLICK_TWICE it may be left out
        // and is then false.
        node.switchMap = element.value("switchMap").toBool(false);
        break;
    case KMT_CLICK_MULTI:
        if (!resolveKey(element, "key", node.keyNode, KeyboardOnly))
            return;
        readClickNodes(element, node.keyNode);
        break;
    case KMT_STEER_WHEEL:
        if (!resolveSteerWheelKeys(element, node))
            return;
        node.centerPos = readPos(element.value("centerPos").toObject());
        // Set after the keys are resolved, so a refused wheel leaves it alone; of several wheels
        // it names the last. The size before the append is the index the node will get.
        m_steerWheelIndex = m_nodes.size();
        break;
    case KMT_DRAG:
        if (!resolveKey(element, "key", node.keyNode))
            return;
        node.keyNode.pos = readPos(element.value("startPos").toObject());
        node.keyNode.extendPos = readPos(element.value("endPos").toObject());
        break;
    default:
        return;
    }
    m_nodes.append(std::move(node));
}

// Checks only that fields are there with the right JSON types; what a key name means is left to
// resolveKey, as is a missing key of KMT_CLICK_MULTI. Some refusals warn here, the others rely on
// the caller's message.
bool KeyMap::checkFormat(KeyMapType type, const QJsonObject &element) const
{
    switch (type) {
    case KMT_CLICK:
        return element.value("key").isString() && isPos(element.value("pos")) && element.value("switchMap").isBool();
    case KMT_CLICK_TWICE:
        return element.value("key").isString() && isPos(element.value("pos"));
    case KMT_CLICK_MULTI: {
        const QJsonValue clickNodes = element.value("clickNodes");
        if (!clickNodes.isArray()) {
            warn("json error: no find clickNodes");
            return false;
        }
        if (clickNodes.toArray().isEmpty()) {
            warn("json error: clickNodes is empty");
            return false;
        }
        for (const QJsonValue click : clickNodes.toArray()) {
            if (!click.isObject()) {
                warn("json error: clickNodes node must be json object");
                return false;
            }
            if (!click.toObject().value("delay").isDouble() || !isPos(click.toObject().value("pos")))
                return false;
        }
        return true;
    }
    case KMT_STEER_WHEEL:
        for (const char *key : {"leftKey", "rightKey", "upKey", "downKey"}) {
            if (!element.value(key).isString())
                return false;
        }
        for (const char *offset : {"leftOffset", "rightOffset", "upOffset", "downOffset"}) {
            if (!element.value(offset).isDouble())
                return false;
        }
        return isPos(element.value("centerPos"));
    case KMT_DRAG:
        return element.value("key").isString() && isPos(element.value("startPos")) && isPos(element.value("endPos"));
    default:
        return false;
    }
}

// Fills in type and key and leaves the other fields to the caller; on failure the node is
// untouched.
bool KeyMap::resolveKey(const QJsonObject &element, const QString &name, KeyNode &node, Triggers triggers) const
{
    const QString text = element.value(name).toString();
    const KeyName key = keyFromName(text);
    if (key.type == AT_INVALID) {
        warn("json error: keyMapNodes node invalid key:", text);
        return false;
    }
    // Tap sequences and the steering wheel are played by key codes; a mouse
    // button's number would collide with them in the converter's lookups.
    if (triggers == KeyboardOnly && key.type != AT_KEY) {
        warn("json error: keyMapNodes node needs a keyboard key:", text);
        return false;
    }
    node.type = key.type;
    node.key = key.value;
    return true;
}

bool KeyMap::resolveSteerWheelKeys(const QJsonObject &element, KeyMapNode &node) const
{
    // An unresolved left key is reported alone; otherwise every unresolved
    // direction is.
    if (!resolveKey(element, "leftKey", node.left, KeyboardOnly))
        return false;
    bool resolved = true;
    // The call stands before && so that it runs, and warns, even after an earlier direction
    // failed.
    resolved = resolveKey(element, "rightKey", node.right, KeyboardOnly) && resolved;
    resolved = resolveKey(element, "upKey", node.up, KeyboardOnly) && resolved;
    resolved = resolveKey(element, "downKey", node.down, KeyboardOnly) && resolved;
    if (!resolved)
        return false;
    node.left.extendOffset = element.value("leftOffset").toDouble();
    node.right.extendOffset = element.value("rightOffset").toDouble();
    node.up.extendOffset = element.value("upOffset").toDouble();
    node.down.extendOffset = element.value("downOffset").toDouble();
    return true;
}

void KeyMap::readClickNodes(const QJsonObject &element, KeyNode &node)
{
    const QJsonArray clickNodes = element.value("clickNodes").toArray();
    if (clickNodes.size() > maxDelayClickNodes)
        qInfo().noquote() << "clickNodes too much, up to" << maxDelayClickNodes;
    const int count = std::min(int(clickNodes.size()), maxDelayClickNodes);
    node.delayClickNodes.resize(count);
    for (int i = 0; i < count; ++i) {
        const QJsonObject object = clickNodes.at(i).toObject();
        DelayClickNode &target = node.delayClickNodes[i];
        // Clamped while still a double, as converting one outside the range of int is undefined:
        // 1e12 becomes 3600000. Fractions are cut off, 1.9 to 1.
        target.delay = int(std::clamp(object.value("delay").toDouble(), -maxClickDelayMs, maxClickDelayMs));
        target.pos = readPos(object.value("pos").toObject());
    }
}

// Looks among Qt's key names first, then its mouse buttons: "Key_A" gives AT_KEY and 65,
// "LeftButton" gives AT_MOUSE and 1. Names found in neither are remembered too, as AT_INVALID.
KeyMap::KeyName KeyMap::keyFromName(const QString &name) const
{
    const auto known = m_resolvedNames.constFind(name);
    if (known != m_resolvedNames.constEnd())
        return known.value();
    const QByteArray text = name.toUtf8();
    KeyName key;
    bool found = false;
    int value = m_metaKey.keyToValue(text.constData(), &found);
    if (found) {
        key = {AT_KEY, value};
    } else {
        value = m_metaMouseButtons.keyToValue(text.constData(), &found);
        if (found)
            key = {AT_MOUSE, value};
    }
    m_resolvedNames.insert(name, key);
    return key;
}

// A missing coordinate would read as 0, so callers have checkFormat confirm the object through
// isPos first.
QPointF KeyMap::readPos(const QJsonObject &pos)
{
    return QPointF(pos.value("x").toDouble(), pos.value("y").toDouble());
}

bool KeyMap::isPos(const QJsonValue &value)
{
    return value.isObject() && value.toObject().value("x").isDouble() && value.toObject().value("y").isDouble();
}

// A wheel is entered under its four keys with one index, so each of them leads to it. The
// mouse-look node goes into neither table, being reached through m_mouseMoveIndex, and nor does
// its small-eyes key.
void KeyMap::buildReverseMaps()
{
    m_keyMap.clear();
    m_buttonMap.clear();
    // Key codes and button numbers overlap, Qt::Key_Space and Qt::ExtraButton3 both being 0x20,
    // hence a table for each.
    auto enter = [this](const KeyNode &trigger, int index) {
        (trigger.type == AT_KEY ? m_keyMap : m_buttonMap).insert(trigger.key, index);
    };
    for (int i = 0; i < m_nodes.size(); ++i) {
        const KeyMapNode &node = m_nodes.at(i);
        switch (node.type) {
        case KMT_STEER_WHEEL:
            for (const KeyNode *direction : {&node.left, &node.right, &node.up, &node.down})
                enter(*direction, i);
            break;
        case KMT_CLICK:
        case KMT_CLICK_TWICE:
        case KMT_CLICK_MULTI:
        case KMT_DRAG:
            enter(node.keyNode, i);
            break;
        default:
            break;
        }
    }
}

// A miss gives m_invalidNode, to be told by its type KMT_INVALID. Of several nodes on one key the
// hash returns the one entered last, which is the later in the list. The reference holds only as
// long as m_nodes does not grow.
const KeyMap::KeyMapNode &KeyMap::findNodeByKey(int key) const
{
    const auto it = m_keyMap.constFind(key);
    return it == m_keyMap.constEnd() ? m_invalidNode : m_nodes.at(it.value());
}

const KeyMap::KeyMapNode &KeyMap::findNodeByMouseButton(int button) const
{
    const auto it = m_buttonMap.constFind(button);
    return it == m_buttonMap.constEnd() ? m_invalidNode : m_nodes.at(it.value());
}

const KeyMap::KeyMapNode &KeyMap::findNode(int value) const
{
    // Where a key and a button share the number the key wins: 0x20 finds a node on Space before
    // one on ExtraButton3.
    const KeyMapNode &byKey = findNodeByKey(value);
    return byKey.type != KMT_INVALID ? byKey : findNodeByMouseButton(value);
}

const KeyMap::KeyMapNode &KeyMap::mouseMoveNode() const
{
    return hasMouseMoveMap() ? m_nodes.at(m_mouseMoveIndex) : m_invalidNode;
}
