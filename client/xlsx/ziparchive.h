#pragma once

#include <QHash>
#include <QPair>
#include <QString>

namespace QXlsx {

// Read access to the entries of a zip file, one entry at a time, with caps
// on how much each entry and all entries together may inflate to, so a
// forged archive is refused instead of filling the memory or the time.
class ZipArchive
{
public:
    explicit ZipArchive(const QString& fileName);
    ~ZipArchive();

    bool isOpen() const;
    QString fileName() const;
    void setTotalLimit(qint64 bytes);

    bool hasEntry(const QString& name);
    // Starts reading the entry, which may inflate to at most limit bytes;
    // names compare without regard to case.
    bool openEntry(const QString& name, qint64 limit);
    // Inflated bytes of the open entry: the count, 0 at its end, -1 on error.
    qint64 read(char* data, int maxSize);
    // Ends the open entry, if any; false when it was read to the end and its
    // CRC differs.
    bool closeEntry();

    QString errorString() const;

private:
    Q_DISABLE_COPY(ZipArchive)

    // Finds every entry once, so that opening a part looks up no directory.
    bool indexEntries();
    bool fail(const QString& message);

    void* m_zip = nullptr;
    // Where in the directory each entry stands, by its name in lower case.
    QHash<QByteArray, QPair<quint64, quint64>> m_entries;
    QString m_fileName;
    // The length of the file up to the end of the zip's directory.
    qint64 m_archiveBytes = 0;
    QString m_entry;
    bool m_entryOpen = false;
    qint64 m_entryLimit = 0;
    qint64 m_totalLimit = 0;
    qint64 m_entryBytes = 0;
    qint64 m_totalBytes = 0;
    QString m_error;
};

} // namespace QXlsx
