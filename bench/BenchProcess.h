#pragma once
#include <QtGlobal>

#include "book/platform/CPageLoader.h"

// What a bench program sets before its application and before any thread starts, as the
// programs do: the offscreen platform unless one is named, a quiet log, and the programs' memory
// policy (page-sized blocks as mappings of their own), so that the figures are the reader's.
inline void PrepareBenchProcess()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QVX_LOG_QUIET"))
        qputenv("QVX_LOG_QUIET", "1");
    SetPageMemoryPolicy();
}
