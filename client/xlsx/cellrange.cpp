/*
 * Keeps four inclusive bounds as given, neither checked nor swapped; isValid() judges them on
 * demand and both counts rely on it.
 */
#include "cellrange.h"

namespace QXlsx {

CellRange::CellRange(int firstRow, int firstColumn, int lastRow, int lastColumn)
    : m_firstRow(firstRow)
    , m_firstColumn(firstColumn)
    , m_lastRow(lastRow)
    , m_lastColumn(lastColumn)
{
}

bool CellRange::isValid() const
{
    return m_firstRow >= 1 && m_firstColumn >= 1 && m_lastRow >= m_firstRow
           && m_lastColumn >= m_firstColumn;
}

int CellRange::firstRow() const
{
    return m_firstRow;
}

int CellRange::firstColumn() const
{
    return m_firstColumn;
}

int CellRange::lastRow() const
{
    return m_lastRow;
}

int CellRange::lastColumn() const
{
    return m_lastColumn;
}

int CellRange::rowCount() const
{
    // Both ends count: rows 2 to 5 give 5 - 2 + 1 = 4. Reversed bounds give 0, not a negative
    // count.
    return isValid() ? m_lastRow - m_firstRow + 1 : 0;
}

int CellRange::columnCount() const
{
    return isValid() ? m_lastColumn - m_firstColumn + 1 : 0;
}

} // namespace QXlsx
