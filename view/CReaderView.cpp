#include "view/CReaderView.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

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
#include <QTimer>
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

namespace
{
const QColor kBackground(0xC0, 0xC0, 0xC0);

CReaderView::SettingsDialogRunner& SettingsRunner()
{
    static CReaderView::SettingsDialogRunner runner;
    return runner;
}
} // namespace

CReaderView::CReaderView(CReaderDoc* doc, CFrameLink* frame, QWidget* parent)
    : QAbstractScrollArea(parent), m_pFrame(frame), m_pDoc(doc)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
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
        if (!m_journalTimer.isActive())
            m_journalTimer.start();
    });
    connect(&m_journalTimer, &QTimer::timeout, this, &CReaderView::JournalAnnotation);
    ResetDisplayState();
    ReadSettings();
    connect(doc, &CReaderDoc::ViewsNeedUpdate, this, &CReaderView::OnUpdate);
    connect(doc, &CReaderDoc::SaveAnnotationsDue, this, &CReaderView::SaveAnnotation);
}

CReaderView::~CReaderView()
{
    if (BookOpen())
        m_core->OnDestroy();
    CReaderSettings::WriteBackgroundEnabled(m_bBackGround);
}

void CReaderView::ReadSettings()
{
    m_bBackGround = CReaderSettings::BackgroundEnabled();
    m_strBackGround = CReaderSettings::BackgroundPath();
    m_strBackGroundSaved = m_strBackGround;
    if (m_strBackGround.isEmpty() && m_bBackGround)
    {
        m_strBackGround = CReaderSettings::DefaultBackground();
        CReaderSettings::WriteBackgroundPath(m_strBackGround);
    }
    else if (!m_strBackGround.isEmpty() && !QFileInfo::exists(m_strBackGround))
    {
        // A paper that has gone (a moved or deleted folder) gives way to the bundled one for
        // this run; the profile keeps the choice, which may come back with its medium.
        const QString missing = m_strBackGround;
        m_strBackGround = CReaderSettings::DefaultBackground();
        if (m_bBackGround)
            QTimer::singleShot(0, this, [this, missing] {
                ShowStatusMessage(QString::fromUtf8("找不到背景图片 %1，改用默认背景").arg(missing));
            });
    }
    m_strSavePath = CReaderSettings::GetProfileString("SaveBookPath", "Path");
    m_nFlipSpeed = CReaderSettings::FlipSpeed();
    m_nScrollSpeed = CReaderSettings::ScrollSpeed();
    m_nRotateDir = CReaderSettings::RotateDir();
    m_nZoomStepIndex = CReaderSettings::ZoomStepChoice();
    m_nScaleStep = m_nZoomStepIndex == 1 ? 20 : 10;
}

void CReaderView::ResetDisplayState()
{
    m_bFitWidth = true;
    m_bFitPage = false;
    m_bSameSize = false;
    m_nScale = 0;
    m_fScale = 0;
    m_bCanZoomIn = m_bCanZoomOut = true;
    m_rcDest = m_rcPrev = QRect();
    m_nTool = TOOL_NONE;
    m_bHand = false;
    m_bAutoFlip = m_bAutoScroll = false;
    m_bGray = false;
    m_crAnnColor = 0xFF00FF00;
    emit AnnotationColorReset(m_crAnnColor);
    m_nLineWidth = 2;
    m_bRender = true;
    m_bDragging = false;
    m_ptAnchor = m_ptMoving = m_ptLast = QPoint();
    // The page view has stored or dropped the layer before; only the automation is forgotten.
    m_annotation->Destroy();
}

CBookView* CReaderView::PageView() const
{
    if (!m_pDoc || !m_pDoc->HasOpenBook())
        return nullptr;
    return dynamic_cast<CBookView*>(m_pDoc->Book()->GetBookView());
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
    if (row->needsBook && !BookOpen())
        return true;
    if (row->render)
        m_bRender = true;
    row->run(*this);
    UpdateCommandUI();
    return true;
}

CommandState CReaderView::StateOf(int id)
{
    CommandState s;
    if (m_pFrame && m_pFrame->FrameCommandState(id, s.enabled, s.checked))
        return s;
    if (const CViewCommand* row = CViewCommandTable::Find(id))
        row->state(*this, s);
    return s;
}

void CReaderView::RegisterAction(QAction* action)
{
    m_actions.insert(action->data().toInt(), action);
    connect(action, &QObject::destroyed, this, [this, action] {
        for (auto it = m_actions.begin(); it != m_actions.end();)
            it = it.value() == action ? m_actions.erase(it) : std::next(it);
    });
}

void CReaderView::UpdateCommandUI()
{
    QHash<int, CommandState> states;
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
    {
        if (!states.contains(it.key()))
            states.insert(it.key(), StateOf(it.key()));
        const CommandState& s = states[it.key()];
        QAction* a = it.value();
        a->setEnabled(s.enabled);
        if (a->isCheckable())
            a->setChecked(s.checked);
    }
    // The hand cursor follows the hand flag, which resets and mode changes clear.
    if (!m_autoScroller->IsActive() && !m_handTracker->IsTracking())
    {
        const Qt::CursorShape shape = m_bHand && BookOpen() ? Qt::OpenHandCursor : Qt::ArrowCursor;
        if (viewport()->cursor().shape() != shape)
            viewport()->setCursor(shape);
    }
    UpdatePanes();
}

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
    CBook* book = open ? m_pDoc->Book() : nullptr;
    m_pFrame->SetPane(PANE_ZOOM,
                      ZoomPaneText(CPageLayout::ZoomPercent(m_nScale, m_nScaleStep), m_bFitPage, m_bSameSize,
                                   m_bFitWidth),
                      open);
    m_pFrame->SetPane(PANE_TOTAL, open ? TotalPaneText(book->GetPageCount()) : QString(), open);
    if (open)
    {
        m_pFrame->SetPane(PANE_PAGE, PagePaneText(m_pDoc->Slot().pageShown, book->GetSection(), book->GetPageNo(),
                                                book->CurrentPageFailed(),
                                                book->CurrentPageUnreadable() ? book->UnreadableText() : QString()),
                          true);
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
    if (BookOpen())
        m_core->Clear();
    m_rcDest = m_rcPrev = QRect();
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
    m_bRender = true;
    m_core->GoToPage(entry);
    UpdateCommandUI();
    setFocus(Qt::OtherFocusReason);
}

void CReaderView::GoFromToPage(const QString& fromEntry, const QString& toEntry)
{
    if (!BookOpen() || fromEntry.isEmpty() || toEntry.isEmpty())
        return;
    m_bRender = true;
    m_core->GoFromToPage(fromEntry, toEntry);
    UpdateCommandUI();
}

void CReaderView::GoToPageCode(int pageCode)
{
    const QString entry = PageImageEntryName(pageCode);
    if (!BookOpen() || entry.isEmpty())
        return;
    m_bRender = true;
    m_core->GoToPage(entry);
    UpdateCommandUI();
}

void CReaderView::ActivatePageCode(int pageCode)
{
    if (!BookOpen())
        return;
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
    if (!m_findBar)
    {
        m_findBar = new CFindBar(*this);
        connect(m_findBar, &CFindBar::VisibilityChanged, this, &CReaderView::PlaceFindBar);
    }
    m_findBar->Open();
}

void CReaderView::PlaceFindBar()
{
    const bool shown = m_findBar && m_findBar->isVisible();
    const int height = shown ? m_findBar->sizeHint().height() : 0;
    setViewportMargins(0, height, 0, 0);
    if (shown)
        m_findBar->setGeometry(0, 0, width(), height);
}

void CReaderView::OnBookmark()
{
    if (!BookOpen())
        return;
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
    const QString from = book->CurrentAnnotationEntry();
    book->SetPosition(position);
    GoFromToPage(from, book->CurrentImageEntry());
}

void CReaderView::SetSettingsDialog(SettingsDialogRunner runner)
{
    SettingsRunner() = std::move(runner);
}

bool CReaderView::HasSettingsDialog()
{
    return static_cast<bool>(SettingsRunner());
}

void CReaderView::OnSettingScroll()
{
    if (!SettingsRunner())
        return;
    const bool backgroundBefore = m_bBackGround;
    CSettingsPreview choice;
    choice.committedBackground = m_strBackGround;
    choice.rotateDir = m_nRotateDir;
    choice.background = m_strBackGround;
    choice.flipSpeed = m_nFlipSpeed;
    choice.scrollSpeed = m_nScrollSpeed;
    choice.zoomStepChoice = m_nZoomStepIndex;
    choice.bookFolder = m_strSavePath;
    const CSettingsPreview before = choice;
    const int scaleStepBefore = m_nScaleStep;
    if (SettingsRunner()(this, choice))
    {
        ApplySettings(choice);
        return;
    }
    // A cancelled dialog leaves nothing of a preview behind: the viewing values go back as well
    // as the background.
    m_nFlipSpeed = before.flipSpeed;
    m_nScrollSpeed = before.scrollSpeed;
    m_nRotateDir = before.rotateDir;
    m_nZoomStepIndex = before.zoomStepChoice;
    if (m_nScaleStep != scaleStepBefore)
    {
        m_nScaleStep = scaleStepBefore;
        m_nScale = 0;
        m_bCanZoomIn = m_bCanZoomOut = true;
    }
    CancelSettings(backgroundBefore);
}

void CReaderView::OnSettingApply(const CSettingsPreview& preview)
{
    if (!BookOpen())
        return;
    m_nFlipSpeed = preview.flipSpeed;
    m_nScrollSpeed = preview.scrollSpeed;
    m_nRotateDir = preview.rotateDir;
    m_nZoomStepIndex = preview.zoomStepChoice;
    m_strBackGroundSaved = preview.committedBackground;
    const int step = preview.zoomStepChoice == 0 ? 10 : 20;
    if (step != m_nScaleStep)
    {
        m_nScaleStep = step;
        m_nScale = 0;
        m_bCanZoomIn = m_bCanZoomOut = true;
        Refresh();
        viewport()->update();
    }
    m_strBackGround = preview.background;
    m_bBackGround = true;
    Refresh();
    viewport()->update();
}

void CReaderView::ApplySettings(const CSettingsPreview& chosen)
{
    m_nFlipSpeed = chosen.flipSpeed;
    m_nScrollSpeed = chosen.scrollSpeed;
    m_nRotateDir = chosen.rotateDir;
    m_nZoomStepIndex = chosen.zoomStepChoice;
    const int step = chosen.zoomStepChoice == 0 ? 10 : 20;
    if (step != m_nScaleStep)
    {
        m_nScaleStep = step;
        m_nScale = 0;
        m_bCanZoomIn = m_bCanZoomOut = true;
        Refresh();
        viewport()->update();
    }
    // A preview has already put the new background on display, so it is compared with the
    // committed one as well: otherwise a previewed choice would never be stored.
    if (chosen.background.compare(m_strBackGround, Qt::CaseInsensitive) != 0 ||
        chosen.background.compare(m_strBackGroundSaved, Qt::CaseInsensitive) != 0)
    {
        m_strBackGround = chosen.background;
        CReaderSettings::WriteBackgroundPath(m_strBackGround);
        m_bBackGround = true;
        Refresh();
        viewport()->update();
    }
    if (chosen.bookFolder.compare(m_strSavePath, Qt::CaseInsensitive) != 0)
    {
        m_strSavePath = chosen.bookFolder;
        CReaderSettings::WriteProfileString("SaveBookPath", "Path", m_strSavePath);
    }
    CReaderSettings::WriteZoomStepChoice(chosen.zoomStepChoice);
    CReaderSettings::WriteFlipSpeed(chosen.flipSpeed);
    CReaderSettings::WriteScrollSpeed(chosen.scrollSpeed);
    CReaderSettings::WriteRotateDir(chosen.rotateDir);
    // What was confirmed is what the next Cancel goes back to.
    m_strBackGroundSaved = m_strBackGround;
    UpdateCommandUI();
}

void CReaderView::CancelSettings(bool backgroundBefore)
{
    m_strBackGround = m_strBackGroundSaved;
    m_bBackGround = backgroundBefore;
    Refresh();
    viewport()->update();
}

void CReaderView::OnUpdate()
{
    // What was found belongs to the book before.
    if (m_findBar && m_findBar->isVisible())
        m_findBar->Close();
    ResetDisplayState();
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
        m_bCanZoomIn = m_bCanZoomOut = false;
        SetScrollLayout(QSize(), false, false);
        if (m_pFrame)
        {
            m_pFrame->OnBookClose();
            m_pFrame->SetSliderPosition(0);
        }
        viewport()->update();
    }
    UpdateCommandUI();
}

// ---- automatic modes ----

void CReaderView::ToggleAutoFlip()
{
    m_bAutoFlip = !m_bAutoFlip;
    if (m_bAutoFlip)
        m_flipTimer.start(std::max(1, m_nFlipSpeed) * 1000, this);
    else
        m_flipTimer.stop();
    if (m_bAutoScroll)
    {
        m_bAutoScroll = false;
        m_scrollTimer.stop();
    }
}

void CReaderView::ToggleAutoScroll()
{
    m_bAutoScroll = !m_bAutoScroll;
    if (m_bAutoScroll)
        m_scrollTimer.start(1000, this);
    else
        m_scrollTimer.stop();
    if (m_bAutoFlip)
    {
        m_bAutoFlip = false;
        m_flipTimer.stop();
    }
}

void CReaderView::StopAutoModes()
{
    m_bAutoFlip = m_bAutoScroll = false;
    m_flipTimer.stop();
    m_scrollTimer.stop();
}

void CReaderView::OnPackageChanged()
{
    // Once for a book, however many of its pages fail after.
    if (!m_pDoc || !m_pDoc->isOnline || !m_pDoc->Book() || m_packageChangeToldFor == m_pDoc->Book())
        return;
    m_packageChangeToldFor = m_pDoc->Book();
    // After the delivery that found it has ended: closing lets go of the book it still uses.
    QTimer::singleShot(0, this, [this] {
        if (!m_pDoc->Book() || m_pDoc->Book() != m_packageChangeToldFor)
            return;
        const QString address = m_pDoc->GetBookLocation();
        const QString bookId = m_pDoc->bookKey;
        const int kind = m_pDoc->bookKind;
        const bool again = CUserPrompt::Current().YesNo(
            QString::fromUtf8("服务器上的图书已更改，请重新打开\n现在重新打开吗？（否：关闭图书）"));
        if (m_pFrame)
            m_pFrame->OnBookClose();
        // Opened again, the book resumes at the page last shown.
        if (again)
            m_pDoc->OpenOnlineBook(address, bookId, kind);
    });
}

void CReaderView::RestartOnlineIdle()
{
    if (m_pDoc && m_pDoc->isOnline)
        m_onlineIdleTimer.start(kOnlineIdleMs, this);
}

void CReaderView::OnTimer(int id)
{
    if (id == TIMER_ONLINE_IDLE)
    {
        m_onlineIdleTimer.stop();
        if (!m_pDoc || !m_pDoc->isOnline || !BookOpen())
            return;
        CUserPrompt::Current().Message(QString::fromUtf8("与服务器的链接已经断开"));
        if (m_pFrame)
            m_pFrame->OnBookClose();
        return;
    }
    if (!BookOpen())
        return;
    CBook* book = m_pDoc->Book();
    if (id == TIMER_AUTO_FLIP)
    {
        if (!m_bAutoFlip)
            m_flipTimer.stop();
        else if (book->CanGoForward())
            OnCommand(ID_NEXT);
    }
    else if (id == TIMER_AUTO_SCROLL)
    {
        if (!m_bAutoScroll)
        {
            m_scrollTimer.stop();
            return;
        }
        if (!ScrollBy(QPoint(0, m_nScrollSpeed)) && book->CanGoForward())
        {
            ScrollTo(QPoint(0, 0));
            OnCommand(ID_NEXT);
        }
    }
    UpdateCommandUI();
}

void CReaderView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_flipTimer.timerId())
        OnTimer(TIMER_AUTO_FLIP);
    else if (event->timerId() == m_scrollTimer.timerId())
        OnTimer(TIMER_AUTO_SCROLL);
    else if (event->timerId() == m_onlineIdleTimer.timerId())
        OnTimer(TIMER_ONLINE_IDLE);
    else
        QAbstractScrollArea::timerEvent(event);
}

// ---- scrolling ----

QPoint CReaderView::ScrollPosition() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CReaderView::ScrollTo(QPoint pos)
{
    horizontalScrollBar()->setValue(pos.x());
    verticalScrollBar()->setValue(pos.y());
}

bool CReaderView::ScrollBy(QPoint delta)
{
    const QPoint before = ScrollPosition();
    ScrollTo(before + delta);
    return ScrollPosition() != before;
}

int CReaderView::ScrollBarExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void CReaderView::SetScrollLayout(QSize scrollSize, bool hBar, bool vBar)
{
    m_scrollSize = scrollSize;
    const Qt::ScrollBarPolicy hp = hBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy vp = vBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != hp)
        setHorizontalScrollBarPolicy(hp);
    if (verticalScrollBarPolicy() != vp)
        setVerticalScrollBarPolicy(vp);
    const QSize client = viewport()->size();
    const int hMax = std::max(0, scrollSize.width() - client.width());
    const int vMax = std::max(0, scrollSize.height() - client.height());
    if (horizontalScrollBar()->maximum() != hMax || horizontalScrollBar()->minimum() != 0)
        horizontalScrollBar()->setRange(0, hMax);
    if (verticalScrollBar()->maximum() != vMax || verticalScrollBar()->minimum() != 0)
        verticalScrollBar()->setRange(0, vMax);
    horizontalScrollBar()->setPageStep(std::max(1, client.width()));
    verticalScrollBar()->setPageStep(std::max(1, client.height()));
}

void CReaderView::scrollContentsBy(int, int)
{
    // The layer works in window coordinates: its offset follows the scroll position at once,
    // not only at the next paint. A layout that moved the scroll bars places the layer itself
    // (and holds the book's page lock).
    if (!m_bInLayout)
        CaculateDestSize();
    viewport()->update();
}

// ---- events ----

void CReaderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    if (!BookOpen())
    {
        painter.fillRect(viewport()->rect(), kBackground);
        return;
    }
    m_core->Paint(painter, event->rect());
    // What a benchmark or a test waits for: the page whose content has been painted.
    const QString shown = m_core->Waiting() ? QString() : m_core->ShownEntry();
    if (property("shownEntry").toString() != shown)
        setProperty("shownEntry", shown);
}

bool CReaderView::WaitForPage(int msecs)
{
    QDeadlineTimer deadline(msecs);
    while (m_core->Waiting() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return !m_core->Waiting();
}

void CReaderView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_findBar && m_findBar->isVisible())
        m_findBar->setGeometry(0, 0, width(), m_findBar->height());
    if (m_bInLayout)
        return;
    if (CBookView* pv = PageView())
    {
        m_core->CalculateScale();
        pv->OnSize(*m_core);
    }
}

bool CReaderView::AnnotationGetsInput() const
{
    return BookOpen() && m_nTool != TOOL_CUT && m_nTool != TOOL_SELECT;
}

void CReaderView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    CBookView* pv = PageView();
    if (event->button() == Qt::LeftButton && AnnotationGetsInput() && m_annotation->MousePress(p))
    {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && pv)
    {
        m_ptAnchor = m_ptLast = p;
        m_bDragging = m_core->PageRect().contains(p);
        if (m_bHand)
        {
            viewport()->setCursor(Qt::ClosedHandCursor);
            m_handTracker->Start(p);
        }
        pv->OnLButtonDown(*m_core, event->modifiers(), p);
    }
    else if (event->button() == Qt::RightButton && pv)
        m_core->ContextMenu(p);
    else if (event->button() == Qt::MiddleButton && pv)
        m_autoScroller->Start(p);
    QAbstractScrollArea::mousePressEvent(event);
}

void CReaderView::mouseMoveEvent(QMouseEvent* event)
{
    if (BookOpen() && m_annotation->MouseMove(event->position().toPoint()))
    {
        event->accept();
        return;
    }
    if (CBookView* pv = PageView())
    {
        const QPoint p = event->position().toPoint();
        m_ptLast = p;
        if (m_bHand)
            m_handTracker->Move(p);
        pv->OnMouseMove(*m_core, event->modifiers(), p);
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CReaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && BookOpen() &&
        m_annotation->MouseRelease(event->position().toPoint()))
    {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton)
    {
        m_ptMoving = event->position().toPoint();
        if (CBookView* pv = PageView())
        {
            if (m_handTracker->IsTracking())
            {
                m_handTracker->Stop();
                viewport()->setCursor(m_bHand ? Qt::OpenHandCursor : Qt::ArrowCursor);
            }
            pv->OnLButtonUp(*m_core, event->modifiers(), m_ptMoving);
        }
        m_bDragging = false;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CReaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && AnnotationGetsInput() &&
        m_annotation->MouseDoubleClick(event->position().toPoint()))
        event->accept();
    else if (event->button() == Qt::LeftButton)
        OnCommand(ID_AUTO_FLIP);
    else
        QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CReaderView::wheelEvent(QWheelEvent* event)
{
    const QPoint before = ScrollPosition();
    QAbstractScrollArea::wheelEvent(event);
    const int delta = event->angleDelta().y();
    // Only the vertical wheel turns pages, and only when scrolling moved nothing.
    if (ScrollPosition() != before || delta == 0)
        return;
    if (BookOpen())
    {
        m_core->OnMouseWheel(delta);
        UpdateCommandUI();
    }
}

void CReaderView::keyPressEvent(QKeyEvent* event)
{
    if (AnnotationGetsInput() && event->modifiers() == Qt::NoModifier &&
        m_annotation->KeyPress(event->key()))
    {
        event->accept();
        return;
    }
    // The arrows of the numeric pad turn pages like the others.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key())
    {
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier)
        {
            KeyTurn(true);
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        if (modifiers == Qt::NoModifier)
        {
            KeyTurn(false);
            return;
        }
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // The numeric pad's plus and minus zoom. A shortcut bound with the keypad modifier does
        // not fire on every platform, so the view takes these keys itself (see event()).
        if (event->modifiers() == Qt::KeypadModifier)
        {
            const int id = event->key() == Qt::Key_Plus ? ID_ZOOM_IN : ID_ZOOM_OUT;
            if (StateOf(id).enabled)
                OnCommand(id);
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool CReaderView::event(QEvent* event)
{
    // The keypad's plus and minus come to keyPressEvent rather than to a frame shortcut, so they
    // zoom once wherever the shortcut works and wherever it does not.
    if (event->type() == QEvent::ShortcutOverride)
    {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus) &&
            key->modifiers() == Qt::KeypadModifier && BookOpen())
        {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CReaderView::KeyTurn(bool forward)
{
    if (!BookOpen())
        return;
    CBook* book = m_pDoc->Book();
    // At either end a turn would find no page and blank the view; the page stays.
    if (forward && !book->CanGoForward())
        ShowStatusMessage("已经是最后一页");
    else if (!forward && !book->CanGoBack())
        ShowStatusMessage("已经是第一页");
    else
        OnCommand(forward ? ID_NEXT : ID_BACK);
}

CAnnContainer* CReaderView::AnnotationLayer() const
{
    return m_core->Layer();
}
