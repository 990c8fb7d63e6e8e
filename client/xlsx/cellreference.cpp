#include "cellreference.h"

namespace QXlsx {

namespace {

// Longest spellings of the limits ("XFD", "1048576"); longer runs are out of
// range, which also keeps the arithmetic below from overflowing.
constexpr int kMaxColumnLetters = 3;
constexpr int kMaxRowDigits = 7;

// Letters, then digits, nothing else; unit(i) is the i-th character.
template <typename Unit>
CellReference parse(int size, Unit unit)
{
    int column = 0;
    int pos = 0;
    for (; pos < size && unit(pos) >= 'A' && unit(pos) <= 'Z'; ++pos) {
        if (pos == kMaxColumnLetters)
            return CellReference();
        column = column * 26 + (unit(pos) - 'A' + 1);
    }
    const int letters = pos;
    int row = 0;
    for (; pos < size && unit(pos) >= '0' && unit(pos) <= '9'; ++pos) {
        if (pos - letters == kMaxRowDigits)
            return CellReference();
        row = row * 10 + (unit(pos) - '0');
    }
    if (letters == 0 || pos == letters || pos != size)
        return CellReference();
    return CellReference(row, column);
}

} // namespace

CellReference::CellReference(int row, int column)
    : m_row(row)
    , m_column(column)
{
}

CellReference CellReference::fromString(QStringView reference)
{
    return parse(static_cast<int>(reference.size()), [&](int i) { return reference[i].unicode(); });
}

CellReference CellReference::fromString(std::string_view reference)
{
    return parse(static_cast<int>(reference.size()), [&](int i) { return reference[i]; });
}

bool CellReference::isValid() const
{
    return m_row >= 1 && m_row <= MaxRow && m_column >= 1 && m_column <= MaxColumn;
}

int CellReference::row() const
{
    return m_row;
}

int CellReference::column() const
{
    return m_column;
}

} // namespace QXlsx
