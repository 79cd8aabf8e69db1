#pragma once
#include <QString>
#include <functional>

// Reading order as a pure function over a book's section counts: which entry comes next, with
// no book, archive or loading involved. The book's walks and its look-ahead are written over it.

// What reading order reads of a book's descriptor.
struct SectionCounts
{
    int foreCover = 0;
    int preface = 0;
    int catalog = 0;
    int textStart = 1;
    int textEnd = 0;
    int appendix = 0;
    int backCover = 0;
    int colorPages = 0;
};

// A place in reading order: a section (PageAddress.h) and a page number in it. Page 0 of the fore
// cover stands before the book, SectionPastEnd after it.
struct EntryPosition
{
    int section = 0;
    int page = 0;
    bool operator==(const EntryPosition&) const = default;
};

// One step in reading order: a page to try, a move into the neighbouring section, or the end.
enum class SequenceStep
{
    Candidate,
    SectionChange,
    End,
};

// Moves position one step forward (direction > 0) or back (direction < 0); End leaves it.
SequenceStep StepPosition(const SectionCounts& counts, EntryPosition& position, int direction);

// The position of the next page in reading order from position (forward or back by direction)
// whose entry exists, trying at most attempts pages and sections; position itself when none.
// found says whether one was.
EntryPosition NextEntry(const SectionCounts& counts, EntryPosition position, int direction,
                        const std::function<bool(const QString& entry)>& exists, int attempts, bool* found = nullptr);
