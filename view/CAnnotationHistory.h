#pragma once
#include <vector>

#include "book/platform/CAnnContainer.h"

// The finished edits of the page on display, as whole-layer snapshots: the layer as it was shown,
// then one snapshot after every finished edit. Undo and redo put a snapshot's objects back into
// the layer and keep its placement (scale, offset, rectangle, resolution), so they work at any
// zoom. A page of a few hundred objects copies in well under a millisecond, which keeps the
// history simple and every step exact.
class CAnnotationHistory
{
public:
    // Forgets every step; the layer as it is now is the first state.
    void Reset(const CAnnContainer& shown);
    void Clear();
    // After a finished edit: the layer now becomes the latest step, and steps undone before are
    // gone. False, nothing kept, when the layer equals the state before (a note left empty, a
    // move back to where it started).
    bool Record(const CAnnContainer& now);
    bool CanUndo() const { return m_current > 0; }
    bool CanRedo() const { return m_current + 1 < m_states.size(); }
    // Put the state before (after) into layer. False when there is none.
    bool Undo(CAnnContainer& layer);
    bool Redo(CAnnContainer& layer);
    // Puts the latest finished state into layer, keeping layer's placement. False when there is
    // none (no page shown).
    bool Latest(CAnnContainer& layer) const;
    std::size_t Steps() const { return m_states.empty() ? 0 : m_states.size() - 1; }
    bool Empty() const { return m_states.empty(); }
    // Whether layer's objects are those of the state now in force (placement aside, coordinates
    // within a rounding's width): the page drawn again shows what the history stands at.
    bool Matches(const CAnnContainer& layer) const;

private:
    static bool SameObjects(const CAnnContainer& a, const CAnnContainer& b);
    void Restore(CAnnContainer& layer) const;

    std::vector<CAnnContainer> m_states;
    std::size_t m_current = 0;
};
