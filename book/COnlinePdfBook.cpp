/*
 * Passes KindOnlinePdf, so opening borrows first and requests the PDF kind.
 */
#include "book/COnlinePdfBook.h"

COnlinePdfBook::COnlinePdfBook(const QString& bookId, const QString& address, PageSlot* slot)
    : COnlineBook(KindOnlinePdf, bookId, address, slot)
{
}
