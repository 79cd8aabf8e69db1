/*
 * Opens the package at construction, but only after the base constructor has produced a page
 * loader.
 */
#include "book/CLocalZidEvev.h"

#include "log/CLog.h"

CLocalZidEvev::CLocalZidEvev(const QString& path, PageSlot* slot) : CLocalBook(path, slot)
{
    if (!m_pageLoader)
    {
        CFuncLog("CLocalZidEvev::CLocalZidEvev:\t\t").LogString(0, "显示插件不能装载");
        return;
    }
    Open();
}
