#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "log/CLog.h"

bool InstallQtChinese(QTranslator& translator)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder))
    {
        CFuncLog("InstallQtChinese:\t\t")
            .LogString(1, QString("没有找到Qt的中文翻译：%1").arg(folder));
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}
