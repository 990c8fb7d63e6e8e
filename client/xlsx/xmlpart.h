#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

namespace QXlsx {

class ZipArchive;

// One of the parts that describe a package's structure (relationships, the
// workbook part), parsed with QXmlStreamReader as it is inflated: the reader
// is fed a chunk whenever it runs dry.
class XmlPart
{
public:
    XmlPart(ZipArchive& zip, const QString& name, qint64 limit);
    ~XmlPart();

    // Moves to the next token; false at the end of the document or on error.
    bool next();
    bool isStartElement(QLatin1String name) const;
    QStringRef attribute(QLatin1String name) const;
    // The value of the attribute in the relationships namespace (r:id).
    QString relationshipId() const;

    // True when the part was read to its end without a fault.
    bool finish();
    QString errorString() const;

private:
    Q_DISABLE_COPY(XmlPart)

    bool feed();
    // Inflates the next chunk into m_chunk: its size, 0 at the end, -1 on error.
    int pull();

    ZipArchive& m_zip;
    QString m_name;
    QXmlStreamReader m_xml;
    QByteArray m_chunk;
    bool m_drained = false;
    bool m_failed = false;
    QString m_error;
};

} // namespace QXlsx
