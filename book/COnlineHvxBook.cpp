#include "book/COnlineHvxBook.h"

COnlineHvxBook::COnlineHvxBook(const QString& bookId, const QString& address, PageSlot* slot)
    : COnlineBook(KindOnlinePlain, bookId, address, slot)
{
}

COnlineHvxBook::COnlineHvxBook(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
