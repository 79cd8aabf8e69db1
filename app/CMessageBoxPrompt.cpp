#include "app/CMessageBoxPrompt.h"

namespace
{
const char* const kTitle = "澄页阅读器";
}

int CMessageBoxPrompt::Show(QMessageBox::Icon icon, const QString& text, const QString& detail,
                            QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QString::fromUtf8(kTitle), text, buttons, m_parent);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    return box.exec();
}

void CMessageBoxPrompt::Message(const QString& text)
{
    Show(QMessageBox::Information, text, QString(), QMessageBox::Ok);
}

void CMessageBoxPrompt::Warning(const QString& text, const QString& detail)
{
    Show(QMessageBox::Warning, text, detail, QMessageBox::Ok);
}

bool CMessageBoxPrompt::YesNo(const QString& text)
{
    return Show(QMessageBox::Question, text, QString(), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool CMessageBoxPrompt::OkCancel(const QString& text)
{
    return Show(QMessageBox::Question, text, QString(), QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}
