#include "view/CAnnotationHistory.h"

#include <QByteArray>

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
    if (a.Count() != b.Count() || a.TotalPoints() != b.TotalPoints())
        return false;
    QByteArray left, right;
    return a.SaveToBuffer(left) && b.SaveToBuffer(right) && left == right;
}

bool CAnnotationHistory::Record(const CAnnContainer& now)
{
    if (m_states.empty())
        return false;
    if (SameObjects(m_states[m_current], now))
        return false;
    m_states.resize(m_current + 1);
    m_states.push_back(now);
    m_states.back().SetSelected(-1);
    m_current = m_states.size() - 1;
    return true;
}

void CAnnotationHistory::Restore(CAnnContainer& layer) const
{
    const CAnnContainer& state = m_states[m_current];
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
