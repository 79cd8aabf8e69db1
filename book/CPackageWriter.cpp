#include "book/CPackageWriter.h"

#include <QStringEncoder>
#include <pugixml.hpp>

#include "base/XmlBytes.h"
#include "book/platform/CZipArchive.h"

namespace
{
// True when GB18030 bytes use only GBK's one- and two-byte codes: a four-byte code (lead byte,
// then a digit) is GB18030's alone.
bool FitsGbk(const QByteArray& gb18030)
{
    // The scan steps by whole characters. The bytes D6 D0 pass as one two-byte code, while 81 30
    // ends the scan with false at the digit 30.
    for (qsizetype i = 0; i < gb18030.size(); ++i)
    {
        const auto lead = static_cast<unsigned char>(gb18030[i]);
        if (lead < 0x80)
            continue;
        // A lead byte with nothing after it is half a code, so the text does not count as GBK.
        if (i + 1 >= gb18030.size())
            return false;
        const auto next = static_cast<unsigned char>(gb18030[i + 1]);
        if (next >= 0x30 && next <= 0x39)
            return false;
        // Together with the loop's own step this passes the trail byte, which could be 0x80 or
        // more and would otherwise be taken for the next lead byte.
        ++i;
    }
    return true;
}
} // namespace

QByteArray CPackageWriter::DescriptorXml(const PackageMetadata& m)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    // The handle is kept because the value may be changed after the first encoding; it refers into
    // doc, so assigning to it alters the tree.
    pugi::xml_attribute encoding = decl.append_attribute("encoding");
    encoding = "GB18030";
    pugi::xml_node dob = doc.append_child("dob");
    dob.append_attribute("Version") = "1.0";
    dob.append_attribute("Id") = m.identifier.toUtf8().constData();
    pugi::xml_node metadata = dob.append_child("metadata");
    const auto text = [&](const char* name, const QString& value) {
        metadata.append_child(name).text().set(value.toUtf8().constData());
    };
    text("title", m.title);
    text("creator", m.creator);
    text("publisher", m.publisher);
    text("identifier", m.identifier);
    pugi::xml_node manifest = dob.append_child("manifest");
    const auto section = [&](const char* name, int value) {
        pugi::xml_node node = manifest.append_child("section");
        node.append_attribute("name") = name;
        node.append_attribute("value") = value;
        node.append_attribute("type") = "int";
    };
    section("fore_cover_number", m.foreCover);
    section("preface_number", m.preface);
    section("content_number", m.catalog);
    section("text_start_page", m.textStart);
    section("text_end_page", m.textEnd);
    section("appendix_colorpage_number", m.colorPages);
    section("appendix_number", m.appendix);
    section("back_cover_number", m.backCover);
    section("page_number", m.pageNumber);
    pugi::xml_node content = dob.append_child("content");
    for (const PackageMetadata::ContentItem& item : m.contents)
    {
        pugi::xml_node node = content.append_child("item");
        node.append_attribute("level") = item.level;
        node.append_attribute("pageno") = item.pageEntry.toUtf8().constData();
        node.text().set(item.heading.toUtf8().constData());
    }
    // Each call serialises the tree as it stands at that moment, which is how the second call
    // picks up the changed declaration.
    const auto encoded = [&]
    {
        QStringEncoder encoder("GB18030");
        return QByteArray(encoder(QString::fromUtf8(XmlDocumentBytes(
            doc, "\t", pugi::format_default | pugi::format_attribute_single_quote))));
    };
    const QByteArray bytes = encoded();
    if (!FitsGbk(bytes))
        return bytes;
    // Every character has a GBK code: say so, so readers that know only GBK read it too.
    encoding = "GBK";
    // The text holds no four-byte codes, so the GB18030 encoder's output can be declared as GBK.
    return encoded();
}

bool CPackageWriter::Write(const QString& path, const PackageMetadata& metadata,
                           const QList<Entry>& entries, QString* error)
{
    CZipArchive archive;
    bool ok = archive.Create(path);
    ok = ok && archive.PutEntry("DOB.XML", DescriptorXml(metadata));
    for (const Entry& entry : entries)
        ok = ok && archive.PutEntry(entry.name, entry.data);
    // Close runs even after a failed put, and its result is kept apart from ok so that either
    // failure is reported.
    const bool closed = archive.Close();
    if (error && (!ok || !closed))
        *error = archive.LastError();
    return ok && closed;
}
