/*
 * Opens the package during construction; a failure is reported through OpenError().
 */
#include "book/CLocalHvxBook.h"

CLocalHvxBook::CLocalHvxBook(const QString& path) : CLocalBook(path)
{
    Open();
}
