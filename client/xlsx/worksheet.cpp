#include "worksheet.h"

#include <algorithm>
#include <climits>

namespace QXlsx {

namespace {

// The first entry at or after column, in a const or a mutable row.
template <typename Row>
auto findColumn(Row& cells, int column)
{
    return std::lower_bound(cells.begin(), cells.end(), column,
                            [](const Worksheet::Entry& entry, int c) { return entry.column < c; });
}

} // namespace

Worksheet::Worksheet(const QString& name)
    : m_name(name)
{
}

QString Worksheet::name() const
{
    return m_name;
}

void Worksheet::setCell(int row, int column, const Cell& cell, int format)
{
    if (row > static_cast<int>(m_rows.size()))
        m_rows.resize(row);
    Row& cells = m_rows[row - 1];
    if (cells.empty() || cells.back().column < column) {
        cells.push_back({column, format, cell});
        return;
    }
    const auto it = findColumn(cells, column);
    if (it != cells.end() && it->column == column)
        *it = {column, format, cell};
    else
        cells.insert(it, {column, format, cell});
}

void Worksheet::removeCell(int row, int column)
{
    if (row > static_cast<int>(m_rows.size()))
        return;
    Row& cells = m_rows[row - 1];
    const auto it = findColumn(cells, column);
    if (it != cells.end() && it->column == column)
        cells.erase(it);
}

const Cell* Worksheet::cellAt(int row, int column) const
{
    if (row < 1 || row > static_cast<int>(m_rows.size()))
        return nullptr;
    const Row& cells = m_rows[row - 1];
    const auto it = findColumn(cells, column);
    return it != cells.end() && it->column == column ? &it->cell : nullptr;
}

CellRange Worksheet::dimension() const
{
    int firstRow = 0;
    int lastRow = 0;
    int firstColumn = INT_MAX;
    int lastColumn = 0;
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const Row& cells = m_rows[r];
        if (cells.empty())
            continue;
        if (firstRow == 0)
            firstRow = r + 1;
        lastRow = r + 1;
        firstColumn = std::min(firstColumn, cells.front().column);
        lastColumn = std::max(lastColumn, cells.back().column);
    }
    if (firstRow == 0)
        return CellRange();
    return CellRange(firstRow, firstColumn, lastRow, lastColumn);
}

int Worksheet::rowCount() const
{
    return static_cast<int>(m_rows.size());
}

const Worksheet::Row& Worksheet::row(int row) const
{
    return m_rows[row - 1];
}

void Worksheet::setColumnWidth(int column, double width)
{
    m_columnWidths[column] = width;
}

const std::map<int, double>& Worksheet::columnWidths() const
{
    return m_columnWidths;
}

} // namespace QXlsx
