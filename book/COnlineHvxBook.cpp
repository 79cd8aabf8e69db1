#include "book/COnlineHvxBook.h"

COnlineHvxBook::COnlineHvxBook(std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : COnlineBook(KindOnlinePlain, std::move(loan), slot)
{
}

COnlineHvxBook::COnlineHvxBook(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
