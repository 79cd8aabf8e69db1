#pragma once
#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <QString>
#include <QTransform>
#include <memory>
#include <vector>

#include "book/platform/CAnnObject.h"

class QPainter;

// A page's annotation layer: straight lines, free lines, rectangles and text notes over the page.
//
// Coordinates. Objects live in page coordinates (pixels of the page bitmap at scale 1, see
// CAnnObject). The view places the layer over the page on screen with the scale and the offset:
//     window = page × scale + offset     (separately in x and y)
// Rect() is the layer's extent on the page, (0, 0, W, H) with the page's displayed size; when it
// is set, painting is clipped to it. The DPI is the page bitmap's resolution, kept for printing at
// natural size. Scale, offset, rectangle, DPI and the selection are view state: they are not
// stored, so a layer loads the same at any zoom.
//
// Stored form (UTF-8 XML, written by SaveToBuffer, read by LoadFromMemory):
//   <?xml version='1.0' encoding='UTF-8'?>
//   <Annotations Version="1.0">
//   	<Line Color="#00FF00" Width="2" X1="10" Y1="20" X2="110.5" Y2="20"/>
//   	<FreeLine Color="#FF0000" Width="1" Points="1,2 3,4.25 5,6"/>
//   	<Rectangle Color="#0000FF" Width="3" X1="0" Y1="0" X2="50" Y2="40" Angle="0"/>
//   	<Note Color="#FFFF00" Width="1" X1="5" Y1="5" X2="205" Y2="65" Angle="90">text</Note>
//   </Annotations>
// One element per object in drawing order (later ones lie on top), each on its own line after a
// tab. Colour is "#RRGGBB"; numbers are decimal, the shortest text that reads back to the same
// value, never in exponent form; Points are "x,y" pairs separated by one space; a note's text is
// the element's text, with "\n" line breaks. The writing depends only on the objects, so equal
// layers give equal bytes, and a document written here reads back into a layer that writes the
// same bytes again.
// Versions: "1.0" is this layout; a document whose Version is not "1.<minor>" is refused (a newer
// reader wrote it: IsNewerVersion). Elements this reader does not know (a later minor version's)
// are kept as they were and written back unchanged, in their place among the objects. Reading
// skips objects that break CAnnObject's limits (a free line of more
// than CAnnObject::kMaxPoints points among them), takes no objects past kMaxObjects objects or
// kMaxTotalPoints points, and logs what it skipped in one line; documents over kMaxDocumentBytes
// are refused. The bounds are those of drawing, so a layer drawn here always loads whole, and a
// page's layer stays quick to paint.
//
// All calls on the GUI thread, under the book's page lock while the layer is on display.
class CAnnContainer
{
public:
    static constexpr int kMaxObjects = 10000;
    static constexpr qsizetype kMaxTotalPoints = 50000;
    static constexpr qsizetype kMaxDocumentBytes = 32 * 1024 * 1024;
    // Window pixels between an object's painted extent and its selection frame.
    static constexpr double kFrameMargin = 3.0;

    CAnnContainer() = default;

    // A layer from its stored form; nullptr (and a log line) when the bytes are not a layer
    // document of a version this reader knows.
    static std::unique_ptr<CAnnContainer> LoadFromMemory(const QByteArray& data);
    // Whether data is a layer document of a later major version than this reader's: it cannot
    // be read, and must not be replaced.
    static bool IsNewerVersion(const QByteArray& data);
    // The stored form; false (out untouched) only when the document could not be built.
    bool SaveToBuffer(QByteArray& out) const;
    int Count() const { return static_cast<int>(m_objects.size()); }
    // No objects and no elements kept from a later version: nothing to store.
    bool IsEmpty() const { return m_objects.empty() && m_foreign.empty(); }
    // Points of all objects together.
    qsizetype TotalPoints() const { return m_totalPoints; }

    // Placement over the page. Scales must be finite and above 0, offsets finite; other values
    // are ignored.
    void SetRect(const QRectF& rect) { m_rect = rect; }
    QRectF Rect() const { return m_rect; }
    void SetScale(double x, double y);
    double ScaleX() const { return m_scaleX; }
    double ScaleY() const { return m_scaleY; }
    void SetOffset(double x, double y);
    double OffsetX() const { return m_offsetX; }
    double OffsetY() const { return m_offsetY; }
    void SetDpi(double x, double y);
    double DpiX() const { return m_dpiX; }
    double DpiY() const { return m_dpiY; }
    QTransform PageToWindow() const;
    QPointF MapToWindow(const QPointF& page) const;
    QPointF MapToPage(const QPointF& window) const;

    // Whole layer, in page coordinates: turn every object by degrees (clockwise on screen) about
    // centre; move every object by (dx, dy). False, nothing changed, when the values are not
    // finite or an object would leave the coordinate range.
    bool Rotate(double degrees, const QPointF& centre);
    bool Move(double dx, double dy);

    // New objects from page coordinates, on top of the others: the new index, or -1 when the
    // values break CAnnObject's limits or the layer is full.
    int AddLine(const QPointF& from, const QPointF& to, QRgb color, double width);
    int AddFreeLine(const QList<QPointF>& points, QRgb color, double width);
    int AddRectangle(const QPointF& corner, const QPointF& opposite, QRgb color, double width);
    int AddNote(const QPointF& corner, const QPointF& opposite, const QString& text, QRgb color,
                double width);
    // Drawing with the mouse: extend a free line, or drag the second end or corner of a line,
    // rectangle or note (see CAnnObject). False for a bad index, point or full layer.
    bool AppendPoint(int index, const QPointF& page);
    bool SetLastPoint(int index, const QPointF& page);

    // The object at index, or nullptr.
    const CAnnObject* Object(int index) const;
    // The topmost object under a window point, within tolerance window pixels; -1 for none.
    int HitTest(const QPointF& window, double tolerance = 3.0) const;
    // The selected object (drawn with a frame), -1 for none; a bad index selects none. Removing
    // objects keeps the selection on the same object.
    void SetSelected(int index);
    int Selected() const { return m_selected; }
    // One object: move by page distances, delete, replace a note's text, or give it another
    // colour and pen width (false, nothing changed, for a bad index, a width out of range or
    // the style it already has).
    bool MoveObject(int index, double dx, double dy);
    bool RemoveObject(int index);
    bool SetNoteText(int index, const QString& text);
    bool SetObjectStyle(int index, QRgb color, double width);

    // Window rectangles to repaint: everything an object paints, with its selection frame
    // (whether selected or not); an empty rectangle for a bad index. Bounds() unites them all.
    QRect ObjectBounds(int index) const;
    QRect Bounds() const;

    // Paints the objects whose bounds meet clip (window coordinates) through scale and offset,
    // clipped to clip and to Rect() when set, and the selected object's frame. The painter's
    // state is restored afterwards.
    void Paint(QPainter& painter, const QRect& clip) const;
    // Paints the objects with Rect() mapped onto target, ignoring scale, offset and selection:
    // for printing. Nothing when Rect() is empty.
    void Print(QPainter& painter, const QRectF& target) const;

private:
    int Add(CAnnObject object);
    QRectF FrameRect(const CAnnObject& object) const;
    qsizetype m_totalPoints = 0;
    std::vector<CAnnObject> m_objects;
    // Elements of kinds this reader does not know, as read, each with the number of objects
    // before it.
    std::vector<std::pair<int, QByteArray>> m_foreign;
    QRectF m_rect;
    double m_scaleX = 1.0, m_scaleY = 1.0;
    double m_offsetX = 0.0, m_offsetY = 0.0;
    double m_dpiX = 96.0, m_dpiY = 96.0;
    int m_selected = -1;
};
