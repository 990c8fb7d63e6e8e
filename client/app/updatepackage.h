#ifndef UPDATEPACKAGE_H
#define UPDATEPACKAGE_H

#include <QString>
#include <QVector>

// A downloaded update package (a zip archive) and the one safe way to unpack
// it. Every entry is checked before anything is written; one bad entry
// refuses the whole package. The entries are then extracted into a staging
// folder and only when all of them came out whole are they moved into the
// target folder, replacing files of the same name.
class UpdatePackage
{
public:
    // Limits for one entry and for all entries together, uncompressed.
    static constexpr quint64 maxEntryBytes = Q_UINT64_C(512) << 20;
    static constexpr quint64 maxTotalBytes = Q_UINT64_C(2048) << 20;

    explicit UpdatePackage(const QString &zipPath);

    bool unpack(const QString &stagingFolder, const QString &targetFolder);
    QString errorString() const;

private:
    struct Entry
    {
        QString name;
        bool isDir = false;
        bool executable = false;
        quint64 size = 0;
    };

    bool check();
    bool extractTo(const QString &folder);
    bool extractEntry(void *zip, const Entry &entry, const QString &folder);
    bool moveInto(const QString &from, const QString &to);
    bool fail(const QString &message);

    QString m_zipPath;
    QVector<Entry> m_entries;
    QString m_error;
};

#endif // UPDATEPACKAGE_H
