// The stored form of an annotation layer: the versioned XML document of the ".ANN" entry, read
// with limits on what outside data may hold and written exactly as the format fixes it.
#include "book/platform/CAnnContainer.h"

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
// The name is compared case for case on loading and written as the root on saving, so changing it
// makes layers already stored unreadable.
const char* const kRoot = "Annotations";
// Written on every save, whatever minor version was read; the loader takes any version that starts
// with "1.".
const char* const kVersion = "1.0";

// The one table of element names, used in both directions: SaveToBuffer writes from it and KindOf
// searches it. A new kind needs a case here and a place in KindOf's list, or it would be saved
// under a name that does not load as that kind.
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

// Goes through the kinds and compares with ElementName, so reading and writing cannot disagree on
// a name. With nullopt the loader keeps the element as foreign content instead of refusing it.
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
    // The longest results come from tiny values, not large ones: 5e-324 takes 326 characters, the
    // largest double 309 digits, each with one more for a minus sign. That is why the result's
    // error code is not looked at.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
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
    // from_chars skips no leading blanks and takes no plus sign, and the fixed format reads no
    // exponent: of "1e5" it reads 1 and stops at the e, which the callers then refuse. It does
    // accept "inf" and "nan", hence the test for a finite value.
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc() || !std::isfinite(value))
        return nullptr;
    return result.ptr;
}

// The whole text must be one number: "12px" stops at the p and is refused. An empty text is
// refused too, which is how a missing attribute is caught.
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
    // With the length fixed at seven, the six characters after # must all be hex digits; the check
    // of result.ptr below refuses "#12G456", where reading stops at the G. Either letter case is
    // read.
    if (std::strlen(text) != 7 || text[0] != '#')
        return std::nullopt;
    unsigned value = 0;
    const auto result = std::from_chars(text + 1, text + 7, value, 16);
    if (result.ec != std::errc() || result.ptr != text + 7)
        return std::nullopt;
    // "#FF8000" gives 0xFF8000, which splits into red 255, green 128 and blue 0.
    return qRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>(value & 0xFF));
}

// The reverse of ParseColor, in upper case and without alpha. Each channel gives its high and then
// its low four bits: 128 is 8 and 0, so "80".
std::string ColorText(QRgb color)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "#";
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
        // Tested before each point, so a list of exactly maxPoints passes and a longer one is
        // given up without reading the rest.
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
        // After a point comes either the end or one space with more behind it. In "1,2 3,4" the
        // space after the 2 is stepped over and the next round starts at the 3; "1,2 " ends right
        // after its space and is refused, and a second space fails as the start of a number.
        if (p < last && (*p != ' ' || ++p == last))
            return false;
    }
    // An empty text also gets here, with no points; the IsValid check in ReadObject decides on
    // that.
    return true;
}

// One object from its element; nullopt when an attribute is missing or malformed.
std::optional<CAnnObject> ReadObject(const pugi::xml_node& element, CAnnObject::Kind kind,
                                     qsizetype maxPoints)
{
    // pugixml gives an empty string for an attribute that is not there, and the parsers refuse
    // that, so missing and malformed need no separate tests.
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
        points = {QPointF(*v[0], *v[1]), QPointF(*v[2], *v[3])};
    }
    double angle = 0.0;
    QString text;
    // Lines and free lines have no angle, so an Angle attribute on them is ignored. For the two
    // boxes it is required, even when it is 0.
    if (kind == CAnnObject::Rectangle || kind == CAnnObject::Note)
    {
        const std::optional<double> a = ParseWhole(element.attribute("Angle").value());
        if (!a)
            return std::nullopt;
        angle = *a;
    }
    // Takes the first text child of the element; a note without one has an empty text and still
    // loads.
    if (kind == CAnnObject::Note)
        text = QString::fromUtf8(element.child_value());
    CAnnObject object(kind, points, *color, *width, angle, text);
    // The parsers check only the form of the values. Ranges, such as the size of coordinates and
    // the width, are checked here once the object is built.
    if (!object.IsValid())
        return std::nullopt;
    return object;
}

// pugixml copies the text and escapes markup characters when the document is written, so callers
// pass plain UTF-8.
void AppendText(pugi::xml_node parent, const char* text)
{
    parent.append_child(pugi::node_pcdata).set_value(text);
}

void SetNumber(pugi::xml_node element, const char* name, double value)
{
    element.append_attribute(name).set_value(NumberText(value).c_str());
}
} // namespace

// Problems with the document as a whole give nullptr; a single bad object is only counted and left
// out, so the rest of the layer still loads.
std::unique_ptr<CAnnContainer> CAnnContainer::LoadFromMemory(const QByteArray& data)
{
    CFuncLog log("CAnnContainer::LoadFromMemory:\t\t");
    if (data.isEmpty() || data.size() > kMaxDocumentBytes)
    {
        log.LogFormat(0, "批注数据大小不对:%lld", static_cast<long long>(data.size()));
        return nullptr;
    }
    pugi::xml_document doc;
    // Without parse_ws_pcdata pugixml would drop text made only of blanks, losing a note that
    // holds just spaces and the spacing inside foreign elements. The price is that the line breaks
    // between objects arrive as text nodes, which the loop below passes over.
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
    // The dot is part of the comparison: "1.7" is accepted, while "10.0", "2.0" and a missing
    // version are refused.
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
        if (element.type() != pugi::node_element)
            continue;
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
            // The number stored is how many objects were kept before this element. For a line, an
            // unknown element and a note it is 1, and SaveToBuffer puts the element back between
            // the two.
            container->m_foreign.emplace_back(container->Count(), QByteArray::fromStdString(raw.str()));
            continue;
        }
        std::optional<CAnnObject> object;
        // The limit is the smaller of what is left for the page and what one object may have: with
        // room for 100 points, a free line of 101 is refused whole, not cut short.
        if (kind)
            object = ReadObject(element, *kind, std::min<qsizetype>(room, CAnnObject::kMaxPoints));
        if (!object || container->Add(*object) < 0)
            ++skipped;
    }
    if (skipped > 0)
        log.LogFormat(0, "跳过%d个不能读或超出限度的批注对象（每个对象最多%d点，每页最多%lld点、%d个对象）%s",
                      skipped, CAnnObject::kMaxPoints, static_cast<long long>(kMaxTotalPoints), kMaxObjects,
                      full ? "，批注已满" : "");
    return container;
}

// Only the leading whole number counts: "1.9" gives 1 and false, "2.0" gives 2 and true, a missing
// version gives 0 and false. Data that is empty, too large or not parseable also gives false, so
// false does not mean that LoadFromMemory would accept it.
bool CAnnContainer::IsNewerVersion(const QByteArray& data)
{
    pugi::xml_document doc;
    if (data.isEmpty() || data.size() > kMaxDocumentBytes ||
        !doc.load_buffer(data.constData(), static_cast<size_t>(data.size()), pugi::parse_default, pugi::encoding_auto))
        return false;
    const pugi::xml_node root = doc.document_element();
    const char* version = root.attribute("Version").value();
    return std::strcmp(root.name(), kRoot) == 0 && std::atoi(version) > 1;
}

bool CAnnContainer::SaveToBuffer(QByteArray& out) const
{
    pugi::xml_document doc;
    // Written as a plain processing instruction because its value then goes out exactly as given,
    // single quotes included.
    pugi::xml_node pi = doc.append_child(pugi::node_pi);
    pi.set_name("xml");
    pi.set_value("version='1.0' encoding='UTF-8'");
    AppendText(doc, "\n");
    pugi::xml_node root = doc.append_child(kRoot);
    root.append_attribute("Version").set_value(kVersion);
    AppendText(doc, "\n");

    std::string points;
    auto foreign = m_foreign.cbegin();
    // The iterator moves through m_foreign once for the whole save, so the entries must be in
    // rising order of position, as loading adds them.
    const auto appendForeign = [&](int before) {
        for (; foreign != m_foreign.cend() && foreign->first <= before; ++foreign)
        {
            AppendText(root, "\n\t");
            // The stored bytes are parsed again into nodes of this document, with the same
            // blank-keeping option as on loading, so the spacing inside them survives each round.
            root.append_buffer(foreign->second.constData(), static_cast<size_t>(foreign->second.size()),
                               pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
        }
    };
    for (const CAnnObject& object : m_objects)
    {
        // The index comes from the object's address, so the loop variable must stay a reference
        // into m_objects; a copy would give a meaningless position.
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
                // A space goes between points only, since ParsePoints refuses one at the end:
                // (1,2) and (3.5,4) become "1,2 3.5,4".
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
        if (object.GetKind() == CAnnObject::Note && !object.Text().isEmpty())
            AppendText(element, object.Text().toUtf8().constData());
    }
    // Foreign elements that stood after the last object have a position equal to the object count,
    // which the loop does not reach; the largest int lets all that remain through.
    appendForeign(std::numeric_limits<int>::max());
    if (!IsEmpty())
        AppendText(root, "\n");

    // format_raw adds no layout, so the line breaks and tabs are just the text nodes appended
    // above. Without format_no_declaration pugixml would put its own declaration in front, as it
    // does not count the instruction above as one.
    const QByteArray bytes = XmlDocumentBytes(doc, "", pugi::format_raw | pugi::format_no_declaration);
    // out is assigned only after this check, so a failed save leaves the caller's buffer as it
    // was.
    if (bytes.isEmpty())
        return false;
    out = bytes;
    return true;
}
