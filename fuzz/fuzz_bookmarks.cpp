// Bookmark documents come out of book packages, so any bytes may arrive. Beyond not crashing,
// what the store writes must read back unchanged, less the characters XML cannot hold.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "base/XmlEncoding.h"
#include "store/CBookMarkStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CBookMarkStore store(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QByteArray saved;
    if (store.SaveToBuffer(saved) != 1)
    {
        if (!store.Items().isEmpty())
            abort();
        return 0;
    }

    QList<CBookMarkItem> written = store.Items();
    for (CBookMarkItem& item : written)
        for (QString* text : {&item.name, &item.page, &item.createTime})
            *text = XmlAllowedText(*text);
    const CBookMarkStore again(saved);
    if (again.Items() != written)
        abort();
    QByteArray resaved;
    if (again.SaveToBuffer(resaved) != 1 || resaved != saved)
        abort();
    return 0;
}
