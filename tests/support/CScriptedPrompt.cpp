#include "tests/support/CScriptedPrompt.h"

CScriptedPrompt::CScriptedPrompt() { CUserPrompt::Install(this); }
CScriptedPrompt::~CScriptedPrompt() { CUserPrompt::Install(nullptr); }

void CScriptedPrompt::Message(const QString& text) { m_shown.append(text); }

bool CScriptedPrompt::YesNo(const QString& text)
{
    m_shown.append(text);
    return Next();
}

bool CScriptedPrompt::OkCancel(const QString& text)
{
    m_shown.append(text);
    return Next();
}

bool CScriptedPrompt::Next()
{
    return m_answers.isEmpty() ? false : m_answers.takeFirst();
}
