#pragma once
#include <QPoint>
#include <functional>

// Drag-to-scroll: between a press and its release, every mouse move scrolls by (previous point -
// current point), so the page follows the mouse. The owner feeds it the mouse events.
class CHandTracker
{
public:
    using ScrollBy = std::function<void(QPoint delta)>;
    explicit CHandTracker(ScrollBy scrollBy) : m_scrollBy(std::move(scrollBy)) {}

    void Start(QPoint point);
    // Scrolls by the move since the last point; does nothing unless tracking.
    void Move(QPoint point);
    void Stop() { m_tracking = false; }
    bool IsTracking() const { return m_tracking; }

private:
    ScrollBy m_scrollBy;
    QPoint m_last;
    bool m_tracking = false;
};
