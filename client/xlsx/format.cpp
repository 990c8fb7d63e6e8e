/*
 * Holds the look of a cell as plain values compared field by field, so that Document can store
 * equal formats once.
 */
#include "format.h"

namespace QXlsx {

void Format::setHorizontalAlignment(HorizontalAlignment alignment)
{
    m_alignment = alignment;
}

Format::HorizontalAlignment Format::horizontalAlignment() const
{
    return m_alignment;
}

void Format::setFontName(const QString& name)
{
    m_fontName = name;
}

QString Format::fontName() const
{
    return m_fontName;
}

void Format::setFontSize(int points)
{
    // A negative size becomes 0, the value for the default font.
    m_fontSize = qMax(points, 0);
}

int Format::fontSize() const
{
    return m_fontSize;
}

bool Format::isDefault() const
{
    return *this == Format();
}

bool Format::operator==(const Format& other) const
{
    // A new field must be compared here too, or formats differing only in it would share one
    // index.
    return m_alignment == other.m_alignment && m_fontName == other.m_fontName
           && m_fontSize == other.m_fontSize;
}

bool Format::operator!=(const Format& other) const
{
    return !(*this == other);
}

} // namespace QXlsx
