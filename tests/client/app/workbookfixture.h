#ifndef WORKBOOKFIXTURE_H
#define WORKBOOKFIXTURE_H

#include "document.h"

#include <QString>

#include <climits>

// A session workbook of a device with one cluster of eight cores and rows
// samples of FPS holding fps, whose label text changes every labelRows rows
// (by default one label for all).
inline bool writeFpsWorkbook(const QString &fileName, int rows, int labelRows = INT_MAX, double fps = 60)
{
    QXlsx::Document workbook;
    workbook.write(3, 2, QStringLiteral("PolicyNum:1"));
    workbook.write(3, 3, QStringLiteral("8"));
    workbook.write(7, 1, QStringLiteral("Num"));
    workbook.write(7, 3, QStringLiteral("Label"));
    workbook.write(7, 4, QStringLiteral("FPS"));
    for (int i = 0; i < rows; ++i) {
        workbook.write(8 + i, 1, i + 1.0);
        workbook.write(8 + i, 3, QStringLiteral("label%1").arg(i / labelRows + 1));
        workbook.write(8 + i, 4, fps);
    }
    workbook.write(8 + rows + 2, 3, QStringLiteral("Avg"));
    return workbook.saveAs(fileName);
}

#endif // WORKBOOKFIXTURE_H
