#include "book/platform/CAnnContainer.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace
{
// A window rectangle as whole pixels covering it, kept far inside int's range.
QRect Covering(const QRectF& rect)
{
    constexpr double kLimit = 1e9;
    const QRectF bounded(
        QPointF(std::clamp(rect.left(), -kLimit, kLimit), std::clamp(rect.top(), -kLimit, kLimit)),
        QPointF(std::clamp(rect.right(), -kLimit, kLimit),
                std::clamp(rect.bottom(), -kLimit, kLimit)));
    return bounded.toAlignedRect();
}
} // namespace

void CAnnContainer::SetScale(double x, double y)
{
    if (std::isfinite(x) && x > 0.0 && std::isfinite(y) && y > 0.0)
    {
        m_scaleX = x;
        m_scaleY = y;
    }
}

void CAnnContainer::SetOffset(double x, double y)
{
    if (std::isfinite(x) && std::isfinite(y))
    {
        m_offsetX = x;
        m_offsetY = y;
    }
}

void CAnnContainer::SetDpi(double x, double y)
{
    if (std::isfinite(x) && x > 0.0 && std::isfinite(y) && y > 0.0)
    {
        m_dpiX = x;
        m_dpiY = y;
    }
}

QTransform CAnnContainer::PageToWindow() const
{
    return QTransform(m_scaleX, 0.0, 0.0, m_scaleY, m_offsetX, m_offsetY);
}

QPointF CAnnContainer::MapToWindow(const QPointF& page) const
{
    return {page.x() * m_scaleX + m_offsetX, page.y() * m_scaleY + m_offsetY};
}

QPointF CAnnContainer::MapToPage(const QPointF& window) const
{
    return {(window.x() - m_offsetX) / m_scaleX, (window.y() - m_offsetY) / m_scaleY};
}

bool CAnnContainer::Rotate(double degrees, const QPointF& centre)
{
    if (!std::isfinite(degrees) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return false;
    for (const CAnnObject& object : m_objects)
        if (!object.CanRotate(degrees, centre))
            return false;
    for (CAnnObject& object : m_objects)
        object.Rotate(degrees, centre);
    return true;
}

bool CAnnContainer::Move(double dx, double dy)
{
    const QPointF delta(dx, dy);
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return false;
    for (const CAnnObject& object : m_objects)
        if (!object.CanMove(delta))
            return false;
    for (CAnnObject& object : m_objects)
        object.Move(delta);
    return true;
}

int CAnnContainer::Add(CAnnObject object)
{
    if (!object.IsValid() || Count() >= kMaxObjects ||
        m_totalPoints + object.Points().size() > kMaxTotalPoints)
        return -1;
    m_totalPoints += object.Points().size();
    m_objects.push_back(std::move(object));
    return Count() - 1;
}

int CAnnContainer::AddLine(const QPointF& from, const QPointF& to, QRgb color, double width)
{
    return Add(
        CAnnObject(CAnnObject::Line, {CAnnObject::Snap(from), CAnnObject::Snap(to)}, color, width));
}

int CAnnContainer::AddFreeLine(const QList<QPointF>& points, QRgb color, double width)
{
    if (points.size() > CAnnObject::kMaxPoints)
        return -1;
    QList<QPointF> snapped;
    snapped.reserve(points.size());
    for (const QPointF& p : points)
        snapped.append(CAnnObject::Snap(p));
    return Add(CAnnObject(CAnnObject::FreeLine, snapped, color, width));
}

int CAnnContainer::AddRectangle(const QPointF& corner, const QPointF& opposite, QRgb color,
                                double width)
{
    return Add(CAnnObject(CAnnObject::Rectangle,
                          {CAnnObject::Snap(corner), CAnnObject::Snap(opposite)}, color, width));
}

int CAnnContainer::AddNote(const QPointF& corner, const QPointF& opposite, const QString& text,
                           QRgb color, double width)
{
    if (text.size() > CAnnObject::kMaxTextLength)
        return -1;
    return Add(CAnnObject(CAnnObject::Note, {CAnnObject::Snap(corner), CAnnObject::Snap(opposite)},
                          color, width, 0.0, text));
}

bool CAnnContainer::AppendPoint(int index, const QPointF& page)
{
    if (index < 0 || index >= Count())
        return false;
    CAnnObject& object = m_objects[static_cast<size_t>(index)];
    const bool grows = object.GetKind() == CAnnObject::FreeLine;
    if (grows && m_totalPoints >= kMaxTotalPoints)
        return false;
    if (!object.AppendPoint(page))
        return false;
    if (grows)
        ++m_totalPoints;
    return true;
}

bool CAnnContainer::SetLastPoint(int index, const QPointF& page)
{
    if (index < 0 || index >= Count())
        return false;
    return m_objects[static_cast<size_t>(index)].SetLastPoint(page);
}

const CAnnObject* CAnnContainer::Object(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return &m_objects[static_cast<size_t>(index)];
}

int CAnnContainer::HitTest(const QPointF& window, double tolerance) const
{
    const QPointF page = MapToPage(window);
    // Tolerance is asked for in window pixels; the layer's two scales are equal in practice.
    const double pageTolerance = tolerance * 2.0 / (m_scaleX + m_scaleY);
    for (int i = Count() - 1; i >= 0; --i)
        if (m_objects[static_cast<size_t>(i)].HitTest(page, pageTolerance))
            return i;
    return -1;
}

void CAnnContainer::SetSelected(int index)
{
    m_selected = (index >= 0 && index < Count()) ? index : -1;
}

bool CAnnContainer::MoveObject(int index, double dx, double dy)
{
    if (index < 0 || index >= Count() || !std::isfinite(dx) || !std::isfinite(dy))
        return false;
    CAnnObject& object = m_objects[static_cast<size_t>(index)];
    if (!object.CanMove(QPointF(dx, dy)))
        return false;
    object.Move(QPointF(dx, dy));
    return true;
}

bool CAnnContainer::RemoveObject(int index)
{
    if (index < 0 || index >= Count())
        return false;
    m_totalPoints -= m_objects[static_cast<size_t>(index)].Points().size();
    m_objects.erase(m_objects.begin() + index);
    for (auto& [before, element] : m_foreign)
        if (before > index)
            --before;
    if (m_selected == index)
        m_selected = -1;
    else if (m_selected > index)
        --m_selected;
    return true;
}

bool CAnnContainer::SetNoteText(int index, const QString& text)
{
    if (index < 0 || index >= Count())
        return false;
    return m_objects[static_cast<size_t>(index)].SetText(text);
}

bool CAnnContainer::SetObjectStyle(int index, QRgb color, double width)
{
    if (index < 0 || index >= Count())
        return false;
    CAnnObject& object = m_objects[static_cast<size_t>(index)];
    CAnnObject restyled(object.GetKind(), object.Points(), color, width, object.Angle(), object.Text());
    if (!restyled.IsValid() || (restyled.Color() == object.Color() && restyled.Width() == object.Width()))
        return false;
    object = std::move(restyled);
    return true;
}

QRectF CAnnContainer::FrameRect(const CAnnObject& object) const
{
    return PageToWindow()
        .mapRect(object.PageBounds())
        .adjusted(-kFrameMargin, -kFrameMargin, kFrameMargin, kFrameMargin);
}

QRect CAnnContainer::ObjectBounds(int index) const
{
    const CAnnObject* object = Object(index);
    if (object == nullptr)
        return QRect();
    // One more pixel each way for the frame's pen and the antialiasing of the strokes.
    return Covering(FrameRect(*object).adjusted(-1.0, -1.0, 1.0, 1.0));
}

QRect CAnnContainer::Bounds() const
{
    QRect all;
    for (int i = 0; i < Count(); ++i)
        all |= ObjectBounds(i);
    return all;
}

void CAnnContainer::Paint(QPainter& painter, const QRect& clip) const
{
    QRect area = clip;
    if (!m_rect.isEmpty())
        area &= Covering(PageToWindow().mapRect(m_rect));
    if (area.isEmpty() || m_objects.empty())
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(area, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const QTransform base = painter.worldTransform();
    painter.setWorldTransform(PageToWindow() * base);
    for (int i = 0; i < Count(); ++i)
        if (ObjectBounds(i).intersects(area))
            m_objects[static_cast<size_t>(i)].Paint(painter);

    if (const CAnnObject* selected = Object(m_selected))
    {
        // The frame is drawn in window pixels, white under black dashes, so it shows on any page.
        painter.setWorldTransform(base);
        painter.setBrush(Qt::NoBrush);
        const QRectF frame = FrameRect(*selected);
        painter.setPen(QPen(Qt::white, 1.0));
        painter.drawRect(frame);
        painter.setPen(QPen(Qt::black, 1.0, Qt::DashLine));
        painter.drawRect(frame);
    }
    painter.restore();
}

void CAnnContainer::Print(QPainter& painter, const QRectF& target) const
{
    if (m_rect.isEmpty() || target.isEmpty() || m_objects.empty())
        return;
    const double sx = target.width() / m_rect.width();
    const double sy = target.height() / m_rect.height();
    const QTransform placement(sx, 0.0, 0.0, sy, target.left() - m_rect.left() * sx,
                               target.top() - m_rect.top() * sy);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(target, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setWorldTransform(placement * painter.worldTransform());
    for (const CAnnObject& object : m_objects)
        object.Paint(painter);
    painter.restore();
}
