/*
 * Scrolls a widget continuously by a step that depends on how far the mouse is from a starting
 * point. Start shows a marker, installs this object as the widget's event filter and runs a timer.
 * Mouse moves only record the position and refresh the cursor, while each timer tick turns the
 * recorded offset into a step through StepFor and hands it to the scroll callback. Stop takes back
 * the marker, filter, cursor and timer, and is called from the filter, from Start and from the
 * destructor.
 */
#include "kit/CAutoScroller.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>

namespace
{
// direction: 0 all four, 1 up, 2 down, 3 left, 4 right
QPixmap ArrowsPixmap(int direction, int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::black);
    const qreal c = size / 2.0;
    const qreal a = size * 0.16;
    // The path points up from the centre, and rotating the painter clockwise gives the rest, so 4
    // (right) is the 90 degree turn and 3 (left) the 270 one. For size 28 the tip lies 13 pixels
    // from the centre and the base about 6.7.
    const auto arrow = [&](qreal angle) {
        QPainterPath path;
        path.moveTo(0, -c + 1);
        path.lineTo(a, -c + 1 + a * 1.4);
        path.lineTo(-a, -c + 1 + a * 1.4);
        path.closeSubpath();
        p.save();
        p.translate(c, c);
        p.rotate(angle);
        p.drawPath(path);
        p.restore();
    };
    if (direction == 0 || direction == 1)
        arrow(0);
    if (direction == 0 || direction == 4)
        arrow(90);
    if (direction == 0 || direction == 2)
        arrow(180);
    if (direction == 0 || direction == 3)
        arrow(270);
    p.drawEllipse(QPointF(c, c), 2.5, 2.5);
    return pm;
}
} // namespace

CAutoScroller::CAutoScroller(QWidget* target, ScrollBy scrollBy, std::function<void()> afterStep,
                             int deadZone, int intervalMs, int divisor, int minStep)
    : m_target(target), m_scrollBy(std::move(scrollBy)), m_afterStep(std::move(afterStep)),
      m_deadZone(deadZone), m_interval(intervalMs), m_divisor(divisor), m_minStep(minStep)
{
}

CAutoScroller::~CAutoScroller()
{
    Stop();
}

QCursor CAutoScroller::MakeCursor(int direction)
{
    // With no hot spot given, Qt takes the pixmap's centre, where the dot is drawn.
    return QCursor(ArrowsPixmap(direction, 28));
}

QPoint CAutoScroller::StepFor(QPoint offset) const
{
    // Each axis is handled on its own. With the default parameters an offset of 45 is 30 beyond
    // the dead zone and gives 10; -17 is 2 beyond, which divides to 0 and is raised to the
    // minimum, giving -1; 15 gives 0. The divisor must not be zero.
    const auto axis = [this](int d) {
        const int beyond = std::abs(d) - m_deadZone;
        if (beyond <= 0)
            return 0;
        const int step = std::max(m_minStep, beyond / m_divisor);
        return d < 0 ? -step : step;
    };
    return QPoint(axis(offset.x()), axis(offset.y()));
}

void CAutoScroller::Start(QPoint origin)
{
    if (!m_target)
        return;
    // A restart first drops the running timer and marker, whose only handles are overwritten
    // below.
    Stop();
    m_origin = m_mouse = origin;
    m_moved = false;
    m_marker = new QLabel(m_target);
    // The marker lies right under the mouse, and the filter listens to the target alone, so events
    // have to pass through it.
    m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marker->setPixmap(ArrowsPixmap(0, 28));
    m_marker->resize(28, 28);
    // Half of 28 centres the marker on the origin, which is in the target's coordinates because
    // the marker is its child.
    m_marker->move(origin - QPoint(14, 14));
    m_marker->show();
    // Without tracking Qt reports moves only while a button is held, but scrolling goes on after a
    // plain click.
    m_target->setMouseTracking(true);
    m_target->installEventFilter(this);
    m_target->setCursor(MakeCursor(0));
    m_timerId = startTimer(m_interval);
}

void CAutoScroller::Stop()
{
    // Stop may run when nothing was started: a zero id is skipped and deleting a null marker does
    // nothing.
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    delete m_marker;
    m_marker = nullptr;
    if (m_target)
    {
        m_target->removeEventFilter(this);
        m_target->unsetCursor();
    }
}

void CAutoScroller::UpdateCursor(QPoint offset)
{
    if (!m_target)
        return;
    const QPoint step = StepFor(offset);
    int dir = 0;
    // The cursor follows the step, not the raw offset, so it shows all four arrows inside the dead
    // zone. The larger axis wins and a tie goes to the vertical: a step of (10, -10) shows up.
    if (std::abs(step.y()) >= std::abs(step.x()) && step.y() != 0)
        dir = step.y() < 0 ? 1 : 2;
    else if (step.x() != 0)
        dir = step.x() < 0 ? 3 : 4;
    m_target->setCursor(MakeCursor(dir));
}

bool CAutoScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_target)
        return false;
    switch (event->type())
    {
    case QEvent::MouseMove:
    {
        m_mouse = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Once set, this stays set until the next Start, even if the mouse returns to the origin.
        // It adds both axes, so (10, 10) counts as a move with a dead zone of 15 although StepFor
        // still gives zero.
        if ((m_mouse - m_origin).manhattanLength() > m_deadZone)
            m_moved = true;
        UpdateCursor(m_mouse - m_origin);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The press is swallowed, so the click that ends scrolling does not also act on the
        // target.
        Stop();
        return true;
    case QEvent::MouseButtonRelease:
        // A click without a move keeps scrolling until the next click; a drag ends on release.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton && m_moved)
            Stop();
        return true;
    case QEvent::KeyPress:
    case QEvent::FocusOut:
    case QEvent::Hide:
        // These end scrolling but are passed on, since the target still has to handle them.
        Stop();
        return false;
    default: return false;
    }
}

void CAutoScroller::timerEvent(QTimerEvent*)
{
    // Uses the last recorded position, so scrolling continues while the mouse rests away from the
    // origin.
    const QPoint step = StepFor(m_mouse - m_origin);
    if (step.isNull())
        return;
    // Called unchecked, so a scroll callback must be given; m_afterStep may be empty.
    m_scrollBy(step);
    if (m_afterStep)
        m_afterStep();
}
