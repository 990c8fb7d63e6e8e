#ifndef BIGENDIANIO_H
#define BIGENDIANIO_H

#include <QtGlobal>

class QIODevice;

// Integers on the mirroring sockets, most significant byte first. The
// functions do not look at the device's result: readers make sure that the
// bytes are there, writers write into buffers that take everything.
namespace BigEndianIO {

void write16(QIODevice *device, quint16 value);
void write32(QIODevice *device, quint32 value);
void write64(QIODevice *device, quint64 value);
quint16 read16(QIODevice *device);
quint32 read32(QIODevice *device);
quint64 read64(QIODevice *device);

} // namespace BigEndianIO

#endif // BIGENDIANIO_H
