#pragma once
#include <QString>
#include <functional>

// Every question or message the model shows goes through this interface, so the core never
// touches a widget. The window installs one built on message boxes; tests install a scripted
// recorder. Call from the GUI thread unless an implementation says otherwise.
class CUserPrompt
{
public:
    virtual ~CUserPrompt() = default;

    // An OK-only message.
    virtual void Message(const QString& text) = 0;
    // An OK-only warning: text is the message, detail the lines under it (the file concerned,
    // the reason). By default the two go to Message as one text, detail on its own lines.
    virtual void Warning(const QString& text, const QString& detail);
    // A Yes/No question; true for Yes.
    virtual bool YesNo(const QString& text) = 0;
    // An OK/Cancel question; true for OK.
    virtual bool OkCancel(const QString& text) = 0;

    // The prompt in force. Without one installed, messages go to the log and every question is
    // declined, so nothing is deleted on an unattended run.
    static CUserPrompt& Current();
    // Installs a prompt (not owned); nullptr restores the default.
    static void Install(CUserPrompt* prompt);
};
