#include "book/CLocalZidEvev.h"


CLocalZidEvev::CLocalZidEvev(const QString& path, PageSlot* slot) : CLocalBook(path, slot)
{
    Open();
}
