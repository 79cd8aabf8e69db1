#include "log/StatePaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <sys/stat.h>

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
    // The log and the journals name users, services and books: for this user's eyes only.
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return folder;
}
