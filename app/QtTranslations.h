#pragma once
#include <QTranslator>

// Loads Qt's own Chinese texts (buttons of standard boxes, the file and print dialogs) from
// Qt's translations folder into translator and installs it. The reader speaks Chinese whatever
// the system's locale. False when the translation is not installed (the texts stay English).
bool InstallQtChinese(QTranslator& translator);
