/*
 * Turns successive drag points into scroll deltas: moving from 50 to 40 scrolls by 10.
 */
#include "kit/CHandTracker.h"

void CHandTracker::Start(QPoint point)
{
    m_last = point;
    m_tracking = true;
}

void CHandTracker::Move(QPoint point)
{
    if (!m_tracking)
        return;
    const QPoint delta = m_last - point;
    m_last = point;
    if (!delta.isNull())
        m_scrollBy(delta);
}
