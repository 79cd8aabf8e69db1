#pragma once
#include <QStringList>

// "qvxtool pack": builds a package of page images. Returns the exit code.
int RunPack(const QStringList& args);
