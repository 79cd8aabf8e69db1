#pragma once
#include <QFile>
#include <QStringList>

// The files of Qt's image-format plug-ins mapped into this process now, each once; except names
// the one plug-in a test allows (a part of its file name), if any.
inline QStringList MappedImagePlugIns(const char* except = nullptr)
{
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly))
        return {"(no /proc/self/maps)"};
    QStringList plugIns;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains("/imageformats/") && !(except && line.contains(except)))
            plugIns << QString::fromLocal8Bit(line.mid(line.lastIndexOf(' ') + 1));
    plugIns.removeDuplicates();
    return plugIns;
}
