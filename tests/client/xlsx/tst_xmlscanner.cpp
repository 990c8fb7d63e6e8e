/*
 * Each test packs an XML text into a one-entry zip on disk, opens it with ZipArchive and lets an
 * XmlScanner pull tokens out of it. The table-driven test flattens the token stream into one
 * string with trace(), so a row checks names, r attributes, texts or the error message in a single
 * comparison. The other test calls next(), attribute() and readText() by hand on tokens hundreds
 * of thousands of bytes long. In both, finish() has the last word on whether the scan succeeded.
 */
#include "xmlscanner.h"
#include "ziparchive.h"

#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using namespace QXlsx;

namespace {

// The expected error messages contain this name and writeZip() spells it out again as a literal,
// so all of them have to change together.
const QString kPart = QStringLiteral("part.xml");

// A zip file holding one deflated entry, kPart, with the given bytes.
bool writeZip(const QString& path, const QByteArray& content)
{
    // APPEND_STATUS_CREATE starts the file afresh, which lets the rows of scans() reuse one path.
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    // The chain stops at the first step that fails, so nothing is written to an entry that did not
    // open.
    const bool written =
        zipOpenNewFileInZip64(zip, "part.xml", nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0)
            == ZIP_OK
        && zipWriteInFileInZip(zip, content.constData(), static_cast<unsigned>(content.size()))
               == ZIP_OK
        && zipCloseFileInZip(zip) == ZIP_OK;
    // zipClose() stands first so that it runs even when writing failed. The other way round, a
    // failed write would skip it and leave the handle open.
    return zipClose(zip, nullptr) == ZIP_OK && written;
}

// A string_view need not end in a null byte, so the length is passed along.
QString text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<int>(bytes.size()));
}

// The tokens as one line: "<name r=..." for a start element (with its r
// attribute when it has one), "=text" for the whole text of <t> and <v>,
// "/name" for an end element; or "error: ..." once the scanner fails.
QString trace(XmlScanner& xml)
{
    QStringList tokens;
    // The loop ends at EndDocument or at Invalid; which of the two it was is left to finish()
    // below.
    for (XmlScanner::Token token = xml.next(); token != XmlScanner::EndDocument; token = xml.next()) {
        if (token == XmlScanner::Invalid)
            break;
        if (token == XmlScanner::EndElement) {
            tokens << QLatin1Char('/') + text(xml.name());
            continue;
        }
        if (token != XmlScanner::StartElement)
            continue;
        QString start = QLatin1Char('<') + text(xml.name());
        // An element without r and one with an empty r look the same in the trace.
        const std::string_view r = xml.attribute("r");
        if (!r.empty())
            start += QLatin1String(" r=") + text(r);
        tokens << start;
        // readText() also consumes the end tag, so the loop sees no EndElement for it and the
        // fixed "/t|v" takes its place: <v>1.5</v></c> becomes "<v =1.5 /t|v /c".
        if (xml.isStartElement("t") || xml.isStartElement("v"))
            tokens << QLatin1Char('=') + text(xml.readText()) << QStringLiteral("/t|v");
    }
    // On failure the tokens gathered so far are thrown away. "crossed tags" opens a and b before
    // it fails, yet its row expects the message alone.
    if (!xml.finish())
        return QStringLiteral("error: ") + xml.errorString();
    return tokens.join(QLatin1Char(' '));
}

} // namespace

class TestXmlScanner : public QObject
{
    Q_OBJECT

private slots:
    void scans_data();
    void scans();
    void tokensSpanningChunks();

private:
    QTemporaryDir m_folder;
};

// Qt Test calls this before scans() because of the _data suffix, then runs scans() once per row.
// The column names must match those in QFETCH.
void TestXmlScanner::scans_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("expected");

    QTest::newRow("cells")
        << QByteArray("<sheetData><row r=\"1\"><c r=\"A1\"><v>1.5</v></c></row></sheetData>")
        << "<sheetData <row r=1 <c r=A1 <v =1.5 /t|v /c /row /sheetData";
    // Prefixes are cut from element names, and xmlns:r must not pass for an attribute r: ws shows
    // no r, and c shows B2 rather than urn:r. An empty-element tag gives both a start and an end.
    QTest::newRow("prefixes, namespace declarations")
        << QByteArray("<x:ws xmlns:x=\"urn:x\" xmlns:r=\"urn:r\"><x:c xmlns:r=\"urn:r\" r=\"B2\"/></x:ws>")
        << "<ws <c r=B2 /c /ws";
    // The five predefined names, one decimal reference (176, the degree sign) and one hexadecimal
    // reference.
    QTest::newRow("references")
        << QByteArray("<t>&lt;&amp;&gt;&quot;&apos;&#176;&#x5B8B;</t>") << "<t =<&>\"'°宋 /t|v";
    // A comment inside the text vanishes without ending it, even with a <t> in it. CDATA is taken
    // literally, so its &amp; stays five characters.
    QTest::newRow("CDATA and comments")
        << QByteArray("<t>a<!-- <t>x</t> --><![CDATA[<b>&amp;]]>z</t>") << "<t =a<b>&amp;z /t|v";
    // A \r\n pair counts as one line end and a lone \r as another; both come out as \n.
    QTest::newRow("line ends")
        << QByteArray("<t>a\r\nb\rc\nd</t>") << "<t =a\nb\nc\nd /t|v";
    // The > inside quotes does not end the tag, and references are resolved in attribute values
    // too: &#67; is C, which gives C3.
    QTest::newRow("quotes, blanks, > in a value")
        << QByteArray("<row r = '3' x=\"a>b\" ><c r=\"&#67;3\" t='s' /></row >")
        << "<row r=3 <c r=C3 /c /row";
    QTest::newRow("byte order mark, declaration, trailing comment")
        << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a/>\n<!-- end -->\n")
        << "<a /a";
    QTest::newRow("rich text in shared strings")
        << QByteArray("<sst><si><r><rPr><b/></rPr><t>Lab</t></r></si></sst>")
        << "<sst <si <r <rPr <b /b /rPr <t =Lab /t|v /r /si /sst";

    QTest::newRow("crossed tags") << QByteArray("<a><b></a></b>")
                                  << "error: The part part.xml closes an element that is not open.";
    // This row and the next two run out of input in different places, with elements open, inside
    // an attribute value and before any root, and share one message.
    QTest::newRow("unclosed element") << QByteArray("<a><b>") << "error: The part part.xml ends early.";
    QTest::newRow("unclosed tag") << QByteArray("<a><b r=\"1") << "error: The part part.xml ends early.";
    QTest::newRow("empty part") << QByteArray() << "error: The part part.xml ends early.";
    // The scan fails at the declaration, before &x; is reached; otherwise the message would be the
    // one for an unknown reference.
    QTest::newRow("document type")
        << QByteArray("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>")
        << "error: The part part.xml holds markup that is not read here (a document type "
           "declaration or misplaced CDATA).";
    // The explicit length of 10 is needed because the bytes contain nulls, at which a plain C
    // string would end.
    QTest::newRow("UTF-16") << QByteArray("\xFF\xFE<\0a\0/\0>\0", 10)
                            << "error: The part part.xml is not encoded in UTF-8.";
    // The bytes themselves are plain ASCII; the declared encoding alone is enough for the refusal.
    QTest::newRow("declared Latin-1")
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>")
        << "error: The part part.xml is not encoded in UTF-8.";
    QTest::newRow("unknown entity") << QByteArray("<t>&nbsp;</t>")
                                    << "error: The part part.xml holds an unknown reference.";
    QTest::newRow("character 0") << QByteArray("<t>&#0;</t>")
                                 << "error: The part part.xml holds an unknown reference.";
    // Like character 0, a lone surrogate such as D800 is no XML character, however well formed the
    // reference is.
    QTest::newRow("surrogate") << QByteArray("<t>&#xD800;</t>")
                               << "error: The part part.xml holds an unknown reference.";
    QTest::newRow("unquoted attribute") << QByteArray("<c r=A1/>")
                                        << "error: The part part.xml holds a malformed tag.";
    QTest::newRow("< in a value") << QByteArray("<c r=\"<\"/>")
                                  << "error: The part part.xml holds a malformed tag.";
    QTest::newRow("attributes run together") << QByteArray("<c r=\"1\"t=\"2\"/>")
                                             << "error: The part part.xml holds a malformed tag.";
    QTest::newRow("text outside the root")
        << QByteArray("x<a/>") << "error: The part part.xml holds text outside its root element.";
    QTest::newRow("second root") << QByteArray("<a/><b/>")
                                 << "error: The part part.xml holds a second root element.";
}

void TestXmlScanner::scans()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, expected);

    const QString path = m_folder.filePath(QStringLiteral("scan.zip"));
    QVERIFY(writeZip(path, xml));
    ZipArchive zip(path);
    zip.setTotalLimit(1 << 20);
    XmlScanner scanner(zip, kPart, 1 << 20);
    QCOMPARE(trace(scanner), expected);
}

void TestXmlScanner::tokensSpanningChunks()
{
    // Texts, comments and values several times longer than one inflated chunk.
    const QByteArray longText(600000, 'x');
    const QByteArray longValue(300000, 'y');
    // The text comes to about 1.8 million bytes, more than the 1 << 20 used in scans(), hence the
    // 1 << 24 below.
    const QByteArray xml = "<a><t>" + longText + "&amp;</t><!--" + QByteArray(300000, 'c')
                           + "--><b r=\"" + longValue + "\"/><t><![CDATA[" + longText + "]]></t></a>";
    const QString path = m_folder.filePath(QStringLiteral("long.zip"));
    QVERIFY(writeZip(path, xml));
    ZipArchive zip(path);
    zip.setTotalLimit(1 << 24);
    XmlScanner scanner(zip, kPart, 1 << 24);

    QCOMPARE(scanner.next(), XmlScanner::StartElement);
    QCOMPARE(scanner.next(), XmlScanner::StartElement);
    // The scanner now stands behind </t>, so the next token is the start of b; the long comment
    // between them gives no token.
    QCOMPARE(scanner.readText(), longText.toStdString() + "&");
    QCOMPARE(scanner.next(), XmlScanner::StartElement);
    QVERIFY(scanner.isStartElement("b"));
    QCOMPARE(std::string(scanner.attribute("r")), longValue.toStdString());
    // This end belongs to the empty-element tag of b; the one before EndDocument closes a.
    QCOMPARE(scanner.next(), XmlScanner::EndElement);
    QCOMPARE(scanner.next(), XmlScanner::StartElement);
    QCOMPARE(scanner.readText(), longText.toStdString());
    QCOMPARE(scanner.next(), XmlScanner::EndElement);
    QCOMPARE(scanner.next(), XmlScanner::EndDocument);
    QVERIFY2(scanner.finish(), qPrintable(scanner.errorString()));
}

// No GUI application is created, so the test runs without a display. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestXmlScanner)
#include "tst_xmlscanner.moc"
