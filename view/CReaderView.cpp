/*
 * Turns commands, page jumps, bookmarks and printing into calls on the page-view core, and shows
 * the resulting state in the registered actions and the frame's status panes. The display state
 * lives in the core: State() and PageView() read through to it, so the core must exist before
 * either is asked. A command goes through its table row; whatever it changes raises a pending
 * flag, and a zero-interval timer answers all pending requests with one pass over actions, cursor
 * and panes. A document update resets the display first, then either shows the book or empties the
 * area.
 */
#include "view/CReaderView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QStyle>
#include <QTime>
#include <QTimerEvent>
#include <QWheelEvent>

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "base/TextNumber.h"
#include "kit/CAutoScroller.h"
#include "kit/CHandTracker.h"
#include "log/CLog.h"
#include "store/ui/CBookMarkNameDialog.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFindBar.h"
#include "view/CFrameLink.h"
#include "view/CPageViewCore.h"
#include "view/CPageLayout.h"
#include "view/CSettingsPreview.h"
#include "view/CMyPrintDialog.h"
#include "view/CPagePrinter.h"
#include "view/CViewCommandTable.h"

// The order of construction matters: the trackers, the annotation automation and the core are made
// first, because ResetDisplayState() uses the automation and the core. The document's signals are
// connected last, when the view is complete enough to answer them.
CReaderView::CReaderView(CReaderDoc* doc, CFrameLink* frame, QWidget* parent)
    : QAbstractScrollArea(parent), m_pFrame(frame), m_pDoc(doc)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Qt does not erase the viewport before an opaque paint event, so the painting has to cover
    // the whole exposed area itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    m_handTracker = std::make_unique<CHandTracker>([this](QPoint d) { ScrollBy(d); });
    m_autoScroller = std::make_unique<CAutoScroller>(
        viewport(), [this](QPoint d) { ScrollBy(d); }, [this] { CaculateDestSize(); }, 15, 30, 3, 1);
    m_annotation = std::make_unique<CAnnotationTool>(viewport());
    m_core = std::make_unique<CPageViewCore>(*this);
    connect(m_annotation.get(), &CAnnotationTool::Dirty, viewport(),
            [this](const QRegion& region) { viewport()->update(region); });
    m_journalTimer.setSingleShot(true);
    m_journalTimer.setInterval(kJournalDelayMs);
    // A bound on the wait, not a pause: the first change since the last journaling arms the
    // timer and later ones do not push it back, so a finished edit is journaled within
    // kJournalDelayMs however steadily the reader draws.
    connect(m_annotation.get(), &CAnnotationTool::Changed, this, [this] {
        // With changes at 0, 400 and 900 ms the timer fires once, at 1000 ms; restarting it on
        // each change would put that off to 1900 ms.
        if (!m_journalTimer.isActive())
            m_journalTimer.start();
        ScheduleCommandUpdate();
    });
    // The one place the enabling pass runs from: every change asks for it, and changes that come
    // together (a command, its page, its layer) are answered once.
    m_commandTimer.setSingleShot(true);
    // An interval of 0 fires once the events already queued have been handled, which is what lets
    // a burst of requests share one pass.
    m_commandTimer.setInterval(0);
    connect(&m_commandTimer, &QTimer::timeout, this, &CReaderView::FlushCommandUpdate);
    connect(m_annotation.get(), &CAnnotationTool::HistoryChanged, this, &CReaderView::ScheduleCommandUpdate);
    connect(m_core.get(), &CPageViewCore::StateChanged, this, &CReaderView::ScheduleCommandUpdate);
    connect(&m_journalTimer, &QTimer::timeout, this, &CReaderView::JournalAnnotation);
    ResetDisplayState();
    ReadSettings();
    connect(doc, &CReaderDoc::ViewsNeedUpdate, this, &CReaderView::OnUpdate);
    // A book closed from the frame is not followed by an update; its page view goes all the same.
    connect(doc, &CReaderDoc::BookClosed, this, [this] { m_core->ForgetBook(); });
    connect(doc, &CReaderDoc::SaveAnnotationsDue, this, &CReaderView::SaveAnnotation);
}

CReaderView::~CReaderView()
{
    // The core is told while the view's members are all still alive. Members are destroyed in
    // reverse order of declaration, so the core then goes before the automation and the trackers.
    if (BookOpen())
        m_core->OnDestroy();
    CReaderSettings::WriteBackgroundEnabled(State().paper);
}

void CReaderView::ResetDisplayState()
{
    // The core goes first, so that the colour announced next is the one after the reset and not
    // the one of the book before.
    m_core->ResetDisplay();
    emit AnnotationColorReset(State().colour);
    m_dragging = false;
    m_dragAnchor = QPoint();
    // The page view has stored or dropped the layer before; only the automation is forgotten.
    m_annotation->Destroy();
}

const ViewState& CReaderView::State() const
{
    // The reference points into the core's own state: it shows later changes and must not outlive
    // the view.
    return m_core->State();
}

CBookView* CReaderView::PageView() const
{
    return m_core->PageView();
}

bool CReaderView::BookOpen() const
{
    return m_pDoc && m_pDoc->HasOpenBook();
}

bool CReaderView::HasCommand(int id) const
{
    return CViewCommandTable::Find(id) != nullptr;
}

bool CReaderView::OnCommand(int id)
{
    const CViewCommand* row = CViewCommandTable::Find(id);
    if (!row)
        return false;
    // A known command without the book it needs still answers true: it belongs to this view, and
    // nothing is run. False is kept for ids the table does not have.
    if (row->needsBook && !BookOpen())
        return true;
    row->run(*this);
    // What a command changes outside the view's state (the book's position, a dialog's result)
    // shows in the commands as well.
    ScheduleCommandUpdate();
    return true;
}

void CReaderView::ScheduleCommandUpdate()
{
    // The flag is kept apart from the timer so that FlushCommandUpdate() can tell whether a pass
    // is owed, whether the timer or a direct call brought it there.
    m_commandPending = true;
    if (!m_commandTimer.isActive())
        m_commandTimer.start();
}

void CReaderView::FlushCommandUpdate()
{
    if (!m_commandPending)
        return;
    // Flag and timer are cleared before the pass, so a request raised while it runs arms a new one
    // instead of being lost. Stopping the timer also keeps an early flush from being followed by a
    // second, needless timeout.
    m_commandPending = false;
    m_commandTimer.stop();
    UpdateCommandUI();
}

CommandState CReaderView::StateOf(int id) const
{
    CommandState s;
    // The frame is asked first, and when it answers, the table's rule is not consulted. An id that
    // neither knows keeps the defaults, disabled and unchecked.
    if (m_pFrame && m_pFrame->FrameCommandState(id, s.enabled, s.checked))
        return s;
    if (const CViewCommand* row = CViewCommandTable::Find(id))
        row->state(*this, s);
    return s;
}

void CReaderView::RegisterAction(QAction* action)
{
    // The id is read from the action's data once, here; changing the data later does not move the
    // action. Several actions, such as a menu entry and a button, may share one id, hence the
    // multi-hash.
    m_actions.insert(action->data().toInt(), action);
    ScheduleCommandUpdate();
    // By the time destroyed is emitted the QAction part is already gone, so the pointer is
    // compared but not followed. The whole table is searched by value, as the id can no longer be
    // asked for.
    connect(action, &QObject::destroyed, this, [this, action] {
        for (auto it = m_actions.begin(); it != m_actions.end();)
            it = it.value() == action ? m_actions.erase(it) : std::next(it);
    });
}

void CReaderView::ShowReason(QAction* action, const QString& reason)
{
    // The first call stores the plain tips as properties of the action, before a reason can be
    // mixed into them. From then on the stored texts count: a tool tip set elsewhere later is
    // replaced at the next call.
    if (!action->property("plainToolTip").isValid())
    {
        action->setProperty("plainToolTip", action->toolTip());
        action->setProperty("plainStatusTip", action->statusTip());
    }
    const QString plainTip = action->property("plainToolTip").toString();
    // A plain tip "A" with the reason "B" becomes "A", a line break and "B", while the status tip
    // shows "B" alone. It is rebuilt from the plain tip, so reasons do not pile up over repeated
    // passes.
    const QString tip = reason.isEmpty() ? plainTip : plainTip + '\n' + reason;
    if (action->toolTip() != tip)
    {
        action->setToolTip(tip);
        action->setStatusTip(reason.isEmpty() ? action->property("plainStatusTip").toString() : reason);
    }
}

void CReaderView::UpdateCommandUI()
{
    QHash<int, CommandState> states;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
    {
        // The rule runs once per id, and actions that share the id get the same answer.
        if (!states.contains(it.key()))
            states.insert(it.key(), StateOf(it.key()));
        const CommandState& s = states[it.key()];
        QAction* a = it.value();
        a->setEnabled(s.enabled);
        // setChecked() emits toggled but not triggered, so a command wired to triggered is not run
        // by its own state being shown.
        if (a->isCheckable())
            a->setChecked(s.checked);
        ShowReason(a, s.reason);
    }
    // The hand cursor follows the hand flag, which resets and mode changes clear.
    if (!m_autoScroller->IsActive() && !m_handTracker->IsTracking())
    {
        const Qt::CursorShape shape = State().hand && BookOpen() ? Qt::OpenHandCursor : Qt::ArrowCursor;
        if (viewport()->cursor().shape() != shape)
            viewport()->setCursor(shape);
    }
    UpdatePanes();
}

// The texts override one another in turn: fit width wins over same size, which wins over whole
// page. With no flag set, 150 gives "显示比例(150%)".
QString CReaderView::ZoomPaneText(int percent, bool fitPage, bool sameSize, bool fitWidth)
{
    QString text = QString::asprintf("显示比例(%d%%)", percent);
    if (fitPage)
        text = "整页";
    if (sameSize)
        text = "同样大小";
    if (fitWidth)
        text = "等宽";
    return text;
}

// A page that is shown gets its section text whatever the failure arguments say; section
// SectionText with page 12 gives "正文第12页". For a page not shown, a specific unreadable text comes
// before the general failure text, and that before the missing-page text.
QString CReaderView::PagePaneText(bool shown, int section, int page, bool failed, const QString& unreadable)
{
    // A page the package lacks, one it has but that could not be read, or that cannot be drawn.
    if (!shown && !unreadable.isEmpty())
        return unreadable;
    if (!shown)
        return failed ? "页面无法显示" : "缺页";
    switch (section)
    {
    case SectionForeCover: return QString("封面第%1页").arg(page);
    case SectionPreface: return QString("前言第%1页").arg(page);
    case SectionCatalog: return QString("目录第%1页").arg(page);
    case SectionText: return QString("正文第%1页").arg(page);
    case SectionAppendix: return QString("后附页第%1页").arg(page);
    case SectionBackCover: return QString("封底第%1页").arg(page);
    case SectionColorPage: return QString("彩页第%1页").arg(page);
    default: return "未知页面";
    }
}

QString CReaderView::TotalPaneText(int pages)
{
    return QString("总页数(%1)").arg(pages);
}

void CReaderView::UpdatePanes()
{
    if (!m_pFrame)
        return;
    const bool open = BookOpen();
    // The pointer is null without an open book, so the uses below are all guarded by open.
    CBook* book = open ? m_pDoc->Book() : nullptr;
    const ViewState& state = State();
    m_pFrame->SetPane(PANE_ZOOM,
                      ZoomPaneText(CPageLayout::ZoomPercent(state.zoomLevel, state.settings.scaleStep),
                                   state.fitPage, state.sameSize, state.fitWidth),
                      open);
    m_pFrame->SetPane(PANE_TOTAL, open ? TotalPaneText(book->GetPageCount()) : QString(), open);
    if (open)
    {
        m_pFrame->SetPane(PANE_PAGE, PagePaneText(m_core->Shown().pageShown, book->GetSection(), book->GetPageNo(),
                                                book->CurrentPageFailed(),
                                                book->CurrentPageUnreadable() ? book->UnreadableText() : QString()),
                          true);
        // GetPosition() needs both variables to fill, but the slider takes its return value.
        int current = 0, total = 0;
        m_pFrame->SetSliderPosition(book->GetPosition(current, total));
    }
    else
    {
        m_pFrame->SetPane(PANE_PAGE, QString(), false);
        m_pFrame->SetSliderPosition(0);
    }
    m_pFrame->SetPane(PANE_TIME, QTime::currentTime().toString("HH:mm:ss"), true);
}

// ---- entry points ----

void CReaderView::DrawPage()
{
    viewport()->update();
}

void CReaderView::Refresh()
{
    if (BookOpen())
        m_core->Refresh();
}

void CReaderView::Clear()
{
    // Without a book the core's Clear() is skipped, but the layout is still forgotten and a
    // repaint requested.
    if (BookOpen())
        m_core->Clear();
    m_core->ForgetLayout();
    viewport()->update();
}

void CReaderView::JournalAnnotation()
{
    // A stroke still being drawn is left out (it is journaled once it ends); what was finished
    // before it is not held back.
    if (BookOpen())
        m_core->JournalAnnotation();
}

void CReaderView::SaveAnnotation()
{
    if (BookOpen())
        m_core->SaveAnnotation();
}

void CReaderView::CaculateDestSize()
{
    if (BookOpen())
        m_core->CalculateScale();
}

void CReaderView::GoToPage(const QString& entry)
{
    if (!BookOpen() || entry.isEmpty())
        return;
    m_core->GoToPage(entry);
    setFocus(Qt::OtherFocusReason);
}

void CReaderView::GoFromToPage(const QString& fromEntry, const QString& toEntry)
{
    if (!BookOpen() || fromEntry.isEmpty() || toEntry.isEmpty())
        return;
    m_core->GoFromToPage(fromEntry, toEntry);
}

void CReaderView::GoToPageCode(int pageCode)
{
    const QString entry = PageImageEntryName(pageCode);
    if (!BookOpen() || entry.isEmpty())
        return;
    m_core->GoToPage(entry);
}

void CReaderView::ActivatePageCode(int pageCode)
{
    if (!BookOpen())
        return;
    // A page code that yields no entry leaves the page as it is, yet the focus still moves to the
    // view.
    GoToPageCode(pageCode);
    setFocus(Qt::OtherFocusReason);
}

void CReaderView::ShowStatusMessage(const QString& text)
{
    if (m_pFrame)
        m_pFrame->ShowStatusMessage(text);
}

void CReaderView::SetAnnotationColor(QRgb colour)
{
    if (BookOpen())
        m_core->SetAnnotationColor(colour);
}

void CReaderView::OnFind()
{
    // The bar is made at the first search and kept. Both connections are in place before Open(),
    // so its first appearance is already laid out; slots run in the order connected, so the margin
    // is set before the core hears of the change.
    if (!m_findBar)
    {
        m_findBar = new CFindBar(*this);
        connect(m_findBar, &CFindBar::VisibilityChanged, this, &CReaderView::PlaceFindBar);
        connect(m_findBar, &CFindBar::VisibilityChanged, this,
                [this] { m_core->SetFindOpen(m_findBar->isVisible()); });
    }
    m_findBar->Open();
}

void CReaderView::PlaceFindBar()
{
    const bool shown = m_findBar && m_findBar->isVisible();
    const int height = shown ? m_findBar->sizeHint().height() : 0;
    // The top margin moves the viewport down by the bar's height, so the bar covers no part of the
    // page: a bar 32 pixels high starts the page area at 32, a hidden one at 0. The bar's geometry
    // is in the coordinates of the view, not of the viewport.
    setViewportMargins(0, height, 0, 0);
    if (shown)
        m_findBar->setGeometry(0, 0, width(), height);
}

void CReaderView::OnBookmark()
{
    if (!BookOpen())
        return;
    // The page view may make the bookmark from selected text; when it answers true, the name
    // dialog is not shown.
    if (PageView()->OnBookmarkFromSelection(*m_core))
        return;
    CBookMarkNameDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        m_pDoc->AddBookMark(dialog.Name());
}

bool CReaderView::OnFilePrint(bool direct, const QString& printerName)
{
    if (!BookOpen())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    if (direct)
    {
        if (!CPagePrinter::PrepareDirect(printer, printerName))
            return false;
    }
    else
    {
        CMyPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return false;
    }
    return CPagePrinter::Finished(printer, m_core->Print(printer));
}

void CReaderView::OnFilePrintPreview()
{
    if (!BookOpen())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The preview emits this signal again whenever it has to redo its pages, for instance after a
    // change of paper, so the page may be printed to the target several times. The book is checked
    // each time because exec() runs an event loop.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* target) {
        if (BookOpen())
            m_core->Print(*target);
    });
    preview.exec();
}

void CReaderView::OnSliderReleased(int position)
{
    if (!BookOpen())
        return;
    CBook* book = m_pDoc->Book();
    // The entry being left has to be read before SetPosition() moves the book, or both ends of the
    // jump would name the new page.
    const QString from = book->CurrentAnnotationEntry();
    book->SetPosition(position);
    GoFromToPage(from, book->CurrentImageEntry());
}

void CReaderView::OnUpdate()
{
    // What was found belongs to the book before.
    if (m_findBar && m_findBar->isVisible())
        m_findBar->Close();
    // The reset comes before the core's OnUpdate(), which would otherwise have its work for the
    // new book wiped.
    ResetDisplayState();
    // Automatic turning and scrolling end with the book they were started on.
    m_flipTimer.stop();
    m_scrollTimer.stop();
    if (BookOpen())
    {
        m_core->OnUpdate();
        // A book opened from a shelf or the open dialog is read with the keys at once.
        setFocus(Qt::OtherFocusReason);
    }
    else
    {
        m_core->ForgetBook();
        m_core->ForgetLayout();
        // An empty scroll size with both bars off leaves nothing of the closed book to scroll.
        SetScrollLayout(QSize(), false, false);
        if (m_pFrame)
        {
            m_pFrame->OnBookClose();
            m_pFrame->SetSliderPosition(0);
        }
        viewport()->update();
    }
    ScheduleCommandUpdate();
}

