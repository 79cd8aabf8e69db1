#include "book/COnlinePdfBook.h"

COnlinePdfBook::COnlinePdfBook(std::unique_ptr<COnlineLoan> loan)
    : COnlineBook(KindOnlinePdf, std::move(loan))
{
}

COnlinePdfBook::COnlinePdfBook(COnlineFetch&& fetch) : COnlineBook(std::move(fetch))
{
}
