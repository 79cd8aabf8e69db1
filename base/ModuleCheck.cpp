#include "base/ModuleCheck.h"

QString ModuleTableProblem(const char* entryName, const void* table, unsigned version, unsigned tableSize,
                           unsigned expectedVersion, size_t expectedSize)
{
    if (!table)
        return QString::fromUtf8("模块没有入口 %1（版本不符）").arg(QString::fromLatin1(entryName));
    if (version != expectedVersion)
        return QString::fromUtf8("模块接口版本为 %1，本程序需要 %2").arg(version).arg(expectedVersion);
    // A table shorter than this build's would be read past its end.
    if (tableSize < expectedSize)
        return QString::fromUtf8("模块的函数表不完整（%1 字节，需要 %2）").arg(tableSize).arg(expectedSize);
    return {};
}
