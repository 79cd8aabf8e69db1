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

// The note editor tells the automation first thing when it goes, before any part of it is torn
// down, so no event of a half-destroyed editor reaches the automation.
class CNoteEditor final : public QPlainTextEdit
{
public:
    CNoteEditor(QWidget* parent, std::function<void()> gone)
        : QPlainTextEdit(parent), m_gone(std::move(gone))
    {
    }
    ~CNoteEditor() override
    {
        if (m_gone)
            m_gone();
    }

private:
    std::function<void()> m_gone;
};
} // namespace

CAnnotationTool::CAnnotationTool(QWidget* editorParent, QObject* parent)
    : QObject(parent), m_editorParent(editorParent)
{
}

CAnnotationTool::~CAnnotationTool()
{
    m_editIndex = -1; // nothing is written back from here on
    delete m_editor;
}

void CAnnotationTool::EditorGone()
{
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
                                     int toolId, QRgb colour, double width, bool pdfView)
{
    Destroy();
    CAnnContainer& layer = site.MakeLayer();
    layer.SetRect(QRectF(0.0, 0.0, displayed.width(), displayed.height()));
    layer.SetDpi(dpi.width(), dpi.height());
    layer.SetSelected(-1);
    m_site = &site;
    m_active = !(toolId == TOOL_SELECT || toolId == TOOL_NONE || (pdfView && toolId == TOOL_LINE));
    m_code = ToolCodeAfterPageChange(toolId, pdfView);
    SetColor(colour);
    SetLineWidth(width);
    ResetHistory();
}

void CAnnotationTool::Destroy()
{
    EndEdit();
    ResetDrag();
    if (CAnnContainer* layer = Layer())
        layer->SetSelected(-1);
    m_site = nullptr;
    m_active = false;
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
    if (std::isfinite(width) && width > 0.0 && width <= CAnnObject::kMaxWidth)
        m_width = width;
}

// ---- geometry ----

QRegion CAnnotationTool::ObjectRegion(const CAnnContainer& layer, int index)
{
    const CAnnObject* object = layer.Object(index);
    if (!object)
        return QRegion();
    const QRect outer = layer.ObjectBounds(index);
    if (object->GetKind() != CAnnObject::Rectangle || object->Angle() != 0.0)
        return QRegion(outer);
    // The inside of an outlined box does not change while it is drawn or moved.
    const double reach =
        object->Width() * std::max(layer.ScaleX(), layer.ScaleY()) / 2.0 + kStrokeSlack;
    const QRectF box =
        layer.PageToWindow().mapRect(QRectF(object->Points()[0], object->Points()[1]).normalized());
    const QRectF hole = box.adjusted(reach, reach, -reach, -reach);
    if (hole.width() <= 0.0 || hole.height() <= 0.0)
        return QRegion(outer);
    const QRect inner(
        QPoint(static_cast<int>(std::ceil(hole.left())), static_cast<int>(std::ceil(hole.top()))),
        QPoint(static_cast<int>(std::floor(hole.right())) - 1,
               static_cast<int>(std::floor(hole.bottom())) - 1));
    return QRegion(outer).subtracted(QRegion(inner));
}

QPointF CAnnotationTool::ClampToPage(const CAnnContainer& layer, const QPointF& page) const
{
    const QRectF rect = layer.Rect();
    if (rect.isEmpty())
        return page;
    return {std::clamp(page.x(), rect.left(), rect.right()),
            std::clamp(page.y(), rect.top(), rect.bottom())};
}

bool CAnnotationTool::OnPage(const CAnnContainer& layer, const QPoint& window) const
{
    const QRectF rect = layer.Rect();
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
    EndEdit();
    ResetDrag();
    const QPointF window(point);
    const QPointF page = ClampToPage(*layer, layer->MapToPage(window));

    if (m_code == CodeSelect)
    {
        const int hit = layer->HitTest(window);
        const bool changed = hit != layer->Selected();
        Select(*layer, hit);
        if (hit < 0)
            return changed;
        m_drag = Drag::Moving;
        m_dragLayer = layer;
        m_dragIndex = hit;
        m_lastPage = page;
        return true;
    }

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
        const QPointF delta = CAnnObject::Snap(page - m_lastPage);
        if (delta.isNull())
            return true;
        QRegion dirty(layer->ObjectBounds(m_dragIndex));
        if (layer->MoveObject(m_dragIndex, delta.x(), delta.y()))
        {
            m_lastPage += delta;
            m_moved = true;
            dirty += QRegion(layer->ObjectBounds(m_dragIndex));
            emit Dirty(dirty);
        }
        return true;
    }

    if (object.GetKind() == CAnnObject::FreeLine)
    {
        const QPointF last = object.Points().last();
        const QPointF next = CAnnObject::Snap(page);
        if (next == last || !layer->AppendPoint(m_dragIndex, page))
            return true;
        // Only the new piece of the stroke changes.
        const double reach =
            m_width * std::max(layer->ScaleX(), layer->ScaleY()) / 2.0 + kStrokeSlack;
        const QRectF piece = QRectF(layer->MapToWindow(last), layer->MapToWindow(next))
                                 .normalized()
                                 .adjusted(-reach, -reach, reach, reach);
        emit Dirty(QRegion(piece.toAlignedRect()));
        return true;
    }
    QRegion dirty = ObjectRegion(*layer, m_dragIndex);
    if (layer->SetLastPoint(m_dragIndex, page))
        emit Dirty(dirty + ObjectRegion(*layer, m_dragIndex));
    return true;
}

bool CAnnotationTool::MouseRelease(const QPoint& point)
{
    if (m_drag == Drag::None)
        return false;
    MouseMove(point);
    CAnnContainer* layer = Layer();
    if (!layer || layer != m_dragLayer || !layer->Object(m_dragIndex))
    {
        ResetDrag();
        return false;
    }
    if (m_drag == Drag::Moving)
    {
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
    const double dragged =
        Distance(layer.MapToWindow(points.first()), layer.MapToWindow(points.last()));
    const bool box =
        object.GetKind() == CAnnObject::Rectangle || object.GetKind() == CAnnObject::Note;
    const QRectF windowBox =
        layer.PageToWindow().mapRect(QRectF(points.first(), points.last()).normalized());
    const bool flat =
        box ? (windowBox.width() < kMinDrag || windowBox.height() < kMinDrag) : dragged < kMinDrag;
    ResetDrag();

    if (object.GetKind() == CAnnObject::Note)
    {
        int note = index;
        if (flat)
        {
            // A click makes a note of a usable size, kept on the page.
            const double w = kClickNoteWidth / layer.ScaleX();
            const double h = kClickNoteHeight / layer.ScaleY();
            QPointF corner = points.first();
            const QRectF rect = layer.Rect();
            if (!rect.isEmpty())
                corner = QPointF(
                    std::clamp(corner.x(), rect.left(), std::max(rect.left(), rect.right() - w)),
                    std::clamp(corner.y(), rect.top(), std::max(rect.top(), rect.bottom() - h)));
            const QPointF opposite = ClampToPage(layer, corner + QPointF(w, h));
            const QRgb colour = object.Color();
            const double width = object.Width();
            QRegion dirty = ObjectRegion(layer, index);
            layer.RemoveObject(index);
            note = layer.AddNote(corner, opposite, QString(), colour, width);
            dirty += ObjectRegion(layer, note);
            emit Dirty(dirty);
        }
        EditNote(note);
        return;
    }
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
    if (key != Qt::Key_Delete || !layer || !m_active || m_code != CodeSelect || IsEditing())
        return false;
    const int selected = layer->Selected();
    if (selected < 0)
        return false;
    ResetDrag();
    const QRegion gone = QRegion(layer->ObjectBounds(selected));
    layer->RemoveObject(selected);
    RecordEdit();
    emit Dirty(gone);
    emit Changed();
    return true;
}

// ---- note editing ----

void CAnnotationTool::EditNote(int index)
{
    CAnnContainer* layer = Layer();
    const CAnnObject* object = layer ? layer->Object(index) : nullptr;
    if (!object || object->GetKind() != CAnnObject::Note || !m_editorParent)
        return;
    EndEdit();
    if (!m_editor)
    {
        auto* editor = new CNoteEditor(m_editorParent, [this] { EditorGone(); });
        m_editor = editor;
        m_editorObject = editor;
        m_editor->setObjectName(QStringLiteral("note-editor"));
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->installEventFilter(this);
        connect(m_editor, &QPlainTextEdit::textChanged, this, &CAnnotationTool::OnEditorText);
    }
    m_editLayer = layer;
    m_editIndex = -1; // no write-back while the old text is put in
    m_editor->setPlainText(object->Text());
    m_editIndex = index;
    PlaceEditor();
    m_editor->show();
    m_editor->raise();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->moveCursor(QTextCursor::End);
}

QPlainTextEdit* CAnnotationTool::Editor() const
{
    return m_editor.data();
}

void CAnnotationTool::PlaceEditor()
{
    CAnnContainer* layer = Layer();
    const CAnnObject* object = layer ? layer->Object(m_editIndex) : nullptr;
    if (!m_editor || !object)
        return;
    const QRectF page = object->Angle() == 0.0
                            ? QRectF(object->Points()[0], object->Points()[1]).normalized()
                            : object->PageBounds();
    m_editor->setGeometry(layer->PageToWindow().mapRect(page).toAlignedRect());
    const double scale = layer->ScaleY();
    QFont font = m_editor->font();
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(CAnnObject::kNoteFontPixels * scale))));
    m_editor->setFont(font);
    m_editor->document()->setDocumentMargin(
        std::max(0.0, (object->Width() / 2.0 + 2.0) * scale - 2.0));
    const QRgb c = object->Color();
    QPalette palette = m_editor->palette();
    palette.setColor(QPalette::Base, QColor((qRed(c) + 3 * 255) / 4, (qGreen(c) + 3 * 255) / 4,
                                            (qBlue(c) + 3 * 255) / 4));
    palette.setColor(QPalette::Text, Qt::black);
    m_editor->setPalette(palette);
}

void CAnnotationTool::OnEditorText()
{
    CAnnContainer* layer = Layer();
    if (m_editIndex < 0 || !layer || layer != m_editLayer)
        return;
    const CAnnObject* object = layer->Object(m_editIndex);
    if (!object || object->GetKind() != CAnnObject::Note)
        return;
    if (layer->SetNoteText(m_editIndex, m_editor->toPlainText()))
    {
        emit Dirty(QRegion(layer->ObjectBounds(m_editIndex)));
        emit Changed();
    }
}

void CAnnotationTool::EndEdit()
{
    if (m_editIndex < 0)
        return;
    const int index = m_editIndex;
    const CAnnContainer* edited = m_editLayer;
    m_editIndex = -1; // hiding moves the focus, which comes back here
    m_editLayer = nullptr;
    if (m_editor)
        m_editor->hide();
    CAnnContainer* layer = Layer();
    if (!layer || layer != edited)
        return; // the page changed; the text went with its layer
    const CAnnObject* object = layer->Object(index);
    if (object && object->GetKind() == CAnnObject::Note && object->Text().trimmed().isEmpty())
    {
        const QRegion gone(layer->ObjectBounds(index));
        layer->RemoveObject(index);
        RecordEdit();
        emit Dirty(gone);
        emit Changed();
        return;
    }
    RecordEdit();
}

// ---- history ----

void CAnnotationTool::ResetHistory()
{
    if (const CAnnContainer* layer = Layer())
        m_history.Reset(*layer);
    else
        m_history.Clear();
}

void CAnnotationTool::RecordEdit()
{
    if (const CAnnContainer* layer = Layer())
        m_history.Record(*layer);
}

bool CAnnotationTool::FinishedLayer(CAnnContainer& copy) const
{
    return m_drag == Drag::None || m_history.Latest(copy);
}

bool CAnnotationTool::CanUndo() const
{
    return Layer() && (m_history.CanUndo() || IsEditing());
}

bool CAnnotationTool::CanRedo() const
{
    return Layer() && m_history.CanRedo() && !IsEditing();
}

bool CAnnotationTool::Undo()
{
    return StepHistory(true);
}

bool CAnnotationTool::Redo()
{
    return StepHistory(false);
}

bool CAnnotationTool::StepHistory(bool undo)
{
    // Not while the button is still down; a note being typed is finished first.
    if (!Layer() || m_drag != Drag::None)
        return false;
    EndEdit();
    CAnnContainer* layer = Layer();
    if (!layer)
        return false;
    const QRegion before(layer->Bounds());
    if (!(undo ? m_history.Undo(*layer) : m_history.Redo(*layer)))
        return false;
    emit Dirty(before + QRegion(layer->Bounds()));
    emit Changed();
    return true;
}

bool CAnnotationTool::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editorObject && m_editorObject)
    {
        if (event->type() == QEvent::FocusOut)
            EndEdit();
        else if (event->type() == QEvent::KeyPress &&
                 static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        {
            EndEdit();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CAnnotationTool::LayoutChanged()
{
    if (IsEditing())
        PlaceEditor();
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
    layer.SetRect(QRectF(0.0, 0.0, after.width(), after.height()));
    return true;
}
