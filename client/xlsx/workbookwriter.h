#pragma once

#include "format.h"

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

struct lxw_format;
struct lxw_workbook;

namespace QXlsx {

class Worksheet;

// Writes worksheets as an .xlsx package through libxlsxwriter, row by row
// (its constant-memory mode), and puts the file in place only once the
// package is complete.
class WorkbookWriter
{
public:
    WorkbookWriter(const std::vector<std::unique_ptr<Worksheet>>& sheets,
                   const QVector<Format>& formats);

    bool saveAs(const QString& fileName);
    QString errorString() const;

private:
    bool writePackage(const QString& path);
    bool writeSheets(lxw_workbook* workbook);
    bool writeSheet(lxw_workbook* workbook, const Worksheet& sheet,
                    const std::vector<lxw_format*>& formats);
    bool copyInto(const QString& path, const QString& fileName);
    bool fail(const QString& message);

    const std::vector<std::unique_ptr<Worksheet>>& m_sheets;
    const QVector<Format>& m_formats;
    QString m_error;
};

} // namespace QXlsx
