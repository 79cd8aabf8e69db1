#pragma once
#include <span>

class CReaderView;
struct CommandState;

// The reader view's commands: one row per command id with its handler and its enabling rule. A
// handler runs only while a book is open unless the row says otherwise. An enabling rule is a
// function of the view's state and the book's facts only: it changes nothing, so it may run as
// often as anything changes.
struct CViewCommand
{
    int id;
    bool needsBook;
    void (*run)(CReaderView& view);
    void (*state)(const CReaderView& view, CommandState& state);
};

class CViewCommandTable
{
public:
    static std::span<const CViewCommand> Rows();
    // The row of a command id, or none.
    static const CViewCommand* Find(int id);
};
