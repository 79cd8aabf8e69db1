#include "book/COnlinePdfBook.h"

COnlinePdfBook::COnlinePdfBook(std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : COnlineBook(KindOnlinePdf, std::move(loan), slot)
{
}
