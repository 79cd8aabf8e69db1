/*
 * Assembles the main window and passes commands and notices between the actions, the document, the
 * page view and the side panels. A command id arrives in OnCommand, which carries out the window's
 * own commands and leaves the others to the view; FrameCommandState divides the ids the same way
 * for enabled state and check mark. Two one-second timers fill the contents and place an opened
 * book on its shelf, each once, until RestartBookTimers arms them again. The constructor makes the
 * actions and the view before the side bar, whose connections and layout need both.
 */
#include "app/CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/CContentsTreeCtrl.h"
#include "app/CDeskLayout.h"
#include "app/CFrameActions.h"
#include "app/CHelpWindow.h"
#include "app/CReaderDocManager.h"
#include "app/CStartPage.h"
#include "app/CThumbnailPanel.h"
#include "book/platform/CZipArchive.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "kit/CColorButton.h"
#include "kit/CPageSlider.h"
#include "kit/CSvgIcon.h"
#include "log/CLog.h"
#include "store/ui/CBookMarkPanel.h"
#include "store/ui/CBookShelfPanel.h"
#include "view/CReaderView.h"
#include "kit/CommandIds.h"

namespace
{
// The starting text serves as a measure: its padded width plus 8 pixels becomes the minimum, so
// the pane does not shrink when shorter text replaces it.
QLabel* MakePane(QWidget* parent, const QString& initial)
{
    auto* label = new QLabel(initial, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(initial) + 8);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}
} // namespace

// The order matters: the start page needs the view and two actions, and the connections further
// down use the slider and panels that CreateStatusBar and CreatePageBar make. The start page's
// callback holds docManager as a plain pointer, so the manager must live as long as that callback
// can run.
CMainFrame::CMainFrame(CReaderDoc* doc, CReaderDocManager* docManager) : m_doc(doc), m_docManager(docManager)
{
    CFuncLog log("CMainFrame::OnCreate:\t\t");
    setObjectName("main-frame");
    setWindowTitle("澄页阅读器");
    setWindowIcon(SvgIcon(":/qvx/icons/app.svg"));
    setAcceptDrops(true);
    setDockNestingEnabled(false);
    m_actions = new CFrameActions(this);
    CreateStatusBar();
    m_view = new CReaderView(doc, this, this);
    setCentralWidget(m_view);
    CStartPage::Offer(m_view, doc, CReaderSettings::InstallFolder(),
                      [docManager](const QString& path) { docManager->OpenDocumentFile(path); },
                      {m_actions->Action(ID_FILE_OPEN), m_actions->Action(ID_HELP_TOPICS)});
    CreatePageBar();
    // All() also holds the menu items that repeat a tool-bar command; going by Action(id) would
    // leave them unregistered.
    for (QAction* a : m_actions->All())
        m_view->RegisterAction(a);
    connect(m_actions, &CFrameActions::Triggered, this, &CMainFrame::OnCommand);
    connect(doc, &CReaderDoc::CaptionChanged, this, &QWidget::setWindowTitle);
    connect(m_slider, &CPageSlider::Released, m_view, &CReaderView::OnSliderReleased);
    // Every colour the button takes, also the one it goes back to after a cancel, reaches the
    // view; without a book the view keeps its own.
    connect(m_actions->ColorButton(), &CColorButton::ColourSet, m_view,
            [this](const QColor& colour) { m_view->SetAnnotationColor(colour.rgb()); });
    connect(m_view, &CReaderView::AnnotationColorReset, m_actions->ColorButton(),
            [this](QRgb colour) { m_actions->ColorButton()->SetColor(QColor::fromRgb(colour)); });
    // The store is looked up when the signal arrives, not when it is connected, because it belongs
    // to the book open at that moment.
    connect(doc, &CReaderDoc::BookMarkDue, this, [this](const QString& pageEntry, const QString& name) {
        m_bookMarkPanel->AddBookMark(CBookMarkPanel::MakeItem(pageEntry, name), ActiveBookMarkStore());
    });
    connect(doc, &CReaderDoc::ShelfPlacementDue, this, &CMainFrame::PlaceOnShelf);
    connect(doc, &CReaderDoc::StatusNotice, this, &CMainFrame::ShowStatusMessage);
    m_contentsTimer.start(1000, this);
    m_shelfTimer.start(1000, this);
    m_clockTimer.start(1000, this);
    // Alt pressed and released alone goes to the menu bar, as F10 does.
    qApp->installEventFilter(this);
    m_view->ScheduleCommandUpdate();
    m_view->setFocus();
    // Qt runs the filter installed last first, so the help key filter sees F1 ahead of this
    // window's own filter.
    CHelpWindow::InstallHelpKey(this, [this](const QString& page) { OpenHelpPage(page); });
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setMinimumHeight(25);
    bar->setSizeGripEnabled(true);
    m_statusLabel = new QLabel("澄页书馆", bar);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setFixedWidth(120);
    m_messagePane = new QLabel(bar);
    m_messagePane->setMinimumWidth(70);
    m_slider = new CPageSlider(bar);
    // addWidget lines items up on the left, addPermanentWidget on the right. The stretch of 1
    // gives the message pane the room left over.
    bar->addWidget(m_statusLabel);
    bar->addWidget(m_messagePane, 1);
    bar->addWidget(m_slider);
    m_panes.insert(PANE_PAGE, MakePane(bar, QString(19, ' ')));
    m_panes.insert(PANE_TOTAL, MakePane(bar, "总页数" + QString(10, ' ')));
    m_panes.insert(PANE_ZOOM, MakePane(bar, "显示比例" + QString(15, ' ')));
    m_panes.insert(PANE_TIME, MakePane(bar, "当前时间" + QString(7, ' ')));
    for (int id : {PANE_PAGE, PANE_TOTAL, PANE_ZOOM, PANE_TIME})
        bar->addPermanentWidget(m_panes.value(id));
}

void CMainFrame::CreatePageBar()
{
    m_pageBar = new QDockWidget("我的书桌", this);
    m_pageBar->setObjectName("page-bar");
    m_pageBar->setAllowedAreas(Qt::LeftDockWidgetArea);
    m_pageBar->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
    m_pageBar->installEventFilter(this);
    m_pages = new QTabWidget(m_pageBar);
    m_pages->setDocumentMode(true);
    m_pages->tabBar()->setExpanding(false);
    m_pages->setIconSize(QSize(16, 16));
    // Tabs are addressed by index, so the order of the addTab calls has to match the page
    // constants given to ShowPage, contents first and thumbnails last.
    m_contents = new CContentsTreeCtrl(m_pages);
    m_pages->addTab(m_contents, SvgIcon(":/qvx/icons/tab-contents.svg", 16), "目录");
    connect(m_contents, &CContentsTreeCtrl::PageCodeSelected, m_view, &CReaderView::GoToPageCode);
    connect(m_contents, &CContentsTreeCtrl::PageCodeActivated, m_view, &CReaderView::ActivatePageCode);
    m_bookMarkPanel = new CBookMarkPanel(this, m_pages);
    m_offlinePanel = new CBookShelfPanel(ShelfOffline, this, m_pages);
    m_onlinePanel = new CBookShelfPanel(ShelfOnline, this, m_pages);
    m_pages->addTab(m_bookMarkPanel, SvgIcon(":/qvx/icons/tab-bookmarks.svg", 16), "我的书签");
    m_pages->addTab(m_offlinePanel, SvgIcon(":/qvx/icons/tab-offline.svg", 16), "离线书架");
    m_pages->addTab(m_onlinePanel, SvgIcon(":/qvx/icons/tab-online.svg", 16), "在线书架");
    m_thumbnails = new CThumbnailPanel(m_pages);
    m_thumbnails->SetNight(CReaderSettings::NightMode());
    m_pages->addTab(m_thumbnails, SvgIcon(":/qvx/icons/tab-thumbnails.svg", 16), "缩略图");
    // The focus moves to the view so that the next keys act on the chosen page and not on the
    // thumbnails.
    connect(m_thumbnails, &CThumbnailPanel::PageChosen, this, [this](const QString& entry) {
        GoToPage(entry);
        m_view->setFocus();
    });
    connect(m_doc, &CReaderDoc::ViewsNeedUpdate, this, &CMainFrame::RefreshThumbnails);
    m_pageBar->setWidget(m_pages);
    // F1 on a panel opens its help page.
    m_contents->setProperty("helpPage", "reading.html#contents");
    m_bookMarkPanel->setProperty("helpPage", "bookmarks.html");
    m_offlinePanel->setProperty("helpPage", "bookmarks.html#shelves");
    m_onlinePanel->setProperty("helpPage", "library.html#online");
    m_thumbnails->setProperty("helpPage", "reading.html#thumbnails");
    // Tabs that do not fit scroll: the bar may be narrower than all five titles side by side.
    m_pages->tabBar()->setUsesScrollButtons(true);
    m_pages->tabBar()->setElideMode(Qt::ElideNone);
    addDockWidget(Qt::LeftDockWidgetArea, m_pageBar);
    new CDeskLayout(this, m_pageBar,
                    {m_actions->FileBar(), m_actions->NavigationBar(), m_actions->ViewBar(), m_actions->AnnotationBar()});
    ShowPage(PageOfflineShelf);
    // The bar is built even when it starts hidden, since commands and timers use its panels
    // whether it shows or not.
    if (!m_nNavigator)
        m_pageBar->hide();
}

QWidget* CMainFrame::PagePanel(int page) const
{
    return m_pages ? m_pages->widget(page) : nullptr;
}

// Null for a kind that is neither shelf. ShelfStore chooses by the same rule, so a panel and its
// store stay paired.
CBookShelfPanel* CMainFrame::ShelfPanel(int kind) const
{
    return kind == ShelfOnline ? m_onlinePanel : kind == ShelfOffline ? m_offlinePanel : nullptr;
}

// Ignores an index without a tab. Only the current tab changes; a hidden side bar stays hidden.
void CMainFrame::ShowPage(int page)
{
    if (page >= 0 && page < m_pages->count())
        m_pages->setCurrentIndex(page);
}

int CMainFrame::CurrentPage() const
{
    return m_pages->currentIndex();
}

// A saved placement that parses sets the window's rectangle and decides whether to maximise.
// Without one the window starts maximised.
void CMainFrame::ShowPlaced()
{
    bool maximised = true;
    if (const auto placement = CWindowPlacement::Parse(CReaderSettings::WindowPos()))
    {
        maximised = placement->ApplyTo(*this);
    }
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
    {
        // First start: the normal rectangle is most of the screen, for when the window is restored.
        const QRect area = screen->availableGeometry();
        // Example: an area of 1920 by 1080 loses 120 pixels at the left and right and 67 at the
        // top and bottom, which leaves 1680 by 946. It has to be set before showMaximized, so that
        // Qt has this normal size to return to.
        setGeometry(area.adjusted(area.width() / 16, area.height() / 16, -area.width() / 16, -area.height() / 16));
    }
    if (maximised)
        showMaximized();
    else
        show();
}

// In full screen the window's geometry is that of the screen, so the placement kept from before is
// returned instead.
CWindowPlacement CMainFrame::CurrentPlacement() const
{
    if (m_bFullScreen)
        return m_placementBeforeFullScreen;
    return CWindowPlacement::FromWindow(*this);
}

// ---- commands ----

void CMainFrame::OnCommand(int id)
{
    // An id without a case here goes to the view. FrameCommandState lists the same ids, so a
    // command added here needs a case there as well.
    switch (id)
    {
    case ID_VIEW_NAVIGATOR: ToggleNavigator(); break;
    // Without a book this command does nothing, except that the way out of full screen stays open.
    // The tool button's command below has no such condition.
    case ID_VIEW_FULLSCREEN:
        if (m_doc->HasOpenBook() || m_bFullScreen)
            OnFullscreen();
        break;
    case ID_FULLSCREEN_TOOL: OnFullscreen(); break;
    case ID_BOOK_CLOSE:
        if (m_doc->HasOpenBook())
            OnBookClose();
        break;
    case ID_CONTENTS_PAGE:
    case ID_PAGEBAR_PAGE0: ShowPage(PageContents); break;
    case ID_PAGEBAR_PAGE1: ShowPage(PageBookMarks); break;
    case ID_PAGEBAR_PAGE2: ShowPage(PageOfflineShelf); break;
    case ID_PAGEBAR_PAGE3: ShowPage(PageOnlineShelf); break;
    case ID_PAGEBAR_PAGE4: ShowPage(PageThumbnails); break;
    case ID_HELP_HOMEPAGE: OnHomePage(); break;
    case ID_HELP_TOPICS: OnHelpTopics(); break;
    case ID_FILE_OPEN: OnFileOpen(); break;
    case ID_FILE_NEW: m_doc->OnNewDocument(); break;
    case ID_FILE_PRINT_SETUP:
    {
        QPrinter printer;
        QPageSetupDialog(&printer, this).exec();
        break;
    }
    case ID_APP_EXIT: close(); break;
    case ID_APP_ABOUT: OnAbout(); break;
    case ID_NEXT_PANE: CyclePane(true); break;
    case ID_PREV_PANE: CyclePane(false); break;
    case ID_MENU_BAR: FocusMenuBar(); break;
    default: m_view->OnCommand(id); break;
    }
    // The view handles this id through the default branch, so the setting is read after the switch
    // to get the state the command left.
    if (id == ID_VIEW_NIGHT)
        m_thumbnails->SetNight(CReaderSettings::NightMode());
    m_view->ScheduleCommandUpdate();
}

// Returns true when the frame answers for the id. On false both results stay as the caller set
// them, and commands without a check mark leave checked alone too.
bool CMainFrame::FrameCommandState(int id, bool& enabled, bool& checked) const
{
    // Inside a wait a command would find the book half opened; the check marks stay as shown.
    if (m_waiting)
    {
        // During a wait the frame answers for the view's ids too, so that only quitting and
        // reaching the menu bar stay enabled. Handing back the action's present mark keeps an
        // update from changing it.
        enabled = id == ID_APP_EXIT || id == ID_MENU_BAR;
        if (const QAction* a = m_actions->Action(id))
            checked = a->isChecked();
        return true;
    }
    switch (id)
    {
    case ID_VIEW_NAVIGATOR:
        enabled = true;
        checked = m_nNavigator != 0;
        return true;
    case ID_VIEW_FULLSCREEN:
    case ID_BOOK_CLOSE: enabled = m_doc->HasOpenBook(); return true;
    case ID_FULLSCREEN_TOOL:
        enabled = true;
        checked = m_bFullScreen;
        return true;
    case ID_CONTENTS_PAGE:
    case ID_PAGEBAR_PAGE0:
    case ID_PAGEBAR_PAGE1:
    case ID_PAGEBAR_PAGE2:
    case ID_PAGEBAR_PAGE3:
    case ID_PAGEBAR_PAGE4:
    case ID_HELP_HOMEPAGE:
    case ID_HELP_TOPICS:
    case ID_FILE_OPEN:
    case ID_FILE_NEW:
    case ID_FILE_PRINT_SETUP:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
    case ID_MENU_BAR: enabled = true; return true;
    default: return false;
    }
}

// In full screen only the flag changes and the bar is left alone; the flag still gives the command
// its check mark in FrameCommandState.
void CMainFrame::ToggleNavigator()
{
    m_nNavigator = m_nNavigator ? 0 : 1;
    if (!m_bFullScreen)
        m_pageBar->setVisible(m_nNavigator != 0);
    m_view->ScheduleCommandUpdate();
}

void CMainFrame::OnFileOpen()
{
    QString name;
    if (m_docManager->DoPromptFileName(this, name, QString::fromUtf8("打开图书"), true))
        m_docManager->OpenDocumentFile(name);
}

void CMainFrame::OnAbout()
{
    QMessageBox::about(this, "关于 澄页阅读器",
                       QString("<h3>澄页阅读器</h3><p>版本 %1</p><p>澄页书馆的图书阅读器。</p>")
                           .arg(QApplication::applicationVersion()));
}

void CMainFrame::OnHomePage()
{
    // The maker's home page: the profile's "HomePage"/"Path" when set, else the page shipped
    // with the program, which is also what shows when no program opens addresses here.
    const QString address = CReaderSettings::GetProfileString("HomePage", "Path");
    const QUrl bundled = QUrl::fromLocalFile(CReaderSettings::InstallFolder() + "/help/home.html");
    // With no address in the profile the bundled page is both arguments. fromUserInput completes
    // an address written without its scheme. When no browser opens it, OpenUrl shows the first
    // argument if that is a local file, else the bundled page.
    CHelpWindow::OpenUrl(address.isEmpty() ? bundled : QUrl::fromUserInput(address), bundled, this);
}

void CMainFrame::OnHelpTopics()
{
    // The page of the place F1 was pressed in: a panel or bar that names one, else the page of the
    // mouse tool in force, else the contents.
    QString page = CHelpWindow::PageFor(QApplication::focusWidget());
    if (page.isEmpty())
        switch (m_view->State().tool)
        {
        case TOOL_CUT: page = "cut.html"; break;
        case TOOL_SELECT: // text selection on a PDF page, recognition on an image page
            page = m_doc->HasOpenBook() && m_doc->Book()->HasTextLayer() ? "pdf.html" : "cut.html#ocr";
            break;
        case TOOL_NONE: page = "index.html"; break;
        default: page = "annotations.html"; break;
        }
    OpenHelpPage(page);
}

void CMainFrame::OpenHelpPage(const QString& page)
{
    // The help pages in the install folder, opened by the desktop's browser or else in the
    // reader's own help window.
    const QString folder =
        m_doc->InstallPath().isEmpty() ? CReaderSettings::InstallFolder() : m_doc->InstallPath();
    // The anchor is split off because fromLocalFile would take a '#' as part of the file name.
    // Example: "settings.html#paper" gives hash 13, the file "settings.html" and the fragment
    // "paper". Without a '#', hash is -1 and left(-1) returns the whole string.
    const qsizetype hash = page.indexOf('#');
    QUrl url = QUrl::fromLocalFile(QDir(folder).filePath("help/" + page.left(hash)));
    if (hash >= 0)
        url.setFragment(page.mid(hash + 1));
    CHelpWindow::OpenUrl(url, url, this);
}

// ---- book closing, contents, timers ----

void CMainFrame::OnBookClose()
{
    CFuncLog log("CMainFrame::OnBookClose:\t\t");
    if (m_doc)
    {
        // The view is cleared first, while the document still has its book. RefreshThumbnails has
        // to come after the closing, because finding no open book is what makes it empty the
        // panel.
        m_view->Clear();
        m_doc->CloseDocument();
    }
    m_contents->ClearCatalog();
    RefreshThumbnails();
    ShowPage(PageOfflineShelf);
}

// Runs on each ViewsNeedUpdate, so the panel is refilled only when the page source differs from
// the one in m_thumbnailSource; otherwise just the current page is marked. Without a book or a
// source the kept value is cleared too, so that reopening the same book fills the panel again.
void CMainFrame::RefreshThumbnails()
{
    CBook* book = m_doc && m_doc->HasOpenBook() ? m_doc->Book() : nullptr;
    const QString source = book ? book->PageSource() : QString();
    if (source.isEmpty())
    {
        m_thumbnailSource.clear();
        m_thumbnails->ClearBook();
        return;
    }
    if (source != m_thumbnailSource)
    {
        m_thumbnailSource = source;
        // Local packages are cached under their fingerprint; other books are made afresh.
        QString key;
        if (CZipArchive* archive = book->PackageArchive(); archive && archive->Fingerprint().IsValid())
            key = archive->Fingerprint().Hex();
        m_thumbnails->SetBook(source, key, CThumbnailPanel::ItemsOf(*book));
    }
    FollowCurrentPage();
}

// Does nothing while the panel was filled from another source than the open book's, since the
// current entry would not belong to its pages.
void CMainFrame::FollowCurrentPage()
{
    CBook* book = m_doc && m_doc->HasOpenBook() ? m_doc->Book() : nullptr;
    if (book && book->PageSource() == m_thumbnailSource)
        m_thumbnails->SetCurrentEntry(book->CurrentImageEntry());
}

void CMainFrame::OnUpdateCatalog(const QString& title, const QString& contents)
{
    m_contents->UpdateCatalog(title, contents);
}

// Needed for each newly opened book, because OnTimer stops both timers after their one run or when
// it finds no book. A timer still running begins its second anew.
void CMainFrame::RestartBookTimers()
{
    m_bookMarkPanel->RestartFillTimer();
    m_contentsTimer.start(1000, this);
    m_shelfTimer.start(1000, this);
}

bool CMainFrame::TimerActive(int id) const
{
    return id == TIMER_CONTENTS ? m_contentsTimer.isActive() : id == TIMER_SHELF ? m_shelfTimer.isActive() : false;
}

// Each timer does its work once per start. A tick that finds no open book stops both, whichever of
// them it came from.
void CMainFrame::OnTimer(int id)
{
    CFuncLog log("CMainFrame::OnTimer:\t\t");
    if (!m_doc)
        return;
    if (!m_doc->HasOpenBook())
    {
        log.LogString(2, "图书没有打开");
        m_contentsTimer.stop();
        m_shelfTimer.stop();
        return;
    }
    log.LogString(2, "图书已经打开");
    CBook* book = m_doc->Book();
    if (id == TIMER_CONTENTS)
    {
        // The slider gets its range in this step as well: 300 pages give 0 to 299, and a total of
        // 0 gives 0 to 0, because max keeps the upper end from becoming -1.
        OnUpdateCatalog(book->GetTitle(), book->GetContent());
        ShowPage(PageContents);
        m_contentsTimer.stop();
        // Positions are zero-based, so the last one is one below the page total.
        m_slider->setRange(0, std::max(0, book->GetTotalPageCount() - 1));
        m_view->ScheduleCommandUpdate();
    }
    else if (id == TIMER_SHELF)
    {
        PlaceOnShelf(false);
        m_shelfTimer.stop();
    }
}

// One online flag selects both store and panel, so the entry is kept and shown on the same shelf.
// Nothing happens without an open book or when either of the two is null.
void CMainFrame::PlaceOnShelf(bool bringToFront)
{
    if (!m_doc->HasOpenBook())
        return;
    const bool online = m_doc->isOnline != 0;
    CBookShelfStore* store = ShelfStore(online ? ShelfOnline : ShelfOffline);
    CBookShelfPanel* panel = ShelfPanel(online ? ShelfOnline : ShelfOffline);
    if (!store || !panel)
        return;
    panel->PlaceBook(*store,
                     CBookShelfPanel::MakeItem(*m_doc->Book(), m_doc->GetBookLocation(), m_doc->OpenedWith(),
                                               m_doc->bookKind, online),
                     bringToFront);
}

// ---- the data panels' host ----

bool CMainFrame::HasOpenBook() const
{
    return m_doc && m_doc->HasOpenBook();
}

// Null without an open book. The store comes from the book, so ask again after a change of book
// instead of keeping the pointer.
CBookMarkStore* CMainFrame::ActiveBookMarkStore() const
{
    return HasOpenBook() ? m_doc->Book()->BookMarks() : nullptr;
}

CBookShelfStore* CMainFrame::ShelfStore(int kind) const
{
    if (!m_doc)
        return nullptr;
    return kind == ShelfOnline ? m_doc->OnlineShelf() : kind == ShelfOffline ? m_doc->OfflineShelf() : nullptr;
}

int CMainFrame::AddBookMark(const QString& name)
{
    return m_doc->AddBookMark(name);
}

void CMainFrame::BookMarksChanged()
{
    m_doc->StoreBookMarks();
}

void CMainFrame::GoToPage(const QString& entry)
{
    m_view->GoToPage(entry);
}

void CMainFrame::OpenLocalBook(const QString& path, int kind)
{
    m_doc->OpenLocalBook(path, kind);
    m_view->ScheduleCommandUpdate();
}

void CMainFrame::OpenOnlineBook(const QString& address, const QString& bookId, int kind)
{
    // Read before the opening, which can change what is shown; ReturnAfterCancel is given the
    // earlier book.
    const QString before = m_docManager->LocalBookShown();
    m_doc->OpenOnlineBook(address, bookId, kind);
    m_docManager->ReturnAfterCancel(before);
    m_view->ScheduleCommandUpdate();
}

void CMainFrame::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_contentsTimer.timerId())
        OnTimer(TIMER_CONTENTS);
    else if (event->timerId() == m_shelfTimer.timerId())
        OnTimer(TIMER_SHELF);
    else if (event->timerId() == m_clockTimer.timerId())
        SetPane(PANE_TIME, QTime::currentTime().toString("HH:mm:ss"), true);
    else
        QMainWindow::timerEvent(event);
}

// ---- status bar ----

void CMainFrame::SetPane(int paneId, const QString& text, bool enabled)
{
    // An id without a pane yields null and the call is ignored. PaneText and PaneEnabled answer
    // such an id with an empty text and false; PANE_LABEL is the exception, a label kept outside
    // m_panes.
    if (QLabel* pane = m_panes.value(paneId))
    {
        if (pane->text() != text)
            pane->setText(text);
        pane->setEnabled(enabled);
    }
}

QString CMainFrame::PaneText(int paneId) const
{
    if (paneId == PANE_LABEL)
        return m_statusLabel->text();
    const QLabel* pane = m_panes.value(paneId);
    return pane ? pane->text() : QString();
}

QString CMainFrame::MessagePaneText() const
{
    return m_messagePane->text();
}

bool CMainFrame::PaneEnabled(int paneId) const
{
    const QLabel* pane = m_panes.value(paneId);
    return pane && pane->isEnabled();
}

void CMainFrame::SetSliderPosition(int position)
{
    // While the user holds the handle it is not moved, so a page change cannot pull it away; the
    // thumbnails follow in either case.
    if (!m_slider->isSliderDown())
        m_slider->setValue(position);
    // The slider follows every page the view shows.
    FollowCurrentPage();
}

int CMainFrame::SliderPosition() const
{
    return m_slider->value();
}

void CMainFrame::ShowStatusMessage(const QString& text)
{
    // The pane is the timer's context object, so the call is dropped if the pane is destroyed
    // first. Comparing texts protects a newer notice: with A at 0 s and B at 3 s, A's timer finds
    // B at 5 s and leaves it, and B is cleared at 8 s.
    m_messagePane->setText(text);
    // A notice goes by itself after a while unless something else took the pane meanwhile.
    QTimer::singleShot(5000, m_messagePane, [pane = m_messagePane, text] {
        if (pane->text() == text)
            pane->clear();
    });
}

