#pragma once

#include "cell.h"
#include "cellrange.h"
#include "format.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>
#include <vector>

namespace QXlsx {

class Worksheet;

// An .xlsx workbook held in memory. Cells, rows and columns count from 1.
// Writes go to the current sheet and the last write to a cell wins; texts
// stay texts (a leading "=" makes no formula). The workbook reaches the disk
// only through saveAs.
class Document
{
public:
    // A new workbook with one sheet, "Sheet1", which is current.
    Document();
    // Reads the workbook; its first sheet is current. When the file cannot
    // be read, isLoaded() is false, errorString() says why and the document
    // has no sheet.
    explicit Document(const QString& xlsxName);
    ~Document();

    bool isLoaded() const;
    QString errorString() const;

    // False when the position lies outside the sheet or there is no sheet.
    // An empty text, or a number that is not finite, leaves a blank cell:
    // one that only carries the format, or none with the default format.
    bool write(int row, int column, const QString& text, const Format& format = Format());
    bool write(int row, int column, double number, const Format& format = Format());
    bool setColumnWidth(int column, double width);

    // The cell at the position on the current sheet, or none.
    std::optional<Cell> cellAt(int row, int column) const;
    // The used range of the current sheet: the rectangle around its cells.
    CellRange dimension() const;

    QStringList sheetNames() const;
    // Makes the named sheet current; false when there is none.
    bool selectSheet(const QString& name);
    // Appends a sheet and makes it current; false when the name is taken
    // (ignoring case) or is no valid sheet name.
    bool addSheet(const QString& name);

    // Writes the workbook to the file, replacing it only once the whole
    // workbook was written; false with errorString() on failure.
    bool saveAs(const QString& xlsxName);

private:
    Q_DISABLE_COPY(Document)

    Worksheet* currentSheet() const;
    int formatIndex(const Format& format);
    bool putCell(int row, int column, const Cell& cell, const Format& format);

    std::vector<std::unique_ptr<Worksheet>> m_sheets;
    int m_current = 0;
    QVector<Format> m_formats;
    bool m_loaded = false;
    QString m_error;
};

} // namespace QXlsx
