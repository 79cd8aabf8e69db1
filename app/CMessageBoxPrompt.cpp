#include "app/CMessageBoxPrompt.h"

#include <QMessageBox>

namespace
{
const char* const kTitle = "澄页阅读器";
}

void CMessageBoxPrompt::Message(const QString& text)
{
    QMessageBox::information(m_parent, QString::fromUtf8(kTitle), text);
}

bool CMessageBoxPrompt::YesNo(const QString& text)
{
    return QMessageBox::question(m_parent, QString::fromUtf8(kTitle), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool CMessageBoxPrompt::OkCancel(const QString& text)
{
    return QMessageBox::question(m_parent, QString::fromUtf8(kTitle), text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}
