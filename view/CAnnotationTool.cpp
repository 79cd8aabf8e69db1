/*
 * Turns mouse and key input into edits of the page's annotation layer. MousePress adds an object
 * or takes hold of one, MouseMove reshapes or shifts it, and MouseRelease settles it and records a
 * step, with m_drag, m_dragLayer and m_dragIndex carrying the state between them. The layer is
 * asked from the site in each of these calls and compared with m_dragLayer, so a drag ends when
 * the page changes. InitAnnotation has to come first, as without a site there is no layer to edit.
 * Repainting is left to whoever listens to Dirty.
 */
#include "view/CAnnotationTool.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <functional>

#include "book/platform/CAnnContainer.h"
#include "book/platform/CAnnObject.h"
#include "kit/CommandIds.h"

namespace
{
double Distance(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// Antialiased strokes reach a little beyond their geometry.
constexpr int kStrokeSlack = 2;

} // namespace

CAnnotationTool::CAnnotationTool(QWidget* editorParent, QObject* parent)
    : QObject(parent), m_editorParent(editorParent)
{
}

CAnnotationTool::~CAnnotationTool()
{
    m_editIndex = -1; // nothing is written back from here on
    // Done in the body, while the members still exist, because the editor's destructor calls back
    // into EditorGone. If the parent has already destroyed the editor, the pointer is null and
    // this does nothing.
    delete m_editor;
}

void CAnnotationTool::EditorGone()
{
    // Runs from within the editor's destructor. It does not go through EndEdit: the text is
    // already in the layer, and no step is recorded here.
    if (m_editorObject)
    {
        m_editorObject->removeEventFilter(this);
        QObject::disconnect(m_editorObject, nullptr, this, nullptr);
    }
    m_editorObject = nullptr;
    m_editor = nullptr;
    m_editIndex = -1;
    m_editLayer = nullptr;
}

// ---- tool codes ----

int CAnnotationTool::ToolCodeAfterPageChange(int toolId, bool pdfView)
{
    switch (toolId)
    {
    case TOOL_ARROW:
        return CodeSelect;
    case TOOL_LINE:
        return pdfView ? CodeOff : CodeLine;
    case TOOL_FREELINE:
        return CodeFreeLine;
    case TOOL_RECT:
        return CodeRectangle;
    case TOOL_TEXT:
        return CodeNote;
    default:
        return CodeNone;
    }
}

int CAnnotationTool::ToolCodeForCommand(int toolId, bool pdfView)
{
    // Just TOOL_CUT and TOOL_SELECT differ from the page change table, where both give CodeNone.
    switch (toolId)
    {
    case TOOL_CUT:
        return CodeSelect;
    case TOOL_SELECT:
        return pdfView ? CodeOff : CodeSelect;
    default:
        return ToolCodeAfterPageChange(toolId, pdfView);
    }
}

// ---- set-up ----

void CAnnotationTool::InitAnnotation(CLayerSite& site, const QSize& displayed, const QSizeF& dpi,
                                     int toolId, QRgb colour, double width, bool pdfView,
                                     const QString& pageKey)
{
    // The same page set up again keeps its steps (a note being typed finished first) until its
    // layer is back where they stand.
    const bool samePage = m_site && !pageKey.isEmpty() && pageKey == m_pageKey;
    // samePage is worked out above because this clears m_site. It also has to come before the copy
    // below, so that a note still being typed is recorded in m_history first.
    Detach();
    // For the same page without steps, m_kept is left as it is. If a first set-up kept three steps
    // and the layer has not matched yet, m_history is fresh and empty of steps, and a second
    // set-up must not replace the three with it.
    if (samePage && m_history.Steps() > 0)
        m_kept = m_history;
    else if (!samePage)
        m_kept.Clear();
    m_pageKey = pageKey;
    CAnnContainer& layer = site.MakeLayer();
    layer.SetRect(QRectF(0.0, 0.0, displayed.width(), displayed.height()));
    layer.SetDpi(dpi.width(), dpi.height());
    layer.SetSelected(-1);
    m_site = &site;
    m_active = !(toolId == TOOL_SELECT || toolId == TOOL_NONE || (pdfView && toolId == TOOL_LINE));
    m_code = ToolCodeAfterPageChange(toolId, pdfView);
    SetColor(colour);
    SetLineWidth(width);
    // Needs m_site, set above: without it Layer() is null and the history would be cleared instead
    // of started.
    ResetHistory();
}

void CAnnotationTool::Destroy()
{
    // Cleared before Detach, which may end an open note: with no state left, Record refuses it and
    // the history stays empty.
    m_pageKey.clear();
    m_kept.Clear();
    m_history.Clear();
    Detach();
}

void CAnnotationTool::Detach()
{
    // Has to run while m_site is still set, since the edit reaches its layer through it.
    EndEdit();
    ResetDrag();
    if (CAnnContainer* layer = Layer())
        layer->SetSelected(-1);
    const bool had = m_site != nullptr;
    m_site = nullptr;
    m_active = false;
    // Sent after the site is gone, so a listener that asks CanUndo or CanRedo gets false.
    if (had)
        emit HistoryChanged();
}

CAnnContainer* CAnnotationTool::Layer() const
{
    return m_site ? m_site->Layer() : nullptr;
}

int CAnnotationTool::OnToolCommand(int currentTool, int commandTool, bool pdfView)
{
    if (!HasAutomation())
        return currentTool;
    if (currentTool == commandTool)
    {
        // The tool code stays as it was. Choosing the same tool again may then find the code
        // unchanged, and SetActive alone switches it back on.
        SetActive(false);
        return TOOL_NONE;
    }
    SetToolCode(ToolCodeForCommand(commandTool, pdfView));
    if (pdfView && (commandTool == TOOL_LINE || commandTool == TOOL_SELECT))
        SetActive(false);
    else if (!(commandTool == TOOL_SELECT && !pdfView))
        SetActive(true);
    return commandTool;
}

void CAnnotationTool::SetActive(bool active)
{
    if (active == m_active)
        return;
    if (!active)
    {
        EndEdit();
        ResetDrag();
        if (CAnnContainer* layer = Layer())
            Select(*layer, -1);
    }
    m_active = active;
}

void CAnnotationTool::SetToolCode(int code)
{
    if (code == m_code)
        return;
    EndEdit();
    ResetDrag();
    if (CAnnContainer* layer = Layer())
        Select(*layer, -1);
    m_code = code;
}

void CAnnotationTool::SetColor(QRgb colour)
{
    m_colour = colour;
}

void CAnnotationTool::SetLineWidth(double width)
{
    // A width out of range, infinite or not a number is ignored and the last good one stays.
    if (std::isfinite(width) && width > 0.0 && width <= CAnnObject::kMaxWidth)
        m_width = width;
}

bool CAnnotationTool::RestyleSelected(std::optional<QRgb> colour, std::optional<double> width)
{
    CAnnContainer* layer = Layer();
    // Refused during a drag, because RecordEdit would store the half-finished object as a step.
    if (!layer || m_drag != Drag::None)
        return false;
    const int selected = layer->Selected();
    const CAnnObject* object = layer->Object(selected);
    if (!object)
        return false;
    // A thinner line has smaller bounds, so the old bounds are kept to repaint what it no longer
    // covers.
    const QRegion before(layer->ObjectBounds(selected));
    if (!layer->SetObjectStyle(selected, colour.value_or(object->Color()), width.value_or(object->Width())))
        return false;
    RecordEdit();
    emit Dirty(before + QRegion(layer->ObjectBounds(selected)));
    emit Changed();
    return true;
}

// ---- geometry ----

QRegion CAnnotationTool::ObjectRegion(const CAnnContainer& layer, int index)
{
    const CAnnObject* object = layer.Object(index);
    if (!object)
        return QRegion();
    const QRect outer = layer.ObjectBounds(index);
    // A turned rectangle no longer lies along the window's axes, so it gets its full bounds.
    if (object->GetKind() != CAnnObject::Rectangle || object->Angle() != 0.0)
        return QRegion(outer);
    // The inside of an outlined box does not change while it is drawn or moved.
    const double reach =
        object->Width() * std::max(layer.ScaleX(), layer.ScaleY()) / 2.0 + kStrokeSlack;
    const QRectF box =
        layer.PageToWindow().mapRect(QRectF(object->Points()[0], object->Points()[1]).normalized());
    const QRectF hole = box.adjusted(reach, reach, -reach, -reach);
    // A box too small for its stroke has no untouched inside.
    if (hole.width() <= 0.0 || hole.height() <= 0.0)
        return QRegion(outer);
    // Rounded inwards, so that just whole pixels are left out. QRect counts its bottom right
    // corner as inside, hence the minus one: a hole from 10.3 to 50.7 leaves out pixels 11 to 49.
    const QRect inner(
        QPoint(static_cast<int>(std::ceil(hole.left())), static_cast<int>(std::ceil(hole.top()))),
        QPoint(static_cast<int>(std::floor(hole.right())) - 1,
               static_cast<int>(std::floor(hole.bottom())) - 1));
    return QRegion(outer).subtracted(QRegion(inner));
}

QPointF CAnnotationTool::ClampToPage(const CAnnContainer& layer, const QPointF& page) const
{
    const QRectF rect = layer.Rect();
    // An empty rectangle sets no limit, here as in OnPage. It also keeps std::clamp from getting a
    // lower bound above the upper one.
    if (rect.isEmpty())
        return page;
    return {std::clamp(page.x(), rect.left(), rect.right()),
            std::clamp(page.y(), rect.top(), rect.bottom())};
}

bool CAnnotationTool::OnPage(const CAnnContainer& layer, const QPoint& window) const
{
    const QRectF rect = layer.Rect();
    // Tests the point before clamping, so a press beside the page draws nothing instead of
    // starting at its edge.
    return rect.isEmpty() || rect.contains(layer.MapToPage(QPointF(window)));
}

void CAnnotationTool::Select(CAnnContainer& layer, int index)
{
    const int before = layer.Selected();
    if (before == index)
        return;
    // The frame lies within an object's bounds, so the two bounds cover what changes.
    QRegion dirty(layer.ObjectBounds(before));
    layer.SetSelected(index);
    // With nothing selected before or after, ObjectBounds is relied on to give an empty rectangle
    // for that side.
    dirty += QRegion(layer.ObjectBounds(layer.Selected()));
    if (!dirty.isEmpty())
        emit Dirty(dirty);
}

void CAnnotationTool::ResetDrag()
{
    m_drag = Drag::None;
    m_dragLayer = nullptr;
    m_dragIndex = -1;
    m_moved = false;
}

// ---- mouse and keys ----

bool CAnnotationTool::MousePress(const QPoint& point)
{
    CAnnContainer* layer = Layer();
    if (!layer || !m_active || !m_site->PageShown())
        return false;
    // Comes before the hit test, because ending an edit can remove a blank note and change which
    // object an index names.
    EndEdit();
    ResetDrag();
    const QPointF window(point);
    const QPointF page = ClampToPage(*layer, layer->MapToPage(window));

    if (m_code == CodeSelect)
    {
        const int hit = layer->HitTest(window);
        const bool changed = hit != layer->Selected();
        Select(*layer, hit);
        // A click on empty ground is taken when it drops a selection; otherwise the caller may use
        // it.
        if (hit < 0)
            return changed;
        m_drag = Drag::Moving;
        m_dragLayer = layer;
        m_dragIndex = hit;
        // The point from which MouseMove measures the next shift.
        m_lastPage = page;
        return true;
    }

    // A new object starts with no extent, at the pressed point. Lines, boxes and notes get that
    // point twice, and MouseMove then drags the second one; a free line starts with one point and
    // grows.
    int index = -1;
    switch (m_code)
    {
    case CodeLine:
        index = OnPage(*layer, point) ? layer->AddLine(page, page, m_colour, m_width) : -1;
        break;
    case CodeRectangle:
        index = OnPage(*layer, point) ? layer->AddRectangle(page, page, m_colour, m_width) : -1;
        break;
    case CodeFreeLine:
        index = OnPage(*layer, point) ? layer->AddFreeLine({page}, m_colour, m_width) : -1;
        break;
    case CodeNote:
        index =
            OnPage(*layer, point) ? layer->AddNote(page, page, QString(), m_colour, m_width) : -1;
        break;
    default:
        return false;
    }
    // Either the press was beside the page or the layer refused the object.
    if (index < 0)
        return false;
    Select(*layer, -1);
    m_drag = Drag::Drawing;
    m_dragLayer = layer;
    m_dragIndex = index;
    emit Dirty(ObjectRegion(*layer, index));
    emit Changed();
    return true;
}

bool CAnnotationTool::MouseMove(const QPoint& point)
{
    CAnnContainer* layer = Layer();
    if (m_drag == Drag::None)
        return false;
    if (!layer || layer != m_dragLayer || !layer->Object(m_dragIndex))
    {
        ResetDrag(); // the page changed under the drag
        return false;
    }
    const QPointF page = ClampToPage(*layer, layer->MapToPage(QPointF(point)));
    const CAnnObject& object = *layer->Object(m_dragIndex);

    if (m_drag == Drag::Moving)
    {
        // The shift is snapped, so a movement too small for a step waits until it has added up.
        const QPointF delta = CAnnObject::Snap(page - m_lastPage);
        if (delta.isNull())
            return true;
        QRegion dirty(layer->ObjectBounds(m_dragIndex));
        if (layer->MoveObject(m_dragIndex, delta.x(), delta.y()))
        {
            // Advanced by the snapped shift and not set to the pointer, so the rest is carried
            // into the next move and the object does not drift from the mouse. If the layer
            // refuses the move, the point stays and the next move tries the longer way.
            m_lastPage += delta;
            // A press and release without a shift leaves this false, and MouseRelease then records
            // nothing.
            m_moved = true;
            dirty += QRegion(layer->ObjectBounds(m_dragIndex));
            emit Dirty(dirty);
        }
        return true;
    }

    if (object.GetKind() == CAnnObject::FreeLine)
    {
        // A copy, because appending may move the stored points.
        const QPointF last = object.Points().last();
        const QPointF next = CAnnObject::Snap(page);
        if (next == last || !layer->AppendPoint(m_dragIndex, page))
            return true;
        // Only the new piece of the stroke changes.
        const double reach =
            m_width * std::max(layer->ScaleX(), layer->ScaleY()) / 2.0 + kStrokeSlack;
        // Normalized because a stroke can run in any direction, and widened because a level or
        // upright piece would have no area. At scale 1 and width 2 the reach is 3, so a level
        // piece from x 10 to 30 repaints 7 to 33 and is 6 high.
        const QRectF piece = QRectF(layer->MapToWindow(last), layer->MapToWindow(next))
                                 .normalized()
                                 .adjusted(-reach, -reach, reach, reach);
        emit Dirty(QRegion(piece.toAlignedRect()));
        return true;
    }
    // Taken before the point moves, so the old outline is wiped along with drawing the new one.
    QRegion dirty = ObjectRegion(*layer, m_dragIndex);
    if (layer->SetLastPoint(m_dragIndex, page))
        emit Dirty(dirty + ObjectRegion(*layer, m_dragIndex));
    return true;
}

bool CAnnotationTool::MouseRelease(const QPoint& point)
{
    if (m_drag == Drag::None)
        return false;
    // Brings the object to the release point. If the page has changed this ends the drag, and the
    // check below then answers false.
    MouseMove(point);
    CAnnContainer* layer = Layer();
    if (!layer || layer != m_dragLayer || !layer->Object(m_dragIndex))
    {
        ResetDrag();
        return false;
    }
    if (m_drag == Drag::Moving)
    {
        // Copied because ResetDrag clears it. The drag is ended before the recording, so listeners
        // that ask about the history find no drag under way.
        const bool moved = m_moved;
        ResetDrag();
        if (moved)
        {
            RecordEdit();
            emit Changed();
        }
        return true;
    }
    FinishDrawing(*layer);
    // Without an editor parent no edit opens, so a note is recorded here like other objects. A
    // line or box dropped as too small leaves the layer as before, and Record adds no step.
    if (!IsEditing())
        RecordEdit(); // a note is recorded when its text is finished
    emit Changed();
    return true;
}

void CAnnotationTool::FinishDrawing(CAnnContainer& layer)
{
    const int index = m_dragIndex;
    const CAnnObject& object = *layer.Object(index);
    const QList<QPointF>& points = object.Points();
    // Measured in window pixels, so the threshold is the same at any zoom.
    const double dragged =
        Distance(layer.MapToWindow(points.first()), layer.MapToWindow(points.last()));
    const bool box =
        object.GetKind() == CAnnObject::Rectangle || object.GetKind() == CAnnObject::Note;
    const QRectF windowBox =
        layer.PageToWindow().mapRect(QRectF(points.first(), points.last()).normalized());
    // A box needs both sides, a line just its length: a drag of 100 by 1 pixels leaves a line but
    // no rectangle.
    const bool flat =
        box ? (windowBox.width() < kMinDrag || windowBox.height() < kMinDrag) : dragged < kMinDrag;
    // Ended before a note's editor opens, since StepHistory refuses to work during a drag. The
    // index was copied above.
    ResetDrag();

    if (object.GetKind() == CAnnObject::Note)
    {
        int note = index;
        if (flat)
        {
            // A click makes a note of a usable size, kept on the page.
            const double w = kClickNoteWidth / layer.ScaleX();
            // Dividing by the scale gives a fixed size on screen: at scale 2 the 160 by 48 pixels
            // become 80 by 24 on the page.
            const double h = kClickNoteHeight / layer.ScaleY();
            QPointF corner = points.first();
            const QRectF rect = layer.Rect();
            // The corner moves back so the note fits: on a page 800 wide at scale 1, a click at
            // 750 puts it at 640. If the page is narrower than the note, the inner std::max keeps
            // the range valid and ClampToPage cuts the far side.
            if (!rect.isEmpty())
                corner = QPointF(
                    std::clamp(corner.x(), rect.left(), std::max(rect.left(), rect.right() - w)),
                    std::clamp(corner.y(), rect.top(), std::max(rect.top(), rect.bottom() - h)));
            const QPointF opposite = ClampToPage(layer, corner + QPointF(w, h));
            // Copied because the removal below ends the life of the object they are read from.
            const QRgb colour = object.Color();
            const double width = object.Width();
            QRegion dirty = ObjectRegion(layer, index);
            layer.RemoveObject(index);
            // The new note may get another index, and that one is used from here on.
            note = layer.AddNote(corner, opposite, QString(), colour, width);
            dirty += ObjectRegion(layer, note);
            emit Dirty(dirty);
        }
        EditNote(note);
        return;
    }
    // A free line is kept even when short, so a click with it leaves a dot.
    if (flat && object.GetKind() != CAnnObject::FreeLine)
    {
        // A click with the line or rectangle tool draws nothing.
        const QRegion gone = ObjectRegion(layer, index);
        layer.RemoveObject(index);
        emit Dirty(gone);
        emit Changed();
    }
}

bool CAnnotationTool::MouseDoubleClick(const QPoint& point)
{
    CAnnContainer* layer = Layer();
    if (!layer || !m_active || m_code != CodeSelect || !m_site->PageShown())
        return false;
    // Qt sends a double click in place of the second press, so the release after it finds no drag
    // and is not taken.
    ResetDrag();
    const int hit = layer->HitTest(QPointF(point));
    const CAnnObject* object = layer->Object(hit);
    if (!object || object->GetKind() != CAnnObject::Note)
        return false;
    Select(*layer, hit);
    EditNote(hit);
    return true;
}

bool CAnnotationTool::KeyPress(int key)
{
    CAnnContainer* layer = Layer();
    // While a note is being typed, Delete belongs to its text and not to the selected object.
    if (key != Qt::Key_Delete || !layer || !m_active || m_code != CodeSelect || IsEditing())
        return false;
    const int selected = layer->Selected();
    if (selected < 0)
        return false;
    // A move may still hold this object, and its index would be stale once the object is gone.
    ResetDrag();
    const QRegion gone = QRegion(layer->ObjectBounds(selected));
    layer->RemoveObject(selected);
    RecordEdit();
    emit Dirty(gone);
    emit Changed();
    return true;
}

// ---- painting and placement ----

void CAnnotationTool::Paint(QPainter& painter, const QRect& clip) const
{
    if (const CAnnContainer* layer = Layer())
        layer->Paint(painter, clip);
}

void CAnnotationTool::PlaceLayer(CAnnContainer& layer, const CPageLayout::Result& layout,
                                 const QSize& displayed)
{
    layer.SetScale(layout.containerScale, layout.containerScale);
    layer.SetOffset(layout.containerOffset.x(), layout.containerOffset.y());
    layer.SetRect(QRectF(0.0, 0.0, displayed.width(), displayed.height()));
}

bool CAnnotationTool::RotateLayer(CAnnContainer& layer, const QSizeF& before, const QSizeF& after,
                                  double degrees)
{
    // The layer turns about the old page's centre, then shifts to the new one. From 600 by 800 to
    // 800 by 600 at 90 degrees, the corner (0, 0) turns about (300, 400) to (700, 100), and the
    // shift of (100, -100) puts it at (800, 0), the top right.
    const QPointF centre(before.width() * 0.5, before.height() * 0.5);
    const double dx = after.width() * 0.5 - before.width() * 0.5;
    const double dy = after.height() * 0.5 - before.height() * 0.5;
    if (!layer.Rotate(degrees, centre))
        return false;
    if (!layer.Move(dx, dy))
    {
        layer.Rotate(-degrees, centre); // back to where it was
        return false;
    }
    // Set after both steps have succeeded, so a refused turn keeps the old rectangle.
    layer.SetRect(QRectF(0.0, 0.0, after.width(), after.height()));
    return true;
}
