#include "book/COnlineZidEvev.h"

COnlineZidEvev::COnlineZidEvev(const QString& bookId, const QString& address, PageSlot* slot)
    : COnlineBook(KindOnlineFirst, bookId, address, slot)
{
}

COnlineZidEvev::COnlineZidEvev(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
