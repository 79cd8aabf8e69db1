#pragma once
#include "book/CLocalBook.h"

// A plain package (".hvx") of page images.
class CLocalHvxBook : public CLocalBook
{
public:
    CLocalHvxBook(const QString& path);
};
