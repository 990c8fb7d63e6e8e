/*
 * Lets a test post requests to a real Controller and see exactly which bytes it writes. The
 * controller writes to the near end of a loopback pair, written() collects the bytes at the far
 * end up to a marker, and decode() turns them into one line per message. open() has to succeed
 * first, since it is what gives the controller its socket.
 */
#ifndef CONTROLCHANNEL_H
#define CONTROLCHANNEL_H

#include "controller.h"
#include "loopbackpair.h"

#include <QBuffer>
#include <QStringList>
#include <QtEndian>

// A Controller writing on one end of a loopback pair, and a reader of what
// arrives at the other end, message by message.
class ControlChannel
{
public:
    explicit ControlChannel(const QString &gameScript = QString())
        : m_controller(gameScript)
    {
    }

    bool open()
    {
        if (!m_pair.open())
            return false;
        m_controller.setControlSocket(m_pair.nearEnd());
        return true;
    }

    Controller &controller() { return m_controller; }
    LoopbackPair &pair() { return m_pair; }

    // The bytes written for everything posted so far: a marker text posted
    // behind it tells when all of it has arrived.
    QByteArray written()
    {
        // The marker travels as a text message itself: type 01, then a four-byte length, 0x11 for
        // its 17 characters. Changing the text means changing that length too.
        QString marker = QStringLiteral("~end of requests~");
        const QByteArray markerBytes = QByteArray::fromHex("0100000011") + marker.toUtf8();
        m_controller.onPostTextInput(marker);
        QByteArray bytes = m_pair.readFarUntil(markerBytes);
        // Returning this text instead of nothing keeps a lost marker from looking like "no
        // messages": decode() shows it as a line of hex bytes.
        if (!bytes.endsWith(markerBytes))
            return QByteArrayLiteral("marker never arrived");
        bytes.chop(markerBytes.size());
        return bytes;
    }

    // written(), one readable line per message.
    QStringList messages() { return decode(written()); }

    // Key, touch, scroll and text messages as readable lines; anything else
    // as its bytes in hex, which ends the decoding.
    static QStringList decode(const QByteArray &bytes)
    {
        QStringList lines;
        QByteArray rest = bytes;
        QBuffer in(&rest);
        in.open(QIODevice::ReadOnly);
        while (!in.atEnd()) {
            const QString line = decodeOne(in);
            if (line.isEmpty()) {
                lines << QStringLiteral("bytes %1").arg(QString::fromLatin1(in.readAll().toHex()));
                break;
            }
            lines << line;
        }
        return lines;
    }

private:
    // Reads one big-endian number. When fewer bytes are left than it needs, the result is 0, so a
    // message cut short still gives a line, with zeros in it.
    template <typename T>
    static T take(QIODevice &in)
    {
        const QByteArray bytes = in.read(sizeof(T));
        return bytes.size() == int(sizeof(T)) ? qFromBigEndian<T>(bytes.constData()) : T(0);
    }

    static QString position(QIODevice &in)
    {
        // The fields are read into locals one by one, which fixes the order of the reads to that
        // of the 12 bytes.
        const qint32 x = take<qint32>(in);
        const qint32 y = take<qint32>(in);
        const quint16 width = take<quint16>(in);
        const quint16 height = take<quint16>(in);
        return QStringLiteral("(%1,%2) %3x%4").arg(x).arg(y).arg(width).arg(height);
    }

    static QString action(int value)
    {
        static const char *const names[] = {"down", "up", "move"};
        return value >= 0 && value < 3 ? QString::fromLatin1(names[value]) : QString::number(value);
    }

    static QString decodeOne(QIODevice &in)
    {
        // Kept so that an unknown type can be rewound, which puts its type byte into the hex line
        // as well.
        const qint64 start = in.pos();
        const quint8 type = take<quint8>(in);
        switch (type) {
        case 0: {
            const QString act = action(take<quint8>(in));
            const qint32 code = take<qint32>(in);
            const quint32 repeat = take<quint32>(in);
            const quint32 meta = take<quint32>(in);
            // Only the meta state is in hex: action 0, code 24, repeat 0 and meta 0x41 read "key
            // down 24 r0 m41".
            return QStringLiteral("key %1 %2 r%3 m%4").arg(act).arg(code).arg(repeat).arg(meta, 0, 16);
        }
        case 1: {
            // The length counts UTF-8 bytes, not characters.
            const quint32 length = take<quint32>(in);
            return QStringLiteral("text ") + QString::fromUtf8(in.read(length));
        }
        case 2: {
            const QString act = action(take<quint8>(in));
            const qint64 id = take<qint64>(in);
            const QString at = position(in);
            const quint16 pressure = take<quint16>(in);
            const quint32 buttons = take<quint32>(in);
            // The pressure is in hex, so a full 16-bit value reads "pffff", while the buttons are
            // decimal.
            return QStringLiteral("touch %1 id%2 %3 p%4 b%5").arg(act).arg(id).arg(at).arg(pressure, 0, 16).arg(buttons);
        }
        case 3: {
            const QString at = position(in);
            const qint32 h = take<qint32>(in);
            const qint32 v = take<qint32>(in);
            return QStringLiteral("scroll %1 h%2 v%3").arg(at).arg(h).arg(v);
        }
        default:
            in.seek(start);
            return QString();
        }
    }

    Controller m_controller;
    LoopbackPair m_pair;
};

#endif // CONTROLCHANNEL_H
