#pragma once
#include <optional>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QRgb>
#include <QSize>
#include <QSizeF>

#include "view/CAnnotationHistory.h"
#include "view/CPageLayout.h"

class QPainter;
class QPlainTextEdit;
class QWidget;
class CAnnContainer;

// Where the automation finds what it edits: the annotation layer of the page on display, which
// the page view owns. It is asked afresh for every event, so a layer the page view has replaced,
// or handed to the book to be stored, is never touched again.
class CLayerSite
{
public:
    // The layer of the page on display, or nullptr (none yet, or away being stored).
    virtual CAnnContainer* Layer() const = 0;
    // Gives the page on display an empty layer, when it has none, and answers its layer.
    virtual CAnnContainer& MakeLayer() = 0;
    // Whether the page is shown (a page that failed to load takes no drawing).
    virtual bool PageShown() const = 0;

protected:
    ~CLayerSite() = default;
};

// The annotation automation of the page on display: lets the reader draw straight lines, free
// lines, rectangles and text notes on the page's layer with the mouse, and select, move, edit
// and delete them with the arrow tool.
//
// The layer is always the site's current one (CLayerSite::Layer); the automation never keeps or
// owns a layer of its own, so a layer the book has stored and destroyed is never touched again.
// It works in window coordinates, those of the widget the page is painted on (the reader view's
// viewport), through the layer's scale and offset, which the page view keeps current with
// PlaceLayer after every layout.
//
// Integration, in the page view:
//   InitAnnotation   tool.InitAnnotation(site, displayed size, dpi, m_nTool, m_crAnnColor,
//                    m_nLineWidth) after every page load; tool.Destroy() when
//                    the book cannot annotate, in Clear and in OnDestroy.
//   layout           PlaceLayer(layer, result, displayed size), then LayoutChanged().
//   rotation         RotateLayer(layer, size before, size after, ±90).
//   painting         tool.Paint(painter, clip) after the page, in window coordinates.
//   input            MousePress/MouseMove/MouseRelease/MouseDoubleClick/KeyPress first; when
//                    they answer true the event was the automation's.
//   repainting       Dirty(region) -> viewport()->update(region).
//   tool commands    m_nTool = tool.OnToolCommand(m_nTool, command's tool).
// GUI thread only.
class CAnnotationTool : public QObject
{
    Q_OBJECT
public:
    // The automation's tool codes.
    enum ToolCode : int
    {
        CodeOff = -1,
        CodeSelect = 0,
        CodeLine = 1,
        CodeRectangle = 2,
        CodeFreeLine = 7,
        CodeNote = 11,
        CodeNone = 0x201,
    };
    // Size of a note made by a click rather than a drag, in window pixels.
    static constexpr int kClickNoteWidth = 160;
    static constexpr int kClickNoteHeight = 48;
    // A drag shorter than this (window pixels) leaves no line or rectangle.
    static constexpr double kMinDrag = 2.0;

    // Notes are typed into an editor laid over editorParent (the widget the page is painted on);
    // without one, notes are drawn but not typed into.
    explicit CAnnotationTool(QWidget* editorParent = nullptr, QObject* parent = nullptr);
    ~CAnnotationTool() override;

    // The tool code that goes with a tool id after a page change, and when a tool command
    // chooses it. toolId is the reader view's (100 arrow .. 107 none).
    static int ToolCodeAfterPageChange(int toolId, bool pdfView = false);
    static int ToolCodeForCommand(int toolId, bool pdfView = false);

    // Sets the automation up for the page now on display: an empty layer sized to the page
    // when the page has none, the layer's rectangle (0, 0, W, H) and resolution, the tool code
    // for toolId, active unless the tool is 106 or 107 (the PDF page view: also 101), colour
    // and width. Ends any drawing or editing of the page before.
    // pageKey names the page (book and entry): set up again for the same page (drawn again in
    // another look, its layer stored and read back), the undo history goes on as soon as the
    // layer shows what the history stands at, also once the page view has turned it again.
    void InitAnnotation(CLayerSite& site, const QSize& displayed, const QSizeF& dpi, int toolId,
                        QRgb colour, double width, bool pdfView = false, const QString& pageKey = {});
    // Forgets the automation and the page's history; the site's layer stays where it is.
    void Destroy();
    bool HasAutomation() const { return m_site != nullptr; }
    // The layer the automation works on, or nullptr (none, destroyed, or stored away).
    CAnnContainer* Layer() const;

    // A tool command on the tool now chosen: choosing it again switches it off (107, inactive);
    // otherwise the command's tool code, active (the image view's recognition tool leaves the
    // active state alone; the PDF view's line and text-selection tools make it inactive).
    // Without an automation nothing changes. Returns the tool id now chosen.
    int OnToolCommand(int currentTool, int commandTool, bool pdfView = false);

    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    void SetToolCode(int code);
    int ToolCodeNow() const { return m_code; }
    // Colour and width of the objects drawn from now on; the width is in page pixels (1..5 from
    // "线宽"), and must be in (0, CAnnObject::kMaxWidth].
    void SetColor(QRgb colour);
    QRgb Color() const { return m_colour; }
    void SetLineWidth(double width);
    double LineWidth() const { return m_width; }
    // The selected object takes the colour or the width given (the other stays), as one undo
    // step; false when nothing is selected or it already has them.
    bool RestyleSelected(std::optional<QRgb> colour, std::optional<double> width);

    // Mouse and keys in window coordinates. True when the automation took the event.
    bool MousePress(const QPoint& point);
    bool MouseMove(const QPoint& point);
    bool MouseRelease(const QPoint& point);
    // The arrow tool edits a note's text again.
    bool MouseDoubleClick(const QPoint& point);
    // Delete removes the selected object (arrow tool).
    bool KeyPress(int key);

    // In-place editing of a note's text. The text reaches the layer as it is typed, so storing
    // the layer at any moment keeps it. Editing ends on focus loss, Escape, a click on the page,
    // a tool change or a page change; a note left without text is removed.
    void EditNote(int index);
    void EndEdit();
    bool IsEditing() const { return m_editIndex >= 0; }
    // A stroke, box or move is under way (the button is still down).
    bool IsDragging() const { return m_drag != Drag::None; }
    QPlainTextEdit* Editor() const;
    // What of the layer is finished, for journaling: while a stroke, box or move is under way,
    // copy (a copy of the layer) is put back to the state after the last finished edit; false
    // when there is none to put back. Otherwise copy stays as it is.
    bool FinishedLayer(CAnnContainer& copy) const;

    // Undo and redo of the finished edits made on the page since it was shown (or since its
    // layer was turned): a stroke, box or note drawn, a move, a delete, a note's text. A note
    // being edited is finished first. Each emits Changed, so the state put back is the one
    // journaled and stored.
    bool Undo();
    bool Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    // The layer as it is now is where the history starts (after the page view turned it), unless
    // it shows what the history of the same page kept over a set-up stands at: that goes on.
    void ResetHistory();

    // After the layer's scale or offset changed: the editor follows its note.
    void LayoutChanged();

    // Paints the layer within clip (window coordinates).
    void Paint(QPainter& painter, const QRect& clip) const;

    // Places a layer as a layout placed its page: scale and offset, rectangle (0, 0, W, H) of
    // the displayed size.
    static void PlaceLayer(CAnnContainer& layer, const CPageLayout::Result& layout,
                           const QSize& displayed);
    // Turns a layer with its page by degrees (clockwise on screen; ±90) from the displayed size
    // before to the size after, so every object keeps its place on the turned page. False,
    // nothing changed, when an object would leave the coordinate range.
    static bool RotateLayer(CAnnContainer& layer, const QSizeF& before, const QSizeF& after,
                            double degrees);

signals:
    // Window areas to repaint.
    void Dirty(const QRegion& window);
    // The layer's objects changed; also at the end of every stroke, box or move.
    void Changed();
    // What undo and redo can do may have changed: an edit was recorded, the history started
    // again, a note's editing began or ended, a step was taken.
    void HistoryChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag
    {
        None,
        Drawing,
        Moving,
    };
    // The window region an object paints: a rectangle's outline only, otherwise its bounds.
    static QRegion ObjectRegion(const CAnnContainer& layer, int index);
    QPointF ClampToPage(const CAnnContainer& layer, const QPointF& page) const;
    bool OnPage(const CAnnContainer& layer, const QPoint& window) const;
    void Select(CAnnContainer& layer, int index);
    void ResetDrag();
    void FinishDrawing(CAnnContainer& layer);
    void OnEditorText();
    void PlaceEditor();
    // Ends drawing and editing and lets the site go.
    void Detach();
    // The editor is being destroyed (by this automation or with its parent).
    void EditorGone();
    // A finished edit: the layer as it is now goes into the history.
    void RecordEdit();
    bool StepHistory(bool undo);

    QPointer<QWidget> m_editorParent;
    QPointer<QPlainTextEdit> m_editor;
    QObject* m_editorObject = nullptr; // the same editor, for telling events apart safely
    CLayerSite* m_site = nullptr;
    bool m_active = false;
    int m_code = CodeNone;
    QRgb m_colour = 0xFF00FF00;
    double m_width = 2.0;

    Drag m_drag = Drag::None;
    const CAnnContainer* m_dragLayer = nullptr;
    int m_dragIndex = -1;
    QPointF m_lastPage;
    bool m_moved = false;

    const CAnnContainer* m_editLayer = nullptr;
    int m_editIndex = -1;

    CAnnotationHistory m_history;
    QString m_pageKey;         // the page m_history is of
    CAnnotationHistory m_kept; // of m_pageKey, over a set-up, until its layer matches or an edit
};
