#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace QXlsx {

class ZipArchive;

// A pull parser for the parts that carry the cells (worksheets and shared
// strings), which make up nearly all of a large workbook: QXmlStreamReader,
// which reads the small parts, would spend seconds on a long session's
// sheet, several times what this scanner needs. It reads UTF-8 XML
// as it is inflated, one chunk at a time, and checks what the cell data
// relies on: tags nest and close, attributes are quoted, references are
// known; a document type declaration or another encoding is refused.
// Element and attribute names are compared by their local part, without
// the namespace prefix.
class XmlScanner
{
public:
    enum Token { StartElement, EndElement, Characters, EndDocument, Invalid };

    // The longest tag, piece of text or comment read, and the longest text
    // readText() gathers: far beyond the 32,767 characters a spreadsheet
    // cell holds, and small enough that a forged part cannot make the
    // scanner hold gigabytes.
    static constexpr size_t maxTextBytes = 16 * 1024 * 1024;

    // Reads the part, which may inflate to at most limit bytes.
    XmlScanner(ZipArchive& zip, const QString& part, qint64 limit);
    ~XmlScanner();

    // The next token; a self-closing element gives a start and an end.
    Token next();
    // The local name of the current start or end element.
    std::string_view name() const;
    bool isStartElement(std::string_view localName) const;
    // The value of an attribute of the current start element, references
    // resolved; empty when it is missing. Valid until the next call.
    std::string_view attribute(std::string_view localName);
    // The text up to the end of the current element, nested elements' text
    // included, as UTF-8; longer than maxTextBytes fails the part.
    std::string readText();
    // Appends the current text token to text, up to maxTextBytes in all.
    bool appendText(std::string& text);
    // Skips the rest of the current element.
    void skipElement();

    // True when the part was read to its end without a fault.
    bool finish();
    QString errorString() const;

private:
    Q_DISABLE_COPY(XmlScanner)

    struct Attribute
    {
        std::string_view name; // local name
        std::string_view value; // as written
    };

    bool available(size_t offset);
    void refill();
    bool skipByteOrderMark();
    // Each scan reads one piece of markup or text at m_pos and tells whether
    // it made a token; comments, declarations and white space outside the
    // root make none.
    bool scanText();
    bool scanMarkup();
    bool scanStartTag(size_t end);
    bool scanEndTag(size_t end);
    bool startsWith(std::string_view prefix);
    bool skipPast(std::string_view terminator, size_t from, size_t* end);
    bool checkDeclaration(std::string_view declaration);
    bool findTagEnd(size_t* end);
    bool malformedTag();
    Token fail(const QString& message);

    ZipArchive& m_zip;
    QString m_part;
    std::string m_data;
    size_t m_pos = 0; // start of the current token in m_data
    size_t m_next = 0; // start of the next token
    bool m_drained = false;
    bool m_failed = false;
    QString m_error;

    Token m_token = Invalid;
    std::string_view m_name; // local name of the current element
    std::vector<Attribute> m_attributes;
    bool m_selfClosing = false;
    std::string_view m_text;
    bool m_rawText = false; // CDATA: no references to resolve
    std::string m_scratch;
    std::vector<std::string> m_open; // qualified names of the open elements
    bool m_started = false;
    bool m_rootSeen = false;
};

} // namespace QXlsx
