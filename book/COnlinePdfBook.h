#pragma once
#include "book/COnlineBook.h"

// An online PDF-kind book (800): borrowed, pages kept and rendered as the local PDF kind does.
class COnlinePdfBook : public COnlineBook<CLocalPdfBook>
{
public:
    COnlinePdfBook(const QString& bookId, const QString& address, PageSlot* slot);
    COnlinePdfBook(COnlineFetch&& fetch, PageSlot* slot);
};
