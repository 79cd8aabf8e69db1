#pragma once
#include <QString>
#include <atomic>
#include <functional>

// What the login dialog asks and answers.
struct LoginForm
{
    QString notice;   // shown above the fields (why a login is due); may be empty
    QString user;     // typed user name
    QString password; // typed password text (never logged)
    bool save = false; // "是否保存密码"
};

// A long task's view of its progress display. The task calls it from its own thread.
class CProgress
{
public:
    virtual ~CProgress() = default;
    virtual void SetRange(qint64 maximum) = 0;
    virtual void SetPosition(qint64 position) = 0;
    // Raised when the reader asked to stop (the dialog's "取消").
    virtual const std::atomic_bool* CancelFlag() const = 0;
};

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

    // The login dialog (title "登录"); true for OK with the typed values in form. Callable from a
    // worker thread: the window's prompt shows it on the GUI thread and blocks the caller until
    // it is answered. By default declined.
    virtual bool Login(LoginForm& form);
    // Runs work on a worker thread while text shows with a bar of work's progress and "取消"
    // (the window's wait strip, its menus left open as in RunBusy); the answer is work's.
    // Messages and logins that work asks for while it runs reach the screen in order. By default
    // work runs on the calling thread with no display.
    virtual bool RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work);

    // Runs work (a request to the service) on a worker thread while the window goes on painting
    // and running its timers, and returns when work has ended. After 300 ms a small window-modal
    // dialog shows text with "取消"; 取消 raises the flag work is given (hand it to the thread's
    // exchanges with CServiceExchange::CancelScope). The window takes no input meanwhile, so no
    // command runs inside the wait. Messages and logins work asks for reach the screen as usual.
    // An exception work throws is thrown again here. False when the reader cancelled. By default
    // (and on a worker thread) work runs on the calling thread with a flag never raised.
    virtual bool RunBusy(const QString& text, const std::function<void(const std::atomic_bool& cancel)>& work);

    // A standing notice that notes could not be written to disk (they are kept in memory):
    // shown until it is replaced, and taken away with an empty text. Never a box, so that it
    // does not catch the strokes of someone drawing. By default logged.
    virtual void NotesNotOnDisk(const QString& text);

    // The prompt in force. Without one installed, messages go to the log and every question is
    // declined, so nothing is deleted on an unattended run.
    static CUserPrompt& Current();
    // Installs a prompt (not owned); nullptr restores the default.
    static void Install(CUserPrompt* prompt);
};
