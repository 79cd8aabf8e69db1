#pragma once
#include "book/CLocalBook.h"

// A package of the first kind (".qvx"): page images, decoded under the page lock; the book stays
// unopened when its page loader could not be created.
class CLocalZidEvev : public CLocalBook
{
public:
    CLocalZidEvev(const QString& path, PageSlot* slot);

protected:
    bool LocksPagesWhileDecoding() const override { return true; }
};
