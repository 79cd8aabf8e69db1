/*
 * Construction reads descriptor and bookmarks at once, with no precondition checked first.
 */
#include "book/CLocalZidEvev.h"


CLocalZidEvev::CLocalZidEvev(const QString& path) : CLocalBook(path)
{
    Open();
}
