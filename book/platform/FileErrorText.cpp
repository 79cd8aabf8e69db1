/*
 * Turns an errno value into a short Chinese reason, with a fallback for codes not listed.
 */
#include "book/platform/FileErrorText.h"

#include <cerrno>
#include <cstring>

QString FileErrorText(int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return QString::fromUtf8("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QString::fromUtf8("没有权限");
    case EROFS:
        return QString::fromUtf8("文件系统只读");
    case ENOENT:
        return QString::fromUtf8("文件不存在");
    case EIO:
        return QString::fromUtf8("磁盘读写出错");
    case EFBIG:
        return QString::fromUtf8("文件过大");
    default:
        // strerror's text comes in the locale's encoding, hence fromLocal8Bit rather than
        // fromUtf8.
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
