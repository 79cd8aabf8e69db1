/*
 * Overrides take the mutex, append the text to a list and, for a question or login, remove the
 * oldest queued answer. Disk notices go to a list of their own.
 */
#include "tests/support/CScriptedPrompt.h"

CScriptedPrompt::CScriptedPrompt() { CUserPrompt::Install(this); }
CScriptedPrompt::~CScriptedPrompt() { CUserPrompt::Install(nullptr); }

void CScriptedPrompt::Message(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_shown.append(text);
}

void CScriptedPrompt::NotesNotOnDisk(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_diskNotices.append(text);
}

bool CScriptedPrompt::Login(LoginForm& form)
{
    std::lock_guard lock(m_mutex);
    m_shown.append("登录:" + form.notice);
    if (m_logins.isEmpty())
        return false;
    const LoginForm answer = m_logins.takeFirst();
    form.user = answer.user;
    form.password = answer.password;
    form.save = answer.save;
    return true;
}

bool CScriptedPrompt::YesNo(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_shown.append(text);
    return Next();
}

bool CScriptedPrompt::OkCancel(const QString& text)
{
    std::lock_guard lock(m_mutex);
    m_shown.append(text);
    return Next();
}

// Runs with m_mutex already held by YesNo or OkCancel; the mutex is not recursive, so locking it
// again here would deadlock.
bool CScriptedPrompt::Next()
{
    return m_answers.isEmpty() ? false : m_answers.takeFirst();
}
