/*
 * Unpacks a zip in three passes, so that nothing is written before the whole archive directory has
 * been accepted. check() fills m_entries, extractTo() writes those entries to the staging folder
 * and moveInto() puts them in place. unpack() runs them in this order and stops at the first
 * failure, whose message stays in m_error. The later passes rely on m_entries keeping the
 * archive's order.
 */
#include "updatepackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <unzip.h>

#include <algorithm>
#include <memory>

namespace {

// Zip's "version made by" names the system whose file attributes the upper
// half of the external attributes holds.
constexpr int kMadeByUnix = 3;
constexpr int kMadeByMac = 19;
// Unix file modes in octal: the mask cuts out the file type. A symbolic link has type 0120000 and
// so matches neither of the two types below.
constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeFile = 0100000;
constexpr quint32 kTypeDir = 0040000;
constexpr quint32 kOwnerExec = 0100;

// Closes the archive on every return path; unique_ptr does not call it for a null handle.
struct ZipCloser
{
    void operator()(void *zip) const { unzClose(zip); }
};
using Zip = std::unique_ptr<void, ZipCloser>;

Zip openZip(const QString &path)
{
    return Zip(unzOpen64(QFile::encodeName(path).constData()));
}

// Windows opens its devices under these names, with any extension and in
// any case: writing "aux.txt" or "CON" there would write to a device.
bool isDeviceName(const QString &part)
{
    // "con", "AUX.txt" and "COM1 .log" match; "CONSOLE" and "COM10" do not.
    static const QRegularExpression device(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|(COM|LPT)[1-9\u00B9\u00B2\u00B3]) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(part).hasMatch();
}

// Windows drops trailing dots and blanks from names, so ".. " would climb
// out of the folder there.
bool isPlainName(const QString &part)
{
    // The test for a trailing dot also refuses "." and "..".
    return !part.isEmpty() && !part.endsWith(QLatin1Char('.')) && !part.endsWith(QLatin1Char(' '))
        && !isDeviceName(part);
}

// A relative path of plain names separated by "/" (a trailing "/" marks a
// folder): no root, drive, stream name, backslash, device or ".." anywhere.
bool isSafeEntryName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')) || name.contains(QChar(0)))
        return false;
    // "a/b/" splits into "a", "b" and an empty part, which is dropped because isPlainName refuses
    // empty parts. In "a//b" the empty part stays and the name fails.
    QStringList parts = name.split(QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        parts.removeLast();
    return std::all_of(parts.cbegin(), parts.cend(), isPlainName);
}

} // namespace

UpdatePackage::UpdatePackage(const QString &zipPath)
    : m_zipPath(zipPath)
{
}

bool UpdatePackage::unpack(const QString &stagingFolder, const QString &targetFolder)
{
    return check() && extractTo(stagingFolder) && moveInto(stagingFolder, targetFolder);
}

QString UpdatePackage::errorString() const
{
    return m_error;
}

// Returns false so that callers can record the message and leave in one statement.
bool UpdatePackage::fail(const QString &message)
{
    m_error = message;
    return false;
}

bool UpdatePackage::check()
{
    m_entries.clear();
    const Zip zip = openZip(m_zipPath);
    if (!zip)
        return fail(QStringLiteral("not a zip archive"));
    quint64 total = 0;
    int rc = unzGoToFirstFile(zip.get());
    for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        // The first call gives the length of the name, the second fills a buffer of that size.
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("damaged archive directory"));
        QByteArray rawName(int(info.size_filename), '\0');
        if (unzGetCurrentFileInfo64(zip.get(), &info, rawName.data(), info.size_filename,
                                    nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail(QStringLiteral("damaged archive directory"));

        Entry entry;
        entry.name = QString::fromUtf8(rawName);
        if (!isSafeEntryName(entry.name))
            return fail(QStringLiteral("unsafe entry name: ") + entry.name);

        const int madeBy = int(info.version >> 8);
        // A version of 0x031E gives 3, so the upper half of external_fa is a Unix mode: 0100755 is
        // a regular file with the owner's execute bit. For other systems mode is 0, which counts
        // as an unknown type and is accepted.
        const quint32 mode = (madeBy == kMadeByUnix || madeBy == kMadeByMac) ? quint32(info.external_fa >> 16) : 0;
        const quint32 type = mode & kTypeMask;
        if (type != 0 && type != kTypeFile && type != kTypeDir)
            return fail(QStringLiteral("link or special file: ") + entry.name);
        // Archives without a Unix mode mark a folder only by the trailing "/".
        entry.isDir = type == kTypeDir || entry.name.endsWith(QLatin1Char('/'));
        entry.executable = !entry.isDir && (mode & kOwnerExec);
        entry.size = entry.isDir ? 0 : info.uncompressed_size;
        // These are the sizes the archive declares; extractEntry holds the real data to them.
        total += entry.size;
        if (entry.size > maxEntryBytes || total > maxTotalBytes)
            return fail(QStringLiteral("entry too large: ") + entry.name);
        m_entries.append(entry);
    }
    // The loop also ends on a read error; only this code means that the whole directory was seen.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return fail(QStringLiteral("damaged archive directory"));
    return true;
}

bool UpdatePackage::extractTo(const QString &folder)
{
    const Zip zip = openZip(m_zipPath);
    if (!zip)
        return fail(QStringLiteral("not a zip archive"));
    // The archive is walked again in step with m_entries, so each entry is written under the name
    // and limits that were checked for it.
    int rc = unzGoToFirstFile(zip.get());
    for (const Entry &entry : qAsConst(m_entries)) {
        if (rc != UNZ_OK)
            return fail(QStringLiteral("damaged archive"));
        if (!extractEntry(zip.get(), entry, folder))
            return false;
        rc = unzGoToNextFile(zip.get());
    }
    return true;
}

bool UpdatePackage::extractEntry(void *zip, const Entry &entry, const QString &folder)
{
    const QString path = folder + QLatin1Char('/') + entry.name;
    if (entry.isDir)
        return QDir().mkpath(path) || fail(QStringLiteral("cannot create ") + path);
    // An archive may list a file without listing its folder.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return fail(QStringLiteral("cannot create the folder of ") + path);
    QFile out(path);
    // NewOnly refuses an existing file, so a name that occurs twice in the archive fails here.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(QStringLiteral("cannot create ") + path);
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return fail(QStringLiteral("cannot read entry ") + entry.name);

    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    quint64 written = 0;
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (n == 0)
            break;
        // n is negative on a read error; qMax keeps it from turning into a huge unsigned count.
        written += quint64(qMax(n, 0));
        // Tested before the block is written, so the file never grows past its declared size, and
        // the caps of check() hold for the real data.
        if (n < 0 || written > entry.size || out.write(buffer.constData(), n) != n) {
            ok = false;
            break;
        }
    }
    // Closing the entry compares its checksum once all of it was read.
    const bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
    // Data shorter than declared fails as well, and flush() shows write errors still held back by
    // buffering.
    if (!ok || !intact || written != entry.size || !out.flush())
        return fail(QStringLiteral("damaged entry ") + entry.name);
    if (entry.executable)
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                           | QFileDevice::ExeOther);
    return true;
}

bool UpdatePackage::moveInto(const QString &from, const QString &to)
{
    for (const Entry &entry : qAsConst(m_entries)) {
        const QString destination = to + QLatin1Char('/') + entry.name;
        if (entry.isDir) {
            if (!QDir().mkpath(destination))
                return fail(QStringLiteral("cannot create ") + destination);
            continue;
        }
        const QFileInfo existing(destination);
        if (!QDir().mkpath(existing.path()))
            return fail(QStringLiteral("cannot create the folder of ") + destination);
        // A link to a folder is not in the way: it is removed below like a file.
        if (existing.isDir() && !existing.isSymLink())
            return fail(QStringLiteral("a folder is in the way of ") + destination);
        // QFile::rename does not overwrite, so the old file has to go first. isSymLink() catches a
        // dangling link, for which exists() is false.
        if ((existing.exists() || existing.isSymLink()) && !QFile::remove(destination))
            return fail(QStringLiteral("cannot replace ") + destination);
        if (!QFile::rename(from + QLatin1Char('/') + entry.name, destination))
            return fail(QStringLiteral("cannot move ") + entry.name);
    }
    return true;
}
