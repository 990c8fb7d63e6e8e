#ifndef SMALLFS_H
#define SMALLFS_H

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QString>

// The small file system that tests/client/with_small_fs.sh mounts for the
// test: writes there can meet a full disk.
namespace SmallFs {

// Its folder, or empty when the test runs without the wrapper.
inline QString folder()
{
    return QString::fromLocal8Bit(qgetenv("QUOR_SMALL_FS"));
}

// Empties the file system, then fills it with the file "filler" until
// about freeBytes are left (tmpfs counts whole pages). The space left is
// returned; -1 when the file system could not be filled.
inline qint64 fillLeaving(qint64 freeBytes)
{
    const QDir dir(folder());
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    QFile filler(dir.filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return -1;
    const QByteArray chunk(64 * 1024, '\0');
    while (filler.write(chunk) == chunk.size()) {
    }
    const qint64 full = filler.size();
    if (full < freeBytes || !filler.resize(full - freeBytes))
        return -1;
    filler.close();
    return QStorageInfo(dir).bytesAvailable();
}

} // namespace SmallFs

#endif // SMALLFS_H
