#ifndef CONTROLMSG_H
#define CONTROLMSG_H

#include "vistraneevent.h"

#include <QByteArray>
#include <QRect>
#include <QString>

class QIODevice;

// One message to the device's mirroring component on the control socket. It
// travels as a posted event to the Controller, which serialises and writes it.
class ControlMsg : public VistraneEvent
{
public:
    enum MsgKind {
        MK_KEYCODE = 0,
        MK_TEXT = 1,
        MK_TOUCH = 2,
        MK_SCROLL = 3,
        MK_BACK_OR_SCREEN_ON = 4,
        MK_EXPAND_NOTIFICATION_PANEL = 5,
        MK_EXPAND_SETTINGS_PANEL = 6,
        MK_COLLAPSE_PANELS = 7,
        MK_GET_CLIPBOARD = 8,
        MK_SET_CLIPBOARD = 9,
        MK_SET_SCREEN_POWER_MODE = 10,
        MK_ROTATE_DEVICE = 11,
    };

    enum ScreenPowerMode {
        POWER_MODE_OFF = 0,
    };

    // The component's control reader takes messages of at most 256 KiB.
    static constexpr int kMaxMessageBytes = 262144;
    static constexpr int kMaxTextUnits = 300;
    static constexpr int kSetClipboardHeaderBytes = 14;

    explicit ControlMsg(MsgKind type);

    MsgKind msgType() const { return m_type; }

    void setKeycodeData(int action, int keycode, int repeat, int metaState);
    // Keeps at most 300 UTF-16 units, never half a surrogate pair; the text
    // that is sent is written back into text.
    void setTextData(QString &text);
    void setTouchData(quint64 id, int action, int buttons, const QRect &position, float pressure);
    void setScrollData(const QRect &position, int hScroll, int vScroll);
    void setGetClipboardData(int copyKey);
    // An empty text sets nothing. A text whose message would not fit the
    // component's reader is cut on a character boundary; the text that is
    // sent is written back into text.
    void setSetClipboardData(QString &text, bool paste);
    void setScreenPowerModeData(ScreenPowerMode mode);
    void setBackOrScreenOnData(bool down);

    QByteArray serializeData() const;

    // x and y (signed), then the frame width and height (low 16 bits each).
    static void writePosition(QIODevice *device, const QRect &position);
    static quint16 toU16FixedPoint(float value);

private:
    struct KeycodeData {
        int action = 0;
        int keycode = 0;
        int repeat = 0;
        int metaState = 0;
    };
    struct TouchData {
        quint64 id = 0;
        int action = 0;
        int buttons = 0;
        QRect position;
        float pressure = 0.0f;
    };
    struct ScrollData {
        QRect position;
        int hScroll = 0;
        int vScroll = 0;
    };
    struct SetClipboardData {
        quint64 sequence = 0;
        QByteArray text;
        bool paste = false;
    };

    void writePayload(QIODevice *device) const;

    MsgKind m_type;
    KeycodeData m_keycode;
    QByteArray m_text;
    TouchData m_touch;
    ScrollData m_scroll;
    int m_backOrScreenOnAction = 0;
    int m_copyKey = 0;
    SetClipboardData m_setClipboard;
    ScreenPowerMode m_powerMode = POWER_MODE_OFF;
};

#endif // CONTROLMSG_H
