#pragma once
#include "book/COnlineBook.h"

// An online plain book (500): read without a loan.
class COnlineHvxBook : public COnlineBook<CLocalBook>
{
public:
    COnlineHvxBook(const QString& bookId, const QString& address, PageSlot* slot);
    COnlineHvxBook(COnlineFetch&& fetch, PageSlot* slot);
};
