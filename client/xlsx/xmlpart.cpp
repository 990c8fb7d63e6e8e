/*
 * Parses one zip entry as XML while inflating it, so the part's text is never held inflated in one
 * piece. next() asks the parser for a token and, when it runs out of input, has feed() pull
 * another chunk from the archive. Callers loop on next() until it gives false, then call finish()
 * to learn whether that was the end or an error.
 */
#include "xmlpart.h"

#include "ziparchive.h"

namespace QXlsx {

namespace {

constexpr int kChunkBytes = 256 * 1024;

} // namespace

XmlPart::XmlPart(ZipArchive& zip, const QString& name, qint64 limit)
    : m_zip(zip)
    , m_name(name)
    , m_chunk(kChunkBytes, Qt::Uninitialized)
{
    // A failed open is only recorded: next() then gives false at once and finish() reports the
    // error.
    if (!m_zip.openEntry(name, limit)) {
        m_failed = true;
        m_error = m_zip.errorString();
    }
}

XmlPart::~XmlPart()
{
    m_zip.closeEntry();
}

bool XmlPart::next()
{
    while (!m_failed) {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::EndDocument)
            return false;
        if (token != QXmlStreamReader::Invalid)
            return true;
        // A premature end is the one error that more data cures, so the parser is fed and asked
        // again. Once the entry is drained, the document really is cut short.
        if (m_xml.error() != QXmlStreamReader::PrematureEndOfDocumentError || m_drained)
            return false;
        if (!feed())
            return false;
    }
    return false;
}

bool XmlPart::isStartElement(QLatin1String name) const
{
    // name() leaves out the namespace prefix, so x:sheet matches "sheet" as well.
    return m_xml.tokenType() == QXmlStreamReader::StartElement && m_xml.name() == name;
}

QStringRef XmlPart::attribute(QLatin1String name) const
{
    return m_xml.attributes().value(name);
}

QString XmlPart::relationshipId() const
{
    // Transitional and strict packages name the namespace differently; both
    // end in "relationships".
    for (const QXmlStreamAttribute& attribute : m_xml.attributes()) {
        if (attribute.name() == QLatin1String("id")
            && attribute.namespaceUri().endsWith(QLatin1String("/relationships")))
            return attribute.value().toString();
    }
    return QString();
}

bool XmlPart::finish()
{
    // Reading to the end of the entry lets the checksum be verified.
    while (!m_failed && !m_xml.hasError() && !m_drained)
        pull();
    // A read error takes precedence, because the parser's premature end is then only its
    // consequence.
    if (!m_failed && m_xml.hasError()) {
        m_failed = true;
        m_error = QStringLiteral("The part %1 is not well-formed XML: %2 (line %3).")
                      .arg(m_name, m_xml.errorString())
                      .arg(m_xml.lineNumber());
    }
    // closeEntry() stands first in the condition so that it runs even after a failure.
    if (!m_zip.closeEntry() && !m_failed) {
        m_failed = true;
        m_error = m_zip.errorString();
    }
    return !m_failed;
}

QString XmlPart::errorString() const
{
    return m_error;
}

bool XmlPart::feed()
{
    const int count = pull();
    // The bytes are copied because the next pull() overwrites m_chunk. A count of 0 is no failure;
    // next() sees m_drained on its following round.
    if (count > 0)
        m_xml.addData(QByteArray(m_chunk.constData(), count));
    return count >= 0;
}

int XmlPart::pull()
{
    const qint64 count = m_zip.read(m_chunk.data(), m_chunk.size());
    if (count < 0) {
        m_failed = true;
        m_error = m_zip.errorString();
    } else if (count == 0) {
        m_drained = true;
    }
    return static_cast<int>(count);
}

} // namespace QXlsx
