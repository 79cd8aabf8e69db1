#pragma once
#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QWidget;
class QLabel;

// The middle-button auto-scroller: a press marks an origin; while the mouse is away from it the
// window scrolls toward the mouse, faster the farther away it is. A press of any button, or the
// release of the middle button after the mouse was moved, ends it. Its parameters:
// a dead zone radius (pixels), the step interval (ms), the distance per pixel of speed, and the
// minimal step (pixels). The cursors are drawn in code.
class CAutoScroller : public QObject
{
    Q_OBJECT
public:
    using ScrollBy = std::function<void(QPoint delta)>;
    CAutoScroller(QWidget* target, ScrollBy scrollBy, std::function<void()> afterStep,
                  int deadZone = 15, int intervalMs = 30, int divisor = 3, int minStep = 1);
    ~CAutoScroller() override;

    void Start(QPoint origin);
    void Stop();
    bool IsActive() const { return m_timerId != 0; }
    // The scroll step for a mouse offset from the origin (zero inside the dead zone).
    QPoint StepFor(QPoint offset) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    static QCursor MakeCursor(int direction);
    void UpdateCursor(QPoint offset);

    QPointer<QWidget> m_target;
    ScrollBy m_scrollBy;
    std::function<void()> m_afterStep;
    int m_deadZone, m_interval, m_divisor, m_minStep;
    QPoint m_origin;
    QPoint m_mouse;
    bool m_moved = false;
    int m_timerId = 0;
    QLabel* m_marker = nullptr;
};
