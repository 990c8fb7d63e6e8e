#include "workbookreader.h"

#include "cellreference.h"
#include "worksheet.h"
#include "xmlpart.h"
#include "xmlscanner.h"
#include "ziparchive.h"

#include <QDir>

#include <algorithm>
#include <charconv>

namespace QXlsx {

namespace {

// The sheet of a ten-hour session with every chart and the frame times
// inflates to one or two hundred megabytes; these caps leave room for much
// longer sessions while keeping a forged file from taking the memory or the
// time.
constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024;
constexpr qint64 kMaxTotalBytes = 1024LL * 1024 * 1024;
constexpr qint64 kMaxCells = 16000000;
// A 24-hour session read back holds about 110 MiB.
constexpr qint64 kMaxMemoryBytes = 512LL * 1024 * 1024;
// The parts that describe the package (relationships, the workbook part)
// are a few kilobytes; a workbook's sheets are a handful.
constexpr qint64 kMaxStructurePartBytes = 16 * 1024 * 1024;
constexpr int kMaxSheets = 1000;

QString directoryOf(const QString& part)
{
    return part.left(part.lastIndexOf(QLatin1Char('/')) + 1);
}

QString relationshipsPartOf(const QString& part)
{
    const QString directory = directoryOf(part);
    return directory + QLatin1String("_rels/") + part.mid(directory.size())
           + QLatin1String(".rels");
}

// Package part name of a relationship target: absolute ("/xl/...") or
// relative to the source part's folder. Empty when it leaves the package.
QString resolveTarget(const QString& sourcePart, const QString& target)
{
    const QString path = target.startsWith(QLatin1Char('/'))
                             ? QDir::cleanPath(target.mid(1))
                             : QDir::cleanPath(directoryOf(sourcePart) + target);
    if (path.isEmpty() || path == QLatin1String("..") || path.startsWith(QLatin1String("../"))
        || path.startsWith(QLatin1Char('/')))
        return QString();
    return path;
}

bool hasType(const QString& relationshipType, QLatin1String kind)
{
    return relationshipType.endsWith(QLatin1Char('/') + kind);
}

// What a UTF-8 text costs in memory once it is a QString: at most two bytes
// a byte, and the headers of the string and of the list slot that holds it.
qint64 textBytes(const std::string& text)
{
    return 2 * qint64(text.size()) + 48;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

template <typename Number>
bool parseNumber(std::string_view text, Number* number)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, last - first + 1);
    if (text.front() == '+' && text.size() > 1 && text[1] != '-')
        text.remove_prefix(1);
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), *number);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

constexpr int kCountChunkBytes = 1 << 20;

// Counts the <si> elements of a shared-strings part on its inflated bytes,
// chunk by chunk, without parsing them.
class StringItemCounter
{
public:
    // False once a run of bytes without markup is longer than any text the
    // scanner reads: the reading proper refuses such a part at once.
    bool take(const char* bytes, size_t size)
    {
        m_data.append(bytes, size);
        const std::string_view data(m_data);
        size_t from = 0;
        for (size_t at = data.find('<'); at != std::string_view::npos; at = data.find('<', at + 1)) {
            if (!withinText(at - from))
                return false;
            m_sinceMarkup = 0;
            // The tag may go on in the next bytes.
            if (at + 3 >= data.size()) {
                m_data.erase(0, at);
                return true;
            }
            const char next = data[at + 3];
            if (data.substr(at + 1, 2) == "si"
                && (next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n'))
                ++m_count;
            from = at + 1;
        }
        const size_t text = data.size() - from;
        m_data.clear();
        return withinText(text);
    }

    qint64 count() const { return m_count; }

private:
    bool withinText(size_t bytes)
    {
        m_sinceMarkup += bytes;
        return m_sinceMarkup <= XmlScanner::maxTextBytes;
    }

    std::string m_data;
    size_t m_sinceMarkup = 0;
    qint64 m_count = 0;
};

// An empty text is kept as a blank, as the writer does.
Cell textCell(const QString& text)
{
    return text.isEmpty() ? Cell() : Cell(text);
}

} // namespace

WorkbookReader::ValueKind WorkbookReader::valueKindOf(std::string_view type)
{
    if (type.empty() || type == "n")
        return ValueKind::Number;
    if (type == "s")
        return ValueKind::SharedText;
    if (type == "b")
        return ValueKind::Boolean;
    // Formula results, inline texts, error values and ISO dates are kept as
    // the text the file shows.
    if (type == "str" || type == "inlineStr" || type == "e" || type == "d")
        return ValueKind::Text;
    return ValueKind::Unknown;
}

ReadLimits WorkbookReader::defaultLimits()
{
    return {kMaxPartBytes, kMaxTotalBytes, kMaxCells, kMaxMemoryBytes};
}

WorkbookReader::WorkbookReader(const ReadLimits& limits)
    : m_limits(limits)
{
}

void WorkbookReader::setSheetLimit(int count)
{
    m_sheetLimit = count;
}

void WorkbookReader::setCancelFlag(const std::atomic_bool* cancelled)
{
    m_cancelled = cancelled;
}

bool WorkbookReader::read(const QString& fileName, std::vector<std::unique_ptr<Worksheet>>& sheets)
{
    ZipArchive zip(fileName);
    if (!zip.isOpen())
        return fail(zip.errorString());
    zip.setTotalLimit(m_limits.totalBytes);

    Relationships packageRelationships;
    if (!readRelationships(zip, QString(), packageRelationships))
        return false;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const Relationship& relationship : qAsConst(packageRelationships)) {
        if (hasType(relationship.type, QLatin1String("officeDocument")))
            workbookPart = relationship.part;
    }
    if (!zip.hasEntry(workbookPart))
        return fail(QStringLiteral("%1 is not an xlsx workbook (it holds no workbook part).")
                        .arg(fileName));

    QVector<SheetEntry> entries;
    if (!readWorkbook(zip, workbookPart, entries))
        return false;
    if (entries.isEmpty())
        return fail(QStringLiteral("The workbook holds no worksheet."));
    if (m_sheetLimit >= 0 && entries.size() > m_sheetLimit)
        entries.resize(m_sheetLimit);
    for (const SheetEntry& entry : qAsConst(entries)) {
        auto sheet = std::make_unique<Worksheet>(entry.name);
        if (!readSheet(zip, entry.part, *sheet))
            return false;
        sheets.push_back(std::move(sheet));
    }
    return true;
}

QString WorkbookReader::errorString() const
{
    return m_error;
}

bool WorkbookReader::readRelationships(ZipArchive& zip, const QString& sourcePart,
                                       Relationships& relationships)
{
    const QString part = relationshipsPartOf(sourcePart);
    if (!zip.hasEntry(part))
        return true;
    XmlPart xml(zip, part, structurePartLimit());
    while (xml.next()) {
        if (!xml.isStartElement(QLatin1String("Relationship"))
            || xml.attribute(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        const QString target =
            resolveTarget(sourcePart, xml.attribute(QLatin1String("Target")).toString());
        if (!target.isEmpty())
            relationships.insert(xml.attribute(QLatin1String("Id")).toString(),
                                 {xml.attribute(QLatin1String("Type")).toString(), target});
    }
    return xml.finish() || fail(xml.errorString());
}

bool WorkbookReader::readWorkbook(ZipArchive& zip, const QString& part,
                                  QVector<SheetEntry>& sheets)
{
    Relationships relationships;
    if (!readRelationships(zip, part, relationships))
        return false;
    QVector<QPair<QString, QString>> named; // sheet name, relationship id
    {
        XmlPart xml(zip, part, structurePartLimit());
        while (xml.next()) {
            if (!xml.isStartElement(QLatin1String("sheet")))
                continue;
            if (named.size() == kMaxSheets)
                return fail(QStringLiteral("The workbook holds more than %1 sheets, more than "
                                           "this program reads.")
                                .arg(kMaxSheets));
            named.append({xml.attribute(QLatin1String("name")).toString(), xml.relationshipId()});
        }
        if (!xml.finish())
            return fail(xml.errorString());
    }
    for (const Relationship& relationship : qAsConst(relationships)) {
        if (hasType(relationship.type, QLatin1String("sharedStrings"))
            && firstReadOf(relationship.part) && !readSharedStrings(zip, relationship.part))
            return false;
    }
    for (const auto& sheet : qAsConst(named)) {
        const auto it = relationships.constFind(sheet.second);
        if (it == relationships.constEnd())
            return fail(QStringLiteral("The sheet \"%1\" of the workbook is missing.")
                            .arg(sheet.first));
        // Chart sheets and other kinds hold no cells.
        if (!hasType(it->type, QLatin1String("worksheet")))
            continue;
        if (!firstReadOf(it->part))
            return fail(QStringLiteral("The part %1 is named by more than one sheet.").arg(it->part));
        sheets.append({sheet.first, it->part});
    }
    return true;
}

bool WorkbookReader::readSharedStrings(ZipArchive& zip, const QString& part)
{
    XmlScanner xml(zip, part, m_limits.partBytes);
    for (XmlScanner::Token token = xml.next();
         token != XmlScanner::EndDocument && token != XmlScanner::Invalid; token = xml.next()) {
        if (xml.isStartElement("sst")) {
            qint64 declared = 0;
            const bool hasCount = parseNumber(xml.attribute("uniqueCount"), &declared);
            if ((hasCount && !admitStrings(declared)) || !admitCountedStrings(zip, part))
                return false;
        }
        if (!xml.isStartElement("si"))
            continue;
        std::string text;
        if (isCancelled() || !countCell() || !readRichText(xml, text) || !charge(textBytes(text)))
            return false;
        m_sharedStrings.append(fromUtf8(text));
    }
    return xml.finish() || fail(xml.errorString());
}

bool WorkbookReader::readSheet(ZipArchive& zip, const QString& part, Worksheet& sheet)
{
    XmlScanner xml(zip, part, m_limits.partBytes);
    int row = 0;
    int column = 0;
    for (XmlScanner::Token token = xml.next();
         token != XmlScanner::EndDocument && token != XmlScanner::Invalid; token = xml.next()) {
        if (xml.isStartElement("row")) {
            if (isCancelled())
                return false;
            const std::string_view number = xml.attribute("r");
            if (number.empty())
                ++row;
            else if (!parseNumber(number, &row))
                row = 0;
            column = 0;
            if (row < 1 || row > CellReference::MaxRow)
                return fail(QStringLiteral("The part %1 holds an invalid row number \"%2\".")
                                .arg(part, fromUtf8(number)));
        } else if (xml.isStartElement("c") && !readCell(xml, part, row, column, sheet)) {
            return false;
        }
    }
    return xml.finish() || fail(xml.errorString());
}

bool WorkbookReader::readCell(XmlScanner& xml, const QString& part, int row, int& column,
                              Worksheet& sheet)
{
    const std::string_view reference = xml.attribute("r");
    const CellReference position = reference.empty() ? CellReference(row, column + 1)
                                                     : CellReference::fromString(reference);
    if (!position.isValid())
        return fail(QStringLiteral("The part %1 holds an invalid cell reference \"%2\".")
                        .arg(part, fromUtf8(reference)));
    column = position.column();
    const ValueKind kind = valueKindOf(xml.attribute("t"));

    std::string value;
    bool hasValue = false;
    for (;;) {
        // The children are read whole, so the next end tag closes the cell.
        const XmlScanner::Token token = xml.next();
        if (token == XmlScanner::EndElement)
            break;
        if (token != XmlScanner::StartElement && token != XmlScanner::Characters)
            return true; // the part ended early; finishing it reports why
        if (xml.isStartElement("v")) {
            // A formula saved without its result has an empty value.
            value = xml.readText();
            hasValue = !value.empty();
        } else if (xml.isStartElement("is")) {
            value.clear();
            if (!readRichText(xml, value))
                return false;
            hasValue = true;
        } else if (token == XmlScanner::StartElement) {
            xml.skipElement(); // a formula or an extension
        }
    }

    // A text of its own, not a shared one, takes memory of its own.
    if (hasValue && kind == ValueKind::Text && !charge(textBytes(value)))
        return false;
    Cell cell;
    if (hasValue && !toCell(kind, value, cell))
        return fail(QStringLiteral("The part %1 holds an invalid value in row %2, column %3.")
                        .arg(part)
                        .arg(position.row())
                        .arg(position.column()));
    if (!countCell())
        return false;
    const qint64 before = sheet.memoryBytes();
    sheet.setCell(position.row(), position.column(), cell, 0);
    return charge(sheet.memoryBytes() - before);
}

// The text of an <si> or <is> element: its plain <t> or its rich text runs
// joined, as UTF-8. Phonetic runs (<rPh>) carry no text of the cell.
bool WorkbookReader::readRichText(XmlScanner& xml, std::string& text)
{
    int depth = 1;
    while (depth > 0) {
        const XmlScanner::Token token = xml.next();
        if (xml.isStartElement("t")) {
            text += xml.readText();
            if (text.size() > XmlScanner::maxTextBytes)
                return fail(QStringLiteral("A text of the workbook is longer than this program reads."));
        } else if (xml.isStartElement("rPh")) {
            xml.skipElement();
        } else if (token == XmlScanner::StartElement) {
            ++depth;
        } else if (token == XmlScanner::EndElement) {
            --depth;
        } else if (token != XmlScanner::Characters) {
            break;
        }
    }
    // A fault of the part itself is reported when it is finished.
    return true;
}

bool WorkbookReader::toCell(ValueKind kind, const std::string& value, Cell& cell) const
{
    switch (kind) {
    case ValueKind::Number: {
        double number = 0;
        if (!parseNumber(value, &number))
            return false;
        cell = Cell(number);
        return true;
    }
    case ValueKind::SharedText: {
        int index = -1;
        if (!parseNumber(value, &index) || index < 0 || index >= m_sharedStrings.size())
            return false;
        cell = textCell(m_sharedStrings.at(index));
        return true;
    }
    case ValueKind::Boolean:
        if (value != "0" && value != "1")
            return false;
        cell = Cell::fromBoolean(value == "1");
        return true;
    case ValueKind::Text:
        cell = textCell(fromUtf8(value));
        return true;
    case ValueKind::Unknown:
        break;
    }
    return false;
}

qint64 WorkbookReader::structurePartLimit() const
{
    return qMin(m_limits.partBytes, kMaxStructurePartBytes);
}

bool WorkbookReader::firstReadOf(const QString& part)
{
    // The package finds its parts without regard to case.
    const QString key = part.toLower();
    if (m_readParts.contains(key))
        return false;
    m_readParts.insert(key);
    return true;
}

bool WorkbookReader::admitStrings(qint64 count)
{
    // Each text takes at least what an empty one does; capping the count
    // keeps the product from overflowing and passes the limit all the same.
    const qint64 texts = qBound<qint64>(0, count, m_limits.memoryBytes);
    return withinCells(m_cells + texts) && withinMemory(m_memoryBytes + texts * textBytes(std::string()));
}

// Writers declare how many texts the part holds, but need not, nor truly:
// the texts are counted on the inflated bytes too, on a reading of their
// own that holds nothing. The count looks at bytes, not at the XML: it
// misses an element written with a prefix and takes the look of one inside
// a comment, neither of which a writer's part holds in numbers near the
// limits. A part that cannot be read is reported by the reading proper.
bool WorkbookReader::admitCountedStrings(const ZipArchive& archive, const QString& part)
{
    ZipArchive zip(archive.fileName());
    zip.setTotalLimit(m_limits.partBytes);
    if (!zip.isOpen() || !zip.openEntry(part, m_limits.partBytes))
        return true;
    const qint64 most = std::min(m_limits.cells - m_cells,
                                 (m_limits.memoryBytes - m_memoryBytes) / textBytes(std::string()));
    std::vector<char> chunk(kCountChunkBytes);
    StringItemCounter counter;
    for (qint64 read = zip.read(chunk.data(), kCountChunkBytes); read > 0 && counter.count() <= most;
         read = zip.read(chunk.data(), kCountChunkBytes)) {
        if (isCancelled())
            return false;
        if (!counter.take(chunk.data(), static_cast<size_t>(read)))
            return true;
    }
    return admitStrings(counter.count());
}

bool WorkbookReader::charge(qint64 bytes)
{
    m_memoryBytes += bytes;
    return withinMemory(m_memoryBytes);
}

bool WorkbookReader::withinMemory(qint64 bytes)
{
    if (bytes <= m_limits.memoryBytes)
        return true;
    return fail(QStringLiteral("The workbook takes more than %1 MiB of memory, more than this program reads.")
                    .arg(m_limits.memoryBytes / (1024 * 1024)));
}

bool WorkbookReader::countCell()
{
    return withinCells(++m_cells);
}

bool WorkbookReader::withinCells(qint64 cells)
{
    if (cells <= m_limits.cells)
        return true;
    return fail(QStringLiteral("The workbook holds more than %1 cells, more than this program reads.")
                    .arg(m_limits.cells));
}

bool WorkbookReader::isCancelled()
{
    if (!m_cancelled || !m_cancelled->load(std::memory_order_relaxed))
        return false;
    fail(QStringLiteral("The reading was cancelled."));
    return true;
}

bool WorkbookReader::fail(const QString& message)
{
    m_error = message;
    return false;
}

} // namespace QXlsx
