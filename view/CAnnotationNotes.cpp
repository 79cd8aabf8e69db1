/*
 * Lets a note's text be typed in an editor laid over the page, and ties finished edits to the undo
 * history. EditNote opens the editor, OnEditorText copies the text into the layer as it changes,
 * and EndEdit closes it and records the whole typing as one step. A non-negative m_editIndex means
 * a note is open, and m_editLayer tells whether the layer is still the one it was opened on.
 * StepHistory ends an open edit before it moves through the history, so typed text is a step of
 * its own.
 */
#include "view/CAnnotationTool.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cmath>
#include <functional>

#include "book/platform/CAnnContainer.h"
#include "book/platform/CAnnObject.h"

// Note editing and the undo history of the annotation automation.

namespace
{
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
        // Made on first use, then hidden and shown again for later notes. The parent widget owns
        // it and may destroy it first; the callback then clears the pointers held here.
        auto* editor = new CNoteEditor(m_editorParent, [this] { EditorGone(); });
        m_editor = editor;
        m_editorObject = editor;
        m_editor->setObjectName(QStringLiteral("note-editor"));
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The filter sees Escape and the loss of focus before the editor does.
        m_editor->installEventFilter(this);
        connect(m_editor, &QPlainTextEdit::textChanged, this, &CAnnotationTool::OnEditorText);
    }
    m_editLayer = layer;
    m_editIndex = -1; // no write-back while the old text is put in
    m_editor->setPlainText(object->Text());
    // Set before PlaceEditor, which looks the note up by this index.
    m_editIndex = index;
    PlaceEditor();
    m_editor->show();
    m_editor->raise();
    m_editor->setFocus(Qt::OtherFocusReason);
    m_editor->moveCursor(QTextCursor::End);
    emit HistoryChanged(); // a note being typed can be undone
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
    // A turned note gets its upright bounds, since the editor itself is not turned. The two
    // corners may lie in either order, hence normalized.
    const QRectF page = object->Angle() == 0.0
                            ? QRectF(object->Points()[0], object->Points()[1]).normalized()
                            : object->PageBounds();
    m_editor->setGeometry(layer->PageToWindow().mapRect(page).toAlignedRect());
    const double scale = layer->ScaleY();
    QFont font = m_editor->font();
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(CAnnObject::kNoteFontPixels * scale))));
    m_editor->setFont(font);
    // The margin follows the zoom and stops at zero: a width of 2 gives 4 pixels at scale 2, while
    // at scale 0.5 the sum is -0.5 and becomes 0.
    m_editor->document()->setDocumentMargin(
        std::max(0.0, (object->Width() / 2.0 + 2.0) * scale - 2.0));
    const QRgb c = object->Color();
    QPalette palette = m_editor->palette();
    // One part note colour to three parts white, so black text stays readable: a channel of 0
    // becomes 191 and 255 stays 255.
    palette.setColor(QPalette::Base, QColor((qRed(c) + 3 * 255) / 4, (qGreen(c) + 3 * 255) / 4,
                                            (qBlue(c) + 3 * 255) / 4));
    palette.setColor(QPalette::Text, Qt::black);
    m_editor->setPalette(palette);
}

void CAnnotationTool::OnEditorText()
{
    CAnnContainer* layer = Layer();
    // An index alone could name an object on another page's layer, so the layer has to be the one
    // the edit began on.
    if (m_editIndex < 0 || !layer || layer != m_editLayer)
        return;
    const CAnnObject* object = layer->Object(m_editIndex);
    if (!object || object->GetKind() != CAnnObject::Note)
        return;
    // No step is recorded here; EndEdit does that once for all the typing.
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
    {
        emit HistoryChanged(); // the page changed; the text went with its layer
        return;
    }
    const CAnnObject* object = layer->Object(index);
    // A new note is not yet in the history, so removing it while blank brings the layer back to
    // the last state and Record adds no step. An older note emptied by the reader does make one.
    // Spaces and line breaks alone count as blank.
    if (object && object->GetKind() == CAnnObject::Note && object->Text().trimmed().isEmpty())
    {
        // Taken before the removal, after which the index no longer names this note.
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
    const CAnnContainer* layer = Layer();
    if (layer && m_kept.Matches(*layer))
    {
        m_history = std::move(m_kept);
        // Moving the history copies its index and leaves the list unspecified, so both are put
        // back to empty. When nothing matches, m_kept stays, and a later call can still take it up
        // once the layer is turned back.
        m_kept.Clear();
    }
    else if (layer)
        m_history.Reset(*layer);
    else
        m_history.Clear();
    emit HistoryChanged();
}

void CAnnotationTool::RecordEdit()
{
    // A new step: the steps kept over a set-up no longer lead here.
    m_kept.Clear();
    // Record drops a layer equal to the last state, but the signal below is still sent, since the
    // end of an edit changes CanUndo and CanRedo as well.
    if (const CAnnContainer* layer = Layer())
        m_history.Record(*layer);
    emit HistoryChanged();
}

bool CAnnotationTool::FinishedLayer(CAnnContainer& copy) const
{
    // Without a drag the copy is left alone, so the text of a note still being typed counts as
    // finished here.
    return m_drag == Drag::None || m_history.Latest(copy);
}

bool CAnnotationTool::CanUndo() const
{
    return Layer() && (m_history.CanUndo() || IsEditing());
}

bool CAnnotationTool::CanRedo() const
{
    // Finishing changed text records a step and drops those that could be redone, so redo is not
    // offered while typing.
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
    // Text just typed becomes the newest step here, and an undo then takes back that step. The
    // layer is fetched again below because this call emits signals.
    EndEdit();
    CAnnContainer* layer = Layer();
    if (!layer)
        return false;
    // Objects may vanish or appear, so the area before and the area after are both repainted.
    const QRegion before(layer->Bounds());
    m_kept.Clear();
    if (!(undo ? m_history.Undo(*layer) : m_history.Redo(*layer)))
        return false;
    emit Dirty(before + QRegion(layer->Bounds()));
    emit Changed();
    emit HistoryChanged();
    return true;
}

bool CAnnotationTool::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editorObject && m_editorObject)
    {
        // Escape ends the note and nothing else: it is taken before any window shortcut on it
        // (full screen) can fire.
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        {
            // Accepting the override makes Qt deliver Escape as an ordinary key press, which ends
            // the edit below.
            event->accept();
            return true;
        }
        // The event still goes on to the editor, which handles its own loss of focus.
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

