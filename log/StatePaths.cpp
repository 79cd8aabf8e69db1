#include "log/StatePaths.h"

#include <QDir>
#include <QStandardPaths>

QString QvxStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/state";
    if (QStandardPaths::isTestModeEnabled())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/state";
    const QString folder = base + "/qvx-reader";
    QDir().mkpath(folder);
    return folder;
}
