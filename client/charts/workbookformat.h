#ifndef WORKBOOKFORMAT_H
#define WORKBOOKFORMAT_H

#include "format.h"

// The look of the session workbook's cells: centred, and in the "宋体"
// 10-point font unless the spreadsheet program's default font is asked for.
QXlsx::Format workbookFormat(bool songti = true);

// A sample as the workbook stores it: the value as QString::number(value,
// 'f', 2) prints it, read back, so what is shown is exactly what is stored.
double roundedToCents(double value);

#endif // WORKBOOKFORMAT_H
