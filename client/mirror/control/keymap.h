#ifndef KEYMAP_H
#define KEYMAP_H

#include <QHash>
#include <QJsonObject>
#include <QMetaEnum>
#include <QMultiHash>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVector>

// A game key-map script, parsed once into nodes: which keys and mouse buttons
// stand for touches at which places of the device frame (in fractions of it).
// Problems in a script go to the message log as "json error:" warnings only.
class KeyMap : public QObject
{
    Q_OBJECT

public:
    enum KeyMapType {
        KMT_INVALID = -1,
        KMT_CLICK = 0,
        KMT_CLICK_TWICE,
        KMT_CLICK_MULTI,
        KMT_STEER_WHEEL,
        KMT_DRAG,
        KMT_MOUSE_MOVE
    };
    Q_ENUM(KeyMapType)

    enum ActionType {
        AT_INVALID = -1,
        AT_KEY = 0,
        AT_MOUSE = 1,
    };
    Q_ENUM(ActionType)

    static constexpr int maxDelayClickNodes = 50;
    // "keyMapNodes" elements a script may have; one with more is refused
    // whole, before it is parsed.
    static constexpr int maxKeyMapNodes = 20000;

    struct DelayClickNode
    {
        int delay = 0;
        QPointF pos = QPointF(0, 0);
    };

    struct KeyNode
    {
        ActionType type = AT_INVALID;
        int key = Qt::Key_unknown;
        QPointF pos = QPointF(0, 0);
        QPointF extendPos = QPointF(0, 0);
        double extendOffset = 0.0;
        // At most maxDelayClickNodes; only a multi-click node has any, so
        // every other node stays small.
        QVector<DelayClickNode> delayClickNodes;
    };

    struct KeyMapNode
    {
        KeyMapType type = KMT_INVALID;
        // KMT_CLICK, KMT_CLICK_TWICE, KMT_CLICK_MULTI, KMT_DRAG
        KeyNode keyNode;
        bool switchMap = false;
        // KMT_STEER_WHEEL
        QPointF centerPos = QPointF(0, 0);
        KeyNode left, right, up, down;
        // KMT_MOUSE_MOVE
        QPointF startPos = QPointF(0, 0);
        QPointF speedRatio = QPointF(1, 1);
        KeyNode smallEyes;
    };

    explicit KeyMap(QObject *parent = nullptr);

    static const QString &keyMapDirectory();

    void loadKeyMap(const QString &json);

    const KeyMapNode &findNodeByKey(int key) const;
    const KeyMapNode &findNodeByMouseButton(int button) const;
    const KeyMapNode &findNode(int value) const;
    const KeyMapNode &mouseMoveNode() const;
    bool hasMouseMoveMap() const { return m_mouseMoveIndex != -1; }
    bool hasSteerWheelMap() const { return m_steerWheelIndex != -1; }
    bool isSwitchKeyOnKeyboard() const { return m_switchKey.type == AT_KEY; }
    int switchKeyCode() const { return m_switchKey.key; }

    // The nodes in script order (the mouse-move node first when there is one).
    const QVector<KeyMapNode> &nodes() const { return m_nodes; }

private:
    enum Triggers { KeysAndButtons, KeyboardOnly };

    struct KeyName
    {
        ActionType type = AT_INVALID;
        int value = 0;
    };

    bool loadMouseMoveMap(const QJsonObject &map);
    bool loadSmallEyes(const QJsonObject &smallEyes, KeyMapNode &node);
    void loadNode(const QJsonObject &element);
    bool checkFormat(KeyMapType type, const QJsonObject &element) const;
    bool resolveKey(const QJsonObject &element, const QString &name, KeyNode &node,
                    Triggers triggers = KeysAndButtons) const;
    bool resolveSteerWheelKeys(const QJsonObject &element, KeyMapNode &node) const;
    static void readClickNodes(const QJsonObject &element, KeyNode &node);
    // Remembers each name it resolved: a script names the same few keys
    // over and over, and a look-up among Qt's key names is a long one.
    KeyName keyFromName(const QString &name) const;
    static QPointF readPos(const QJsonObject &pos);
    static bool isPos(const QJsonValue &value);
    void buildReverseMaps();

    QVector<KeyMapNode> m_nodes;
    KeyNode m_switchKey;
    KeyMapNode m_invalidNode;
    int m_steerWheelIndex = -1;
    int m_mouseMoveIndex = -1;
    QMetaEnum m_metaKey;
    QMetaEnum m_metaMouseButtons;
    QMetaEnum m_metaKeyMapType;
    QMultiHash<int, int> m_keyMap;
    QMultiHash<int, int> m_buttonMap;
    mutable QHash<QString, KeyName> m_resolvedNames;
};

#endif // KEYMAP_H
