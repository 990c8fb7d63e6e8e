/*
 * Splits integers into bytes and joins them again, each width built from two calls of the next
 * smaller one.
 */
#include "bigendianio.h"

#include <QIODevice>

namespace BigEndianIO {

namespace {

quint8 readByte(QIODevice *device)
{
    // Stays 0 when getChar delivers nothing, so a short read gives a defined value.
    char byte = 0;
    device->getChar(&byte);
    return static_cast<quint8>(byte);
}

} // namespace

void write16(QIODevice *device, quint16 value)
{
    device->putChar(static_cast<char>(value >> 8));
    device->putChar(static_cast<char>(value));
}

void write32(QIODevice *device, quint32 value)
{
    write16(device, static_cast<quint16>(value >> 16));
    write16(device, static_cast<quint16>(value));
}

void write64(QIODevice *device, quint64 value)
{
    write32(device, static_cast<quint32>(value >> 32));
    write32(device, static_cast<quint32>(value));
}

quint16 read16(QIODevice *device)
{
    // Read in its own statement because the operands of | have no fixed order of evaluation.
    const quint16 high = readByte(device);
    return static_cast<quint16>(high << 8 | readByte(device));
}

quint32 read32(QIODevice *device)
{
    const quint32 high = read16(device);
    return high << 16 | read16(device);
}

quint64 read64(QIODevice *device)
{
    const quint64 high = read32(device);
    return high << 32 | read32(device);
}

} // namespace BigEndianIO
