/*
 * Turns annotation shapes given as page points into checked, movable, hit-testable and paintable
 * objects. The constructor accepts whatever it is given, so IsValid must pass before geometry is
 * read, because the drawing and measuring code indexes the points without checking. A box is two
 * opposite corners plus an angle about their midpoint, while lines carry any turn in their points.
 * Edits round positions to a fixed grid, and CanMove and CanRotate compute what Move and Rotate
 * will store, so call them first. The stroke path and the bounds are built on demand and kept, so
 * each edit must update or invalidate them.
 */
#include "book/platform/CAnnObject.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace
{
// Steps of 1/256 are exact in binary, unlike decimal fractions: 0.3 becomes 77/256 = 0.30078125.
constexpr double kGrid = 256.0;

bool InRange(double v)
{
    return std::isfinite(v) && std::fabs(v) <= CAnnObject::kMaxCoordinate;
}
bool InRange(const QPointF& p)
{
    return InRange(p.x()) && InRange(p.y());
}

// Brings a finite angle into 0 up to but excluding 360: -90 gives 270 and 720 gives 0.
double NormalizeAngle(double degrees)
{
    double a = std::fmod(degrees, 360.0);
    if (a < 0)
        a += 360.0;
    if (a >= 360.0) // a tiny negative value plus 360 rounds to 360
        a = 0.0;
    return a + 0.0; // no negative zero in the stored form
}

// A turn about centre, exact for quarter turns (quarter = 0..3), otherwise by cos/sin and rounded
// to the grid.
struct CTurn
{
    CTurn(double degrees, const QPointF& c) : centre(c)
    {
        const double d = NormalizeAngle(degrees);
        // The comparison has no tolerance: 270 gives quarter 3, while 90.001 leaves quarter at -1
        // and takes the cos/sin path.
        if (d == std::floor(d / 90.0) * 90.0)
            quarter = static_cast<int>(d / 90.0);
        else
        {
            const double r = d * M_PI / 180.0;
            cosA = std::cos(r);
            sinA = std::sin(r);
        }
    }
    // Y grows downwards, so positive angles turn clockwise on screen. With centre (10, 10) and
    // quarter 1, the point (15, 10) has dx 5 and dy 0 and lands at (10, 15), directly below the
    // centre.
    QPointF operator()(const QPointF& p) const
    {
        const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
        switch (quarter)
        {
        case 0:
            return p;
        case 1:
            return {centre.x() - dy, centre.y() + dx};
        case 2:
            return {centre.x() - dx, centre.y() - dy};
        case 3:
            return {centre.x() + dy, centre.y() - dx};
        default:
            break;
        }
        return CAnnObject::Snap(
            QPointF(centre.x() + dx * cosA - dy * sinA, centre.y() + dx * sinA + dy * cosA));
    }
    QPointF centre;
    int quarter = -1;
    double cosA = 1.0, sinA = 0.0;
};

QPen StrokePen(QRgb color, double width, Qt::PenJoinStyle join)
{
    QPen pen(QColor(color), width, Qt::SolidLine, Qt::RoundCap, join);
    pen.setCosmetic(false); // the width is in page pixels and grows with the layer's scale
    return pen;
}
} // namespace

// Alpha is dropped from the colour, and text is kept for notes only. A non-finite angle on a box
// is stored as it is so that IsValid can refuse it; on a line it is simply replaced by 0.
CAnnObject::CAnnObject(Kind kind, const QList<QPointF>& points, QRgb color, double width,
                       double angle, const QString& text)
    : m_kind(kind), m_color(qRgb(qRed(color), qGreen(color), qBlue(color))), m_width(width),
      m_angle(std::isfinite(angle) ? NormalizeAngle(angle) : angle),
      m_text(kind == Note ? CleanText(text) : QString())
{
    // Points are taken as they are: a stored layer must read back unchanged. Callers that take
    // points from the mouse round them to the grid first (Snap).
    m_points = points;
    // Only a turned box has an angle; lines carry their turn in their points.
    if (m_kind == Line || m_kind == FreeLine)
        m_angle = 0.0;
}

bool CAnnObject::IsValid() const
{
    if (!std::isfinite(m_width) || m_width <= 0.0 || m_width > kMaxWidth)
        return false;
    if (!std::isfinite(m_angle))
        return false;
    if (m_text.size() > kMaxTextLength)
        return false;
    // A free line may be a single dot, but the other kinds need exactly two points, since painting
    // and the box helpers read both.
    if (m_kind == FreeLine ? (m_points.isEmpty() || m_points.size() > kMaxPoints)
                           : m_points.size() != 2)
        return false;
    return std::all_of(m_points.begin(), m_points.end(),
                       [](const QPointF& p) { return InRange(p); });
}

double CAnnObject::Snap(double value)
{
    // Halves round away from zero, and adding 0.0 turns a negative zero into a plain one. NaN and
    // infinity pass through, which is why callers test the range after rounding.
    return std::round(value * kGrid) / kGrid + 0.0;
}

QPointF CAnnObject::Snap(const QPointF& point)
{
    return {Snap(point.x()), Snap(point.y())};
}

// The result is never longer than the input, and cleaning it again changes nothing. Control
// characters other than tab and line feed are dropped because XML 1.0 cannot carry them.
QString CAnnObject::CleanText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text.at(i);
        // CR LF and a lone CR each become one line feed: "a\r\nb\rc" gives "a\nb\nc".
        if (c == u'\r')
        {
            out.append(u'\n');
            if (i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        }
        else if (c.unicode() < 0x20 && c != u'\n' && c != u'\t')
            continue;
        else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        {
            // Both halves of a pair are copied together. This case must come before the lone
            // surrogate test, which would match each half as well.
            out.append(c);
            out.append(text.at(++i));
        }
        else if (c.isSurrogate())
            out.append(QChar::ReplacementCharacter); // what UTF-8 storage would make of it
        else
            out.append(c);
    }
    return out;
}

bool CAnnObject::SetText(const QString& text)
{
    // The length is tested before cleaning; as cleaning cannot lengthen the text, what is stored
    // also fits.
    if (m_kind != Note || text.size() > kMaxTextLength)
        return false;
    m_text = CleanText(text);
    return true;
}

// Kinds other than a free line have no point to add, so the call drags their second point instead.
bool CAnnObject::AppendPoint(const QPointF& point)
{
    if (m_kind != FreeLine)
        return SetLastPoint(point);
    const QPointF p = Snap(point);
    if (!InRange(p) || m_points.size() >= kMaxPoints)
        return false;
    m_points.append(p);
    // A stroke being drawn grows by one piece; the kept path grows with it.
    if (m_strokeValid)
        m_stroke.lineTo(p);
    m_boundsValid = false;
    return true;
}

bool CAnnObject::SetLastPoint(const QPointF& point)
{
    // A turned box is refused because its angle applies about the midpoint: dragging one stored
    // corner shifts that midpoint, and the opposite corner would move on the page too.
    const QPointF p = Snap(point);
    if (!InRange(p) || m_points.isEmpty() ||
        ((m_kind == Rectangle || m_kind == Note) && m_angle != 0.0))
        return false;
    if (m_kind == FreeLine)
        m_points.last() = p;
    else
        m_points[1] = p;
    GeometryChanged();
    return true;
}

// For changes that the kept path cannot follow cheaply. AppendPoint and Move adjust the path
// themselves and drop only the bounds.
void CAnnObject::GeometryChanged()
{
    m_strokeValid = false;
    m_boundsValid = false;
}

// The reference is to the object's own cache, so a later edit changes what it shows. Boxes give an
// empty path.
const QPainterPath& CAnnObject::StrokePath() const
{
    if (!m_strokeValid)
    {
        m_stroke = QPainterPath();
        if (m_kind == Line || m_kind == FreeLine)
        {
            m_stroke.reserve(static_cast<int>(m_points.size()));
            m_stroke.moveTo(m_points[0]);
            for (qsizetype i = 1; i < m_points.size(); ++i)
                m_stroke.lineTo(m_points[i]);
        }
        m_strokeValid = true;
    }
    return m_stroke;
}

QPointF CAnnObject::BoxCentre() const
{
    return (m_points[0] + m_points[1]) / 2.0;
}

QList<QPointF> CAnnObject::BoxCorners() const
{
    // Corners run round the outline, whichever way the box was dragged. For (0, 0) and (50, 40) at
    // 90 degrees, the centre is (25, 20) and the first corner turns to (45, -5).
    const QPointF a = m_points[0], b = m_points[1];
    QList<QPointF> corners{a, QPointF(b.x(), a.y()), b, QPointF(a.x(), b.y())};
    if (m_angle != 0.0)
    {
        const CTurn turn(m_angle, BoxCentre());
        for (QPointF& c : corners)
            c = turn(c);
    }
    return corners;
}

// Computes the turn without changing the object; the new angle comes back through the last
// parameter. A quarter turn of an upright rectangle just turns its corners: (0, 0), (50, 40) by 90
// about the origin becomes (0, 0), (-40, 50) with angle 0. A note must turn its text too, so the
// same box moves by (-45, 5) to (-45, 5), (5, 45) and takes angle 90.
QList<QPointF> CAnnObject::RotatedPoints(double degrees, const QPointF& centre, double& angle) const
{
    const CTurn turn(degrees, Snap(centre));
    angle = m_angle;
    QList<QPointF> points = m_points;
    if (m_kind == Line || m_kind == FreeLine ||
        (m_kind == Rectangle && m_angle == 0.0 && turn.quarter >= 0))
    {
        for (QPointF& p : points)
            p = turn(p);
        return points;
    }
    // The box keeps its shape and turns about its own centre, which follows the turn.
    const QPointF shift = turn(BoxCentre()) - BoxCentre();
    for (QPointF& p : points)
        p += shift;
    angle = NormalizeAngle(m_angle + degrees);
    return points;
}

bool CAnnObject::CanRotate(double degrees, const QPointF& centre) const
{
    if (!std::isfinite(degrees) || !InRange(Snap(centre)))
        return false;
    double angle = 0.0;
    const QList<QPointF> points = RotatedPoints(degrees, centre, angle);
    return std::all_of(points.begin(), points.end(), [](const QPointF& p) { return InRange(p); });
}

// Makes no range check of its own. Turns other than quarter turns round line points to the grid,
// so many small turns can add up to a slight drift.
void CAnnObject::Rotate(double degrees, const QPointF& centre)
{
    double angle = m_angle;
    m_points = RotatedPoints(degrees, centre, angle);
    m_angle = angle;
    GeometryChanged();
}

bool CAnnObject::CanMove(const QPointF& delta) const
{
    // Move rounds the same way, so this tests the exact result. A distance under 1/512, such as
    // 0.001, rounds to 0 and moves nothing.
    const QPointF d = Snap(delta);
    return InRange(d) && std::all_of(m_points.begin(), m_points.end(),
                                     [&d](const QPointF& p) { return InRange(p + d); });
}

void CAnnObject::Move(const QPointF& delta)
{
    const QPointF d = Snap(delta);
    for (QPointF& p : m_points)
        p += d;
    // Shifting the kept path avoids rebuilding a long stroke on each drag step.
    if (m_strokeValid)
        m_stroke.translate(d);
    m_boundsValid = false;
}

QRectF CAnnObject::PageBounds() const
{
    if (m_boundsValid)
        return m_bounds;
    const QList<QPointF> points = (m_kind == Rectangle || m_kind == Note) ? BoxCorners() : m_points;
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (const QPointF& p : points)
    {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Round caps reach half a width beyond the ends; a mitred box corner reaches further, up to
    // half a width times the square root of two.
    const double reach = (m_kind == Rectangle || m_kind == Note) ? m_width : m_width / 2.0;
    // A note from (0, 0) to (50, 40) at 90 degrees with width 3 has corners spanning (5, -5) to
    // (45, 45), so its bounds are (2, -8) to (48, 48).
    m_bounds = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-reach, -reach, reach, reach);
    m_boundsValid = true;
    return m_bounds;
}

namespace
{
double DistanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    // The share of the way from a to b nearest to p; a segment of no length uses a and avoids
    // dividing by zero. From (0, 0) to (10, 0), the point (13, 4) gives 1.3, clamped to 1, hence
    // distance 5.
    double t = len2 > 0.0 ? QPointF::dotProduct(p - a, ab) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF d = p - (a + ab * t);
    return std::hypot(d.x(), d.y());
}
} // namespace

bool CAnnObject::HitTest(const QPointF& point, double tolerance) const
{
    // Tolerance is in page units here, measured from the edge of the stroke rather than its middle
    // line.
    const double reach = tolerance + m_width / 2.0;
    if (m_kind == Line || m_kind == FreeLine)
    {
        // The loop below needs two points, so a dot is tested as a segment of no length.
        if (m_points.size() == 1)
            return DistanceToSegment(point, m_points[0], m_points[0]) <= reach;
        for (qsizetype i = 1; i < m_points.size(); ++i)
            if (DistanceToSegment(point, m_points[i - 1], m_points[i]) <= reach)
                return true;
        return false;
    }
    // Into the box's own frame: unturn the point about the box's centre.
    const QPointF local = CTurn(-m_angle, BoxCentre())(point) - BoxCentre();
    const double hw = std::fabs(m_points[1].x() - m_points[0].x()) / 2.0;
    const double hh = std::fabs(m_points[1].y() - m_points[0].y()) / 2.0;
    const double ax = std::fabs(local.x()), ay = std::fabs(local.y());
    // A note is filled, so its whole area counts; a rectangle is hit only near its outline.
    if (m_kind == Note)
        return ax <= hw + reach && ay <= hh + reach;
    // Outside, the distance is to the nearest side or corner; inside, to the nearest side. In a 50
    // by 40 box with reach 4.5, the centre is 20 away and misses, while a point 22 right of centre
    // is 3 away and hits.
    const double ox = std::max(ax - hw, 0.0), oy = std::max(ay - hh, 0.0);
    const double distance =
        (ox > 0.0 || oy > 0.0) ? std::hypot(ox, oy) : std::min(hw - ax, hh - ay);
    return distance <= reach;
}

// Draws in page coordinates, leaving scale and offset to the painter's transform. Line kinds leave
// their pen and brush set on the painter; boxes restore its state.
void CAnnObject::Paint(QPainter& painter) const
{
    switch (m_kind)
    {
    case Line:
        painter.setPen(StrokePen(m_color, m_width, Qt::RoundJoin));
        painter.drawLine(m_points[0], m_points[1]);
        return;
    case FreeLine:
        painter.setPen(StrokePen(m_color, m_width, Qt::RoundJoin));
        // A path holding only its start would paint nothing, whereas drawPoint with the round cap
        // gives a dot.
        if (m_points.size() == 1)
            painter.drawPoint(m_points[0]);
        else
        {
            // Without this, a brush left on the painter would fill the area enclosed by the
            // stroke.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(StrokePath());
        }
        return;
    case Rectangle:
    case Note:
        break;
    }

    const QPointF a = m_points[0], b = m_points[1];
    // Dragging or a quarter turn can leave b left of or above a, so sizes are absolute. The box is
    // centred on the origin because the painter is moved to its centre before turning.
    const QRectF box(-std::fabs(b.x() - a.x()) / 2.0, -std::fabs(b.y() - a.y()) / 2.0,
                     std::fabs(b.x() - a.x()), std::fabs(b.y() - a.y()));
    painter.save();
    painter.translate(BoxCentre());
    painter.rotate(m_angle);
    painter.setPen(StrokePen(m_color, m_width, Qt::MiterJoin));
    if (m_kind == Rectangle)
    {
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
    }
    else
    {
        // A pale tint of the colour keeps black text readable whatever colour was chosen.
        const QRgb tint = qRgb((qRed(m_color) + 3 * 255) / 4, (qGreen(m_color) + 3 * 255) / 4,
                               (qBlue(m_color) + 3 * 255) / 4);
        // Blue (0, 0, 255) gives (191, 191, 255).
        painter.setBrush(QColor(tint));
        painter.drawRect(box);
        QFont font = painter.font();
        // A pixel size follows the layer's scale like the shapes do, where a point size would also
        // depend on the device's resolution.
        font.setPixelSize(kNoteFontPixels);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Half the outline lies inside the box, and 2 more pixels separate it from the text: width
        // 1 gives 2.5.
        const double pad = m_width / 2.0 + 2.0;
        painter.drawText(box.adjusted(pad, pad, -pad, -pad),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }
    painter.restore();
}
