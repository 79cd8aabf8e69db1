/*
 * Turns a package's path or kind code into the matching concrete book, handed back as a CBook the
 * caller owns; local files, loans and finished fetches each have their own switch.
 */
#include "book/BookFactory.h"

#include "book/CBook.h"
#include "book/CLocalHvxBook.h"
#include "book/CLocalPdfBook.h"
#include "book/CLocalZidEvev.h"
#include "book/COnlineHvxBook.h"
#include "book/COnlinePdfBook.h"
#include "book/COnlineZidEvev.h"

int LocalKindFromPath(const QString& path)
{
    // The dot is among the four characters compared, so "A.HVX" gives ".hvx" and matches, while
    // "ahvx" does not.
    const QString ending = path.right(4).toLower();
    if (ending == ".qvx")
        return KindLocalFirst;
    if (ending == ".hvx")
        return KindLocalPlain;
    if (ending == ".kvx")
        return KindLocalPdf;
    // Test for 0 before calling MakeLocalBook, whose default branch would build a CLocalZidEvev
    // from it.
    return 0;
}

std::unique_ptr<CBook> MakeLocalBook(int kind, const QString& path)
{
    switch (kind)
    {
    case KindLocalPlain: return std::make_unique<CLocalHvxBook>(path);
    case KindLocalPdf: return std::make_unique<CLocalPdfBook>(path);
    default: return std::make_unique<CLocalZidEvev>(path);
    }
}

std::unique_ptr<CBook> MakeOnlineBook(int kind, std::unique_ptr<COnlineLoan> loan)
{
    switch (kind)
    {
    case KindOnlinePlain: return std::make_unique<COnlineHvxBook>(std::move(loan));
    case KindOnlinePdf: return std::make_unique<COnlinePdfBook>(std::move(loan));
    default: return std::make_unique<COnlineZidEvev>(std::move(loan));
    }
}

std::unique_ptr<CBook> MakeOnlineBook(COnlineFetch&& fetch)
{
    // The kind is read before the fetch is handed on as an rvalue; callers should not rely on its
    // contents afterwards.
    switch (fetch.kind)
    {
    case KindOnlinePlain: return std::make_unique<COnlineHvxBook>(std::move(fetch));
    case KindOnlinePdf: return std::make_unique<COnlinePdfBook>(std::move(fetch));
    default: return std::make_unique<COnlineZidEvev>(std::move(fetch));
    }
}
