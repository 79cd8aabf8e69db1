/*
 * Keeps one process-wide pointer to the prompt in use and supplies the fallbacks behind it.
 * Current answers with the installed prompt, or with a static one that logs the text and declines.
 * The base class's own RunWithProgress and RunBusy call work directly, so an implementation
 * without a display need not override them.
 */
#include "base/CUserPrompt.h"

#include "log/CLog.h"

namespace
{
class CLogPrompt final : public CUserPrompt
{
public:
    void Message(const QString& text) override { CFuncLog("CUserPrompt:\t\t").LogString(0, text); }
    bool YesNo(const QString& text) override
    {
        Message(text);
        return false;
    }
    bool OkCancel(const QString& text) override
    {
        Message(text);
        return false;
    }
};

CLogPrompt g_logPrompt;
// Null means the logging prompt answers. An installed prompt must stay alive until Install
// replaces it.
CUserPrompt* g_prompt = nullptr;
} // namespace

void CUserPrompt::NotesNotOnDisk(const QString& text)
{
    if (!text.isEmpty())
        CFuncLog("CUserPrompt:\t\t").LogString(0, text);
}

void CUserPrompt::Warning(const QString& text, const QString& detail)
{
    Message(detail.isEmpty() ? text : text + '\n' + detail);
}

bool CUserPrompt::Login(LoginForm& form)
{
    Q_UNUSED(form);
    return false;
}

namespace
{
class CSilentProgress final : public CProgress
{
public:
    void SetRange(qint64) override {}
    void SetPosition(qint64) override {}
    const std::atomic_bool* CancelFlag() const override { return &m_cancel; }

private:
    std::atomic_bool m_cancel{false};
};
} // namespace

bool CUserPrompt::RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work)
{
    Q_UNUSED(text);
    CSilentProgress progress;
    return work(progress);
}

bool CUserPrompt::RunBusy(const QString& text, const std::function<void(const std::atomic_bool&)>& work)
{
    Q_UNUSED(text);
    // Lives for this call alone, so work must not keep a reference to it after returning.
    const std::atomic_bool never{false};
    work(never);
    return true;
}

CUserPrompt& CUserPrompt::Current()
{
    return g_prompt ? *g_prompt : g_logPrompt;
}

void CUserPrompt::Install(CUserPrompt* prompt)
{
    g_prompt = prompt;
}
