#include "base/ModuleFolders.h"

#include <QFileInfo>

QStringList ModuleFolders()
{
    // The program's own file, also where no application object exists (tools, fuzzing).
    const QString bin = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return {bin, bin + "/../lib", bin + "/../lib/qvx-reader"};
}
