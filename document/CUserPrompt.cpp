/*
 * Keeps the installed prompt in a plain process-wide pointer that Current reads on each call, with
 * a static logging object behind it.
 */
#include "document/CUserPrompt.h"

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
CUserPrompt* g_prompt = nullptr;
} // namespace

void CUserPrompt::Warning(const QString& text, const QString& detail)
{
    Message(detail.isEmpty() ? text : text + '\n' + detail);
}

CUserPrompt& CUserPrompt::Current()
{
    return g_prompt ? *g_prompt : g_logPrompt;
}

void CUserPrompt::Install(CUserPrompt* prompt)
{
    // Nothing is freed here, so an owner must install nullptr before destroying its prompt, or
    // Current returns a dangling reference.
    g_prompt = prompt;
}
