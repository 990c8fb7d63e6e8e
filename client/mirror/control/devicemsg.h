#ifndef DEVICEMSG_H
#define DEVICEMSG_H

#include <QByteArray>
#include <QObject>
#include <QString>

// One message from the device's mirroring component on the control socket:
// a type byte (0, the device clipboard), a 32-bit big-endian length and that
// many bytes of UTF-8 text.
class DeviceMsg : public QObject
{
    Q_OBJECT

public:
    enum DeviceMsgType {
        DMT_CLIPBOARD = 0,
    };

    static constexpr int kHeaderBytes = 5;
    // A longer text is taken for a broken stream rather than buffered.
    static constexpr quint32 kMaxTextBytes = 16 * 1024 * 1024;

    explicit DeviceMsg(QObject *parent = nullptr);

    // The number of bytes of the message that bytes start with, once its
    // header is complete; 0 before that, -1 (with one warning) for a header
    // that breaks the protocol.
    static qint64 messageSize(const QByteArray &bytes);

    // Parses the message that bytes start with: its size when it is complete,
    // 0 while bytes are missing, -1 when the header breaks the protocol.
    int deserialize(const QByteArray &bytes);
    int type() const { return m_type; }
    void clipboardText(QString &out) const;

private:
    int m_type = -1;
    QByteArray m_clipboardText;
};

#endif // DEVICEMSG_H
