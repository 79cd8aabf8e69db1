#include "book/platform/CAnnContainer.h"

#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>

// Told apart before a layer is replaced: a document of a later major version is another
// reader's, which this one can neither read nor write.
bool CAnnContainer::IsNewerVersion(const QByteArray& data)
{
    pugi::xml_document doc;
    if (data.isEmpty() || data.size() > kMaxDocumentBytes ||
        !doc.load_buffer(data.constData(), static_cast<size_t>(data.size()), pugi::parse_default, pugi::encoding_auto))
        return false;
    const pugi::xml_node root = doc.document_element();
    const char* version = root.attribute("Version").value();
    return std::strcmp(root.name(), "Annotations") == 0 && std::atoi(version) > 1;
}
