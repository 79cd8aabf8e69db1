#pragma once
#include "book/CLocalBook.h"

// A package of the first kind (".qvx") of page images.
class CLocalZidEvev : public CLocalBook
{
public:
    CLocalZidEvev(const QString& path);
};
