#include "book/COnlineHvxBook.h"

COnlineHvxBook::COnlineHvxBook(std::unique_ptr<COnlineLoan> loan)
    : COnlineBook(KindOnlinePlain, std::move(loan))
{
}

COnlineHvxBook::COnlineHvxBook(COnlineFetch&& fetch) : COnlineBook(std::move(fetch))
{
}
