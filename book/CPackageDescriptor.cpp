#include "book/CPackageDescriptor.h"

#include <cstring>

#include "base/TextNumber.h"
#include "base/XmlBytes.h"
#include "base/XmlEncoding.h"

namespace
{
// All text below a node, as an XML DOM's text property gives it. Walked without recursion, so a
// hostile document nested a million deep cannot exhaust the stack.
void AppendText(const pugi::xml_node& node, std::string& out)
{
    // Goes down into children first, then to the next sibling, climbing until one exists. For
    // <a>x<b>y</b>z</a> it adds x, enters b, adds y, climbs back to b, adds z, climbs to a and
    // stops.
    for (pugi::xml_node at = node.first_child(); at && at != node;)
    {
        if (at.type() == pugi::node_pcdata || at.type() == pugi::node_cdata)
            out += at.value();
        if (at.type() == pugi::node_element && at.first_child())
        {
            at = at.first_child();
            continue;
        }
        while (at != node && !at.next_sibling())
            at = at.parent();
        if (at != node)
            at = at.next_sibling();
    }
}

// Descriptor texts come from outside: a title of megabytes would reach window captions and
// shelf files whole. Longer texts are cut, the cut marked with an ellipsis.
constexpr qsizetype kTextBound = 1024;

QString Bounded(QString text)
{
    if (text.size() <= kTextBound)
        return text;
    // One place is kept for the ellipsis: 1500 units become 1023 plus the mark, 1024 in all, or
    // 1023 in all when the cut would split a surrogate pair.
    qsizetype keep = kTextBound - 1;
    if (text.at(keep - 1).isHighSurrogate())
        --keep; // never leave half a surrogate pair
    text.truncate(keep);
    text.append(QChar(0x2026));
    return text;
}
} // namespace

QByteArray CPackageDescriptor::DecodeToUtf8(const QByteArray& bytes)
{
    return XmlTextToUtf8(bytes);
}

CPackageDescriptor::CPackageDescriptor(const QByteArray& bytes)
{
    const QByteArray utf8 = DecodeToUtf8(bytes);
    // The encoding is fixed because the bytes are already UTF-8. parse_ws_pcdata keeps text made
    // only of white space, which pugixml drops by default.
    const pugi::xml_parse_result result = m_doc.load_buffer(
        utf8.constData(), static_cast<size_t>(utf8.size()),
        pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    m_parsed = static_cast<bool>(result);
    // pugixml can leave a partial tree after an error; the reset drops it, so the root is null and
    // later lookups find nothing.
    if (!m_parsed)
        m_doc.reset();
    m_root = m_doc.child("dob");
}

QString CPackageDescriptor::MetadataValue(const char* name) const
{
    // A null pugixml node answers child() with another null node, so a missing root or metadata
    // element needs no check of its own.
    const pugi::xml_node node = m_root.child("metadata").child(name);
    if (!node)
        return {};
    std::string text;
    AppendText(node, text);
    return Bounded(QString::fromStdString(text));
}

bool CPackageDescriptor::SectionValue(const char* name, int* value, QString* type) const
{
    // The first section with the name decides; later duplicates are not looked at. Without a value
    // attribute *value stays untouched, but without a type attribute it has already been set when
    // false is returned.
    for (const pugi::xml_node& section : m_root.child("manifest").children("section"))
    {
        const pugi::xml_attribute nameAttr = section.attribute("name");
        if (!nameAttr || std::strcmp(nameAttr.value(), name) != 0)
            continue;
        const pugi::xml_attribute valueAttr = section.attribute("value");
        if (!valueAttr)
            return false;
        *value = ReadDecimal(QString::fromUtf8(valueAttr.value()));
        const pugi::xml_attribute typeAttr = section.attribute("type");
        if (!typeAttr)
            return false;
        if (type)
            *type = QString::fromUtf8(typeAttr.value());
        return true;
    }
    return false;
}

bool CPackageDescriptor::Contents(QString* markup) const
{
    const pugi::xml_node content = m_root.child("content");
    if (!content)
        return false;
    // Headings are bounded like the other texts, on a copy: the reader never changes its tree.
    pugi::xml_document copy;
    const pugi::xml_node bounded = copy.append_copy(content);
    for (pugi::xml_node item : bounded.children("item"))
    {
        std::string text;
        AppendText(item, text);
        const QString heading = QString::fromStdString(text);
        if (heading.size() <= kTextBound)
            continue;
        // Nested elements of an overlong heading go too, leaving one text node with the shortened
        // heading; the item's attributes stay.
        while (item.first_child())
            item.remove_child(item.first_child());
        item.append_child(pugi::node_pcdata).set_value(Bounded(heading).toUtf8().constData());
    }
    *markup = QString::fromUtf8(XmlNodeBytes(bounded, "", pugi::format_raw));
    return true;
}

DescriptorFields ReadDescriptorFields(const QByteArray& bytes)
{
    const CPackageDescriptor descriptor(bytes);
    DescriptorFields f;
    f.parsed = descriptor.Parsed();
    f.title = descriptor.MetadataValue("title");
    f.creator = descriptor.MetadataValue("creator");
    f.identifier = descriptor.MetadataValue("identifier");
    if (f.identifier.size() == 10)
        f.identifier.prepend('T');
    f.publisher = descriptor.MetadataValue("publisher");
    descriptor.SectionValue("fore_cover_number", &f.foreCover, nullptr);
    descriptor.SectionValue("preface_number", &f.preface, nullptr);
    descriptor.SectionValue("content_number", &f.catalog, nullptr);
    descriptor.SectionValue("text_start_page", &f.textStart, nullptr);
    descriptor.SectionValue("text_end_page", &f.textEnd, nullptr);
    descriptor.SectionValue("appendix_colorpage_number", &f.colorPages, nullptr);
    descriptor.SectionValue("appendix_number", &f.appendix, nullptr);
    descriptor.SectionValue("back_cover_number", &f.backCover, nullptr);
    descriptor.SectionValue("page_number", &f.pageCount, nullptr);
    descriptor.Contents(&f.contents);
    return f;
}
