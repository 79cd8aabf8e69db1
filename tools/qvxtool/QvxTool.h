#pragma once
#include <QStringList>

// Runs one qvxtool command; returns the exit code (0 done, 1 the book did not open or the
// command failed, 2 usage error). Prints to standard output and standard error.
int RunQvxTool(const QStringList& arguments);
