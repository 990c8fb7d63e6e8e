#include "workbookformat.h"

#include <charconv>
#include <cmath>

QXlsx::Format workbookFormat(bool songti)
{
    QXlsx::Format format;
    format.setHorizontalAlignment(QXlsx::Format::AlignHCenter);
    if (songti) {
        format.setFontName(QStringLiteral("宋体"));
        format.setFontSize(10);
    }
    return format;
}

// to_chars is several times faster than QString::number but breaks exact
// ties (k/8 for odd k) to even, where Qt rounds them away from zero.
double roundedToCents(double value)
{
    const double eighths = value * 8;
    if (std::fabs(eighths) < 0x1p52 && std::fmod(eighths, 2) != 0 && eighths == std::trunc(eighths)) {
        const double cents = std::floor(std::fabs(value) * 100) + 1;
        return std::copysign(cents / 100, value);
    }
    char text[400];
    const auto printed = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    double rounded = value;
    std::from_chars(text, printed.ptr, rounded);
    return rounded;
}
