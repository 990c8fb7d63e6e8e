/*
 * Turns the inflated bytes of one zip entry into XML tokens, holding only the token at hand in
 * m_data. next() picks scanText() or scanMarkup() by the first byte; these find the token's end,
 * calling available() and refill() for more bytes, and then set m_token with the name, attributes
 * or text as views into m_data. Those views go stale once next() runs again, because refill()
 * moves the bytes. The first fault sets m_failed, which turns later tokens into Invalid, so a
 * caller may read on and ask finish() once at the end. The archive reads one entry at a time, so
 * no other part may be opened while a scanner is reading.
 */
#include "xmlscanner.h"

#include "ziparchive.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace QXlsx {

namespace {

constexpr size_t kChunkBytes = 256 * 1024;
constexpr std::string_view kSpaces = " \t\r\n";
constexpr size_t kLongestReference = 10; // "#x10FFFF" and a little room
const QString kTooLong = QStringLiteral("The part %1 holds a text or tag longer than this program reads.");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops the prefix: "x:row" gives "row", and a name without a colon comes back whole.
std::string_view localPart(std::string_view qualified)
{
    const size_t colon = qualified.rfind(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

bool isNamespaceDeclaration(std::string_view name)
{
    return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

// The characters XML 1.0 allows. Surrogates (0xD800 to 0xDFFF) and most control characters are
// out, so a numeric reference cannot bring them into the text.
bool isXmlChar(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
           || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a code point that passed isXmlChar(). For example 0x20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(unsigned long c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One reference without its & and ;: a predefined entity or a character.
bool appendReference(std::string_view reference, std::string& out)
{
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& entity : entities) {
        if (reference == entity.first) {
            out += entity.second;
            return true;
        }
    }
    if (reference.size() < 2 || reference[0] != '#')
        return false;
    const bool hex = reference[1] == 'x';
    const std::string_view digits = reference.substr(hex ? 2 : 1);
    unsigned long c = 0;
    // The whole of digits must be consumed: "#x41" gives "A", while "#4z" stops early at the z and
    // is refused. A number too large for c is reported through ec.
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), c, hex ? 16 : 10);
    if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()
        || !isXmlChar(c))
        return false;
    appendUtf8(c, out);
    return true;
}

// Appends text as XML reads it: references resolved, line ends made "\n".
bool appendDecoded(std::string_view raw, std::string& out)
{
    size_t i = 0;
    while (i < raw.size()) {
        const size_t special = raw.find_first_of("&\r", i);
        // Without a further special character, special is npos and the huge count makes substr()
        // run to the end of raw.
        out.append(raw.substr(i, special - i));
        if (special == std::string_view::npos)
            break;
        // "\r\n" and a lone "\r" both become one "\n". A carriage return written as "&#13;" stays,
        // because decoded output is not scanned again.
        if (raw[special] == '\r') {
            out += '\n';
            i = special + (special + 1 < raw.size() && raw[special + 1] == '\n' ? 2 : 1);
            continue;
        }
        // In "&amp;" the semicolon stands 4 past the ampersand and the reference is the 3 bytes
        // between. The distance limit refuses a stray ampersand whose next semicolon is far off in
        // the text.
        const size_t semicolon = raw.find(';', special);
        if (semicolon == std::string_view::npos || semicolon - special > kLongestReference
            || !appendReference(raw.substr(special + 1, semicolon - special - 1), out))
            return false;
        i = semicolon + 1;
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower() is undefined for a negative char, which a byte above 0x7F
        // can be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

XmlScanner::XmlScanner(ZipArchive& zip, const QString& part, qint64 limit)
    : m_zip(zip)
    , m_part(part)
{
    if (!m_zip.openEntry(part, limit)) {
        m_failed = true;
        m_error = m_zip.errorString();
    }
}

XmlScanner::~XmlScanner()
{
    m_zip.closeEntry();
}

XmlScanner::Token XmlScanner::next()
{
    if (m_failed)
        return m_token = Invalid;
    // The second half of a self-closing element. Nothing is read here, so m_name still points at
    // the name from the start tag.
    if (m_token == StartElement && m_selfClosing) {
        m_selfClosing = false;
        m_open.pop_back();
        return m_token = EndElement;
    }
    if (!m_started) {
        m_started = true;
        if (!skipByteOrderMark())
            return m_token = Invalid;
    }
    for (;;) {
        // Moving m_pos releases the previous token, whose bytes the next refill() erases.
        m_pos = m_next;
        if (!available(0)) {
            if (m_failed)
                return m_token = Invalid;
            if (!m_open.empty() || !m_rootSeen)
                return fail(QStringLiteral("The part %1 ends early."));
            return m_token = EndDocument;
        }
        const bool produced = m_data[m_pos] == '<' ? scanMarkup() : scanText();
        // Checked before produced, since a scan can return true although a read failed under it:
        // scanText() takes a failed read for the end of its text.
        if (m_failed)
            return m_token = Invalid;
        if (produced)
            return m_token;
    }
}

std::string_view XmlScanner::name() const
{
    return m_name;
}

bool XmlScanner::isStartElement(std::string_view localName) const
{
    return m_token == StartElement && m_name == localName;
}

// Must be called before the next next(), as the values point into m_data. A value without an
// ampersand is returned in place; others are decoded into m_scratch, which the next such call
// overwrites. An unknown reference returns an empty value and also fails the part, so only
// finish() or the next token tells it from a missing attribute.
std::string_view XmlScanner::attribute(std::string_view localName)
{
    for (const Attribute& attribute : m_attributes) {
        if (attribute.name != localName)
            continue;
        if (attribute.value.find('&') == std::string_view::npos)
            return attribute.value;
        m_scratch.clear();
        if (!appendDecoded(attribute.value, m_scratch)) {
            fail(QStringLiteral("The part %1 holds an unknown reference."));
            return {};
        }
        return m_scratch;
    }
    return {};
}

std::string XmlScanner::readText()
{
    std::string text;
    // The start tag of the current element is already consumed, so depth begins at 1 and its own
    // end tag brings it to 0. That end tag is then the current token. After a fault the text
    // gathered so far is returned.
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case StartElement:
            ++depth;
            break;
        case EndElement:
            --depth;
            break;
        case Characters:
            if (!appendText(text))
                return text;
            break;
        case EndDocument:
        case Invalid:
            return text;
        }
    }
    return text;
}

void XmlScanner::skipElement()
{
    int depth = 1;
    while (depth > 0) {
        const Token token = next();
        if (token == StartElement)
            ++depth;
        else if (token == EndElement)
            --depth;
        else if (token != Characters)
            return;
    }
}

// Call it once the caller has what it needs, even in mid-part. The bytes left are inflated and
// dropped without being scanned, and the views handed out earlier become stale.
bool XmlScanner::finish()
{
    // Reading to the end of the entry lets the checksum be verified.
    while (!m_failed && !m_drained) {
        m_data.clear();
        m_pos = m_next = 0;
        refill();
    }
    // The entry is closed even after a fault, but an earlier error message is kept.
    if (!m_zip.closeEntry() && !m_failed) {
        m_failed = true;
        m_error = m_zip.errorString();
    }
    return !m_failed;
}

QString XmlScanner::errorString() const
{
    return m_error;
}

// Makes the byte at m_pos + offset readable, or returns false at the end of the part or on a
// fault. It may move m_data and change m_pos, so callers keep distances from m_pos across a call
// and build pointers and views only afterwards.
bool XmlScanner::available(size_t offset)
{
    while (m_pos + offset >= m_data.size()) {
        if (m_drained || m_failed)
            return false;
        refill();
    }
    return true;
}

void XmlScanner::refill()
{
    // Only the current token is kept; everything before it was consumed.
    m_data.erase(0, m_pos);
    m_next -= m_pos;
    m_pos = 0;
    const size_t kept = m_data.size();
    // The limit is tested before growing, so the buffer can reach maxTextBytes plus one chunk but
    // no more.
    if (kept > maxTextBytes) {
        fail(kTooLong);
        return;
    }
    m_data.resize(kept + kChunkBytes);
    // The buffer is grown by a full chunk for the read and then cut to what arrived; a count of -1
    // counts as no bytes.
    const qint64 count = m_zip.read(&m_data[kept], static_cast<int>(kChunkBytes));
    m_data.resize(kept + static_cast<size_t>(qMax<qint64>(count, 0)));
    if (count < 0) {
        // The archive's message already names the part, so it is taken over directly and not
        // passed through fail().
        m_failed = true;
        m_error = m_zip.errorString();
    } else if (count == 0) {
        m_drained = true;
    }
}

bool XmlScanner::skipByteOrderMark()
{
    if (!available(0))
        return true; // an empty part ends early, which next() reports
    const auto byte = [this](size_t i) { return static_cast<unsigned char>(m_data[i]); };
    if (byte(0) == 0xEF && available(2) && byte(1) == 0xBB && byte(2) == 0xBF) {
        m_next = 3;
        return true;
    }
    // UTF-16 starts with the bytes FE FF or FF FE, or without a mark has a zero in one of its
    // first two bytes, as in "<" followed by 0.
    if (byte(0) == 0xFE || byte(0) == 0xFF || byte(0) == 0 || (available(1) && byte(1) == 0)) {
        fail(QStringLiteral("The part %1 is not encoded in UTF-8."));
        return false;
    }
    return true;
}

bool XmlScanner::scanText()
{
    size_t length = 0;
    // After a refill the search resumes at scanned, so a long text is not searched again from its
    // start for every chunk.
    for (size_t scanned = 0;;) {
        const char* from = m_data.data() + m_pos + scanned;
        const void* less = std::memchr(from, '<', m_data.size() - m_pos - scanned);
        if (less) {
            length = static_cast<size_t>(static_cast<const char*>(less) - (m_data.data() + m_pos));
            break;
        }
        scanned = m_data.size() - m_pos;
        if (!available(scanned)) {
            length = scanned;
            break;
        }
    }
    m_next = m_pos + length;
    const std::string_view text(m_data.data() + m_pos, length);
    if (m_open.empty()) {
        if (text.find_first_not_of(kSpaces) != std::string_view::npos)
            fail(QStringLiteral("The part %1 holds text outside its root element."));
        return false;
    }
    m_text = text;
    m_rawText = false;
    m_token = Characters;
    return true;
}

bool XmlScanner::scanMarkup()
{
    if (!available(1)) {
        fail(QStringLiteral("The part %1 ends early."));
        return false;
    }
    const char second = m_data[m_pos + 1];
    size_t end = 0;
    // The offsets given to skipPast() start the search behind the opening mark, so that "<?>" or
    // "<!-->" does not count as already closed.
    if (second == '?') {
        if (!skipPast("?>", 2, &end))
            return false;
        m_next = end;
        checkDeclaration(std::string_view(m_data.data() + m_pos, end - m_pos));
        return false;
    }
    if (second == '!') {
        if (startsWith("<!--")) {
            if (skipPast("-->", 4, &end))
                m_next = end;
            return false;
        }
        if (!startsWith("<![CDATA[") || m_open.empty()) {
            fail(QStringLiteral("The part %1 holds markup that is not read here (a document type "
                                "declaration or misplaced CDATA)."));
            return false;
        }
        if (!skipPast("]]>", 9, &end))
            return false;
        m_next = end;
        // Strips 9 bytes in front and 3 behind: "<![CDATA[a<b]]>" has 15 bytes, which leaves 15 -
        // 3 - 9 = 3, the text "a<b".
        m_text = std::string_view(m_data.data() + m_pos + 9, end - 3 - (m_pos + 9));
        m_rawText = true;
        m_token = Characters;
        return true;
    }
    if (!findTagEnd(&end))
        return false;
    m_next = end;
    return second == '/' ? scanEndTag(end) : scanStartTag(end);
}

// findTagEnd() has already brought the whole tag into m_data, so nothing here refills and the data
// pointer stays good. Each loop stops at close, the position of the final '>'.
bool XmlScanner::scanStartTag(size_t end)
{
    if (m_open.empty() && m_rootSeen) {
        fail(QStringLiteral("The part %1 holds a second root element."));
        return false;
    }
    const char* data = m_data.data();
    const size_t close = end - 1; // the '>'
    size_t p = m_pos + 1;
    while (p < close && !isSpace(data[p]) && data[p] != '/')
        ++p;
    const std::string_view qualified(data + m_pos + 1, p - m_pos - 1);
    if (qualified.empty())
        return malformedTag();
    m_attributes.clear();
    m_selfClosing = false;
    for (;;) {
        while (p < close && isSpace(data[p]))
            ++p;
        if (p == close)
            break;
        if (data[p] == '/') {
            // A slash is accepted only directly before the '>'.
            if (p + 1 != close)
                return malformedTag();
            m_selfClosing = true;
            break;
        }
        const size_t nameStart = p;
        while (p < close && !isSpace(data[p]) && data[p] != '=')
            ++p;
        const std::string_view name(data + nameStart, p - nameStart);
        while (p < close && isSpace(data[p]))
            ++p;
        if (name.empty() || p == close || data[p] != '=')
            return malformedTag();
        ++p;
        while (p < close && isSpace(data[p]))
            ++p;
        if (p == close || (data[p] != '"' && data[p] != '\''))
            return malformedTag();
        const char quote = data[p];
        const size_t valueStart = ++p;
        while (p < close && data[p] != quote)
            ++p;
        if (p == close)
            return malformedTag();
        if (!isNamespaceDeclaration(name))
            m_attributes.push_back({localPart(name), std::string_view(data + valueStart, p - valueStart)});
        ++p;
        // Attributes need white space between them: a="1"b="2" is refused.
        if (p < close && !isSpace(data[p]) && data[p] != '/')
            return malformedTag();
    }
    // Copied into a string because it must outlive the buffer until the end tag arrives.
    // Self-closing elements are pushed too, and next() pops them.
    m_open.emplace_back(qualified);
    m_name = localPart(qualified);
    m_rootSeen = true;
    m_token = StartElement;
    return true;
}

bool XmlScanner::scanEndTag(size_t end)
{
    const char* data = m_data.data();
    const size_t close = end - 1;
    size_t p = m_pos + 2;
    while (p < close && !isSpace(data[p]))
        ++p;
    const std::string_view qualified(data + m_pos + 2, p - m_pos - 2);
    while (p < close && isSpace(data[p]))
        ++p;
    if (p != close)
        return malformedTag();
    // The comparison includes the prefix, so "</c>" does not close "<x:c>".
    if (m_open.empty() || m_open.back() != qualified) {
        fail(QStringLiteral("The part %1 closes an element that is not open."));
        return false;
    }
    m_open.pop_back();
    m_name = localPart(qualified);
    m_token = EndElement;
    return true;
}

bool XmlScanner::startsWith(std::string_view prefix)
{
    return available(prefix.size() - 1)
           && std::string_view(m_data.data() + m_pos, prefix.size()) == prefix;
}

bool XmlScanner::skipPast(std::string_view terminator, size_t from, size_t* end)
{
    // Searches from m_pos + from and sets end just behind the terminator. With 100 bytes held and
    // "-->" sought, the next search starts at 98, as the last two bytes may be its beginning.
    for (size_t scanned = from;;) {
        const size_t at = std::string_view(m_data).find(terminator, m_pos + scanned);
        if (at != std::string_view::npos) {
            *end = at + terminator.size();
            return true;
        }
        const size_t held = m_data.size() - m_pos;
        // The terminator may start in the bytes already held.
        scanned = std::max(from, held >= terminator.size() ? held - terminator.size() + 1 : from);
        if (!available(held)) {
            fail(QStringLiteral("The part %1 ends early."));
            return false;
        }
    }
}

bool XmlScanner::checkDeclaration(std::string_view declaration)
{
    // The space after "xml" keeps other instructions such as "<?xml-stylesheet" out. A declaration
    // that names no encoding passes, since UTF-8 is then the default.
    if (declaration.substr(0, 6) != "<?xml " || m_rootSeen)
        return true;
    const size_t key = declaration.find("encoding");
    if (key == std::string_view::npos)
        return true;
    const size_t open = declaration.find_first_of("\"'", key);
    const size_t close = open == std::string_view::npos ? open
                                                        : declaration.find(declaration[open], open + 1);
    if (close != std::string_view::npos
        && equalsIgnoringCase(declaration.substr(open + 1, close - open - 1), "UTF-8"))
        return true;
    fail(QStringLiteral("The part %1 is not encoded in UTF-8."));
    return false;
}

bool XmlScanner::findTagEnd(size_t* end)
{
    char quote = 0;
    // Starts behind the tag's own '<'. A '>' inside quotes does not end the tag, so t="a>b" is
    // read whole.
    for (size_t i = 1;; ++i) {
        if (m_pos + i >= m_data.size() && !available(i)) {
            fail(QStringLiteral("The part %1 ends early."));
            return false;
        }
        const char c = m_data[m_pos + i];
        // XML forbids a bare '<' even in attribute values. Refusing it also stops an unclosed
        // quote at the next tag.
        if (c == '<')
            return malformedTag();
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            *end = m_pos + i + 1;
            return true;
        }
    }
}

bool XmlScanner::appendText(std::string& text)
{
    // Checking the raw length is enough, because decoding never makes text longer: "&lt;" shrinks
    // from 4 bytes to 1.
    if (text.size() + m_text.size() > maxTextBytes) {
        fail(kTooLong);
        return false;
    }
    if (m_rawText) {
        text.append(m_text);
        return true;
    }
    if (appendDecoded(m_text, text))
        return true;
    fail(QStringLiteral("The part %1 holds an unknown reference."));
    return false;
}

bool XmlScanner::malformedTag()
{
    fail(QStringLiteral("The part %1 holds a malformed tag."));
    return false;
}

// Keeps the first message, as later faults are mostly its consequences. Returns Invalid so that
// next() can return the call directly.
XmlScanner::Token XmlScanner::fail(const QString& message)
{
    if (!m_failed) {
        m_failed = true;
        m_error = message.arg(m_part);
    }
    return m_token = Invalid;
}

} // namespace QXlsx
