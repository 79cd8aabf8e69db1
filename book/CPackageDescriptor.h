#pragma once
#include <QByteArray>
#include <QString>
#include <pugixml.hpp>

// Reads a package descriptor ("DOB.XML"). The bytes are decoded from the encoding the document
// declares (XmlTextToUtf8) and parsed with white space kept. Every text read (metadata values,
// contents headings) is cut to 1,024 characters, the last one "…". A document that does not parse behaves as an empty descriptor: every query
// finds nothing. The reader never writes the descriptor.
class CPackageDescriptor
{
public:
    explicit CPackageDescriptor(const QByteArray& bytes);

    bool Parsed() const { return m_parsed; }
    // The text of /dob/metadata/NAME; null when there is no such element.
    QString MetadataValue(const char* name) const;
    // The first /dob/manifest/section whose name matches: its value read like atoi into value and
    // its type into type. 0 when no section matches or value or type is missing (a value present
    // without a type is still stored).
    bool SectionValue(const char* name, int* value, QString* type) const;
    // The markup of /dob/content, its own tags included; false and untouched when absent.
    bool Contents(QString* markup) const;

    // Converts the declared encoding of a descriptor to UTF-8 text (XmlTextToUtf8).
    static QByteArray DecodeToUtf8(const QByteArray& bytes);

private:
    pugi::xml_document m_doc;
    pugi::xml_node m_root;
    bool m_parsed = false;
};

struct DescriptorFields
{
    QString identifier, title, creator, publisher, contents;
    int pageCount = 0, foreCover = 0, preface = 0, catalog = 0, textStart = 0, textEnd = 0;
    int colorPages = 0, appendix = 0, backCover = 0;
    bool parsed = false; // the bytes were a well-formed document
};
// Reads every field a book takes from its descriptor, in the order books read them.
DescriptorFields ReadDescriptorFields(const QByteArray& bytes);
