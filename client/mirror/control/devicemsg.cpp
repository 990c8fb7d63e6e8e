/*
 * Cuts device messages out of a byte stream. messageSize judges the header alone, and deserialize
 * builds on it, storing the text only once the message is complete, so a short or broken input
 * leaves the object's earlier content untouched.
 */
#include "devicemsg.h"

#include "bigendianio.h"

#include <QBuffer>
#include <QDebug>

DeviceMsg::DeviceMsg(QObject *parent)
    : QObject(parent)
{
}

qint64 DeviceMsg::messageSize(const QByteArray &bytes)
{
    if (bytes.size() < kHeaderBytes)
        return 0;
    const int type = static_cast<qint8>(bytes.at(0));
    if (type != DMT_CLIPBOARD) {
        qWarning("Unsupported device msg type: %d", type);
        return -1;
    }
    QByteArray header = bytes.left(kHeaderBytes);
    QBuffer buffer(&header);
    buffer.open(QIODevice::ReadOnly);
    buffer.skip(1);
    const quint32 length = BigEndianIO::read32(&buffer);
    if (length > kMaxTextBytes) {
        qWarning("Device msg too long: %u bytes", length);
        return -1;
    }
    // Widened before the addition: a 3-byte text gives 8, counted from the type byte.
    return qint64(kHeaderBytes) + length;
}

int DeviceMsg::deserialize(const QByteArray &bytes)
{
    const qint64 size = messageSize(bytes);
    if (size <= 0)
        return static_cast<int>(size);
    if (bytes.size() < size)
        return 0;
    m_type = DMT_CLIPBOARD;
    m_clipboardText = bytes.mid(kHeaderBytes, static_cast<int>(size) - kHeaderBytes);
    return static_cast<int>(size);
}

void DeviceMsg::clipboardText(QString &out) const
{
    out = QString::fromUtf8(m_clipboardText);
}
