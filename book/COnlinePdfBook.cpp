#include "book/COnlinePdfBook.h"

COnlinePdfBook::COnlinePdfBook(const QString& bookId, const QString& address, PageSlot* slot)
    : COnlineBook(KindOnlinePdf, bookId, address, slot)
{
}

COnlinePdfBook::COnlinePdfBook(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
