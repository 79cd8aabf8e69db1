// libFuzzer target for the annotation layer reader: any bytes may come out of a package's ".ANN"
// entry. A layer that loads must save, and what it saved must load again and save to the same
// bytes (the archive relies on that to skip unchanged layers).
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "book/platform/CAnnContainer.h"
#include "log/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = []
    {
        CLog::Instance().SetThreshold(-1); // a log line per rejected input would be all it does
        return true;
    }();
    (void)quiet;

    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::unique_ptr<CAnnContainer> layer = CAnnContainer::LoadFromMemory(bytes);
    if (!layer)
        return 0;
    QByteArray saved;
    if (!layer->SaveToBuffer(saved))
        std::abort();
    const std::unique_ptr<CAnnContainer> again = CAnnContainer::LoadFromMemory(saved);
    if (!again || again->Count() != layer->Count())
        std::abort();
    QByteArray resaved;
    if (!again->SaveToBuffer(resaved) || resaved != saved)
        std::abort();
    return 0;
}
