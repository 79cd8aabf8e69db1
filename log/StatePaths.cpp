#include "log/StatePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

QString QvxStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/state";
    // One folder per test program: tests run at the same time, and journals are found by a
    // package's content, which two tests' fixtures may share.
    if (QStandardPaths::isTestModeEnabled())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/state/" +
               QCoreApplication::applicationName();
    const QString folder = base + "/qvx-reader";
    QDir().mkpath(folder);
    return folder;
}
