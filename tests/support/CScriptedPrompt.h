#pragma once
#include <QList>
#include <QStringList>

#include "document/CUserPrompt.h"

// Answers questions from a script and records every text shown, so tests can assert the exact
// texts. Installs itself for its lifetime. Questions beyond the script are answered "no".
class CScriptedPrompt final : public CUserPrompt
{
public:
    CScriptedPrompt();
    ~CScriptedPrompt() override;

    void Answer(bool yes) { m_answers.append(yes); }
    const QStringList& Shown() const { return m_shown; }
    void Clear() { m_shown.clear(); m_answers.clear(); }

    void Message(const QString& text) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& text) override;

private:
    bool Next();
    QList<bool> m_answers;
    QStringList m_shown;
};
