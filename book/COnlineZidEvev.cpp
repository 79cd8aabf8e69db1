#include "book/COnlineZidEvev.h"

COnlineZidEvev::COnlineZidEvev(std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : COnlineBook(KindOnlineFirst, std::move(loan), slot)
{
}

COnlineZidEvev::COnlineZidEvev(COnlineFetch&& fetch, PageSlot* slot) : COnlineBook(std::move(fetch), slot)
{
}
