#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "log/CLog.h"

namespace
{
// Texts Qt's own file dialog shows that its Chinese catalogue leaves out (Qt 6 moved them to a
// context the catalogue does not have yet): the type column's words for folders and drives.
class CQtGapTranslator final : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 && qstrcmp(context, "QFileIconProvider") != 0)
            return {};
        static const struct
        {
            const char* source;
            const char* chinese;
        } kTexts[] = {
            {"Folder", "文件夹"}, {"File Folder", "文件夹"}, {"Drive", "驱动器"},
            {"Shortcut", "快捷方式"}, {"Alias", "快捷方式"}, {"Unknown", "未知"},
        };
        for (const auto& text : kTexts)
            if (qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf8(text.chinese);
        return {};
    }
};
} // namespace

bool InstallQtChinese(QTranslator& translator)
{
    // Installed first, so Qt's catalogue (installed after it, asked before it) wins where it has
    // a text.
    static CQtGapTranslator gaps;
    QCoreApplication::installTranslator(&gaps);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_", folder))
    {
        CFuncLog("InstallQtChinese:\t\t")
            .LogString(1, QString("没有找到Qt的中文翻译：%1").arg(folder));
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}
