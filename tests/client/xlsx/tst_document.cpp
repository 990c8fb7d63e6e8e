/*
 * Checks spreadsheet documents by writing cells and sheets in memory, saving them into a temporary
 * folder and reading the files back. Most tests go through Document, whose writes and lookups act
 * on its current sheet; WorkbookReader is used directly where limits, the number of sheets or a
 * cancel flag have to be set. Tests build their own documents and folders and share no state, so
 * their order does not matter. The one test that changes the process locale restores it through a
 * scope guard.
 */
#include "cellreference.h"
#include "document.h"
#include "workbookreader.h"
#include "worksheet.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <limits>

using namespace QXlsx;

namespace {

// Without a font the result still differs from a default Format because of its alignment. Tests
// depend on that: an empty text written with it leaves a blank cell, whereas with a default format
// it removes the cell.
Format centred(const QString& font = QString())
{
    Format format;
    format.setHorizontalAlignment(Format::AlignHCenter);
    format.setFontName(font);
    format.setFontSize(font.isEmpty() ? 0 : 10);
    return format;
}

// A blank cell is expected as an invalid QVariant of a cell that exists.
void compareCell(const Document& document, int row, int column, const QVariant& expected)
{
    const std::optional<Cell> cell = document.cellAt(row, column);
    QVERIFY2(cell, qPrintable(QStringLiteral("no cell at %1,%2").arg(row).arg(column)));
    QCOMPARE(cell->value(), expected);
}

} // namespace

class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void cellReference_data();
    void cellReference();
    void lastWriteWinsAndTextStaysText();
    void blanksAndErasures();
    void positionsOutsideTheSheetAreRefused();
    void dimensionSpansTheCells();
    void anyWritingOrderKeepsEveryCell();
    void sheets();
    void sheetNames_data();
    void sheetNames();
    void roundTrip();
    void failedSaveKeepsTheOldFile();
    void saveIntoMissingFolderFails();
    void numbersIgnoreADecimalCommaLocale();
    void readLimitsRefuseLargeFiles_data();
    void readLimitsRefuseLargeFiles();
    void readsTheFirstSheetsOnly();
    void readingStopsWhenCancelled();
};

// Columns are counted in letters from A = 1, so AA is 26 + 1 = 27 and XFD is 24 * 676 + 6 * 26 + 4
// = 16384. The zeros in refused rows are placeholders that are not compared.
void TestDocument::cellReference_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("valid");

    QTest::newRow("A1") << "A1" << 1 << 1 << true;
    QTest::newRow("Z9") << "Z9" << 9 << 26 << true;
    QTest::newRow("AA10") << "AA10" << 10 << 27 << true;
    QTest::newRow("last cell") << "XFD1048576" << 1048576 << 16384 << true;
    QTest::newRow("column past XFD") << "XFE1" << 0 << 0 << false;
    QTest::newRow("row past the end") << "A1048577" << 0 << 0 << false;
    QTest::newRow("row 0") << "A0" << 0 << 0 << false;
    QTest::newRow("four letters") << "AAAA1" << 0 << 0 << false;
    QTest::newRow("eight digits") << "A10485760" << 0 << 0 << false;
    // Far more digits than a 64-bit integer holds; the number must not wrap round into a valid
    // row.
    QTest::newRow("huge digits") << "A99999999999999999999" << 0 << 0 << false;
    QTest::newRow("no row") << "AB" << 0 << 0 << false;
    QTest::newRow("no column") << "12" << 0 << 0 << false;
    QTest::newRow("lower case") << "a1" << 0 << 0 << false;
    QTest::newRow("trailing text") << "A1B" << 0 << 0 << false;
    QTest::newRow("sign") << "A-1" << 0 << 0 << false;
    QTest::newRow("empty") << "" << 0 << 0 << false;
}

void TestDocument::cellReference()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, valid);

    const CellReference reference = CellReference::fromString(text);
    QCOMPARE(reference.isValid(), valid);
    // Row and column are compared for valid references alone; the test makes no demand on them
    // otherwise.
    if (valid) {
        QCOMPARE(reference.row(), row);
        QCOMPARE(reference.column(), column);
    }
}

void TestDocument::lastWriteWinsAndTextStaysText()
{
    Document document;
    // The second write to a position replaces the type along with the value, here text by number
    // and in the next pair number by text.
    QVERIFY(document.write(1, 1, QStringLiteral("Num")));
    QVERIFY(document.write(1, 1, 42.5));
    QVERIFY(document.write(1, 2, 7.0));
    QVERIFY(document.write(1, 2, QStringLiteral("seven")));
    // A leading "=" does not make a formula: the text is stored and read as a plain string.
    QVERIFY(document.write(2, 1, QStringLiteral("=SUM(A1:B1)"), centred()));

    QCOMPARE(document.cellAt(1, 1)->cellType(), Cell::NumberType);
    compareCell(document, 1, 1, 42.5);
    QCOMPARE(document.cellAt(1, 2)->cellType(), Cell::StringType);
    compareCell(document, 1, 2, QStringLiteral("seven"));
    QCOMPARE(document.cellAt(2, 1)->cellType(), Cell::StringType);
    compareCell(document, 2, 1, QStringLiteral("=SUM(A1:B1)"));
    QVERIFY(!document.cellAt(3, 1));
}

// Numbers that are not finite, and empty texts, have no value to store. With a format the position
// stays as a blank cell; without one no cell remains, even if there was one before.
void TestDocument::blanksAndErasures()
{
    Document document;
    const Format format = centred(QStringLiteral("宋体"));
    document.write(1, 1, std::numeric_limits<double>::quiet_NaN());
    document.write(1, 2, std::numeric_limits<double>::infinity(), format);
    document.write(1, 3, -std::numeric_limits<double>::infinity(), format);
    document.write(1, 4, QStringLiteral("frame_1[ms]"), format);
    document.write(1, 4, QString()); // an empty text with the default format removes the cell
    document.write(1, 5, QStringLiteral("x"), format);
    // The same empty text as for column 4, but the format keeps the cell, which changes from
    // string to blank.
    document.write(1, 5, QString(), format);

    QVERIFY(!document.cellAt(1, 1));
    QCOMPARE(document.cellAt(1, 2)->cellType(), Cell::BlankType);
    compareCell(document, 1, 2, QVariant());
    QCOMPARE(document.cellAt(1, 3)->cellType(), Cell::BlankType);
    QVERIFY(!document.cellAt(1, 4));
    QCOMPARE(document.cellAt(1, 5)->cellType(), Cell::BlankType);
}

void TestDocument::positionsOutsideTheSheetAreRefused()
{
    Document document;
    QVERIFY(!document.write(0, 1, 1.0));
    QVERIFY(!document.write(1, 0, QStringLiteral("x")));
    QVERIFY(!document.write(CellReference::MaxRow + 1, 1, 1.0));
    QVERIFY(!document.write(1, CellReference::MaxColumn + 1, 1.0));
    QVERIFY(!document.setColumnWidth(0, 12));
    QVERIFY(!document.setColumnWidth(1, std::numeric_limits<double>::quiet_NaN()));
    // The refused calls must leave no trace, so the document still spans nothing.
    QVERIFY(!document.dimension().isValid());

    // The last row and column are themselves allowed; the limits are inclusive.
    QVERIFY(document.write(CellReference::MaxRow, CellReference::MaxColumn, 1.0));
    // A lookup outside the sheet gives an empty result, just as a lookup of an unused position
    // does.
    QVERIFY(!document.cellAt(0, 0));
    QVERIFY(!document.cellAt(-1, 5));
    compareCell(document, CellReference::MaxRow, CellReference::MaxColumn, 1.0);
}

void TestDocument::dimensionSpansTheCells()
{
    Document document;
    QCOMPARE(document.dimension().columnCount(), 0);
    document.write(3, 2, QStringLiteral("Stat"));
    document.write(7, 5, 1.0);
    document.write(5, 3, 2.0);

    CellRange range = document.dimension();
    QVERIFY(range.isValid());
    QCOMPARE(range.firstRow(), 3);
    QCOMPARE(range.firstColumn(), 2);
    QCOMPARE(range.lastRow(), 7);
    QCOMPARE(range.lastColumn(), 5);
    // Both ends count: rows 3 to 7 are 7 - 3 + 1 = 5 rows, columns 2 to 5 are 4 columns.
    QCOMPARE(range.rowCount(), 5);
    QCOMPARE(range.columnCount(), 4);

    // Removing the outermost cell shrinks the range. The cells left are (3,2) and (5,3), so it
    // ends at row 5, column 3.
    document.write(7, 5, QString());
    range = document.dimension();
    QCOMPARE(range.lastRow(), 5);
    QCOMPARE(range.lastColumn(), 3);
}

// Columns written bottom to top and right to left, numbers overwritten by
// texts and blanks inside runs of numbers, cells removed from their middle:
// the document, and the file it saves, hold exactly the last write of each
// position.
void TestDocument::anyWritingOrderKeepsEveryCell()
{
    Document document;
    QMap<QPair<int, int>, QVariant> expected;
    // Makes the same write to the document and to the map that serves as its model. The map
    // follows the rules for blanks: an empty text with a default format removes the entry, one
    // with a format leaves an invalid QVariant.
    const auto put = [&](int row, int column, const QVariant& value, const Format& format = Format()) {
        if (value.type() == QVariant::String)
            document.write(row, column, value.toString(), format);
        else
            document.write(row, column, value.toDouble(), format);
        if (value.type() == QVariant::String && value.toString().isEmpty() && format.isDefault())
            expected.remove({row, column});
        else
            expected[{row, column}] = value.type() == QVariant::String && value.toString().isEmpty()
                                          ? QVariant()
                                          : value;
    };
    // With at most 40 columns, row * 1000 + column is different for each position, so a value that
    // ends up in the wrong place is noticed.
    for (int column = 40; column >= 1; --column) {
        for (int row = 300; row >= 1; --row)
            put(row, column, row * 1000.0 + column);
    }
    // Rows 1, 8, 15 and so on: single texts that break up a column of numbers.
    for (int row = 1; row <= 300; row += 7)
        put(row, 5, QStringLiteral("text %1").arg(row), centred());
    for (int row = 2; row <= 300; row += 11)
        put(row, 9, QString(), centred()); // a blank that keeps its format
    for (int row = 3; row <= 300; row += 13)
        put(row, 12, QString()); // gone
    // The two ends of the column as well, after the gaps in its middle. The document still reaches
    // row 300 through other columns.
    put(300, 12, QString());
    put(1, 12, QString());
    // Numbers over a stretch that mixes numbers and texts; row 155, for example, was given a text
    // above.
    for (int row = 150; row <= 160; ++row)
        put(row, 5, row * 0.5, centred(QStringLiteral("宋体")));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("order.xlsx"));
    QVERIFY2(document.saveAs(path), qPrintable(document.errorString()));
    const Document read(path);
    QVERIFY2(read.isLoaded(), qPrintable(read.errorString()));
    // The same checks run on the document in memory and on the one read back, so a failure in the
    // first pass points at storing and not at the file.
    for (const Document* which : {static_cast<const Document*>(&document), &read}) {
        // Goes one row and one column past the data, where no cell may appear.
        for (int row = 1; row <= 301; ++row) {
            for (int column = 1; column <= 41; ++column) {
                const std::optional<Cell> cell = which->cellAt(row, column);
                const auto it = expected.constFind({row, column});
                QVERIFY2(cell.has_value() == (it != expected.constEnd()),
                         qPrintable(QStringLiteral("%1,%2").arg(row).arg(column)));
                if (cell)
                    QCOMPARE(cell->value(), *it);
            }
        }
        QCOMPARE(which->dimension().firstRow(), 1);
        QCOMPARE(which->dimension().lastRow(), 300);
        QCOMPARE(which->dimension().lastColumn(), 40);
    }
}

void TestDocument::sheets()
{
    Document document;
    // A new document already has one sheet, and that sheet is current.
    QCOMPARE(document.sheetNames(), QStringList{QStringLiteral("Sheet1")});
    document.write(1, 1, QStringLiteral("first"));

    // Selecting does not create a sheet; it has to be added first.
    QVERIFY(!document.selectSheet(QStringLiteral("thermalZone")));
    QVERIFY(document.addSheet(QStringLiteral("thermalZone")));
    QVERIFY(!document.cellAt(1, 1)); // the new sheet is current
    document.write(1, 1, QStringLiteral("zone0"));
    // Sheet names are compared without regard to case. The refused call also leaves the current
    // sheet as it was, as the value check below shows.
    QVERIFY(!document.addSheet(QStringLiteral("THERMALZONE")));
    QVERIFY(!document.selectSheet(QStringLiteral("missing")));
    compareCell(document, 1, 1, QStringLiteral("zone0"));

    QVERIFY(document.selectSheet(QStringLiteral("Sheet1")));
    compareCell(document, 1, 1, QStringLiteral("first"));
    QCOMPARE(document.sheetNames(),
             (QStringList{QStringLiteral("Sheet1"), QStringLiteral("thermalZone")}));
}

// Names may have up to 31 characters. The last row collides with the "Sheet1" that a new document
// starts with, since case does not count.
void TestDocument::sheetNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "thermalZone" << true;
    QTest::newRow("unicode and blanks") << "温度 zone" << true;
    QTest::newRow("31 characters") << QString(31, QLatin1Char('a')) << true;
    QTest::newRow("32 characters") << QString(32, QLatin1Char('a')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("bracket") << "a[1]" << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("star") << "a*" << false;
    QTest::newRow("question mark") << "a?" << false;
    QTest::newRow("leading apostrophe") << "'a" << false;
    QTest::newRow("taken, other case") << "sheet1" << false;
}

void TestDocument::sheetNames()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);

    Document document;
    QCOMPARE(document.addSheet(name), accepted);
    // A refused name must not leave a sheet behind.
    QCOMPARE(document.sheetNames().size(), accepted ? 2 : 1);
}

void TestDocument::roundTrip()
{
    // Texts that a file format based on XML can easily alter, such as markup characters, outer
    // blanks and line breaks, and numbers that need their full precision. The positions also cover
    // two-letter and three-letter columns and gaps between rows.
    const QVector<QPair<QString, QVariant>> values = {
        {QStringLiteral("A1"), QStringLiteral("Packge Name")},
        {QStringLiteral("B1"), QStringLiteral("batTemp[°C]")},
        {QStringLiteral("C1"), QStringLiteral("宋体")},
        {QStringLiteral("D1"), QStringLiteral("<&>\"' markup")},
        {QStringLiteral("E1"), QStringLiteral("  padded  ")},
        {QStringLiteral("F1"), QStringLiteral("=1+1")},
        {QStringLiteral("G1"), QStringLiteral("two\nlines\tand a tab")},
        {QStringLiteral("A2"), 0.1},
        {QStringLiteral("B2"), -12.5},
        {QStringLiteral("C2"), 59.94},
        {QStringLiteral("D2"), 1e-7},
        {QStringLiteral("E2"), 123456789.25},
        {QStringLiteral("F2"), 0.0},
        {QStringLiteral("AA100"), 3.0},
        {QStringLiteral("XFD3"), QStringLiteral("far right")},
    };
    Document written;
    for (const auto& value : values) {
        const CellReference at = CellReference::fromString(value.first);
        if (value.second.type() == QVariant::String)
            written.write(at.row(), at.column(), value.second.toString(), centred());
        else
            written.write(at.row(), at.column(), value.second.toDouble());
    }
    // A formatted NaN becomes a blank cell in A4, which must survive the file as a blank.
    written.write(4, 1, std::numeric_limits<double>::quiet_NaN(), centred());
    written.setColumnWidth(2, 20);
    // Adding a sheet makes it current, so the two writes after it go to the second sheet.
    written.addSheet(QStringLiteral("thermalZone"));
    written.write(1, 1, QStringLiteral("zone0"));
    written.write(2, 1, 36500.0);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("round trip.xlsx"));
    QVERIFY2(written.saveAs(path), qPrintable(written.errorString()));

    const Document read(path);
    QVERIFY2(read.isLoaded(), qPrintable(read.errorString()));
    QCOMPARE(read.sheetNames(), written.sheetNames());
    for (const auto& value : values) {
        const CellReference at = CellReference::fromString(value.first);
        // These values were written to the first sheet, so a loaded document has to start with
        // that sheet current.
        compareCell(read, at.row(), at.column(), value.second);
    }
    QCOMPARE(read.cellAt(1, 6)->cellType(), Cell::StringType);
    QCOMPARE(read.cellAt(4, 1)->cellType(), Cell::BlankType);
    // The far edges come from different cells: row 100 from AA100, the last column from XFD3.
    const CellRange range = read.dimension();
    QCOMPARE(range.firstRow(), 1);
    QCOMPARE(range.lastRow(), 100);
    QCOMPARE(range.firstColumn(), 1);
    QCOMPARE(range.lastColumn(), CellReference::MaxColumn);

    // A second, non-const document, because selecting a sheet changes which one is current.
    Document zones(path);
    QVERIFY(zones.selectSheet(QStringLiteral("thermalZone")));
    compareCell(zones, 1, 1, QStringLiteral("zone0"));
    compareCell(zones, 2, 1, 36500.0);
}

void TestDocument::failedSaveKeepsTheOldFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("session.xlsx"));
    Document good;
    good.write(1, 1, QStringLiteral("kept"));
    QVERIFY(good.saveAs(path));

    // Spreadsheet programs hold at most 32767 characters in a cell.
    Document tooLong;
    tooLong.write(1, 1, QStringLiteral("replaced"));
    // write() takes the long text; the length is refused when saving, after the file's first row
    // could already have been written out.
    tooLong.write(2, 3, QString(40000, QLatin1Char('x')));
    QVERIFY(!tooLong.saveAs(path));
    // The message names the cell, so a user can find the text that is too long.
    QVERIFY2(tooLong.errorString().contains(QLatin1String("Row 2, column 3")),
             qPrintable(tooLong.errorString()));

    const Document read(path);
    compareCell(read, 1, 1, QStringLiteral("kept"));
    // A failed save must not leave a temporary file beside the old one either.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("session.xlsx")});
}

void TestDocument::saveIntoMissingFolderFails()
{
    QTemporaryDir folder;
    Document document;
    document.write(1, 1, 1.0);
    // Saving does not create the missing folders; it fails and gives a reason.
    QVERIFY(!document.saveAs(folder.filePath(QStringLiteral("missing/folder/data.xlsx"))));
    QVERIFY(!document.errorString().isEmpty());
}

void TestDocument::numbersIgnoreADecimalCommaLocale()
{
    // A German locale, built here so the test needs no system locale set-up.
    QTemporaryDir locales;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
    // Success is judged by the folder localedef creates, not by its exit code. Without the locale
    // sources the test is skipped instead of failing.
    if (!localedef.waitForFinished(60000) || !QDir(locales.filePath(QStringLiteral("de_DE.UTF-8"))).exists())
        QSKIP("localedef cannot build de_DE here (package locales missing)");
    // Set before setlocale(), which looks for locales in this folder.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // Copied into a string, because later setlocale() calls may overwrite the buffer it returns.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // Runs on the early returns of failed checks as well, so later tests get their old locale
    // back.
    const auto restore = qScopeGuard([&] {
        std::setlocale(LC_NUMERIC, previous.c_str());
        qunsetenv("LOCPATH");
    });
    QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 59.94);
    // Makes sure that the comma locale is really in force; otherwise the rest would pass without
    // testing anything.
    QCOMPARE(QByteArray(printed), QByteArray("59,94"));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("comma.xlsx"));
    Document written;
    written.write(1, 1, 59.94, centred(QStringLiteral("宋体")));
    // The width is a second fractional number that goes into the file, by another way than a cell
    // value.
    written.setColumnWidth(1, 12.5);
    QVERIFY2(written.saveAs(path), qPrintable(written.errorString()));
    const Document read(path);
    QVERIFY2(read.isLoaded(), qPrintable(read.errorString()));
    compareCell(read, 1, 1, 59.94);
    // Saving and reading have to cope with the locale as it is and leave it set, since it belongs
    // to the whole process.
    QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), QByteArray("de_DE.UTF-8"));
}

// Each refusing row lowers one limit and leaves the others at 2^30, so the error can come from
// that limit alone. The file has 200 * 10 = 2000 cells: a limit of 2000 accepts it, 1999 does not.
void TestDocument::readLimitsRefuseLargeFiles_data()
{
    QTest::addColumn<qint64>("partBytes");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<qint64>("cells");
    QTest::addColumn<qint64>("memoryBytes");
    QTest::addColumn<QString>("error");

    const qint64 plenty = 1 << 30;
    QTest::newRow("within the limits") << plenty << plenty << qint64(2000) << plenty << QString();
    QTest::newRow("too many cells") << plenty << plenty << qint64(1999) << plenty << "more than 1999 cells";
    QTest::newRow("part too large") << qint64(4096) << plenty << plenty << plenty << "larger than";
    // Counts the parts of the file as a sum, whereas the row before limits a single part.
    QTest::newRow("parts together too large") << plenty << qint64(8192) << plenty << plenty << "larger than";
    // 2,000 numbers take 16,000 bytes.
    QTest::newRow("more memory than allowed") << plenty << plenty << plenty << qint64(12000) << "of memory";
}

void TestDocument::readLimitsRefuseLargeFiles()
{
    QFETCH(qint64, partBytes);
    QFETCH(qint64, totalBytes);
    QFETCH(qint64, cells);
    QFETCH(qint64, memoryBytes);
    QFETCH(QString, error);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("large.xlsx"));
    Document document;
    for (int row = 1; row <= 200; ++row) {
        for (int column = 1; column <= 10; ++column)
            document.write(row, column, row * 100.0 + column);
    }
    QVERIFY(document.saveAs(path));

    // The values are given by position: part, total, cells, memory. The first three and the last
    // share one type, so a change of order would go unnoticed by the compiler.
    WorkbookReader reader({partBytes, totalBytes, cells, memoryBytes});
    std::vector<std::unique_ptr<Worksheet>> sheets;
    // An empty error text in the data means that reading has to succeed.
    QCOMPARE(reader.read(path, sheets), error.isEmpty());
    QVERIFY2(reader.errorString().contains(error), qPrintable(reader.errorString()));
}

void TestDocument::readsTheFirstSheetsOnly()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("three.xlsx"));
    Document document;
    document.write(1, 1, 1.0);
    for (const QString &name : {QStringLiteral("second"), QStringLiteral("third")}) {
        QVERIFY(document.addSheet(name));
        for (int row = 1; row <= 100; ++row)
            document.write(row, 1, name);
    }
    QVERIFY(document.saveAs(path));

    // The sheets left out are not counted against the limits either.
    ReadLimits limits = WorkbookReader::defaultLimits();
    // Enough for the single cell of the first sheet. The other two hold 100 cells each, so reading
    // succeeds if they are really left out of the count.
    limits.cells = 1;
    WorkbookReader reader(limits);
    reader.setSheetLimit(1);
    std::vector<std::unique_ptr<Worksheet>> sheets;
    QVERIFY2(reader.read(path, sheets), qPrintable(reader.errorString()));
    QCOMPARE(int(sheets.size()), 1);
    QCOMPARE(sheets.front()->name(), QStringLiteral("Sheet1"));
    QCOMPARE(sheets.front()->cellAt(1, 1)->value(), QVariant(1.0));
}

void TestDocument::readingStopsWhenCancelled()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cancelled.xlsx"));
    Document document;
    document.write(1, 1, QStringLiteral("text"));
    QVERIFY(document.saveAs(path));

    // The run with the flag down shows that setting a flag does not stop the reader by itself.
    for (const bool raised : {false, true}) {
        // Declared before the reader that gets its address, so it is destroyed after the reader.
        const std::atomic_bool cancelled(raised);
        WorkbookReader reader;
        reader.setCancelFlag(&cancelled);
        std::vector<std::unique_ptr<Worksheet>> sheets;
        QCOMPARE(reader.read(path, sheets), !raised);
        QCOMPARE(reader.errorString().contains("cancelled"), raised);
    }
}

// Needs no display: the macro creates a QCoreApplication, which is enough for files and the
// localedef process.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
