#include "book/CPackageWriter.h"

#include <QStringEncoder>
#include <pugixml.hpp>

#include "book/XmlBytes.h"
#include "book/platform/CZipArchive.h"

QByteArray CPackageWriter::DescriptorXml(const PackageMetadata& m)
{
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "GB2312";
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
    const QByteArray utf8 =
        XmlDocumentBytes(doc, "\t", pugi::format_default | pugi::format_attribute_single_quote);
    QStringEncoder encoder("GB18030");
    return encoder(QString::fromUtf8(utf8));
}

bool CPackageWriter::Write(const QString& path, const PackageMetadata& metadata,
                           const QList<Entry>& entries, QString* error)
{
    CZipArchive archive;
    bool ok = archive.Create(path);
    ok = ok && archive.PutEntry("DOB.XML", DescriptorXml(metadata));
    for (const Entry& entry : entries)
        ok = ok && archive.PutEntry(entry.name, entry.data);
    const bool closed = archive.Close();
    if (error && (!ok || !closed))
        *error = archive.LastError();
    return ok && closed;
}
