#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace QXlsx {

class Cell;
class Worksheet;
class XmlScanner;
class ZipArchive;

// How much of a file the reader takes on before it refuses it.
struct ReadLimits
{
    qint64 partBytes;   // one inflated part
    qint64 totalBytes;  // all inflated parts together
    qint64 cells;       // the cells of all sheets plus the shared strings
    qint64 memoryBytes; // what the read workbook holds: cells and texts
};

// Reads the worksheets of an .xlsx package: the workbook part and its
// relationships, the shared strings and every worksheet's cells (numbers,
// texts, booleans). Styles are not read. Each part is read once, however
// often the package names it.
class WorkbookReader
{
public:
    static ReadLimits defaultLimits();

    explicit WorkbookReader(const ReadLimits& limits = defaultLimits());

    // Reads only the first sheets, at most count of them; the others are
    // neither read nor counted against the limits.
    void setSheetLimit(int count);
    // A flag another thread may raise to end the reading early; the read
    // then fails.
    void setCancelFlag(const std::atomic_bool* cancelled);

    bool read(const QString& fileName, std::vector<std::unique_ptr<Worksheet>>& sheets);
    QString errorString() const;

private:
    struct Relationship
    {
        QString type;
        QString part;
    };
    using Relationships = QHash<QString, Relationship>;
    struct SheetEntry
    {
        QString name;
        QString part;
    };
    enum class ValueKind { Number, SharedText, Boolean, Text, Unknown };

    static ValueKind valueKindOf(std::string_view type);

    bool readRelationships(ZipArchive& zip, const QString& sourcePart, Relationships& relationships);
    bool readWorkbook(ZipArchive& zip, const QString& part, QVector<SheetEntry>& sheets);
    bool readSharedStrings(ZipArchive& zip, const QString& part);
    bool readSheet(ZipArchive& zip, const QString& part, Worksheet& sheet);
    bool readCell(XmlScanner& xml, const QString& part, int row, int& column, Worksheet& sheet);
    bool readRichText(XmlScanner& xml, std::string& text);
    bool toCell(ValueKind kind, const std::string& value, Cell& cell) const;
    qint64 structurePartLimit() const;
    // False when the part was read before; remembers it otherwise.
    bool firstReadOf(const QString& part);
    // Refuses a shared-strings part whose texts alone would pass the
    // limits, by their count as declared and as counted on the part's bytes,
    // before any text is read.
    bool admitStrings(qint64 count);
    bool admitCountedStrings(const ZipArchive& archive, const QString& part);
    bool countCell();
    bool withinCells(qint64 cells);
    // Adds to what the workbook holds; false past the memory limit.
    bool charge(qint64 bytes);
    bool withinMemory(qint64 bytes);
    bool isCancelled();
    bool fail(const QString& message);

    ReadLimits m_limits;
    int m_sheetLimit = -1;
    const std::atomic_bool* m_cancelled = nullptr;
    QStringList m_sharedStrings;
    QSet<QString> m_readParts;
    qint64 m_cells = 0;
    qint64 m_memoryBytes = 0;
    QString m_error;
};

} // namespace QXlsx
