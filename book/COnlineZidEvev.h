#pragma once
#include "book/COnlineBook.h"

// An online book of the first kind (400): borrowed, image pages.
class COnlineZidEvev : public COnlineBook<CLocalBook>
{
public:
    COnlineZidEvev(std::unique_ptr<COnlineLoan> loan);
    COnlineZidEvev(COnlineFetch&& fetch);
};
