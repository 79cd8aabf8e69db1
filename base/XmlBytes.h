#pragma once
#include <QByteArray>
#include <pugixml.hpp>

// A pugixml document or node serialised to UTF-8 bytes, with the given indent and format flags.
QByteArray XmlDocumentBytes(const pugi::xml_document& doc, const char* indent, unsigned flags);
QByteArray XmlNodeBytes(const pugi::xml_node& node, const char* indent, unsigned flags);
