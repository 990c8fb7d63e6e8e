#ifndef HEXBYTES_H
#define HEXBYTES_H

#include <QByteArray>

// Bytes written as hex digits, spaces between fields allowed.
inline QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

#endif // HEXBYTES_H
