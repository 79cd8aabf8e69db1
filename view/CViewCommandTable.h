#pragma once
#include <span>

class CReaderView;
struct CommandState;

// The reader view's commands: one row per command id with its handler, whether the handler
// marks the page for rendering first, and its enabling rule. A handler runs only while a book is
// open unless the row says otherwise. Enabling rules may clear view flags, as the rules of
// "缩小", "移动" and the annotation tools do when no book is open.
struct CViewCommand
{
    int id;
    bool needsBook;
    bool render;
    void (*run)(CReaderView& view);
    void (*state)(CReaderView& view, CommandState& state);
};

class CViewCommandTable
{
public:
    static std::span<const CViewCommand> Rows();
    // The row of a command id, or none.
    static const CViewCommand* Find(int id);
};
