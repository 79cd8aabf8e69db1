#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "base/CUserPrompt.h"

class CWaitHost;

// The window's CUserPrompt: message boxes titled "澄页阅读器" over the main window. Callable
// from a worker thread: the box is shown on the GUI thread and the worker waits for the answer.
class CMessageBoxPrompt final : public CUserPrompt
{
public:
    // host: the window's part in a wait (its menus stay open to the reader), or none (all input to
    // the window is held back while it waits).
    void SetParent(QWidget* parent, CWaitHost* host = nullptr)
    {
        m_parent = parent;
        m_host = host;
    }
    void Message(const QString& text) override;
    // A warning box: the text, and the detail as its informative text under it.
    void Warning(const QString& text, const QString& detail) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& text) override;
    bool Login(LoginForm& form) override;
    // In the parent window: the wait of RunBusy, its strip shown at once with a bar that follows
    // work's progress (the menus stay open as there). Without a window: the progress dialog.
    bool RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work) override;
    // The wait runs a local event loop; the window's input is held back meanwhile, and after
    // kWaitStripDelayMs a strip over its page area says what is waited for, with 取消 (Esc
    // too). With a host the menu bar and the keys of the commands the host leaves enabled still
    // work, and closing the window cancels the wait and closes it once the wait has ended;
    // without one the window cannot be closed meanwhile.
    bool RunBusy(const QString& text, const std::function<void(const std::atomic_bool&)>& work) override;
    static constexpr int kWaitStripDelayMs = 300;
    // In the parent window's status bar: a warning icon and the text, until an empty text.
    void NotesNotOnDisk(const QString& text) override;

private:
    struct WaitShape
    {
        int delayMs = kWaitStripDelayMs; // before the strip shows
        // What the strip's bar follows; none for a running bar.
        const std::atomic<qint64>* maximum = nullptr;
        const std::atomic<qint64>* position = nullptr;
    };
    // Runs work on a worker thread inside a local event loop, the window's input held back and
    // its strip (with cancel behind 取消 and Esc) shown as shape says. GUI thread.
    void Wait(const QString& text, std::atomic_bool& cancel, const std::function<void()>& work,
              const WaitShape& shape);
    int Show(QMessageBox::Icon icon, const QString& text, const QString& detail,
             QMessageBox::StandardButtons buttons);
    QPointer<QWidget> m_parent;
    CWaitHost* m_host = nullptr;
    QPointer<QWidget> m_diskNotice;
};
