// Saves and reads workbooks the size of 1-hour and 10-hour sessions through
// the workbook layer, and sets them against libxlsxwriter writing the same
// cells directly and openpyxl reading the file in read-only mode. Every
// measurement runs in a process of its own so that its peak memory is its own.
#include "childmeasure.h"
#include "document.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

namespace {

// One row per second of the session: number, time, label, then the curves.
constexpr int kCurves = 60;
// Counted from 1, as the workbook layer does; the 60 curves fill columns 4 to 63. saveDirectly
// subtracts one for libxlsxwriter.
constexpr int kFirstCurveColumn = 4;

// Gives 0 to 999.99 with at most two decimals, the same for both writers: row 1 and curve 2 give
// (31 + 34) / 100 = 0.65. At 36000 rows the products stay far inside the range of int.
double sample(int row, int curve)
{
    return ((row * 31 + curve * 17) % 100000) / 100.0;
}

// Rows count from 1, so row 1 is 00:00:01 and row 3600 is 01:00:00.
QString timeText(int row)
{
    return QStringLiteral("2024-05-01_%1:%2:%3")
        .arg(row / 3600 % 24, 2, 10, QLatin1Char('0'))
        .arg(row / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(row % 60, 2, 10, QLatin1Char('0'));
}

// Because rows start at 1, "label1" covers 599 rows, and row 600 already begins "label2".
QString labelText(int row)
{
    return QStringLiteral("label%1").arg(row / 600 + 1);
}

// The session's order: the first columns row by row, then each curve's
// column top to bottom.
bool saveThroughLayer(int rows, const QString& path)
{
    QXlsx::Format format;
    format.setHorizontalAlignment(QXlsx::Format::AlignHCenter);
    format.setFontName(QStringLiteral("宋体"));
    format.setFontSize(10);
    QXlsx::Document document;
    // The curve loop further down returns to these rows, so the document has to accept cells for
    // any earlier row until saveAs.
    for (int row = 1; row <= rows; ++row) {
        document.write(row, 1, row, format);
        document.write(row, 2, timeText(row), format);
        document.write(row, 3, labelText(row), format);
    }
    for (int curve = 0; curve < kCurves; ++curve) {
        for (int row = 1; row <= rows; ++row)
            document.write(row, kFirstCurveColumn + curve, sample(row, curve), format);
    }
    return document.saveAs(path);
}

// Writes the cells of saveThroughLayer in another order: each row is completed before the next, as
// constant-memory mode can't go back to a flushed row.
bool saveDirectly(int rows, const QString& path)
{
    // A named variable, because the options hold only a pointer into it; it lives until after the
    // workbook is closed.
    QByteArray folder = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_format* format = workbook_add_format(workbook);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_font_name(format, "宋体");
    format_set_font_size(format, 10);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    // The row keeps counting from 1 for the values, so they match the layer's file, and only the
    // cell position is shifted to count from 0.
    for (int row = 1; row <= rows; ++row) {
        const lxw_row_t r = static_cast<lxw_row_t>(row - 1);
        worksheet_write_number(sheet, r, 0, row, format);
        worksheet_write_string(sheet, r, 1, timeText(row).toUtf8().constData(), format);
        worksheet_write_string(sheet, r, 2, labelText(row).toUtf8().constData(), format);
        for (int curve = 0; curve < kCurves; ++curve)
            worksheet_write_number(sheet, r, static_cast<lxw_col_t>(kFirstCurveColumn - 1 + curve),
                                   sample(row, curve), format);
    }
    // The file is put together here, so the close belongs to the timed work, and its result
    // decides whether the save counts as successful.
    return workbook_close(workbook) == LXW_NO_ERROR;
}

// Looks up every cell of the used range and succeeds only if none is missing: 3600 rows of 63
// columns must give 226,800 cells. Presence is checked, not the values.
bool readThroughLayer(const QString& path)
{
    const QXlsx::Document document(path);
    if (!document.isLoaded())
        return false;
    const QXlsx::CellRange range = document.dimension();
    long cells = 0;
    for (int row = range.firstRow(); row <= range.lastRow(); ++row) {
        for (int column = range.firstColumn(); column <= range.lastColumn(); ++column)
            cells += document.cellAt(row, column).has_value();
    }
    // The cast comes before the multiplication, so the product is computed as long and not as int.
    return cells == static_cast<long>(range.rowCount()) * range.columnCount();
}

// Child mode: runs one operation and prints "seconds peakKiB".
int runOne(const QString& mode, int rows, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    // An unknown mode leaves this false and the child exits with 1.
    bool ok = false;
    if (mode == QLatin1String("save"))
        ok = saveThroughLayer(rows, path);
    else if (mode == QLatin1String("direct"))
        ok = saveDirectly(rows, path);
    else if (mode == QLatin1String("read"))
        ok = readThroughLayer(path);
    const double seconds = timer.nsecsElapsed() / 1e9;
    printChildMeasure(seconds);
    return ok ? 0 : 1;
}

int runAll()
{
    QTemporaryDir folder;
    const QString self = QCoreApplication::applicationFilePath();
    QTextStream out(stdout);
    out << "rows    save[s] direct[s] save/direct  read[s] openpyxl[s] openpyxl/read"
           "  save[MiB] direct[MiB] read[MiB] openpyxl[MiB]  size[MiB]\n";
    // The layer's save must run before the two reads, which both open the file it wrote. The
    // temporary folder and its workbooks go when runAll returns.
    for (const int rows : {3600, 36000}) {
        const QString layerFile = folder.filePath(QStringLiteral("layer%1.xlsx").arg(rows));
        const QString directFile = folder.filePath(QStringLiteral("direct%1.xlsx").arg(rows));
        const QString count = QString::number(rows);
        const ChildMeasure save = measureChild(self, {QStringLiteral("save"), count, layerFile});
        const ChildMeasure direct = measureChild(self, {QStringLiteral("direct"), count, directFile});
        const ChildMeasure read = measureChild(self, {QStringLiteral("read"), count, layerFile});
        const ChildMeasure openpyxl =
            measureChild(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(QUOR_XLSX_BENCH_DIR "/openpyxl_read.py"), layerFile});
        // The arguments fill the markers in ascending order, so they have to stay in the order of
        // the heading. Ratios above 1 mean the layer saves slower than the direct writer, or reads
        // faster than openpyxl.
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12\n")
                   .arg(rows, -6)
                   .arg(save.seconds, 8, 'f', 3)
                   .arg(direct.seconds, 9, 'f', 3)
                   .arg(save.seconds / direct.seconds, 11, 'f', 2)
                   .arg(read.seconds, 8, 'f', 3)
                   .arg(openpyxl.seconds, 11, 'f', 3)
                   .arg(openpyxl.seconds / read.seconds, 13, 'f', 1)
                   .arg(save.peakMiB, 10, 'f', 1)
                   .arg(direct.peakMiB, 11, 'f', 1)
                   .arg(read.peakMiB, 9, 'f', 1)
                   .arg(openpyxl.peakMiB, 13, 'f', 1)
                   .arg(QFileInfo(layerFile).size() / 1048576.0, 10, 'f', 1);
        out.flush();
    }
    out << "targets: save/direct <= 1.5, openpyxl/read >= 5\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before arguments() and applicationFilePath() are used; no widgets are involved, so
    // the core application is enough.
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // Four arguments, the program name included, mark a child started by runAll; any other count
    // runs the full comparison.
    if (arguments.size() == 4)
        return runOne(arguments.at(1), arguments.at(2).toInt(), arguments.at(3));
    return runAll();
}
