#include "book/COnlineZidEvev.h"

COnlineZidEvev::COnlineZidEvev(std::unique_ptr<COnlineLoan> loan)
    : COnlineBook(KindOnlineFirst, std::move(loan))
{
}

COnlineZidEvev::COnlineZidEvev(COnlineFetch&& fetch) : COnlineBook(std::move(fetch))
{
}
