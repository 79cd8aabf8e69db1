/*
 * Keeps whole-layer snapshots in a list, with an index to the one in force. Reset starts the list
 * with one state, Record cuts off what lies after the index and appends, and Undo and Redo move
 * the index and have Restore copy that snapshot back. Reset has to come first: while the list is
 * empty, the other steps answer false.
 */
#include "view/CAnnotationHistory.h"

#include <QByteArray>
#include <cmath>

#include "book/platform/CAnnObject.h"

void CAnnotationHistory::Reset(const CAnnContainer& shown)
{
    m_states.clear();
    m_states.push_back(shown);
    m_states.back().SetSelected(-1);
    m_current = 0;
}

void CAnnotationHistory::Clear()
{
    m_states.clear();
    m_current = 0;
}

bool CAnnotationHistory::SameObjects(const CAnnContainer& a, const CAnnContainer& b)
{
    // The counts are a cheap first test. A layer that fails to save counts as different, so Record
    // then keeps the step.
    if (a.Count() != b.Count() || a.TotalPoints() != b.TotalPoints())
        return false;
    QByteArray left, right;
    return a.SaveToBuffer(left) && b.SaveToBuffer(right) && left == right;
}

bool CAnnotationHistory::Matches(const CAnnContainer& layer) const
{
    if (m_states.empty())
        return false;
    const CAnnContainer& state = m_states[m_current];
    if (state.Count() != layer.Count())
        return false;
    // A layer turned with its page and back, or stored and read again, may differ in the last bit.
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a)); };
    // Objects are compared by position, so their order matters too. The slack grows with the
    // value: 0.002 at 2000, but 1e-6 for values up to 1.
    for (int i = 0; i < state.Count(); ++i)
    {
        const CAnnObject* a = state.Object(i);
        const CAnnObject* b = layer.Object(i);
        if (!a || !b || a->GetKind() != b->GetKind() || a->Color() != b->Color() || a->Text() != b->Text() ||
            !near(a->Width(), b->Width()) || !near(a->Angle(), b->Angle()) || a->Points().size() != b->Points().size())
            return false;
        for (qsizetype k = 0; k < a->Points().size(); ++k)
            if (!near(a->Points()[k].x(), b->Points()[k].x()) || !near(a->Points()[k].y(), b->Points()[k].y()))
                return false;
    }
    return true;
}

bool CAnnotationHistory::Record(const CAnnContainer& now)
{
    if (m_states.empty())
        return false;
    if (SameObjects(m_states[m_current], now))
        return false;
    // With five states and m_current at 2, this keeps states 0 to 2 and the new one becomes state
    // 3.
    m_states.resize(m_current + 1);
    m_states.push_back(now);
    m_states.back().SetSelected(-1);
    m_current = m_states.size() - 1;
    return true;
}

void CAnnotationHistory::Restore(CAnnContainer& layer) const
{
    // Needs a non-empty list; the callers check that, directly or through CanUndo and CanRedo.
    const CAnnContainer& state = m_states[m_current];
    // The placement is read first because the assignment below overwrites it.
    const QRectF rect = layer.Rect();
    const double sx = layer.ScaleX(), sy = layer.ScaleY();
    const double ox = layer.OffsetX(), oy = layer.OffsetY();
    const double dx = layer.DpiX(), dy = layer.DpiY();
    layer = state;
    layer.SetRect(rect);
    layer.SetScale(sx, sy);
    layer.SetOffset(ox, oy);
    layer.SetDpi(dx, dy);
    layer.SetSelected(-1);
}

bool CAnnotationHistory::Latest(CAnnContainer& layer) const
{
    if (m_states.empty())
        return false;
    Restore(layer);
    return true;
}

bool CAnnotationHistory::Undo(CAnnContainer& layer)
{
    if (!CanUndo())
        return false;
    --m_current;
    Restore(layer);
    return true;
}

bool CAnnotationHistory::Redo(CAnnContainer& layer)
{
    if (!CanRedo())
        return false;
    ++m_current;
    Restore(layer);
    return true;
}
