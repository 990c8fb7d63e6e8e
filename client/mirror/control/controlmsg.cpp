/*
 * Builds the binary messages of the control channel. A message is created with its kind, filled by
 * the setter for that kind and turned into bytes by serializeData: one kind byte, then the payload
 * that writePayload picks. The setters neither check nor change the kind, so the caller must match
 * the two. Both text setters limit the length and write a shortened text back into the caller's
 * string.
 */
#include "controlmsg.h"

#include "bigendianio.h"

#include <QBuffer>
#include <QDebug>

namespace {

// Leaves room for the fixed fields ahead of the text, so the whole message stays within the limit.
constexpr int kMaxSetClipboardTextBytes =
    ControlMsg::kMaxMessageBytes - ControlMsg::kSetClipboardHeaderBytes;

// The first units of text, one fewer when the last one would be the first
// half of a surrogate pair.
QString leftWhole(const QString &text, int units)
{
    if (text.size() <= units)
        return text;
    // With units 3 and a pair at indexes 2 and 3, the unit at 2 is a high surrogate, so only 2
    // units are kept.
    if (units > 0 && text.at(units - 1).isHighSurrogate())
        --units;
    return text.left(units);
}

// Cuts UTF-8 bytes to at most maxBytes, before the first byte of a character.
void cutAtCharacter(QByteArray &bytes, int maxBytes)
{
    // Looks at the first byte to be dropped: the bit pattern 10xxxxxx marks the inside of a
    // character, so the cut moves back to its lead byte. With a character in bytes 4 to 6 and
    // maxBytes 6, end goes from 6 to 4. There must be more than maxBytes bytes, or at(end) is out
    // of range.
    int end = maxBytes;
    while (end > 0 && (static_cast<quint8>(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
}

void writeText(QIODevice *device, const QByteArray &text)
{
    // The length counts UTF-8 bytes, not characters.
    BigEndianIO::write32(device, static_cast<quint32>(text.size()));
    device->write(text);
}

} // namespace

ControlMsg::ControlMsg(MsgKind type)
    : VistraneEvent(ControlEventType)
    , m_type(type)
{
}

void ControlMsg::setKeycodeData(int action, int keycode, int repeat, int metaState)
{
    m_keycode = {action, keycode, repeat, metaState};
}

void ControlMsg::setTextData(QString &text)
{
    text = leftWhole(text, kMaxTextUnits);
    m_text = text.toUtf8();
}

void ControlMsg::setTouchData(quint64 id, int action, int buttons, const QRect &position,
                              float pressure)
{
    m_touch = {id, action, buttons, position, pressure};
}

void ControlMsg::setScrollData(const QRect &position, int hScroll, int vScroll)
{
    m_scroll = {position, hScroll, vScroll};
}

void ControlMsg::setGetClipboardData(int copyKey)
{
    m_copyKey = copyKey;
}

void ControlMsg::setSetClipboardData(QString &text, bool paste)
{
    if (text.isEmpty())
        return;
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxSetClipboardTextBytes) {
        cutAtCharacter(bytes, kMaxSetClipboardTextBytes);
        // Keeps the caller's text equal to what will be sent.
        text = QString::fromUtf8(bytes);
    }
    m_setClipboard = {0, bytes, paste};
}

void ControlMsg::setScreenPowerModeData(ScreenPowerMode mode)
{
    m_powerMode = mode;
}

void ControlMsg::setBackOrScreenOnData(bool down)
{
    // The same values as Android's key actions: 0 for down, 1 for up.
    m_backOrScreenOnAction = down ? 0 : 1;
}

QByteArray ControlMsg::serializeData() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    buffer.putChar(static_cast<char>(m_type));
    if (m_type < MK_KEYCODE || m_type > MK_ROTATE_DEVICE)
        qDebug() << "Unknown event type:" << static_cast<int>(m_type);
    else
        writePayload(&buffer);
    buffer.close();
    return bytes;
}

void ControlMsg::writePayload(QIODevice *device) const
{
    switch (m_type) {
    case MK_KEYCODE:
        device->putChar(static_cast<char>(m_keycode.action));
        BigEndianIO::write32(device, static_cast<quint32>(m_keycode.keycode));
        BigEndianIO::write32(device, static_cast<quint32>(m_keycode.repeat));
        BigEndianIO::write32(device, static_cast<quint32>(m_keycode.metaState));
        break;
    case MK_TEXT:
        writeText(device, m_text);
        break;
    case MK_TOUCH:
        device->putChar(static_cast<char>(m_touch.action));
        BigEndianIO::write64(device, m_touch.id);
        writePosition(device, m_touch.position);
        BigEndianIO::write16(device, toU16FixedPoint(m_touch.pressure));
        BigEndianIO::write32(device, static_cast<quint32>(m_touch.buttons));
        break;
    case MK_SCROLL:
        writePosition(device, m_scroll.position);
        BigEndianIO::write32(device, static_cast<quint32>(m_scroll.hScroll));
        BigEndianIO::write32(device, static_cast<quint32>(m_scroll.vScroll));
        break;
    case MK_BACK_OR_SCREEN_ON:
        device->putChar(static_cast<char>(m_backOrScreenOnAction));
        break;
    case MK_GET_CLIPBOARD:
        device->putChar(static_cast<char>(m_copyKey));
        break;
    case MK_SET_CLIPBOARD:
        BigEndianIO::write64(device, m_setClipboard.sequence);
        device->putChar(m_setClipboard.paste ? 1 : 0);
        writeText(device, m_setClipboard.text);
        break;
    case MK_SET_SCREEN_POWER_MODE:
        device->putChar(static_cast<char>(m_powerMode));
        break;
    // These kinds carry no payload; the kind byte is the whole message.
    case MK_EXPAND_NOTIFICATION_PANEL:
    case MK_EXPAND_SETTINGS_PANEL:
    case MK_COLLAPSE_PANELS:
    case MK_ROTATE_DEVICE:
        break;
    }
}

// Writes 12 bytes. Negative coordinates keep their two's complement bits, while width and height
// keep only their low 16 bits, so they must not exceed 65535.
void ControlMsg::writePosition(QIODevice *device, const QRect &position)
{
    BigEndianIO::write32(device, static_cast<quint32>(position.x()));
    BigEndianIO::write32(device, static_cast<quint32>(position.y()));
    BigEndianIO::write16(device, static_cast<quint16>(position.width()));
    BigEndianIO::write16(device, static_cast<quint16>(position.height()));
}

quint16 ControlMsg::toU16FixedPoint(float value)
{
    // Also NaN: no comparison holds for it.
    if (!(value > 0.0f))
        return 0;
    // 1.0 would scale to 65536, one more than 16 bits hold, so it is capped here; 0.5 passes on
    // and becomes 32768.
    if (value >= 1.0f)
        return 0xffff;
    return static_cast<quint16>(value * 65536.0f);
}
