#pragma once

namespace QXlsx {

// A rectangle of cells, 1-based and inclusive; the default one is invalid
// (an empty sheet has no used range).
class CellRange
{
public:
    CellRange() = default;
    CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn);

    bool isValid() const;
    int firstRow() const;
    int firstColumn() const;
    int lastRow() const;
    int lastColumn() const;
    int rowCount() const;
    int columnCount() const;

private:
    int m_firstRow = 0;
    int m_firstColumn = 0;
    int m_lastRow = -1;
    int m_lastColumn = -1;
};

} // namespace QXlsx
