#include "ziparchive.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <unzip.h>

namespace QXlsx {

namespace {

// The end-of-directory record: its signature, its size without the comment
// and where in it the comment's length stands.
constexpr char kEndSignature[] = "PK\x05\x06";
constexpr qint64 kEndRecordBytes = 22;
constexpr int kCommentLengthAt = 20;
constexpr qint64 kMaxCommentBytes = 0xFFFF;

// minizip reads through these callbacks so that file names reach the
// platform as Qt hands them over, whatever the local 8-bit encoding. Its
// search for the end-of-directory record looks back only 65,535 bytes, which
// misses the record of an archive whose comment is longer than 65,513
// bytes; so the file it sees ends right after that record (the opaque
// pointer gives that length), and it never reads the comment.
QFile* fileOf(voidpf stream)
{
    return static_cast<QFile*>(stream);
}

// The length of the file up to the end of its end-of-directory record,
// whatever comment follows; the whole length when no record fits.
qint64 lengthWithoutComment(QFile& file)
{
    const qint64 size = file.size();
    const qint64 tail = qMin(size, kEndRecordBytes + kMaxCommentBytes);
    if (!file.seek(size - tail))
        return size;
    const QByteArray bytes = file.read(tail);
    for (int at = bytes.lastIndexOf(kEndSignature); at >= 0; at = bytes.lastIndexOf(kEndSignature, at - 1)) {
        if (at + kEndRecordBytes > bytes.size())
            continue;
        const auto length = static_cast<unsigned char>(bytes[at + kCommentLengthAt])
                            | static_cast<unsigned char>(bytes[at + kCommentLengthAt + 1]) << 8;
        if (at + kEndRecordBytes + length == bytes.size())
            return size - tail + at + kEndRecordBytes;
        if (at == 0)
            break;
    }
    return size;
}

voidpf ZCALLBACK openFile(voidpf opaque, const void* fileName, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto* file = new QFile(*static_cast<const QString*>(fileName));
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        return nullptr;
    }
    *static_cast<qint64*>(opaque) = lengthWithoutComment(*file);
    return file;
}

uLong ZCALLBACK readFile(voidpf, voidpf stream, void* buffer, uLong size)
{
    const qint64 count = fileOf(stream)->read(static_cast<char*>(buffer), size);
    return count < 0 ? 0 : static_cast<uLong>(count);
}

uLong ZCALLBACK writeFile(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tellFile(voidpf, voidpf stream)
{
    return static_cast<ZPOS64_T>(fileOf(stream)->pos());
}

long ZCALLBACK seekFile(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin)
{
    QFile* file = fileOf(stream);
    qint64 base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = file->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = *static_cast<const qint64*>(opaque);
    if (offset > static_cast<ZPOS64_T>(std::numeric_limits<qint64>::max() - base))
        return -1;
    return file->seek(base + static_cast<qint64>(offset)) ? 0 : -1;
}

int ZCALLBACK closeFile(voidpf, voidpf stream)
{
    delete fileOf(stream);
    return 0;
}

int ZCALLBACK fileError(voidpf, voidpf stream)
{
    return fileOf(stream)->error() == QFileDevice::NoError ? 0 : 1;
}

// A workbook has a few dozen entries; a forged directory could list
// millions, each looked up again for every part.
constexpr int kMaxEntries = 100000;
constexpr int kMaxNameBytes = 4096;

// Package part names compare without regard to ASCII case.
QByteArray entryKey(QByteArray name)
{
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return name;
}

} // namespace

ZipArchive::ZipArchive(const QString& fileName)
    : m_fileName(fileName)
{
    const QFileInfo file(fileName);
    // Opening a FIFO or a device would wait for a writer, or read forever.
    if (file.exists() && !file.isFile()) {
        m_error = QStringLiteral("%1 is not a valid xlsx workbook (not a regular file).").arg(fileName);
        return;
    }
    zlib_filefunc64_def io = {openFile, readFile, writeFile, tellFile,
                              seekFile, closeFile, fileError, &m_archiveBytes};
    m_zip = unzOpen2_64(&m_fileName, &io);
    if (m_zip && !indexEntries()) {
        unzClose(m_zip);
        m_zip = nullptr;
    }
    if (!m_zip && m_error.isEmpty())
        m_error = file.exists()
                      ? QStringLiteral("%1 is not a valid xlsx workbook (not a readable zip archive).")
                            .arg(fileName)
                      : QStringLiteral("%1 does not exist or cannot be opened.").arg(fileName);
}

bool ZipArchive::indexEntries()
{
    QByteArray name(kMaxNameBytes, Qt::Uninitialized);
    int rc = unzGoToFirstFile(m_zip);
    for (; rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
        if (m_entries.size() == kMaxEntries) {
            m_error = QStringLiteral("%1 holds more than %2 zip entries, more than this program reads.")
                          .arg(m_fileName)
                          .arg(kMaxEntries);
            return false;
        }
        unz_file_info64 info;
        unz64_file_pos position;
        if (unzGetCurrentFileInfo64(m_zip, &info, name.data(), kMaxNameBytes, nullptr, 0, nullptr, 0) != UNZ_OK
            || unzGetFilePos64(m_zip, &position) != UNZ_OK)
            return false;
        // The first of two entries of one name is the one found.
        const QByteArray key = entryKey(name.left(int(qMin<uLong>(info.size_filename, kMaxNameBytes))));
        if (!m_entries.contains(key))
            m_entries.insert(key, {position.pos_in_zip_directory, position.num_of_file});
    }
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        unzClose(m_zip);
}

QString ZipArchive::fileName() const
{
    return m_fileName;
}

bool ZipArchive::isOpen() const
{
    return m_zip != nullptr;
}

void ZipArchive::setTotalLimit(qint64 bytes)
{
    m_totalLimit = bytes;
}

bool ZipArchive::hasEntry(const QString& name)
{
    return m_entries.contains(entryKey(name.toUtf8()));
}

bool ZipArchive::openEntry(const QString& name, qint64 limit)
{
    m_entry = name;
    m_entryLimit = limit;
    m_entryBytes = 0;
    const auto entry = m_entries.constFind(entryKey(name.toUtf8()));
    if (entry == m_entries.constEnd())
        return fail(QStringLiteral("The part %1 is missing."));
    unz64_file_pos position{entry->first, entry->second};
    if (unzGoToFilePos64(m_zip, &position) != UNZ_OK)
        return fail(QStringLiteral("The zip entry of %1 is damaged."));
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return fail(QStringLiteral("The zip entry of %1 is damaged."));
    if (info.uncompressed_size > static_cast<ZPOS64_T>(m_entryLimit))
        return fail(QStringLiteral("The part %1 is larger than this program reads."));
    if (unzOpenCurrentFile(m_zip) != UNZ_OK)
        return fail(QStringLiteral("The part %1 cannot be unpacked."));
    m_entryOpen = true;
    return true;
}

qint64 ZipArchive::read(char* data, int maxSize)
{
    const int count = unzReadCurrentFile(m_zip, data, static_cast<unsigned>(maxSize));
    if (count < 0) {
        fail(QStringLiteral("The part %1 is damaged."));
        return -1;
    }
    m_entryBytes += count;
    m_totalBytes += count;
    if (m_entryBytes > m_entryLimit || m_totalBytes > m_totalLimit) {
        fail(QStringLiteral("The part %1 is larger than this program reads."));
        return -1;
    }
    return count;
}

bool ZipArchive::closeEntry()
{
    if (!m_entryOpen)
        return true;
    m_entryOpen = false;
    if (unzCloseCurrentFile(m_zip) == UNZ_CRCERROR)
        return fail(QStringLiteral("The part %1 is damaged (checksum mismatch)."));
    return true;
}

QString ZipArchive::errorString() const
{
    return m_error;
}

bool ZipArchive::fail(const QString& message)
{
    m_error = message.arg(m_entry);
    return false;
}

} // namespace QXlsx
