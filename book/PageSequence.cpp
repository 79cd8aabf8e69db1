/*
 * Steps a position through the sections in reading order, using nothing but the section counts. A
 * step either changes the page within a section or crosses into the neighbour, stopping just
 * outside its pages so that the following step reaches the first real one. The search repeats such
 * steps and asks the caller whether the entry exists.
 */
#include "book/PageSequence.h"

#include "base/PageAddress.h"

namespace
{
SequenceStep Forward(const SectionCounts& c, EntryPosition& p)
{
    // With a count of 2, page 0 goes to 1, then 2, and the next call changes section. An empty
    // section is crossed the same way, without a candidate.
    const auto advance = [&p](int count, int nextSection, int nextPage) {
        if (count > p.page)
        {
            ++p.page;
            return SequenceStep::Candidate;
        }
        p = {nextSection, nextPage};
        return SequenceStep::SectionChange;
    };
    switch (p.section)
    {
    case SectionForeCover: return advance(c.foreCover, SectionPreface, 0);
    case SectionPreface: return advance(c.preface, SectionCatalog, 0);
    // Text numbering may start above 1: with textStart 5 the position enters at 4, so the next
    // step gives page 5.
    case SectionCatalog: return advance(c.catalog, SectionText, c.textStart - 1);
    case SectionText: return advance(c.textEnd, SectionAppendix, 0);
    case SectionAppendix: return advance(c.appendix, SectionBackCover, 0);
    case SectionBackCover: return advance(c.backCover, SectionColorPage, 0);
    case SectionColorPage:
        if (c.colorPages > p.page)
        {
            ++p.page;
            return SequenceStep::Candidate;
        }
        return SequenceStep::End;
    default: return SequenceStep::End;
    }
}

SequenceStep Back(const SectionCounts& c, EntryPosition& p)
{
    const auto back = [&p](int lowest, int prevSection, int prevPage) {
        if (p.page > lowest)
        {
            --p.page;
            return SequenceStep::Candidate;
        }
        p = {prevSection, prevPage};
        return SequenceStep::SectionChange;
    };
    switch (p.section)
    {
    case SectionForeCover:
        if (p.page > 1)
        {
            --p.page;
            return SequenceStep::Candidate;
        }
        return SequenceStep::End;
    // Entering at count + 1 makes the next step back land on the last page. For an empty section
    // that is page 1, which is not above the lowest, so the walk moves on.
    case SectionPreface: return back(1, SectionForeCover, c.foreCover + 1);
    case SectionCatalog: return back(1, SectionPreface, c.preface + 1);
    case SectionText: return back(c.textStart, SectionCatalog, c.catalog + 1);
    case SectionAppendix: return back(1, SectionText, c.textEnd + 1);
    case SectionBackCover: return back(1, SectionAppendix, c.appendix + 1);
    case SectionColorPage: return back(1, SectionBackCover, c.backCover + 1);
    case SectionPastEnd:
        p = {SectionColorPage, c.colorPages + 1};
        return SequenceStep::SectionChange;
    default: return SequenceStep::End;
    }
}
} // namespace

SequenceStep StepPosition(const SectionCounts& counts, EntryPosition& position, int direction)
{
    return direction > 0 ? Forward(counts, position) : Back(counts, position);
}

EntryPosition NextEntry(const SectionCounts& counts, EntryPosition position, int direction,
                        const std::function<bool(const QString& entry)>& exists, int attempts, bool* found)
{
    EntryPosition p = position;
    // Section changes use up attempts as well as missing pages do.
    for (int tried = 0; tried < attempts; ++tried)
    {
        const SequenceStep step = StepPosition(counts, p, direction);
        if (step == SequenceStep::End)
            break;
        if (step == SequenceStep::Candidate && exists(PageImageEntryName(MakePageCode(p.section, p.page))))
        {
            if (found)
                *found = true;
            return p;
        }
    }
    if (found)
        *found = false;
    // The walk ran on a copy, so a failed search hands back the starting position.
    return position;
}
