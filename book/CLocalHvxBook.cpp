/*
 * Opens the package on construction; the base class does the rest.
 */
#include "book/CLocalHvxBook.h"

CLocalHvxBook::CLocalHvxBook(const QString& path, PageSlot* slot) : CLocalBook(path, slot)
{
    Open();
}
