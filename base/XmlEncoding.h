#pragma once
#include <QByteArray>
#include <QString>

// Character encodings of the XML documents the reader reads and writes: package descriptors
// ("DOB.XML"), bookmark documents ("BookMark.XML"), shelves and mark stores. Thread-safe.

// The document's text as UTF-8 bytes, decoded by what the document says of itself: a UTF-8 or
// UTF-16 byte-order mark first, else the declaration's encoding label. The GB family (gb2312,
// gbk, gb18030, cp936, EUC-CN, x-gbk, csGB2312, windows-936 and their aliases) is decoded as
// GB18030, which holds them all; no label, UTF-8, US-ASCII and UTF-16 labels on single-byte
// text mean UTF-8; ISO-8859-1 is decoded as Latin-1. An unknown label falls back to GB18030 and
// is logged once per label. The declaration is left in place: parse the result as UTF-8,
// whatever it still says.
QByteArray XmlTextToUtf8(const QByteArray& bytes);

// The text with every character XML 1.0 does not allow dropped (controls below U+0020 other
// than tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired surrogates): pugixml
// would write them as character references, which strict readers reject with the whole file.
QString XmlAllowedText(const QString& text);
