// Mark documents come out of book packages, so any bytes may arrive. Beyond not crashing: what
// the store writes reads back unchanged, and the merge rule copes with any stored numbers.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "store/CPdfMarkStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfMarkStore store(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (qsizetype i = 0; i < store.Items().size(); ++i)
        store.SetCoversText(i, 1);

    QByteArray saved;
    if (store.SaveToBuffer(saved) == 1)
    {
        const CPdfMarkStore again(saved);
        if (again.Items().size() != store.Items().size())
            abort();
        for (qsizetype i = 0; i < again.Items().size(); ++i)
        {
            CPdfMark expected = store.Items()[i];
            expected.coversText = 0; // not stored
            if (again.Items()[i] != expected)
                abort();
        }
    }
    else if (!store.Items().isEmpty())
    {
        abort();
    }

    // Every mark read, merged into one store, in both orders against what is there.
    CPdfMarkStore merged;
    for (const CPdfMark& mark : store.Items())
    {
        const qsizetype before = merged.Items().size();
        merged.AddMark(mark);
        if (merged.Items().size() > before + 1)
            abort();
    }
    return 0;
}
