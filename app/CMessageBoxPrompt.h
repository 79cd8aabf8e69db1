#pragma once
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "base/CUserPrompt.h"

// The window's CUserPrompt: message boxes titled "澄页阅读器" over the main window. Callable
// from a worker thread: the box is shown on the GUI thread and the worker waits for the answer.
class CMessageBoxPrompt final : public CUserPrompt
{
public:
    void SetParent(QWidget* parent) { m_parent = parent; }
    void Message(const QString& text) override;
    // A warning box: the text, and the detail as its informative text under it.
    void Warning(const QString& text, const QString& detail) override;
    bool YesNo(const QString& text) override;
    bool OkCancel(const QString& text) override;
    bool Login(LoginForm& form) override;
    bool RunWithProgress(const QString& text, const std::function<bool(CProgress&)>& work) override;
    // The wait runs a local event loop; input to the window and its closing are held back
    // meanwhile, and the busy dialog shows after BusyDialogDelayMs.
    bool RunBusy(const QString& text, const std::function<void(const std::atomic_bool&)>& work) override;
    static constexpr int kBusyDialogDelayMs = 300;
    // In the parent window's status bar: a warning icon and the text, until an empty text.
    void NotesNotOnDisk(const QString& text) override;

private:
    int Show(QMessageBox::Icon icon, const QString& text, const QString& detail,
             QMessageBox::StandardButtons buttons);
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_diskNotice;
};
