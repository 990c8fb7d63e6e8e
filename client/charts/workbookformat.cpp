#include "workbookformat.h"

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
