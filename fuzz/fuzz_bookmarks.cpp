// Bookmark documents come out of book packages, so any bytes may arrive. Beyond not crashing,
// what the store writes must read back unchanged.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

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

    const CBookMarkStore again(saved);
    if (again.Items() != store.Items())
        abort();
    QByteArray resaved;
    if (again.SaveToBuffer(resaved) != 1 || resaved != saved)
        abort();
    return 0;
}
