/*
 * Holds a cell's value as a type tag beside a number and a text field, and value() picks the field
 * that the tag names.
 */
#include "cell.h"

namespace QXlsx {

Cell::Cell(double number)
    : m_type(NumberType)
    , m_number(number)
{
}

Cell::Cell(const QString& text)
    : m_type(StringType)
    , m_text(text)
{
}

Cell Cell::fromBoolean(bool value)
{
    Cell cell(value ? 1.0 : 0.0);
    // The constructor tagged the cell as a number; true stays stored as 1.0, which number()
    // returns.
    cell.m_type = BooleanType;
    return cell;
}

Cell::CellType Cell::cellType() const
{
    return m_type;
}

QVariant Cell::value() const
{
    switch (m_type) {
    case NumberType:
        return m_number;
    case StringType:
        return m_text;
    case BooleanType:
        return m_number != 0.0;
    case BlankType:
        break;
    }
    return QVariant();
}

double Cell::number() const
{
    return m_number;
}

QString Cell::text() const
{
    return m_text;
}

} // namespace QXlsx
