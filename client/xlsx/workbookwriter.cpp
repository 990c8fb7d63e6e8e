/*
 * Turns in-memory worksheets into an .xlsx file in two stages. saveAs() first has libxlsxwriter
 * build the package in a temporary file, then copies that file over the target through a
 * QSaveFile, so a failure in either stage leaves an existing target as it was. Within the first
 * stage the formats are created before the sheets, since cells refer to them by index. Errors
 * travel back as false, with the message kept in m_error.
 */
#include "workbookwriter.h"

#include "scopedcnumericlocale.h"
#include "worksheet.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace QXlsx {

namespace {

constexpr qint64 kCopyChunkBytes = 1024 * 1024;

// libxlsxwriter takes narrow file names: the local encoding here, UTF-8 on
// Windows, where it opens files through the wide-character API.
QByteArray pathForLibrary(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString errorText(lxw_error error)
{
    return QString::fromUtf8(lxw_strerror(error));
}

// Only centring, a font name and a positive font size are passed on; anything else keeps the
// library's default. The workbook owns the returned format and frees it in workbook_close().
lxw_format* makeFormat(lxw_workbook* workbook, const Format& format)
{
    lxw_format* made = workbook_add_format(workbook);
    if (format.horizontalAlignment() == Format::AlignHCenter)
        format_set_align(made, LXW_ALIGN_CENTER);
    if (!format.fontName().isEmpty())
        format_set_font_name(made, format.fontName().toUtf8().constData());
    if (format.fontSize() > 0)
        format_set_font_size(made, format.fontSize());
    return made;
}

lxw_error writeCell(lxw_worksheet* sheet, int row, int column, const Cell& cell, lxw_format* format)
{
    // Worksheet counts rows and columns from 1, libxlsxwriter from 0: row 1, column 1 becomes 0,
    // 0.
    const lxw_row_t r = static_cast<lxw_row_t>(row - 1);
    const lxw_col_t c = static_cast<lxw_col_t>(column - 1);
    switch (cell.cellType()) {
    case Cell::NumberType:
        return worksheet_write_number(sheet, r, c, cell.number(), format);
    case Cell::StringType:
        return worksheet_write_string(sheet, r, c, cell.text().toUtf8().constData(), format);
    case Cell::BooleanType:
        return worksheet_write_boolean(sheet, r, c, cell.number() != 0.0, format);
    case Cell::BlankType:
        // libxlsxwriter ignores a blank cell without a format, so a blank in format 0 leaves
        // nothing in the file.
        break;
    }
    return worksheet_write_blank(sheet, r, c, format);
}

} // namespace

// Both arguments are kept as references, so they must outlive the writer.
WorkbookWriter::WorkbookWriter(const std::vector<std::unique_ptr<Worksheet>>& sheets,
                               const QVector<Format>& formats)
    : m_sheets(sheets)
    , m_formats(formats)
{
}

bool WorkbookWriter::saveAs(const QString& fileName)
{
    if (m_sheets.empty())
        return fail(QStringLiteral("The workbook has no sheet to save."));
    // The object stays alive through both stages because its destructor deletes the file. It is
    // closed before the library opens the same path by name.
    QTemporaryFile package(QDir::tempPath() + QLatin1String("/quor_xlsx_XXXXXX.xlsx"));
    if (!package.open())
        return fail(QStringLiteral("Cannot create a temporary file: %1").arg(package.errorString()));
    package.close();
    return writePackage(package.fileName()) && copyInto(package.fileName(), fileName);
}

QString WorkbookWriter::errorString() const
{
    return m_error;
}

bool WorkbookWriter::writePackage(const QString& path)
{
    const QByteArray file = pathForLibrary(path);
    // A named variable, since options.tmpdir only points into its buffer, which has to last until
    // workbook_close().
    QByteArray temporaryFolder = pathForLibrary(QDir::tempPath());
    const ScopedCNumericLocale numbers;
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = temporaryFolder.data();
    lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        return fail(QStringLiteral("Cannot start a workbook in %1.").arg(path));
    const bool written = writeSheets(workbook);
    // Closing also frees the workbook, so it happens even after writeSheets() failed; in that case
    // the earlier, more precise message is kept.
    const lxw_error closed = workbook_close(workbook);
    if (written && closed != LXW_NO_ERROR)
        return fail(QStringLiteral("The workbook could not be written: %1").arg(errorText(closed)));
    return written;
}

bool WorkbookWriter::writeSheets(lxw_workbook* workbook)
{
    // Slot 0 is null, the library's default format, which keeps the indexes aligned: a cell with
    // format 2 gets the one made from m_formats.at(2). Each cell's format must therefore be a
    // valid index here.
    std::vector<lxw_format*> formats{nullptr};
    for (int i = 1; i < m_formats.size(); ++i)
        formats.push_back(makeFormat(workbook, m_formats.at(i)));
    for (const auto& sheet : m_sheets) {
        if (!writeSheet(workbook, *sheet, formats))
            return false;
    }
    return true;
}

bool WorkbookWriter::writeSheet(lxw_workbook* workbook, const Worksheet& sheet,
                                const std::vector<lxw_format*>& formats)
{
    lxw_worksheet* target = workbook_add_worksheet(workbook, sheet.name().toUtf8().constData());
    if (!target)
        return fail(QStringLiteral("The sheet name \"%1\" is not accepted.").arg(sheet.name()));
    for (const auto& width : sheet.columnWidths()) {
        const lxw_col_t column = static_cast<lxw_col_t>(width.first - 1);
        worksheet_set_column(target, column, column, width.second, nullptr);
    }
    // Constant-memory mode takes the cells in row order.
    return sheet.forEachCell([&](int row, int column, const Cell& cell, int format) {
        const lxw_error error = writeCell(target, row, column, cell, formats[format]);
        // A failure returns false, which ends forEachCell() and so the whole save. Name and error
        // text go into one arg() call, so a "%4" inside the sheet name is not replaced.
        return error == LXW_NO_ERROR
               || fail(QStringLiteral("Row %1, column %2 of the sheet \"%3\": %4")
                           .arg(row)
                           .arg(column)
                           .arg(sheet.name(), errorText(error)));
    });
}

bool WorkbookWriter::copyInto(const QString& path, const QString& fileName)
{
    QFile package(path);
    QSaveFile target(fileName);
    if (!package.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read the temporary file: %1").arg(package.errorString()));
    if (!target.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, target.errorString()));
    while (!package.atEnd()) {
        const QByteArray chunk = package.read(kCopyChunkBytes);
        // An empty chunk before the end counts as a failure; otherwise the loop would never
        // finish.
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, target.errorString()));
    }
    if (!target.commit())
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, target.errorString()));
    return true;
}

bool WorkbookWriter::fail(const QString& message)
{
    m_error = message;
    return false;
}

} // namespace QXlsx
