// Package descriptors ("DOB.XML") come from any package a reader opens, so any bytes may arrive,
// in any declared encoding. Beyond not crashing: a document that does not parse behaves as an
// empty descriptor.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "book/CPackageDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DescriptorFields f = ReadDescriptorFields(bytes);

    const CPackageDescriptor descriptor(bytes);
    if (!descriptor.Parsed())
    {
        QString markup;
        int value = 0;
        if (!f.title.isNull() || !f.creator.isNull() || !f.publisher.isNull() || !f.identifier.isNull() ||
            !f.contents.isEmpty() || f.pageCount || f.foreCover || f.preface || f.catalog || f.textStart ||
            f.textEnd || f.colorPages || f.appendix || f.backCover || descriptor.Contents(&markup) ||
            descriptor.SectionValue("page_number", &value, nullptr))
            abort();
    }
    return 0;
}
