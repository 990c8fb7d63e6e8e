#pragma once

#include <QString>

namespace QXlsx {

// How a written cell looks. A default-constructed format keeps the
// spreadsheet program's own look (general alignment, default font).
class Format
{
public:
    enum HorizontalAlignment { AlignHGeneral, AlignHCenter };

    void setHorizontalAlignment(HorizontalAlignment alignment);
    HorizontalAlignment horizontalAlignment() const;

    // An empty name or a size of 0 points keeps the default font.
    void setFontName(const QString& name);
    QString fontName() const;
    void setFontSize(int points);
    int fontSize() const;

    bool isDefault() const;
    bool operator==(const Format& other) const;
    bool operator!=(const Format& other) const;

private:
    HorizontalAlignment m_alignment = AlignHGeneral;
    QString m_fontName;
    int m_fontSize = 0;
};

} // namespace QXlsx
