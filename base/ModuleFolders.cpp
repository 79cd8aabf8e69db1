#include "base/ModuleFolders.h"

#include <QFileInfo>

QStringList ModuleFolders()
{
    // The program's own file, also where no application object exists (tools, fuzzing).
    const QString bin = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    // The installed modules' folder is private (not the linker's path), under the prefix's
    // library folder, which is multiarch under /usr.
    return {bin, bin + "/../" QVX_LIBDIR "/qvx-reader", bin + "/../lib/qvx-reader"};
}
