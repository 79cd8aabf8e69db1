/*
 * Converts between flat records of named attributes and one fixed XML tree whose element names
 * come from the instance, and moves the bytes to and from disk. Write builds the tree with its
 * whitespace as explicit text nodes. Read decodes to UTF-8, parses, and on an error tries to
 * rescue the records ahead of it before collecting values. The two file functions know nothing of
 * the layout, so a caller chains ReadFile with Read and Write with WriteFile.
 */
#include "store/CXmlStoreLayout.h"

#include "base/XmlBytes.h"
#include "base/XmlEncoding.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <pugixml.hpp>
#include <algorithm>
#include <string>

namespace
{
void AppendText(pugi::xml_node parent, const char* text)
{
    parent.append_child(pugi::node_pcdata).set_value(text);
}

// An attribute's text; QString::fromUtf8 would drop a U+FEFF that starts it.
QString AttributeText(const char* utf8)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8));
}
} // namespace

QByteArray CXmlStoreLayout::Write(const QList<Record>& records) const
{
    pugi::xml_document doc;
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("xml");
    pi.set_value("version='1.0' encoding='UTF-8'");
    // Line breaks around the root keep the file readable; they are no part of the tree.
    AppendText(doc, "\n");
    pugi::xml_node root = doc.append_child(m_root);
    root.append_attribute("Version").set_value("1.0");
    AppendText(doc, "\n");

    AppendText(root, "\n\t");
    pugi::xml_node head = root.append_child(m_head);
    AppendText(head, "\n\t\t");
    head.append_child(m_headId).append_attribute("value").set_value("");
    AppendText(head, "\n\t");
    AppendText(root, "\n\t");

    pugi::xml_node list = root.append_child(m_list);
    for (const Record& record : records)
    {
        AppendText(list, "\n\t\t\t");
        pugi::xml_node element = list.append_child(m_record);
        for (const auto& [name, value] : record)
            element.append_attribute(name).set_value(XmlAllowedText(value).toUtf8().constData());
    }
    // With no records the list gets no text node at all, so it stays an empty element.
    if (!records.isEmpty())
        AppendText(list, "\n\t");
    AppendText(root, "\n");

    // The declaration is the processing instruction above; pugixml would add its own otherwise.
    return XmlDocumentBytes(doc, "", pugi::format_raw | pugi::format_no_declaration);
}

bool CXmlStoreLayout::Read(const QByteArray& document, const QList<const char*>& attributes,
                           QList<QStringList>& records, bool* complete) const
{
    records.clear();
    // Cleared first so that every early return below reports an incomplete list.
    if (complete)
        *complete = false;
    // The parser is told the input is UTF-8 whatever the declaration says, and its error offset
    // then counts bytes of this converted text.
    const QByteArray utf8 = XmlTextToUtf8(document);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()),
                        pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!parsed)
    {
        // Cut short or damaged further on: the whole records before the damage still count. The
        // document is closed after the last record end before the error and read again.
        const std::string closing = std::string("</") + m_list + "></" + m_root + ">";
        qsizetype end = std::min<qsizetype>(static_cast<qsizetype>(parsed.offset), utf8.size());
        bool salvaged = false;
        for (int tries = 0; tries < 8 && !salvaged; ++tries)
        {
            // Each try looks further back than the last hit, as a "/>" may also stand inside an
            // attribute value or in the head, where the appended closing tags do not fit. A text
            // ending in <BookList><Book .../><Book Bo is cut after the first Book and closed with
            // </BookList></BookShelf>.
            end = utf8.lastIndexOf("/>", end - 1);
            if (end < 0)
                break;
            const QByteArray candidate = utf8.left(end + 2) + QByteArray::fromStdString(closing);
            doc.reset();
            salvaged = doc.load_buffer(candidate.constData(), static_cast<size_t>(candidate.size()),
                                       pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8) &&
                       doc.child(m_root).child(m_list).child(m_record);
        }
        if (!salvaged)
            return false; // the reason is of no use to anyone: an unreadable store is an empty one
    }

    const std::string path = std::string("/") + m_root + "/" + m_list + "/" + m_record;
    for (const pugi::xpath_node& hit : doc.select_nodes(path.c_str()))
    {
        QStringList values;
        values.reserve(attributes.size());
        for (const char* name : attributes)
        {
            const pugi::xml_attribute attribute = hit.node().attribute(name);
            // Only an absent attribute ends the reading; an empty value counts as present. If the
            // third of five records lacks one, two records are returned with true, and complete
            // stays false.
            if (!attribute)
                return true;
            values.append(AttributeText(attribute.value()));
        }
        records.append(values);
    }
    // parsed still holds the result of the first parse, so a rescued document is never complete.
    // An intact empty list is complete with no records, which lets the shelf store tell an emptied
    // shelf from a damaged file.
    if (complete)
        *complete = static_cast<bool>(parsed) && static_cast<bool>(doc.child(m_root).child(m_list));
    return true;
}

bool CXmlStoreLayout::ReadFile(const QString& path, QByteArray& bytes)
{
    bytes.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    // readAll gives no failure of its own, so the file's error state decides; bytes may hold a
    // partial read when this is false.
    return file.error() == QFileDevice::NoError;
}

bool CXmlStoreLayout::WriteFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
    {
        // A short write, such as on a full disk, discards the temporary file, and the old file at
        // path stays. Only commit puts the new bytes in its place.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
