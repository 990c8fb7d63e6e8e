/*
 * Keeps a workbook as a list of sheets, the index of the current one and a table of distinct
 * formats. Both write overloads turn their argument into a Cell and pass it to putCell, which
 * checks the position and stores the cell with an index into the format table. A file is read
 * once, in the constructor, by a WorkbookReader; saveAs hands sheets and formats to a
 * WorkbookWriter.
 */
#include "document.h"

#include "cellreference.h"
#include "workbookreader.h"
#include "workbookwriter.h"
#include "worksheet.h"

#include <QRegularExpression>

#include <cmath>

namespace QXlsx {

namespace {

// The sheet names spreadsheet programs accept: 1 to 31 characters, none of
// []:*?/\ and no apostrophe at either end.
bool isValidSheetName(const QString& name)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    return !name.isEmpty() && name.size() <= 31 && !name.contains(forbidden)
           && !name.startsWith(QLatin1Char('\'')) && !name.endsWith(QLatin1Char('\''));
}

} // namespace

Document::Document()
    : m_formats{Format()}
    , m_loaded(true)
{
    m_sheets.push_back(std::make_unique<Worksheet>(QStringLiteral("Sheet1")));
}

// Slot 0 must hold the default format, because the reader stores its cells with format index 0.
Document::Document(const QString& xlsxName)
    : m_formats{Format()}
{
    WorkbookReader reader;
    m_loaded = reader.read(xlsxName, m_sheets);
    if (!m_loaded) {
        // The reader appends each sheet as it finishes it, so a failure in the third leaves two
        // behind; dropping them keeps a half-read workbook from being used.
        m_sheets.clear();
        m_error = reader.errorString();
    }
}

// Defined here because unique_ptr needs the complete Worksheet to delete it, and the header only
// declares it.
Document::~Document() = default;

bool Document::isLoaded() const
{
    return m_loaded;
}

QString Document::errorString() const
{
    return m_error;
}

bool Document::write(int row, int column, const QString& text, const Format& format)
{
    return putCell(row, column, text.isEmpty() ? Cell() : Cell(text), format);
}

bool Document::write(int row, int column, double number, const Format& format)
{
    return putCell(row, column, std::isfinite(number) ? Cell(number) : Cell(), format);
}

bool Document::setColumnWidth(int column, double width)
{
    Worksheet* sheet = currentSheet();
    if (!sheet || column < 1 || column > CellReference::MaxColumn || !std::isfinite(width)
        || width < 0)
        return false;
    sheet->setColumnWidth(column, width);
    return true;
}

std::optional<Cell> Document::cellAt(int row, int column) const
{
    const Worksheet* sheet = currentSheet();
    return sheet ? sheet->cellAt(row, column) : std::nullopt;
}

CellRange Document::dimension() const
{
    const Worksheet* sheet = currentSheet();
    return sheet ? sheet->dimension() : CellRange();
}

QStringList Document::sheetNames() const
{
    QStringList names;
    for (const auto& sheet : m_sheets)
        names << sheet->name();
    return names;
}

bool Document::selectSheet(const QString& name)
{
    for (int i = 0; i < static_cast<int>(m_sheets.size()); ++i) {
        if (m_sheets[i]->name() == name) {
            m_current = i;
            return true;
        }
    }
    return false;
}

bool Document::addSheet(const QString& name)
{
    // Case is ignored here, while selectSheet matches it exactly: with "Data" present, "data" can
    // be neither added nor selected.
    if (!isValidSheetName(name) || sheetNames().contains(name, Qt::CaseInsensitive))
        return false;
    m_sheets.push_back(std::make_unique<Worksheet>(name));
    m_current = static_cast<int>(m_sheets.size()) - 1;
    return true;
}

bool Document::saveAs(const QString& xlsxName)
{
    WorkbookWriter writer(m_sheets, m_formats);
    if (writer.saveAs(xlsxName))
        return true;
    m_error = writer.errorString();
    return false;
}

Worksheet* Document::currentSheet() const
{
    // No sheet is removed after construction, so m_current stays in range whenever the list is not
    // empty.
    return m_sheets.empty() ? nullptr : m_sheets[m_current].get();
}

int Document::formatIndex(const Format& format)
{
    const int index = m_formats.indexOf(format);
    if (index >= 0)
        return index;
    // Formats are only appended, so the indexes already stored in cells keep their meaning.
    m_formats.append(format);
    return m_formats.size() - 1;
}

bool Document::putCell(int row, int column, const Cell& cell, const Format& format)
{
    Worksheet* sheet = currentSheet();
    if (!sheet || !CellReference(row, column).isValid())
        return false;
    // A blank with the default format carries nothing, so writing an empty text erases the cell.
    if (cell.cellType() == Cell::BlankType && format.isDefault())
        sheet->removeCell(row, column);
    else
        sheet->setCell(row, column, cell, formatIndex(format));
    return true;
}

} // namespace QXlsx
