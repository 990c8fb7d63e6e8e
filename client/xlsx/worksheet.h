#pragma once

#include "cell.h"
#include "cellrange.h"

#include <QString>

#include <map>
#include <vector>

namespace QXlsx {

// The cells and column widths of one sheet. Rows are kept in a vector
// indexed by row and each row as a column-sorted vector, so the common
// patterns (a column written top to bottom, a file read row by row) append
// at the end of the rows they touch.
class Worksheet
{
public:
    struct Entry
    {
        int column;
        int format; // index into the document's formats, 0 being the default
        Cell cell;
    };
    using Row = std::vector<Entry>;

    explicit Worksheet(const QString& name);

    QString name() const;

    // Positions are 1-based and must lie inside the sheet limits.
    void setCell(int row, int column, const Cell& cell, int format);
    void removeCell(int row, int column);
    const Cell* cellAt(int row, int column) const;

    // The rectangle spanning every stored cell.
    CellRange dimension() const;
    int rowCount() const;
    const Row& row(int row) const;

    void setColumnWidth(int column, double width);
    const std::map<int, double>& columnWidths() const;

private:
    QString m_name;
    std::vector<Row> m_rows;
    std::map<int, double> m_columnWidths;
};

} // namespace QXlsx
