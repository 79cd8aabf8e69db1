#pragma once
#include "book/COnlineBook.h"

// An online PDF-kind book (800): borrowed, pages kept and rendered as the local PDF kind does.
class COnlinePdfBook : public COnlineBook<CLocalPdfBook>
{
public:
    COnlinePdfBook(std::unique_ptr<COnlineLoan> loan);
    COnlinePdfBook(COnlineFetch&& fetch);
};
