#pragma once
#include <QStringList>

// Where the program's modules (the PDF module, the recognition plug-in) are looked for, in
// order: beside the program, then in the library folders of its prefix.
QStringList ModuleFolders();
