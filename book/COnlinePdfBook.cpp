#include "book/COnlinePdfBook.h"

COnlinePdfBook::COnlinePdfBook(std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : COnlineBook(KindOnlinePdf, std::move(loan), slot)
{
}

COnlinePdfBook::COnlinePdfBook(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
