#include "book/COnlineZidEvev.h"

COnlineZidEvev::COnlineZidEvev(std::unique_ptr<COnlineLoan> loan, PageSlot* slot)
    : COnlineBook(KindOnlineFirst, std::move(loan), slot)
{
}
