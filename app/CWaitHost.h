#pragma once

// A window that keeps its menus open to the reader while a request is waited for
// (CMessageBoxPrompt::RunBusy). While the wait runs, the window's commands must be disabled but
// for what is safe inside it (quitting, reaching the menu bar): a command that ran inside the
// wait would find the book half opened. Quitting asks the wait to end and closes the window
// after it. GUI thread.
class CWaitHost
{
public:
    virtual ~CWaitHost() = default;
    // The wait began (true) or ended (false).
    virtual void WaitChanged(bool waiting) = 0;
};
