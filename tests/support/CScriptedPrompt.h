#pragma once
#include <QList>
#include <QStringList>
#include <mutex>

#include "base/CUserPrompt.h"

// Answers questions from a script and records every text shown, so tests can assert the exact
// texts. Installs itself for its lifetime. Questions beyond the script are answered "no".
class CScriptedPrompt final : public CUserPrompt
{
public:
    CScriptedPrompt();
    ~CScriptedPrompt() override;

    void Answer(bool yes) { m_answers.append(yes); }
    // The next login is answered OK with these values; without one queued a login is cancelled.
    // Each login shown is recorded as "登录:" + its notice.
    void AnswerLogin(const QString& user, const QString& password, bool save)
    {
        m_logins.append({QString(), user, password, save});
    }
    const QStringList& Shown() const { return m_shown; }
    // Every standing notice about notes not on disk, in order ("" when one was taken away).
    const QStringList& DiskNotices() const { return m_diskNotices; }
    void Clear() { m_shown.clear(); m_answers.clear(); m_logins.clear(); }

    void Message(const QString& text) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& text) override;
    bool Login(LoginForm& form) override;
    void NotesNotOnDisk(const QString& text) override;

private:
    bool Next();
    QList<bool> m_answers;
    QList<LoginForm> m_logins;
    QStringList m_shown;
    QStringList m_diskNotices;
    // Service workers show their texts from their own thread.
    std::mutex m_mutex;
};
