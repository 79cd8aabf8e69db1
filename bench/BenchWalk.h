#pragma once
#include <QString>

// (d) Walking a whole book page by page, run in a process of its own so that its peak memory is
// the walk's alone. Prints "key value" lines on standard output (times in seconds, memory in
// KiB); 0 when every page loaded.
int RunWalk(const QString& packagePath);
