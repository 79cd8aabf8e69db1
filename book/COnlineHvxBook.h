#pragma once
#include "book/COnlineBook.h"

// An online plain book (500): read without a loan.
class COnlineHvxBook : public COnlineBook<CLocalBook>
{
public:
    COnlineHvxBook(std::unique_ptr<COnlineLoan> loan);
    COnlineHvxBook(COnlineFetch&& fetch);
};
