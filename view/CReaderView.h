#pragma once
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "kit/CommandIds.h"
#include "view/ViewState.h"

class QAction;
class CAnnContainer;
class CAnnotationTool;
class CReaderDoc;
class CBookView;
class CFrameLink;
class CHandTracker;
class CAutoScroller;
class CFindBar;
class CPageViewCore;
struct CSettingsPreview;

// The state a command shows: enabled, and checked when it is a check command; a disabled command
// may say why (shown with its tool tip and status tip).
struct CommandState
{
    bool enabled = false;
    bool checked = false;
    QString reason;
};

// The reading area: the widget of the open book. It turns every command, mouse, key and timer
// event into a call on its page-view core (CPageViewCore), which owns the display state
// (ViewState) and the page view of the open book's kind, and asks that view for what differs; it
// paints what the core lays out. Commands are routed through one table by id
// (CViewCommandTable). Whatever may change a command's state (the core's StateChanged, an edit or
// undo step of the annotation automation, a page delivered, a book opened or closed, the find bar,
// the frame's own modes) calls ScheduleCommandUpdate(), which runs every enabling rule once on the
// next turn of the event loop and sets every registered action and the status panes. GUI thread
// only.
class CReaderView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    CReaderView(CReaderDoc* doc, CFrameLink* frame, QWidget* parent = nullptr);
    ~CReaderView() override;

    CReaderDoc* Doc() const { return m_pDoc; }
    // The page view of the open book (the core's), or none when no book is open; not to be kept:
    // another book brings another view.
    CBookView* PageView() const;
    // Navigation, zoom, layout and the layer's storing, for every kind.
    CPageViewCore& Core() const { return *m_core; }
    bool BookOpen() const;

    // Runs a command by id; false when the view has no such command.
    bool OnCommand(int id);
    bool HasCommand(int id) const;
    // The command's state from the frame or the table's rule; asking changes nothing.
    CommandState StateOf(int id) const;
    // Actions the enabling pass keeps up to date, by command id.
    void RegisterAction(QAction* action);
    // A disabled command's reason on its action's tool tip and status tip (the plain ones back
    // when there is none).
    static void ShowReason(QAction* action, const QString& reason);
    // Coalesces every request into one enabling pass on the next turn of the event loop.
    void ScheduleCommandUpdate();
    bool CommandUpdatePending() const { return m_commandPending; }
    // Runs a pass asked for now rather than later: a key about to be matched against the
    // shortcuts finds every action as the last change left it.
    void FlushCommandUpdate();
    CFrameLink* Frame() const { return m_pFrame; }
    const ViewState& State() const;
    // Runs the event loop until the page asked for last has arrived (or failed) and the commands
    // follow it, at most msecs; false when it is still loading. For tools and tests: the reader
    // never waits.
    bool WaitForPage(int msecs = 10000);

    // Entry points of other parts; each does nothing without an open book.
    void DrawPage();
    void Refresh();
    void Clear();
    void SaveAnnotation();
    void CaculateDestSize();
    void GoToPage(const QString& entry);
    void GoFromToPage(const QString& fromEntry, const QString& toEntry);
    void GoToPageCode(int pageCode); // contents and bookmarks
    // A panel entry was opened (double-click or Enter): its page is shown and the keys go to the
    // page again. GoToPage takes the focus as well; GoToPageCode does not, so the contents can
    // still be walked with the arrow keys.
    void ActivatePageCode(int pageCode);
    void SetAnnotationColor(QRgb colour);
    // "查找": the find bar at the top of the page area.
    void OnFind();
    CFindBar* FindBar() const { return m_findBar; }
    // "加入书签" / "增加书签": the name dialog, then the document's AddBookMark.
    void OnBookmark();
    // Prints the page on display, after the print dialog unless direct (on the printer named, or
    // the default one). False when nothing was printed; a failure has been told to the reader.
    bool OnFilePrint(bool direct, const QString& printerName = QString());
    // The print preview of the page on display.
    void OnFilePrintPreview();
    // The page slider was released at a zero-based reading-order index.
    void OnSliderReleased(int position);
    // The settings preview and the settings dialog's result.
    void OnSettingApply(const CSettingsPreview& preview);
    void ApplySettings(const CSettingsPreview& chosen);
    void CancelSettings(bool backgroundBefore);
    // "设置": the settings dialog (built elsewhere) fills the choice and answers true for OK.
    void OnSettingScroll();
    using SettingsDialogRunner = std::function<bool(CReaderView* view, CSettingsPreview& choice)>;
    static void SetSettingsDialog(SettingsDialogRunner runner);
    static bool HasSettingsDialog();

    // The document reports an update: reset, then show the book or close it.
    void OnUpdate();
    void ResetDisplayState();

    // Automatic page turning (100) and scrolling (101); each switch leaves the other off.
    void ToggleAutoFlip();
    void ToggleAutoScroll();
    void StopAutoModes();
    bool FlipTimerActive() const { return m_flipTimer.isActive(); }
    bool ScrollTimerActive() const { return m_scrollTimer.isActive(); }
    void OnTimer(int id);
    // Every page operation of an online book starts the idle limit again (30 minutes).
    void RestartOnlineIdle();
    bool OnlineIdleActive() const { return m_onlineIdleTimer.isActive(); }
    static constexpr int kOnlineIdleMs = 1800000;

    // Scrolling in scroll coordinates. ScrollBy answers whether anything moved.
    QPoint ScrollPosition() const;
    void ScrollTo(QPoint pos);
    bool ScrollBy(QPoint delta);
    QSize ScrollSize() const { return m_scrollSize; }
    // Applies a layout's scroll size and scroll bars (only what changed).
    void SetScrollLayout(QSize scrollSize, bool hBar, bool vBar);
    int ScrollBarExtent() const;

    // Status-pane texts.
    static QString ZoomPaneText(int percent, bool fitPage, bool sameSize, bool fitWidth);
    static QString PagePaneText(bool shown, int section, int page, bool failed = false,
                                const QString& unreadable = {});
    // The online book's package changed on the server: told once, then the book closes, or on
    // 是 opens again at its stored page. Runs after the delivery that found it.
    void OnPackageChanged();
    static QString TotalPaneText(int pages);

    // A finished edit of the layer is stored through the book once the reader has paused this
    // long, so a crash loses at most the stroke in progress.
    static constexpr int kJournalDelayMs = 1000;
    bool JournalPending() const { return m_journalTimer.isActive(); }

    // The annotation automation of the page on display (m_hAutomation): the core sets it up for
    // every page; mouse and keys reach it before anything else.
    CAnnotationTool& Automation() const { return *m_annotation; }
    // The annotation layer of the page on display, which the view owns; nullptr when there is
    // none (no page, or the page is being left).
    CAnnContainer* AnnotationLayer() const;
    // A left-button drag on the page under way, and where it started.
    bool Dragging() const { return m_dragging; }
    QPoint DragAnchor() const { return m_dragAnchor; }
    CHandTracker* HandTracker() const { return m_handTracker.get(); }
    CAutoScroller* AutoScroller() const { return m_autoScroller.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool event(QEvent* event) override;

signals:
    // The reset for a new book went back to the default annotation colour; the colour button
    // follows, so it never shows a colour the tools do not draw with.
    void AnnotationColorReset(QRgb colour);

private:
    // The one enabling pass: every registered action, the hand cursor and the status panes.
    void UpdateCommandUI();
    void ReadSettings();
    void UpdatePanes();
    // Whether a left-button press or key goes to the annotation automation: the cut and
    // recognition tools take the press for their own rubber band.
    bool AnnotationGetsInput() const;
    void JournalAnnotation();
    // Space/Right/Down and Left/Up: a turn, or at either end of the book a notice and the page
    // stays.
    void KeyTurn(bool forward);
    void ShowStatusMessage(const QString& text);

    CFrameLink* m_pFrame = nullptr;
    CReaderDoc* m_pDoc = nullptr;
    QSize m_scrollSize;
    // Set while a layout places the scroll bars, whose own resize must not lay out again.
    bool m_inLayout = false;
    bool m_dragging = false;
    QPoint m_dragAnchor;
    QTimer m_commandTimer;
    bool m_commandPending = false;
    QBasicTimer m_flipTimer;
    QBasicTimer m_onlineIdleTimer;
    const void* m_packageChangeToldFor = nullptr; // the book whose changed package was told
    QBasicTimer m_scrollTimer;
    QTimer m_journalTimer;
    QMultiHash<int, QAction*> m_actions;
    std::unique_ptr<CHandTracker> m_handTracker;
    std::unique_ptr<CAutoScroller> m_autoScroller;
    std::unique_ptr<CAnnotationTool> m_annotation;
    std::unique_ptr<CPageViewCore> m_core;
    CFindBar* m_findBar = nullptr; // a child of the view
    void PlaceFindBar();
};
