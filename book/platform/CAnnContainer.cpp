/*
 * Holds a page's annotation objects in drawing order and converts them to and from XML. Objects
 * from loading and from the drawing calls pass through one gate that enforces validity and the
 * layer's limits, and a running point total is kept in step with later appends and removals.
 * Objects stay in page coordinates; scale and offset are applied when painting, hit testing or
 * computing repaint rectangles, while printing derives its own mapping from the layer rectangle.
 * Unknown XML elements are carried as raw bytes with their place among the objects, so removing an
 * object must also adjust those places and the selection.
 */
#include "book/platform/CAnnContainer.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "base/XmlBytes.h"
#include "log/CLog.h"

namespace
{
const char* const kRoot = "Annotations";
const char* const kVersion = "1.0";

const char* ElementName(CAnnObject::Kind kind)
{
    switch (kind)
    {
    case CAnnObject::Line:
        return "Line";
    case CAnnObject::FreeLine:
        return "FreeLine";
    case CAnnObject::Rectangle:
        return "Rectangle";
    case CAnnObject::Note:
        return "Note";
    }
    return "";
}

// Compares against ElementName, so reading and writing share one set of names.
std::optional<CAnnObject::Kind> KindOf(const char* name)
{
    for (CAnnObject::Kind kind :
         {CAnnObject::Line, CAnnObject::FreeLine, CAnnObject::Rectangle, CAnnObject::Note})
        if (std::strcmp(name, ElementName(kind)) == 0)
            return kind;
    return std::nullopt;
}

// Shortest fixed-point text that reads back to the same double; locale-independent.
void AppendNumber(std::string& out, double value)
{
    char buffer[400]; // fixed notation of the largest double fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // to_chars writes no terminating zero; the end pointer alone says where the number stops.
    out.append(buffer, result.ptr);
}

std::string NumberText(double value)
{
    std::string text;
    AppendNumber(text, value);
    return text;
}

// Reads one number at [first, last); the end of what was read, or nullptr.
const char* ParseNumber(const char* first, const char* last, double& value)
{
    // Fixed format leaves an exponent unread: "1e5" yields 1 and stops at the "e", which the
    // callers then refuse. from_chars also accepts "inf" and "nan", hence the finite test.
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc() || !std::isfinite(value))
        return nullptr;
    return result.ptr;
}

// The number must fill the whole text. A missing attribute reads as an empty string in pugixml and
// so fails here too.
std::optional<double> ParseWhole(const char* text)
{
    const char* last = text + std::strlen(text);
    double value = 0.0;
    const char* end = ParseNumber(text, last, value);
    if (end == nullptr || end != last)
        return std::nullopt;
    return value;
}

std::optional<QRgb> ParseColor(const char* text)
{
    if (std::strlen(text) != 7 || text[0] != '#')
        return std::nullopt;
    unsigned value = 0;
    const auto result = std::from_chars(text + 1, text + 7, value, 16);
    // The end check refuses texts such as "#12345G", where parsing stops early without an error.
    // "#00FF80" gives 0, 255, 128.
    if (result.ec != std::errc() || result.ptr != text + 7)
        return std::nullopt;
    return qRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF));
}

std::string ColorText(QRgb color)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "#";
    // Alpha is not written. Each channel is 0 to 255, so two digits suffice: 175 splits into 10
    // and 15, giving "AF".
    for (int v : {qRed(color), qGreen(color), qBlue(color)})
    {
        text += digits[v >> 4];
        text += digits[v & 0xF];
    }
    return text;
}

// "x,y x,y ..." with single spaces; false on anything else or past maxPoints.
bool ParsePoints(const char* text, qsizetype maxPoints, QList<QPointF>& points)
{
    const char* p = text;
    const char* last = text + std::strlen(text);
    while (p < last)
    {
        // Tested before each pair, so an overlong list is refused without parsing the rest. Empty
        // text never enters the loop and returns true with no points, leaving the verdict to the
        // object's own validity check.
        if (points.size() >= maxPoints)
            return false;
        double x = 0.0, y = 0.0;
        p = ParseNumber(p, last, x);
        if (p == nullptr || p == last || *p != ',')
            return false;
        p = ParseNumber(p + 1, last, y);
        if (p == nullptr)
            return false;
        points.append(QPointF(x, y));
        // After a pair comes either the end or one space with more text behind it. "1,2 3,4"
        // passes, "1,2 " fails here, and a second space fails in the next ParseNumber.
        if (p < last && (*p != ' ' || ++p == last))
            return false;
    }
    return true;
}

// One object from its element; nullopt when an attribute is missing or malformed.
std::optional<CAnnObject> ReadObject(const pugi::xml_node& element, CAnnObject::Kind kind,
                                     qsizetype maxPoints)
{
    const std::optional<QRgb> color = ParseColor(element.attribute("Color").value());
    const std::optional<double> width = ParseWhole(element.attribute("Width").value());
    if (!color || !width)
        return std::nullopt;
    QList<QPointF> points;
    if (kind == CAnnObject::FreeLine)
    {
        if (!ParsePoints(element.attribute("Points").value(), maxPoints, points))
            return std::nullopt;
    }
    else
    {
        std::optional<double> v[4];
        const char* names[4] = {"X1", "Y1", "X2", "Y2"};
        for (int i = 0; i < 4; ++i)
            if (!(v[i] = ParseWhole(element.attribute(names[i]).value())))
                return std::nullopt;
        // These kinds always carry exactly two points, which SaveToBuffer relies on when it reads
        // Points()[0] and [1].
        points = {QPointF(*v[0], *v[1]), QPointF(*v[2], *v[3])};
    }
    double angle = 0.0;
    QString text;
    // A line has no Angle attribute; for a rectangle or note a missing one rejects the object.
    if (kind == CAnnObject::Rectangle || kind == CAnnObject::Note)
    {
        const std::optional<double> a = ParseWhole(element.attribute("Angle").value());
        if (!a)
            return std::nullopt;
        angle = *a;
    }
    if (kind == CAnnObject::Note)
        text = QString::fromUtf8(element.child_value());
    CAnnObject object(kind, points, *color, *width, angle, text);
    // The parsing above checks syntax; the limits on the values themselves are left to the object.
    if (!object.IsValid())
        return std::nullopt;
    return object;
}

void AppendText(pugi::xml_node parent, const char* text)
{
    parent.append_child(pugi::node_pcdata).set_value(text);
}

void SetNumber(pugi::xml_node element, const char* name, double value)
{
    element.append_attribute(name).set_value(NumberText(value).c_str());
}

// A window rectangle as whole pixels covering it, kept far inside int's range.
QRect Covering(const QRectF& rect)
{
    // Converting a double outside int's range is undefined, and extreme zoom could produce one. At
    // this limit even the width, at most 2e9, still fits an int.
    constexpr double kLimit = 1e9;
    const QRectF bounded(
        QPointF(std::clamp(rect.left(), -kLimit, kLimit), std::clamp(rect.top(), -kLimit, kLimit)),
        QPointF(std::clamp(rect.right(), -kLimit, kLimit),
                std::clamp(rect.bottom(), -kLimit, kLimit)));
    return bounded.toAlignedRect();
}
} // namespace

std::unique_ptr<CAnnContainer> CAnnContainer::LoadFromMemory(const QByteArray& data)
{
    CFuncLog log("CAnnContainer::LoadFromMemory:\t\t");
    if (data.isEmpty() || data.size() > kMaxDocumentBytes)
    {
        log.LogFormat(0, "批注数据大小不对:%lld", static_cast<long long>(data.size()));
        return nullptr;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(data.constData(), static_cast<size_t>(data.size()),
                        pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_auto);
    if (!parsed)
    {
        log.LogFormat(0, "批注数据不能解析:%s", parsed.description());
        return nullptr;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), kRoot) != 0)
    {
        log.LogString(0, "批注数据不是批注文档");
        return nullptr;
    }
    const char* version = root.attribute("Version").value();
    // The dot is part of the test: "1.7" is accepted, while "2.0" and "10.0" are refused.
    if (std::strncmp(version, "1.", 2) != 0)
    {
        log.LogFormat(0, "批注数据的版本不支持:%s", version);
        return nullptr;
    }

    auto container = std::make_unique<CAnnContainer>();
    // What is refused is told in one line per layer, however many objects it is.
    int skipped = 0;
    bool full = false;
    for (pugi::xml_node element = root.first_child(); element; element = element.next_sibling())
    {
        // The line breaks and tabs between elements arrive as text nodes because whitespace is
        // kept.
        if (element.type() != pugi::node_element)
            continue;
        // Points still free in the layer. With 49990 used, 10 remain: a free line of 12 points is
        // skipped, yet a two-point line after it can still be taken.
        const qsizetype room = kMaxTotalPoints - container->m_totalPoints;
        if (container->Count() >= kMaxObjects || room < 1)
        {
            full = true;
            ++skipped;
            continue;
        }
        const std::optional<CAnnObject::Kind> kind = KindOf(element.name());
        if (!kind)
        {
            // Written back as it is, so that a later version's content survives an edit here.
            std::ostringstream raw;
            element.print(raw, "", pugi::format_raw);
            // The current object count records the place: an element read after two objects gets 2
            // and is later written ahead of the object at index 2.
            container->m_foreign.emplace_back(container->Count(), QByteArray::fromStdString(raw.str()));
            continue;
        }
        std::optional<CAnnObject> object;
        if (kind)
            object = ReadObject(element, *kind, std::min<qsizetype>(room, CAnnObject::kMaxPoints));
        // Add checks the limits again, so an object that parsed well can still be counted as
        // skipped.
        if (!object || container->Add(*object) < 0)
            ++skipped;
    }
    if (skipped > 0)
        log.LogFormat(0, "跳过%d个不能读或超出限度的批注对象（每个对象最多%d点，每页最多%lld点、%d个对象）%s",
                      skipped, CAnnObject::kMaxPoints, static_cast<long long>(kMaxTotalPoints), kMaxObjects,
                      full ? "，批注已满" : "");
    return container;
}

bool CAnnContainer::SaveToBuffer(QByteArray& out) const
{
    pugi::xml_document doc;
    // The XML header is built as a processing instruction, which pugixml does not count as a
    // declaration. The no-declaration flag at the end keeps it from adding a second one.
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("xml");
    pi.set_value("version='1.0' encoding='UTF-8'");
    // Output is raw, without automatic indentation, so the line breaks and tabs are appended as
    // text nodes. They are part of the stored bytes.
    AppendText(doc, "\n");
    pugi::xml_node root = doc.append_child(kRoot);
    root.append_attribute("Version").set_value(kVersion);
    AppendText(doc, "\n");

    std::string points;
    auto foreign = m_foreign.cbegin();
    // Writes the kept elements due before the object at this index. One forward iterator is enough
    // because the places were recorded in ascending order and RemoveObject preserves that order.
    const auto appendForeign = [&](int before) {
        for (; foreign != m_foreign.cend() && foreign->first <= before; ++foreign)
        {
            AppendText(root, "\n\t");
            root.append_buffer(foreign->second.constData(), static_cast<size_t>(foreign->second.size()),
                               pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
        }
    };
    for (const CAnnObject& object : m_objects)
    {
        // The index comes from the address, which works because a vector stores its objects
        // contiguously.
        appendForeign(static_cast<int>(&object - m_objects.data()));
        AppendText(root, "\n\t");
        pugi::xml_node element = root.append_child(ElementName(object.GetKind()));
        element.append_attribute("Color").set_value(ColorText(object.Color()).c_str());
        SetNumber(element, "Width", object.Width());
        if (object.GetKind() == CAnnObject::FreeLine)
        {
            points.clear();
            for (const QPointF& p : object.Points())
            {
                if (!points.empty())
                    points += ' ';
                AppendNumber(points, p.x());
                points += ',';
                AppendNumber(points, p.y());
            }
            element.append_attribute("Points").set_value(points.c_str());
            continue;
        }
        SetNumber(element, "X1", object.Points()[0].x());
        SetNumber(element, "Y1", object.Points()[0].y());
        SetNumber(element, "X2", object.Points()[1].x());
        SetNumber(element, "Y2", object.Points()[1].y());
        if (object.GetKind() == CAnnObject::Line)
            continue;
        SetNumber(element, "Angle", object.Angle());
        // An empty note gets no text node; loading then finds no child text and yields an empty
        // string again.
        if (object.GetKind() == CAnnObject::Note && !object.Text().isEmpty())
            AppendText(element, object.Text().toUtf8().constData());
    }
    // The largest int exceeds any recorded place, so this flushes the elements that stood after
    // the last object, or all of them when there are no objects.
    appendForeign(std::numeric_limits<int>::max());
    if (!IsEmpty())
        AppendText(root, "\n");

    const QByteArray bytes = XmlDocumentBytes(doc, "", pugi::format_raw | pugi::format_no_declaration);
    if (bytes.isEmpty())
        return false;
    // Assigned only once the bytes exist, so a failure leaves the caller's buffer as it was.
    out = bytes;
    return true;
}

void CAnnContainer::SetScale(double x, double y)
{
    // Both values are tested before either is stored, so a bad one leaves the old pair intact.
    // MapToPage and HitTest divide by the scales and depend on them staying above 0.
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
    // The exact inverse of MapToWindow: with scale 2 and offset 10, page 5 maps to window 20, and
    // (20 - 10) / 2 gives 5 again.
    return {(window.x() - m_offsetX) / m_scaleX, (window.y() - m_offsetY) / m_scaleY};
}

bool CAnnContainer::Rotate(double degrees, const QPointF& centre)
{
    if (!std::isfinite(degrees) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return false;
    // All objects are asked first and turned in a second pass; with a single loop, a refusal
    // midway would leave the layer half turned.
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
    // Checked in full before anything moves, for the same all-or-nothing result as in Rotate.
    for (const CAnnObject& object : m_objects)
        if (!object.CanMove(delta))
            return false;
    for (CAnnObject& object : m_objects)
        object.Move(delta);
    return true;
}

// The single way into m_objects, for loading and drawing alike. An object that would push the
// total past the limit is refused whole, not shortened.
int CAnnContainer::Add(CAnnObject object)
{
    if (!object.IsValid() || Count() >= kMaxObjects ||
        m_totalPoints + object.Points().size() > kMaxTotalPoints)
        return -1;
    // Counted before the move below, after which the object's point list can no longer be relied
    // on.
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
    // Refuses an overlong list before copying it; the layer-wide total is left to Add.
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
    // Stops an overlong text before an object is built from it.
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
    // Only a free line gains a point here, so only it is held to the layer's total and counted. A
    // full layer therefore still lets the other kinds through to the object's own check.
    const bool grows = object.GetKind() == CAnnObject::FreeLine;
    if (grows && m_totalPoints >= kMaxTotalPoints)
        return false;
    if (!object.AppendPoint(page))
        return false;
    // Counted after the object has accepted the point, so a refused point does not disturb the
    // total.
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
    // Later objects are painted on top, so searching from the end finds the topmost first.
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
    // Asked before moving, so a refusal leaves the object where it was.
    if (!object.CanMove(QPointF(dx, dy)))
        return false;
    object.Move(QPointF(dx, dy));
    return true;
}

bool CAnnContainer::RemoveObject(int index)
{
    if (index < 0 || index >= Count())
        return false;
    // Must come before the erase, while the index still refers to the object being removed.
    m_totalPoints -= m_objects[static_cast<size_t>(index)].Points().size();
    m_objects.erase(m_objects.begin() + index);
    // Keeps unknown elements beside the same neighbours. For a place of 2, removing object 0 makes
    // it 1, while removing object 2, which comes after the element, leaves it alone.
    for (auto& [before, element] : m_foreign)
        if (before > index)
            --before;
    // Removing the selected object clears the selection; removing one below it shifts the index,
    // so with 4 selected, removing 2 leaves 3 selected.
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
    // The new style is tried on a rebuilt copy carrying over kind, points, angle and text, so an
    // invalid width cannot touch the stored object. The point count is unchanged and the layer
    // total needs no update.
    CAnnObject restyled(object.GetKind(), object.Points(), color, width, object.Angle(), object.Text());
    if (!restyled.IsValid() || (restyled.Color() == object.Color() && restyled.Width() == object.Width()))
        return false;
    object = std::move(restyled);
    return true;
}

QRectF CAnnContainer::FrameRect(const CAnnObject& object) const
{
    // The margin is added after mapping to the window, so the gap does not grow with zoom. Bounds
    // from 10 to 20 at scale 2 map to 20 to 40, and the frame spans 17 to 43.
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
    // Uniting with a null QRect yields the other rectangle, so the empty start adds nothing and an
    // empty layer returns an empty rectangle.
    for (int i = 0; i < Count(); ++i)
        all |= ObjectBounds(i);
    return all;
}

void CAnnContainer::Paint(QPainter& painter, const QRect& clip) const
{
    QRect area = clip;
    // The layer's extent is in page coordinates and must be mapped to the window before it can be
    // intersected with the clip.
    if (!m_rect.isEmpty())
        area &= Covering(PageToWindow().mapRect(m_rect));
    if (area.isEmpty() || m_objects.empty())
        return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Set while the caller's transform is still active, since the area is in window coordinates.
    // An existing clip is narrowed instead of replaced, so painting stays inside what the caller
    // allowed.
    painter.setClipRect(area, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    const QTransform base = painter.worldTransform();
    // QTransform applies the left factor first: page to window, then whatever transform the caller
    // had. Swapping the two would scale the caller's translation.
    painter.setWorldTransform(PageToWindow() * base);
    // The tested bounds include room for the frame, so an object may be painted when only its
    // margin meets the area; the clip hides any excess.
    for (int i = 0; i < Count(); ++i)
        if (ObjectBounds(i).intersects(area))
            m_objects[static_cast<size_t>(i)].Paint(painter);

    // Without a selection the index is -1, for which Object returns nullptr, and no frame is
    // drawn. Coming after the loop, the frame lies above all objects.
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
    // An empty layer rectangle has no usable size, and this return also keeps the divisions below
    // from dividing by zero.
    if (m_rect.isEmpty() || target.isEmpty() || m_objects.empty())
        return;
    const double sx = target.width() / m_rect.width();
    const double sy = target.height() / m_rect.height();
    // The translation puts the rectangle's top-left corner on the target's. With the layer
    // spanning 0 to 800 and a target 400 wide starting at 100, sx is 0.5, so 0 lands on 100 and
    // 800 on 500.
    const QTransform placement(sx, 0.0, 0.0, sy, target.left() - m_rect.left() * sx,
                               target.top() - m_rect.top() * sy);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The target is in the caller's coordinates, so the clip has to be set before the placement is
    // added to the transform.
    painter.setClipRect(target, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    painter.setWorldTransform(placement * painter.worldTransform());
    for (const CAnnObject& object : m_objects)
        object.Paint(painter);
    painter.restore();
}
