/*
 * Parses a small XML descriptor into the object's public fields. The four elements are looked up
 * in a fixed order, and the first one absent ends the reading with 0.
 */
#include "document/CBookDescriptorFile.h"

#include <QFile>
#include <limits>
#include <pugixml.hpp>

#include "service/ServiceReply.h"

namespace
{
// Descriptors are a few hundred bytes; a larger file is no descriptor.
constexpr qint64 kMaxSize = 1024 * 1024;

// Clamps to the range of int instead of letting the conversion wrap: 3000000000 becomes
// 2147483647.
int Number(const pugi::xml_node& node)
{
    const qint64 value = ServiceReply::LeadingDecimal(node.text().get());
    return int(qBound(qint64(std::numeric_limits<int>::min()), value,
                      qint64(std::numeric_limits<int>::max())));
}
} // namespace

int CBookDescriptorFile::Read(const QString& path)
{
    QFile file(path);
    // The size is checked before readAll, so an oversized file is never taken into memory. Exactly
    // 1048576 bytes still pass.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize)
        return 0;
    const QByteArray bytes = file.readAll();
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return 0;
    const pugi::xml_node id = doc.select_node("/qvz/bookid").node();
    // Only the element's presence counts: an empty one passes and gives an empty id.
    if (!id)
        return 0;
    bookId = QString::fromUtf8(id.text().get());
    const pugi::xml_node start = doc.select_node("/qvz/startpage").node();
    if (!start)
        return 0;
    startPage = Number(start);
    const pugi::xml_node address = doc.select_node("/qvz/url").node();
    if (!address)
        return 0;
    url = QString::fromUtf8(address.text().get());
    const pugi::xml_node type = doc.select_node("/qvz/booktype").node();
    if (!type)
        return 0;
    bookType = Number(type);
    return 1;
}
