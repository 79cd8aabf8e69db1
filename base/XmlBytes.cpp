/*
 * Serialises a pugixml document or a single node to bytes, always as UTF-8, through a writer that
 * appends each chunk pugixml hands it.
 */
#include "base/XmlBytes.h"

namespace
{
class CByteWriter final : public pugi::xml_writer
{
public:
    explicit CByteWriter(QByteArray& out) : m_out(out) {}
    void write(const void* data, size_t size) override
    {
        m_out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    QByteArray& m_out;
};
} // namespace

QByteArray XmlDocumentBytes(const pugi::xml_document& doc, const char* indent, unsigned flags)
{
    QByteArray out;
    CByteWriter writer(out);
    doc.save(writer, indent, flags, pugi::encoding_utf8);
    return out;
}

QByteArray XmlNodeBytes(const pugi::xml_node& node, const char* indent, unsigned flags)
{
    QByteArray out;
    CByteWriter writer(out);
    // Writes just this node and its subtree, whereas save may put an XML declaration first.
    node.print(writer, indent, flags, pugi::encoding_utf8);
    return out;
}
