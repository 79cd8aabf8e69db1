#pragma once
#include <QStringList>

// The library-service faces of qvxtool; each returns the exit code (0 done, 1 failed, 2 usage).
// "descriptor FILE.qvz|URL"
int RunDescriptor(const QStringList& args);
// "download --service URL --rid ID --kind qvx|hvx|kvx [--user NAME --password TEXT]
//  [--save-password] [--dir FOLDER]"
int RunDownload(const QStringList& args);
// "passwords list|delete"
int RunPasswords(const QStringList& args);
