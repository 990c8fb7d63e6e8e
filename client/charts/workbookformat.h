#ifndef WORKBOOKFORMAT_H
#define WORKBOOKFORMAT_H

#include "format.h"

// The look of the session workbook's cells: centred, and in the "宋体"
// 10-point font unless the spreadsheet program's default font is asked for.
QXlsx::Format workbookFormat(bool songti = true);

#endif // WORKBOOKFORMAT_H
