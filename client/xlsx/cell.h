#pragma once

#include <QString>
#include <QVariant>

namespace QXlsx {

// The value of one worksheet cell: a number, a text, a boolean, or a blank
// that only carries a format.
class Cell
{
public:
    enum CellType { BlankType, NumberType, StringType, BooleanType };

    Cell() = default;
    explicit Cell(double number);
    explicit Cell(const QString& text);
    static Cell fromBoolean(bool value);

    CellType cellType() const;
    // A double, a QString or a bool; an invalid QVariant for a blank.
    QVariant value() const;
    double number() const;
    QString text() const;

private:
    CellType m_type = BlankType;
    double m_number = 0.0;
    QString m_text;
};

} // namespace QXlsx
