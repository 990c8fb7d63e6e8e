#pragma once

#include <QStringView>

#include <string_view>

namespace QXlsx {

// A 1-based cell position inside the sheet size that spreadsheet programs
// accept; text references such as "AA10" outside it are invalid.
class CellReference
{
public:
    static constexpr int MaxRow = 1048576;
    static constexpr int MaxColumn = 16384;

    CellReference() = default;
    CellReference(int row, int column);
    static CellReference fromString(QStringView reference);
    static CellReference fromString(std::string_view reference);

    bool isValid() const;
    int row() const;
    int column() const;

private:
    int m_row = 0;
    int m_column = 0;
};

} // namespace QXlsx
