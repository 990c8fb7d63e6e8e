/*
 * Checks the QXlsx layer against workbooks from Python scripts, in both directions. First, one
 * temporary folder is filled with generated files, and the later tests look up their inputs there
 * by file name. One test writes a workbook through Document and compares a JSON dump of it with
 * what was written. The others are table driven: a _data slot lists files with limits and expected
 * cells or error texts, and the slot of the same name loads each row through Document or straight
 * through WorkbookReader.
 */
#include "cellreference.h"
#include "document.h"
#include "workbookreader.h"
#include "worksheet.h"
#include "../pythonrun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

#include <sys/stat.h>

using namespace QXlsx;

using Cells = QVector<QPair<QString, QVariant>>;
// QTest columns and QFETCH handle values by metatype, and this makes the cell list one, so that a
// data table can carry it.
Q_DECLARE_METATYPE(Cells)

namespace {

const QString kSongti = QStringLiteral("宋体");

QString script(const char* name)
{
    // The script folder is a macro that must expand to a string literal, because it is joined with
    // the slash at compile time.
    return QStringLiteral(QUOR_XLSX_SCRIPTS "/") + QLatin1String(name);
}

// Runs one of the helper scripts; its standard output, or a failed test.
// The width a spreadsheet file stores for a column shown w characters wide
// (the characters plus the cell padding, in 1/256 steps).
double storedWidth(double width)
{
    // Rounds down to a whole 1/256, so the result can be compared exactly. For 20 characters: (140
    // + 5) / 7 * 256 is 5302.86, cut to 5302, which gives 20.7109375.
    return std::floor((width * 7 + 5) / 7 * 256) / 256;
}

// What one cell should look like after the round trip. The same entries drive the writing and the
// comparison, so a text cell added to the map is tested without further code.
struct Written
{
    QVariant value; // invalid for a styled blank
    bool songti;    // the 宋体 10-point font, else the default font
    bool centred;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// is not a test itself but fills the table for the slot it is named after, so the two names must
// stay in step.
class TestOpenpyxl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openpyxlReadsWhatTheLayerWrites();
    void readsOpenpyxlWorkbooks_data();
    void readsOpenpyxlWorkbooks();
    void readsCraftedWorkbooksWithinLimits_data();
    void readsCraftedWorkbooksWithinLimits();
    void refusesDamagedWorkbooks_data();
    void refusesDamagedWorkbooks();
    void refusesTooManyStrings_data();
    void refusesTooManyStrings();

private:
    // Lives as long as the test object and is deleted with its contents, so the generated files
    // are there for all the tests and none stays behind.
    QTemporaryDir m_folder;
};

// Qt Test calls this before the other tests and skips them if it fails, so they can rely on the
// folder being filled.
void TestOpenpyxl::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(runPython({script("make_workbooks.py"), m_folder.path()}));
    // The FIFO is made here with the POSIX call, which returns 0 on success and fails if the name
    // is already taken. The path goes through encodeName because mkfifo expects the file system's
    // own bytes.
    QCOMPARE(::mkfifo(QFile::encodeName(m_folder.filePath(QStringLiteral("fifo.xlsx"))).constData(), 0600), 0);
}

void TestOpenpyxl::openpyxlReadsWhatTheLayerWrites()
{
    Format songti;
    songti.setHorizontalAlignment(Format::AlignHCenter);
    songti.setFontName(kSongti);
    songti.setFontSize(10);
    Format centred;
    centred.setHorizontalAlignment(Format::AlignHCenter);

    Document document;
    // C3 and D3 hold texts that look like a number and a formula, and C8 one that looks like a
    // function call. They must come back as strings, which the type check below proves.
    const QMap<QString, Written> texts = {
        {QStringLiteral("A1"), {QStringLiteral("Packge Name"), true, true}},
        {QStringLiteral("A3"), {QStringLiteral("Pixel 7"), true, true}},
        {QStringLiteral("B3"), {QStringLiteral("PolicyNum:2"), true, true}},
        {QStringLiteral("C3"), {QStringLiteral("4"), true, true}},
        {QStringLiteral("D3"), {QStringLiteral("=4"), true, true}},
        {QStringLiteral("A7"), {QStringLiteral("Num"), true, true}},
        {QStringLiteral("B8"), {QStringLiteral("2024-05-01_10:00:01"), true, true}},
        {QStringLiteral("C8"), {QStringLiteral("=HYPERLINK(\"x\")"), true, true}},
        {QStringLiteral("F1"), {QStringLiteral("plain"), false, false}},
        {QStringLiteral("G1"), {QStringLiteral("centred"), false, true}},
    };
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const CellReference at = CellReference::fromString(it.key());
        document.write(at.row(), at.column(), it->value.toString(),
                       it->songti ? songti : it->centred ? centred : Format());
    }
    document.write(8, 1, 1.0, songti);
    // Two writes to D8: the later number must replace the text entirely, so the dump has to show
    // 59.94 with type n and not a string.
    document.write(8, 4, QStringLiteral("overwritten"), songti);
    document.write(8, 4, 59.94, songti);
    document.write(9, 4, -0.25, songti);
    document.write(7, 5, QStringLiteral("frame_1[ms]"), songti);
    document.write(7, 5, QString()); // removed again, as with frame times off
    // NaN has no number to store. With a format the cell stays as a styled blank, so D10 is
    // expected below without a value, while the unformatted infinity in D11 must leave no cell at
    // all.
    document.write(10, 4, std::numeric_limits<double>::quiet_NaN(), songti);
    document.write(11, 4, std::numeric_limits<double>::infinity()); // no format: no cell
    document.setColumnWidth(2, 20);
    // No cell is left in column E once E7 is removed, so this also checks that a width is saved
    // for a column without cells.
    document.setColumnWidth(5, 12);
    // The new sheet becomes the current one: the writes and the width that follow are expected on
    // thermalZone and not on Sheet1.
    QVERIFY(document.addSheet(QStringLiteral("thermalZone")));
    document.write(1, 1, QStringLiteral("battery"));
    document.write(2, 1, 36500.0);
    document.setColumnWidth(1, 8);

    const QString path = m_folder.filePath(QStringLiteral("written.xlsx"));
    QVERIFY2(document.saveAs(path), qPrintable(document.errorString()));
    QByteArray dump;
    QVERIFY(runPython({script("dump_workbook.py"), path}, &dump));
    // Output that is not valid JSON gives an empty array here, so the size check below also
    // catches a broken dump.
    const QJsonArray sheets = QJsonDocument::fromJson(dump).array();
    QCOMPARE(sheets.size(), 2);

    // Adds the cells that were not written as text. E7 and D11 are left out on purpose, and the
    // comparison of the key lists then fails if either of them was saved.
    QMap<QString, Written> expected = texts;
    expected.insert(QStringLiteral("A8"), {1.0, true, true});
    expected.insert(QStringLiteral("D8"), {59.94, true, true});
    expected.insert(QStringLiteral("D9"), {-0.25, true, true});
    expected.insert(QStringLiteral("D10"), {QVariant(), true, true});
    const QJsonObject first = sheets.at(0).toObject();
    QCOMPARE(first.value(QLatin1String("name")).toString(), QStringLiteral("Sheet1"));
    const QJsonObject cells = first.value(QLatin1String("cells")).toObject();
    // Both key lists are sorted as strings, D10 before D3, so they match without being put in cell
    // order. Comparing whole lists finds surplus cells as well as lost ones.
    QCOMPARE(cells.keys(), QStringList(expected.keys()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QJsonObject cell = cells.value(it.key()).toObject();
        const QJsonValue value = cell.value(QLatin1String("value"));
        if (it->value.isValid())
            QCOMPARE(value.toVariant(), it->value);
        else
            QVERIFY2(value.isNull(), qPrintable(it.key()));
        // Checked apart from the value, so that the text "4" cannot pass for the number 4. A blank
        // cell has no value but is still reported as n, like a number.
        QCOMPARE(cell.value(QLatin1String("type")).toString(),
                 QString(it->value.type() == QVariant::String ? "s" : "n"));
        QCOMPARE(cell.value(QLatin1String("font")).toString(),
                 it->songti ? kSongti : QStringLiteral("Calibri"));
        QCOMPARE(cell.value(QLatin1String("size")).toDouble(), it->songti ? 10.0 : 11.0);
        // A cell without alignment may be null or empty in the dump: toString gives an empty
        // string either way, which equals QString().
        QCOMPARE(cell.value(QLatin1String("align")).toString(),
                 it->centred ? QStringLiteral("center") : QString());
    }
    const QJsonObject widths = first.value(QLatin1String("widths")).toObject();
    // Just the two columns given a width may appear, so default widths must not be written out for
    // the others.
    QCOMPARE(widths.keys(), (QStringList{QStringLiteral("B"), QStringLiteral("E")}));
    QCOMPARE(widths.value(QLatin1String("B")).toDouble(), storedWidth(20));
    QCOMPARE(widths.value(QLatin1String("E")).toDouble(), storedWidth(12));

    const QJsonObject zones = sheets.at(1).toObject();
    QCOMPARE(zones.value(QLatin1String("name")).toString(), QStringLiteral("thermalZone"));
    const QJsonObject zoneCells = zones.value(QLatin1String("cells")).toObject();
    QCOMPARE(zoneCells.keys(), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
    QCOMPARE(zoneCells.value(QLatin1String("A1")).toObject().value(QLatin1String("value")).toString(),
             QStringLiteral("battery"));
    QCOMPARE(zoneCells.value(QLatin1String("A2")).toObject().value(QLatin1String("value")).toDouble(),
             36500.0);
    QCOMPARE(zones.value(QLatin1String("widths")).toObject().value(QLatin1String("A")).toDouble(),
             storedWidth(8));
}

void TestOpenpyxl::readsOpenpyxlWorkbooks_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Cells>("cells");
    // Cells that must not exist, as opposed to cells that exist without a value.
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QString>("dimension");

    // plain.xlsx as openpyxl writes it; the same content with shared strings
    // and with a dimension claiming the whole sheet.
    const Cells plain = {
        {"A1", "Num"}, {"B1", "Time"}, {"C1", "Label"}, {"D1", "FPS"}, {"E1", "ok"},
        {"F1", "batTemp[°C]"}, {"A2", 1.0}, {"B2", "2024-01-01_10:00:01"}, {"C2", "label1"},
        {"D2", 59.5}, {"E2", true}, {"F2", 36.6}, {"A3", 2.0}, {"D3", 60.25}, {"E3", false},
        {"F3", "宋体"}, {"A4", 3.0}, {"D4", -0.0015}, {"F4", 1e20},
        {"D5", QVariant()}, // a formula saved without its result
        {"G10", "far"}};
    // Gaps between filled cells (C3, E4), beside the empty formula cell D5 (A5), directly above
    // the last cell (G9) and one column past it (H10). A5 must be absent while D5 is present with
    // an invalid value.
    const QStringList gaps = {"C3", "E4", "A5", "G9", "H10"};
    QTest::newRow("inline strings (openpyxl)") << "plain.xlsx" << plain << gaps << "A1:G10";
    QTest::newRow("shared strings") << "shared.xlsx" << plain << gaps << "A1:G10";
    QTest::newRow("huge dimension") << "hugedimension.xlsx" << plain << gaps << "A1:G10";
    QTest::newRow("inline rich text, str, e, rows and cells without r")
        << "inline.xlsx"
        << Cells{{"A1", "inline text"}, {"B1", "bold and plain"}, {"C1", "ab"}, {"A2", true},
                 {"B2", 2.5}, {"C2", 7.0}, {"A3", "<&>"}, {"C3", "#N/A"}}
        << QStringList{"B3", "D1"} << "A1:C3";
    QTest::newRow("shared rich text")
        << "richtext.xlsx" << Cells{{"A1", "Label"}, {"B1", "  spaced  "}} << QStringList{"C1"}
        << "A1:B1";
}

void TestOpenpyxl::readsOpenpyxlWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(Cells, cells);
    QFETCH(QStringList, missing);
    QFETCH(QString, dimension);

    Document document(m_folder.filePath(file));
    QVERIFY2(document.isLoaded(), qPrintable(document.errorString()));
    QCOMPARE(document.sheetNames().size(), 2);
    QCOMPARE(document.sheetNames().at(1), QStringLiteral("thermalZone"));
    for (const auto& expected : cells) {
        const CellReference at = CellReference::fromString(expected.first);
        // Read before a sheet is selected, so the expected cells also pin down which sheet is
        // current after loading.
        const std::optional<Cell> cell = document.cellAt(at.row(), at.column());
        // The test returns here if the cell is absent, so the optional is not dereferenced empty
        // below.
        QVERIFY2(cell, qPrintable(expected.first));
        QCOMPARE(cell->value(), expected.second);
    }
    for (const QString& gap : missing) {
        const CellReference at = CellReference::fromString(gap);
        QVERIFY2(!document.cellAt(at.row(), at.column()), qPrintable(gap));
    }
    const CellRange range = document.dimension();
    const QStringList corners = dimension.split(QLatin1Char(':'));
    QCOMPARE(range.firstRow(), CellReference::fromString(corners.at(0)).row());
    QCOMPARE(range.firstColumn(), CellReference::fromString(corners.at(0)).column());
    QCOMPARE(range.lastRow(), CellReference::fromString(corners.at(1)).row());
    QCOMPARE(range.lastColumn(), CellReference::fromString(corners.at(1)).column());

    // Selecting a sheet redirects cellAt: in the plain workbook A2 was 1.0 before this and must
    // now be 36500.
    QVERIFY(document.selectSheet(QStringLiteral("thermalZone")));
    QCOMPARE(document.cellAt(2, 1)->value(), QVariant(36500.0));
}

void TestOpenpyxl::readsCraftedWorkbooksWithinLimits_data()
{
    QTest::addColumn<QString>("file");
    // The limit given to the reader, not an expected count. With 100, the 50 shared texts fit when
    // counted once, but counted for each of 5,000 links they would make 250,000.
    QTest::addColumn<qint64>("cells");
    // For the far rows this is 1 MiB for 100 sheets. One byte per row up to row 1,048,576 would
    // use that up on a single sheet, so the row passes only if empty rows cost nothing.
    QTest::addColumn<qint64>("memoryBytes");
    QTest::addColumn<int>("sheets");
    QTest::addColumn<Cells>("expected");
    QTest::addColumn<QString>("dimension");

    const ReadLimits defaults = WorkbookReader::defaultLimits();
    // Memory follows the cells, not their row numbers.
    QTest::newRow("one cell in the last row of each of 100 sheets")
        << "farrows.xlsx" << defaults.cells << qint64(1 << 20) << 100 << Cells{{"XFD1048576", 7.0}}
        << "XFD1048576:XFD1048576";
    // The range must be the box around all the cells, whatever order they come in: rows 1 to 10
    // and columns A to XFD, although no cell sits at XFD10.
    QTest::newRow("cells in descending column order")
        << "descending.xlsx" << defaults.cells << defaults.memoryBytes << 1
        << Cells{{"XFD1", 1.0}, {"A1", 1.0}, {"AAA5", 5.0}, {"A10", 10.0}} << "A1:XFD10";
    // Read once, its 50 texts count once.
    QTest::newRow("5,000 links to one shared-strings part")
        << "sharedlinks.xlsx" << qint64(100) << defaults.memoryBytes << 1 << Cells{{"A1", "text49"}}
        << "A1:A1";
    // A zip end record takes 22 bytes before its comment, so here both together are exactly 65,536
    // bytes. The next row uses the longest comment that the 16-bit length field allows, which puts
    // the start of the record 65,557 bytes before the end.
    QTest::newRow("archive comment of 65,514 bytes")
        << "comment65514.xlsx" << defaults.cells << defaults.memoryBytes << 1 << Cells{{"A1", 1.0}} << "A1:A1";
    QTest::newRow("archive comment of 65,535 bytes")
        << "comment65535.xlsx" << defaults.cells << defaults.memoryBytes << 1 << Cells{{"A1", 1.0}} << "A1:A1";
}

void TestOpenpyxl::readsCraftedWorkbooksWithinLimits()
{
    QFETCH(QString, file);
    QFETCH(qint64, cells);
    QFETCH(qint64, memoryBytes);
    QFETCH(int, sheets);
    QFETCH(Cells, expected);
    QFETCH(QString, dimension);

    ReadLimits limits = WorkbookReader::defaultLimits();
    limits.cells = cells;
    limits.memoryBytes = memoryBytes;
    // Uses the reader directly, because the limits are passed to its constructor.
    WorkbookReader reader(limits);
    std::vector<std::unique_ptr<Worksheet>> read;
    QVERIFY2(reader.read(m_folder.filePath(file), read), qPrintable(reader.errorString()));
    QCOMPARE(int(read.size()), sheets);
    // Each sheet is held to the same cells and range, so the file with 100 sheets is checked on
    // all of them.
    for (const auto& sheet : read) {
        for (const auto& cell : expected) {
            const CellReference at = CellReference::fromString(cell.first);
            const std::optional<Cell> found = sheet->cellAt(at.row(), at.column());
            QVERIFY2(found, qPrintable(cell.first));
            QCOMPARE(found->value(), cell.second);
        }
        const QStringList corners = dimension.split(QLatin1Char(':'));
        const CellRange range = sheet->dimension();
        QCOMPARE(range.firstRow(), CellReference::fromString(corners.at(0)).row());
        QCOMPARE(range.firstColumn(), CellReference::fromString(corners.at(0)).column());
        QCOMPARE(range.lastRow(), CellReference::fromString(corners.at(1)).row());
        QCOMPARE(range.lastColumn(), CellReference::fromString(corners.at(1)).column());
    }
}

void TestOpenpyxl::refusesDamagedWorkbooks_data()
{
    QTest::addColumn<QString>("file");
    // A part of the message that must appear, not the whole of it, so the wording around it can
    // change freely.
    QTest::addColumn<QString>("error");

    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    // XFD is column 24 * 676 + 6 * 26 + 4 = 16,384, the last one in the format, which makes XFE
    // the first column that must be refused. The next row does the same for rows, one past
    // 1,048,576.
    QTest::newRow("cell reference past XFD") << "badreference.xlsx" << "invalid cell reference \"XFE1\"";
    QTest::newRow("row past the last") << "badrow.xlsx" << "invalid row number \"1048577\"";
    QTest::newRow("shared string index out of range") << "badsharedindex.xlsx" << "invalid value";
    QTest::newRow("number that is none") << "badnumber.xlsx" << "invalid value";
    QTest::newRow("boolean that is none") << "badboolean.xlsx" << "invalid value";
    QTest::newRow("sheet XML cut short") << "badxml.xlsx" << "ends early";
    QTest::newRow("workbook without sheets") << "nosheet.xlsx" << "no worksheet";
    QTest::newRow("a thousand and one sheets") << "manysheets.xlsx" << "more than 1000 sheets";
    // Expects the name of the damaged part in the message, so that the user learns where the file
    // is broken.
    QTest::newRow("damaged compressed data") << "corrupt.xlsx" << sheet;
    QTest::newRow("checksum mismatch") << "badchecksum.xlsx" << "checksum mismatch";
    QTest::newRow("truncated zip") << "truncated.xlsx" << "not a readable zip archive";
    QTest::newRow("text file") << "notzip.xlsx" << "not a readable zip archive";
    QTest::newRow("empty file") << "empty.xlsx" << "not a readable zip archive";
    QTest::newRow("zip without a workbook") << "noworkbook.xlsx" << "no workbook part";
    QTest::newRow("missing file") << "absent.xlsx" << "does not exist";
    // The dot resolves to the temporary folder itself, which exists but is no file.
    QTest::newRow("folder") << "." << "not a regular file";
    // Opening a FIFO would wait for a writer that never comes.
    QTest::newRow("FIFO") << "fifo.xlsx" << "not a regular file";
    QTest::newRow("text longer than 16 MiB") << "longtext.xlsx" << "longer than this program reads";
    QTest::newRow("two sheets in one part") << "twosheetsonepart.xlsx" << "named by more than one sheet";
}

void TestOpenpyxl::refusesDamagedWorkbooks()
{
    QFETCH(QString, file);
    QFETCH(QString, error);

    const Document document(m_folder.filePath(file));
    QVERIFY(!document.isLoaded());
    QVERIFY2(document.errorString().contains(error), qPrintable(document.errorString()));
    // A failed load must leave nothing half read: no sheets, no cell and an invalid range. The
    // calls must also work on a document that holds no sheet.
    QVERIFY(document.sheetNames().isEmpty());
    QVERIFY(!document.cellAt(1, 1));
    QVERIFY(!document.dimension().isValid());
}

// Shared strings beyond the limits are refused by their count, as the part
// declares it or as it holds them, before they are read.
void TestOpenpyxl::refusesTooManyStrings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("cells");
    // An empty text marks a row that must be read successfully.
    QTest::addColumn<QString>("error");

    const qint64 defaultCells = WorkbookReader::defaultLimits().cells;
    // One string is held, far below the cell limit, so the refusal must come from the declared
    // count and name memory.
    QTest::newRow("16 M declared, one held") << "declaredstrings.xlsx" << defaultCells << "MiB of memory";
    // The limit is one below the 70,000 strings held, so counting a single string too few would
    // let the file through. The next row raises the limit to 70,001 and the same file must be
    // read.
    QTest::newRow("70,000 held, none declared") << "manystrings.xlsx" << qint64(69999) << "more than 69999 cells";
    QTest::newRow("70,000 held, within the limits") << "manystrings.xlsx" << qint64(70001) << QString();
}

void TestOpenpyxl::refusesTooManyStrings()
{
    QFETCH(QString, file);
    QFETCH(qint64, cells);
    QFETCH(QString, error);

    ReadLimits limits = WorkbookReader::defaultLimits();
    limits.cells = cells;
    WorkbookReader reader(limits);
    std::vector<std::unique_ptr<Worksheet>> sheets;
    // Success is expected exactly when no error text is given. The check after it then holds by
    // itself, since every string contains the empty one.
    QCOMPARE(reader.read(m_folder.filePath(file), sheets), error.isEmpty());
    QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOpenpyxl)
#include "tst_openpyxl.moc"
