#include "view/CPageViewCore.h"

#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <exception>
#include <mutex>

#include "book/CBook.h"
#include "book/CLocalPdfBook.h"
#include "base/PageAddress.h"
#include "book/PageSlot.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPageLoader.h"
#include "base/CReaderSettings.h"
#include "document/CReaderDoc.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFrameLink.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageLayout.h"
#include "view/CReaderView.h"
#include "view/CScaledPageCache.h"

namespace
{
const QColor kBackground(0xC0, 0xC0, 0xC0);

// Turns a layer by quarter turns (+ clockwise) from a page of the displayed size before; false
// when an object could not follow (the layer then stays as it was).
bool TurnLayer(CAnnContainer& layer, QSize before, int quarterTurns)
{
    const int k = ((quarterTurns % 4) + 4) % 4;
    if (k == 0)
        return true;
    const QSize after = k % 2 ? before.transposed() : before;
    return CAnnotationTool::RotateLayer(layer, QSizeF(before), QSizeF(after),
                                        k == 3 ? -90.0 : 90.0 * k);
}

// The page commands that move through the book: the book's walk and how the page arrives.
struct NavigationRow
{
    int id;
    int (CBook::*walk)();
    bool recordsSize;
    bool sliderToZero;
    bool stopsAutoModes;
};

// Only the tool bar's and the keys' turns stop the automatic modes when they find no page.
const NavigationRow kNavigation[] = {
    {ID_BACK, &CBook::GetPrePage, false, false, true},
    {ID_NEXT, &CBook::GetNextPage, false, false, true},
    {ID_FIRST, &CBook::GetFirstPage, true, true, false},
    {ID_LAST, &CBook::GetLastPage, true, false, false},
    {ID_NAVIGATOR_PRE, &CBook::GetPrePage, true, false, false},
    {ID_NAVIGATOR_NEXT, &CBook::GetNextPage, true, false, false},
    {ID_NAVIGATOR_FCOVER, &CBook::GetForeCoverPage, true, false, false},
    {ID_NAVIGATOR_BCOVER, &CBook::GetBkCoverPage, true, false, false},
    {ID_NAVIGATOR_CATALOG, &CBook::GetCatalogPage, true, false, false},
    {ID_NAVIGATOR_TEXT, &CBook::GetTextPage, true, false, false},
    {ID_NAVIGATOR_COLOR, &CBook::GetColorPage, true, false, false},
    {ID_NAVIGATOR_PREPAGE, &CBook::GetPrefacePage, true, false, false},
    {ID_NAVIGATOR_POSTPAGE, &CBook::GetPostPage, true, false, false},
};

const NavigationRow* FindNavigation(int id)
{
    for (const NavigationRow& row : kNavigation)
        if (row.id == id)
            return &row;
    return nullptr;
}
} // namespace

CPageContent::CPageContent() = default;
CPageContent::CPageContent(CPageContent&&) noexcept = default;
CPageContent& CPageContent::operator=(CPageContent&&) noexcept = default;
CPageContent::~CPageContent() = default;

CPageViewCore::CPageViewCore(CReaderView& view) : m_view(view), m_bNight(CReaderSettings::NightMode()) {}

CPageViewCore::~CPageViewCore() = default;

CBookView& CPageViewCore::Kind() const
{
    return *m_view.PageView();
}

CReaderDoc& CPageViewCore::Doc() const
{
    return *m_view.Doc();
}

// ---- CPageContext ----

CBook& CPageViewCore::Book()
{
    return *Doc().Book();
}

PageSlot& CPageViewCore::Slot()
{
    return Doc().Slot();
}

QWidget* CPageViewCore::Canvas()
{
    return m_view.viewport();
}

QRect CPageViewCore::PageRect() const
{
    return m_view.m_rcDest.translated(-m_view.ScrollPosition());
}

bool CPageViewCore::Optimised() const
{
    return m_view.m_bGray;
}

QString CPageViewCore::BackgroundPath() const
{
    // Night pages show no paper.
    return m_view.m_bBackGround && !m_bNight ? m_view.m_strBackGround : QString();
}

int CPageViewCore::Tool() const
{
    return m_view.m_nTool;
}

CRegionTool::Scaling CPageViewCore::RegionScaling() const
{
    const CReaderView& v = m_view;
    const bool fitted = v.m_bFitPage || v.m_bFitWidth || v.m_bSameSize;
    return {v.m_fScale, fitted ? 0 : CPageLayout::ZoomPercent(v.m_nScale, v.m_nScaleStep)};
}

void CPageViewCore::Notice(const QString& text)
{
    if (m_view.m_pFrame)
        m_view.m_pFrame->ShowStatusMessage(text);
}

void CPageViewCore::ScrollBy(QPoint delta)
{
    m_view.ScrollBy(delta);
}

void CPageViewCore::SetTool(int tool)
{
    m_view.m_nTool = tool;
}

QRgb CPageViewCore::AnnotationColor() const
{
    return m_view.m_crAnnColor;
}

int CPageViewCore::LineWidth() const
{
    return static_cast<int>(m_view.m_nLineWidth);
}

void CPageViewCore::AddBookMark(const QString& name)
{
    Doc().AddBookMark(name);
}

void CPageViewCore::CommandStatesChanged()
{
    m_view.UpdateCommandUI();
}

// ---- CLayerSite ----

CAnnContainer& CPageViewCore::MakeLayer()
{
    // A page without a stored layer gets an empty one of the page view's.
    if (!m_layer)
        m_layer = std::make_unique<CAnnContainer>();
    return *m_layer;
}

bool CPageViewCore::PageShown() const
{
    return m_view.Doc() && m_view.Doc()->Slot().pageShown;
}

int CPageViewCore::WithLayerHanded(const std::function<int(CBook&)>& op)
{
    CBook& book = Book();
    book.HandLayer(std::move(m_layer));
    // Whatever the operation ends in, the layer the book has for its page now is the view's.
    const auto takeBack = qScopeGuard([&] { m_layer = book.TakeLayer(); });
    return op(book);
}

// ---- page loading ----

void CPageViewCore::Navigate(int id)
{
    const NavigationRow* row = FindNavigation(id);
    if (!row)
        return;
    if (id >= ID_NAVIGATOR_FCOVER && id <= ID_NAVIGATOR_POSTPAGE) // the section jumps
        NoteJumpFrom();
    Arrival arrival;
    arrival.recordsSize = row->recordsSize;
    arrival.slider = row->sliderToZero ? SliderAfter::Zero : SliderAfter::Position;
    arrival.stopsAutoModes = row->stopsAutoModes;
    const auto walk = row->walk;
    Load([walk](CBook& b) { return (b.*walk)(); }, arrival);
}

void CPageViewCore::Load(const std::function<int(CBook&)>& op, Arrival arrival)
{
    m_view.RestartOnlineIdle();
    CBook& book = Book();
    PrepareLayerForStore();
    const bool deferred = m_offThread && !book.PageSource().isEmpty();
    if (deferred && !m_waiting)
    {
        // The book stores and lets go of the layer as it leaves the page; the reader keeps
        // seeing it until the next page is there.
        m_heldLayer = m_layer ? std::make_unique<CAnnContainer>(*m_layer) : nullptr;
    }
    int r = 0;
    book.SetDeferredLoading(deferred);
    try
    {
        r = WithLayerHanded(op);
    }
    catch (const std::exception& e)
    {
        book.SetDeferredLoading(false);
        EndWaiting();
        if (arrival.stopsAutoModes)
            m_view.StopAutoModes();
        const QString text =
            QString::fromLocal8Bit(e.what()).left(1024) + "\r\n请检查网络，并重新打开阅读。";
        CUserPrompt::Current().Message(text);
        PageFailed(false);
        return;
    }
    book.SetDeferredLoading(false);
    if (r != 1)
    {
        EndWaiting();
        PageFailed(arrival.stopsAutoModes);
        return;
    }
    if (deferred)
    {
        RequestDecided(arrival);
        return;
    }
    m_arrival = arrival;
    // The book has decoded the page into the slot and loaded its layer; it reaches the screen
    // like any other arrival.
    CPageContent content;
    content.entry = book.CurrentImageEntry();
    content.layer = std::move(m_layer);
    {
        QMutexLocker lock(&book.PageLock());
        PageSlot& slot = Slot();
        content.image = slot.display;
        content.marks = std::move(slot.marks);
    }
    OnPageLoaded(std::move(content));
}

PageRequest CPageViewCore::RequestFor(const QString& entry, int section, int page) const
{
    // Reading ahead and the reader's request for the same page must be equal requests, so that
    // the reader's takes a read-ahead job under way over.
    const PageCode code = MakePageCode(section, page);
    PageRequest request;
    request.layerEntry = AnnotationEntryName(code);
    request.marksEntry = PdfMarkEntryName(code);
    request.book = m_source;
    request.entry = entry;
    request.section = section;
    request.page = page;
    // The next page most likely takes the place of the one on screen: it is scaled to that size
    // on the worker, and the view scales it itself only when its size turns out to differ.
    // A deep zoom is drawn part by part from the decoded page: nothing that large is made.
    const QSize size = m_view.m_rcDest.size();
    if (qint64(size.width()) * size.height() <= CScaledPageCache::kMaxPixels)
        request.displaySize = size;
    request.options =
        PageRequest::SmoothScale | (Optimised() ? quint32(PageRequest::FavourBlack) : 0u) |
        (m_bNight ? quint32(PageRequest::Night) : 0u);
    request.background = BackgroundPath();
    return request;
}

// The layout the first page of a book will get, shared with the worker that scales it: the
// window may still be taking its size while the page decodes, so it follows the view's resizes
// until the worker takes it.
struct CPageViewCore::FirstLayout
{
    std::mutex mutex;
    CPageLayout::Input in;
};

namespace
{
// What a layout takes from the view: the area it fills and the size mode and zoom chosen.
void TakeViewLayout(CPageLayout::Input& in, const CReaderView& v)
{
    in.area = v.contentsRect().size();
    in.barExtent = v.ScrollBarExtent();
    in.fitPage = v.m_bFitPage;
    in.fitWidth = v.m_bFitWidth;
    in.sameSize = v.m_bSameSize;
    in.scale = v.m_nScale;
    in.scaleStep = v.m_nScaleStep;
}
} // namespace

void CPageViewCore::FollowFirstLayout()
{
    if (!m_firstLayout)
        return;
    const CReaderView& v = m_view;
    std::lock_guard lock(m_firstLayout->mutex);
    TakeViewLayout(m_firstLayout->in, v);
}

std::function<QSize(QSize)> CPageViewCore::FirstLayoutSizer(const Arrival& arrival)
{
    m_firstLayout.reset();
    // Only before any page has been laid out (the first page of a book): a page on display has
    // its size, and a deep zoom is drawn part by part from the decoded page.
    if (!m_view.m_rcDest.isEmpty())
        return nullptr;
    m_firstLayout = std::make_shared<FirstLayout>();
    int refW = 0, refH = 0;
    Doc().GetPageSize(refW, refH);
    // An arrival that records its size makes the page its own reference.
    const bool recordsSize = arrival.recordsSize;
    m_firstLayout->in.reference = QSize(refW, refH);
    FollowFirstLayout();
    // The page is laid out from the top, as Layout lays it out when it arrives: the worker
    // scales it to that size, so the first paint only draws.
    return [shared = m_firstLayout, recordsSize](QSize page) -> QSize
    {
        if (page.isEmpty())
            return {};
        CPageLayout::Input in;
        {
            std::lock_guard lock(shared->mutex);
            in = shared->in;
        }
        in.width = static_cast<float>(page.width());
        in.height = static_cast<float>(page.height());
        if (recordsSize)
            in.reference = page;
        const QSize size = CPageLayout::Compute(in).dest.size();
        if (qint64(size.width()) * size.height() > CScaledPageCache::kMaxPixels)
            return {};
        return size;
    };
}

void CPageViewCore::RequestDecided(Arrival arrival)
{
    CBook& book = Book();
    if (!m_loader)
    {
        // Two workers: the reader's page never waits, one neighbour is read ahead at a time, and
        // no more than two pages are being made at once beside those the cache keeps.
        m_loader = std::make_unique<CPageLoader>(2);
        QObject::connect(m_loader.get(), &CPageLoader::PageLoaded, m_view.viewport(),
                         [this](const LoadedPage& page) { OnDelivered(page); });
        m_busyTimer.setSingleShot(true);
        m_busyTimer.setInterval(kBusyDelayMs);
        m_busyTimer.callOnTimeout(
            [this]
            {
                if (!m_waiting || !m_view.m_pFrame)
                    return;
                m_busyShown = true;
                m_view.m_pFrame->ShowStatusMessage(QString::fromUtf8("正在读取页面…"));
            });
    }
    const QString source = book.PageSource();
    if (source != m_source && !m_source.isEmpty())
        m_loader->ForgetBook(m_source);
    m_source = source;
    const PageRequest request =
        RequestFor(book.DecidedEntry(), book.GetSection(), book.GetPageNo());
    m_askedEntry = book.CurrentImageEntry();
    m_askedArrival = arrival;
    m_loader->SetFinisher(Kind().DisplayFinisher());
    // What the finishing needs (the paper) loads beside the page's decode rather than after it.
    Kind().PrepareFinishing(request);
    m_asked = m_loader->Request(request, request.displaySize.isEmpty() ? FirstLayoutSizer(arrival) : nullptr);
    m_waiting = true;
    if (!m_busyTimer.isActive() && !m_busyShown)
        m_busyTimer.start();
}

void CPageViewCore::EndWaiting()
{
    if (m_waiting && m_loader)
        m_loader->CancelCurrent();
    m_waiting = false;
    m_firstLayout.reset();
    m_busyTimer.stop();
    m_heldLayer.reset();
    if (m_busyShown && m_view.m_pFrame)
        m_view.m_pFrame->ShowStatusMessage(QString());
    m_busyShown = false;
}

void CPageViewCore::ForgetBook()
{
    EndWaiting();
    m_shownEntry.clear();
    m_prescaled = QImage();
    m_prescaledFor = 0;
    if (m_loader && !m_source.isEmpty())
        m_loader->ForgetBook(m_source);
    m_source.clear();
}

void CPageViewCore::OnDelivered(const LoadedPage& page)
{
    if (!m_waiting || page.request.sequence != m_asked || !Doc().Book())
        return;
    const Arrival arrival = m_askedArrival;
    const QString entry = m_askedEntry;
    EndWaiting();
    CBook& book = Book();
    // A PDF-kind book keeps the delivered page for re-renders and selection.
    if (auto* pdfBook = dynamic_cast<CLocalPdfBook*>(&book))
        pdfBook->AdoptLoadedPage(page);
    if (!page.IsLoaded())
    {
        // As when the page failed to load inside the walk: the position stays, the attempts
        // count, a decode failure is told once, and the pane shows the page missing.
        book.CandidateFailed(page.status == LoadedPage::DecodeFailed ? page.loaderCode : 0);
        if (page.status == LoadedPage::Unreadable)
        {
            book.NoteUnreadable();
            book.PageUnreadable(entry);
        }
        // No image of the page before stays under this page's label.
        if (page.status == LoadedPage::DecodeFailed || page.status == LoadedPage::Unreadable)
        {
            QMutexLocker lock(&book.PageLock());
            Slot().display = QImage();
            Slot().copy = QImage();
        }
        PageFailed(arrival.stopsAutoModes);
        m_view.UpdateCommandUI();
        if (book.PackageChanged())
            m_view.OnPackageChanged();
        return;
    }
    CPageContent content;
    content.entry = entry;
    content.image = page.image;
    {
        // The layer and marks are read through the book's journaled archive, here on the GUI
        // thread, with the same bookkeeping as a synchronous load.
        QMutexLocker lock(&book.PageLock());
        content.layer = book.ExtractAnnotation(page.request.layerEntry);
        book.ExtractPdfMark(page.request.marksEntry);
        PageSlot& slot = Slot();
        ReleaseOffThread(std::move(slot.copy));
        slot.copy = page.image;
        content.marks = std::move(slot.marks);
    }
    m_arrival = arrival;
    if (!OnPageLoaded(std::move(content)))
        return;
    m_prescaled = page.scaled;
    m_prescaledFor = page.scaled.isNull() ? 0 : page.image.cacheKey();
    m_prescaledAs = page.request;
    // A page change: the panes and the commands' states follow.
    m_view.UpdateCommandUI();
    ReadAhead();
}

void CPageViewCore::ReadAhead()
{
    if (!m_loader || m_source.isEmpty())
        return;
    CBook& book = Book();
    const auto exists = [&book](const QString& entry) { return book.ProbeEntry(entry) == 1; };
    QList<PageRequest> requests;
    for (const bool forward : {true, false})
    {
        const QString entry = book.PeekNeighbourEntry(forward, exists);
        int section = 0;
        const int page = SectionAndPageFromEntryName(entry, section);
        if (!entry.isEmpty())
            requests.append(RequestFor(entry, section, page));
    }
    m_loader->ReadAhead(requests);
}

QImage CPageViewCore::Prescaled(QSize size)
{
    const QImage& display = Slot().display;
    if (m_prescaledFor == 0 || display.cacheKey() != m_prescaledFor || m_prescaled.size() != size ||
        bool(m_prescaledAs.options & PageRequest::FavourBlack) != Optimised() ||
        bool(m_prescaledAs.options & PageRequest::Night) != m_bNight ||
        m_prescaledAs.background != BackgroundPath())
        return {};
    return m_prescaled;
}

void CPageViewCore::PageFailed(bool stopsAutoModes)
{
    Slot().pageShown = false;
    m_view.viewport()->update();
    if (stopsAutoModes)
        m_view.StopAutoModes();
}

bool CPageViewCore::OnPageLoaded(CPageContent content)
{
    CBook& book = Book();
    // The reader has moved on since the page was asked for: it is never painted.
    if (content.entry != book.CurrentImageEntry())
        return false;
    m_shownEntry = content.entry;
    ReleaseOffThread(std::move(m_prescaled));
    m_prescaled = QImage();
    m_prescaledFor = 0;
    {
        QMutexLocker lock(&book.PageLock());
        PageSlot& slot = Slot();
        ReleaseOffThread(std::move(slot.display));
        slot.display = std::move(content.image);
        slot.marks = std::move(content.marks);
    }
    m_layer = std::move(content.layer);
    InitAnnotation();
    if (m_arrival.recordsSize)
    {
        QMutexLocker lock(&book.PageLock());
        const QSize size = Kind().PageSize(*this);
        Doc().SetPageSize(size.width(), size.height());
    }
    Slot().pageShown = true;
    m_view.ScrollTo(QPoint(0, 0));
    RedrawPage();
    if (CFrameLink* frame = m_view.m_pFrame)
    {
        int current = 0, total = 0;
        if (m_arrival.slider == SliderAfter::Zero)
            frame->SetSliderPosition(0);
        else if (m_arrival.slider == SliderAfter::Position)
            frame->SetSliderPosition(book.GetPosition(current, total));
    }
    if (m_arrival.resetsRotation)
        m_nRotation = 0;
    if (m_nResumeTurns != 0)
    {
        const int turns = std::exchange(m_nResumeTurns, 0);
        const int direction = std::exchange(m_view.m_nRotateDir, turns > 0 ? 1 : 0);
        for (int i = 0; i < std::abs(turns); ++i)
            OnRotate();
        m_view.m_nRotateDir = direction;
    }
    NotePosition();
    return true;
}

void CPageViewCore::NotePosition()
{
    const CReaderView& v = m_view;
    ReadingPosition position;
    position.entry = Book().CurrentImageEntry();
    position.sizeMode = v.m_bFitWidth  ? ReadingPosition::FitWidth
                        : v.m_bFitPage ? ReadingPosition::FitPage
                        : v.m_bSameSize ? ReadingPosition::SameSize
                                        : ReadingPosition::Normal;
    position.rotation = ((m_nRotation % 4) + 4) % 4;
    Doc().NotePosition(position);
}

void CPageViewCore::NoteJumpFrom()
{
    if (Slot().pageShown)
        m_jumpedFrom = Book().CurrentImageEntry();
}

void CPageViewCore::OnGoBackToLast()
{
    if (m_jumpedFrom.isEmpty())
        return;
    // Going back is a jump too: a second press returns to where the first one started. A copy,
    // since the jump notes its own start in m_jumpedFrom before it reads where to go.
    const QString target = m_jumpedFrom;
    GoToPage(target);
}

void CPageViewCore::GoToPage(const QString& entry)
{
    m_view.RestartOnlineIdle();
    NoteJumpFrom();
    CBook& book = Book();
    const QString current = AnnotationEntryName(MakePageCode(book.GetSection(), book.GetPageNo()));
    if (Doc().MoveToEntry(entry) == 0)
        return;
    Load([&](CBook& b) { return b.GetPage(current, entry); }, Arrival{});
}

void CPageViewCore::GoFromToPage(const QString& fromEntry, const QString& toEntry)
{
    Arrival arrival;
    arrival.slider = SliderAfter::Unchanged;
    Load(
        [&](CBook& b)
        {
            const int r = b.GetPage(fromEntry, toEntry);
            if (r == 1)
                CFuncLog("CPageViewCore::GoFromToPage:\t\t")
                    .LogString(2, QString("从%1到%2").arg(fromEntry, toEntry));
            return r;
        },
        arrival);
}

void CPageViewCore::Refresh()
{
    Arrival arrival;
    arrival.slider = SliderAfter::Unchanged;
    arrival.resetsRotation = false;
    Load([](CBook& b) { return b.Refresh(); }, arrival);
}

void CPageViewCore::OnUpdate()
{
    m_view.m_bCanZoomIn = m_view.m_bCanZoomOut = true;
    ForgetBook();
    Kind().Forget();
    CReaderDoc& doc = Doc();
    m_nResumeTurns = 0;
    if (const std::optional<ReadingPosition>& resumed = doc.resumedPosition)
    {
        CReaderView& v = m_view;
        v.m_bFitWidth = resumed->sizeMode == ReadingPosition::FitWidth;
        v.m_bFitPage = resumed->sizeMode == ReadingPosition::FitPage;
        v.m_bSameSize = resumed->sizeMode == ReadingPosition::SameSize;
        v.m_nScale = 0;
        m_nResumeTurns = resumed->rotation == 3 ? -1 : resumed->rotation;
    }
    if (doc.startPageEntry.isEmpty())
        m_view.OnCommand(ID_FIRST);
    else if (doc.startPageEntry == Book().CurrentImageEntry())
        Load([](CBook& b) { return b.Refresh(); }, Arrival{}); // a new book already stands there
    else
        m_view.GoToPage(doc.startPageEntry);
    if (!Waiting())
        m_nResumeTurns = 0; // otherwise the page on its way takes them when it arrives
    m_jumpedFrom.clear();
    if (CFrameLink* frame = m_view.m_pFrame)
    {
        frame->RestartBookTimers();
        frame->SetSliderPosition(0);
    }
}

void CPageViewCore::OnNavigatorGoto()
{
    CGoToPageDialog dialog(Book(), &m_view);
    if (dialog.exec() == QDialog::Accepted)
        m_view.GoToPage(dialog.TargetEntry());
}

void CPageViewCore::OnMouseWheel(int delta)
{
    CBook& book = Book();
    m_view.ScrollTo(QPoint(0, 0));
    if (delta < 0)
        m_view.OnCommand(book.CanGoForward() ? ID_NEXT : ID_FIRST);
    else
        m_view.OnCommand(book.CanGoBack() ? ID_BACK : ID_LAST);
}

// ---- layout and painting ----

void CPageViewCore::Layout()
{
    CReaderView& v = m_view;
    PageSlot& slot = Slot();
    if (!slot.pageShown)
        return;
    const QSize size = Kind().PageSize(*this);
    if (size.isEmpty())
        return;
    int refW = 0, refH = 0;
    Doc().GetPageSize(refW, refH);
    CPageLayout::Input in;
    in.width = static_cast<float>(size.width());
    in.height = static_cast<float>(size.height());
    TakeViewLayout(in, v);
    in.reference = QSize(refW, refH);
    in.scrollPos = v.ScrollPosition();
    CPageLayout::Result r = CPageLayout::Compute(in);
    v.m_bInLayout = true;
    v.SetScrollLayout(r.scrollSize, r.hBar, r.vBar);
    v.m_bInLayout = false;
    // A scroll range that shrank pulled the scroll position back; the offsets follow it.
    if (v.ScrollPosition() != in.scrollPos)
    {
        in.scrollPos = v.ScrollPosition();
        r = CPageLayout::Compute(in);
    }
    v.m_rcPrev = v.m_rcDest;
    v.m_rcDest = r.dest;
    v.m_fScale = r.fScale;
    if (v.m_bFitPage || v.m_bFitWidth || v.m_bSameSize)
        v.m_nScale = r.scale;
    if (CAnnContainer* layer = m_layer.get())
    {
        const QTransform before = layer->PageToWindow();
        const QRectF rectBefore = layer->Rect();
        CAnnotationTool::PlaceLayer(*layer, r, size);
        // The note editor follows its note only when the placement moved, so painting never
        // re-lays the editor out (which would paint again).
        if (layer->PageToWindow() != before || layer->Rect() != rectBefore)
            v.Automation().LayoutChanged();
    }
}

void CPageViewCore::CalculateScale()
{
    FollowFirstLayout();
    QMutexLocker lock(&Book().PageLock());
    Layout();
}

void CPageViewCore::RedrawPage()
{
    CalculateScale();
    m_view.viewport()->update();
}

void CPageViewCore::Paint(QPainter& painter, QRect paintRect)
{
    CBook& book = Book();
    QMutexLocker lock(&book.PageLock());
    const PageSlot& slot = Slot();
    const QRect client = m_view.viewport()->rect();
    if (!slot.pageShown || Kind().PageSize(*this).isEmpty())
    {
        painter.fillRect(client, kBackground);
        return;
    }
    Layout();
    const QRegion around = QRegion(client).subtracted(QRegion(PageRect()));
    for (const QRect& r : around)
        painter.fillRect(r, kBackground);
    Kind().DrawPage(*this, painter);
    // The layer works in window coordinates, like the painter: no offset juggling is needed.
    CAnnContainer* layer = m_layer ? m_layer.get() : m_heldLayer.get();
    if (layer && book.CanAnnotate())
        layer->Paint(painter, paintRect.isEmpty() ? client : paintRect.intersected(client));
}

void CPageViewCore::Clear()
{
    EndWaiting();
    {
        QMutexLocker lock(&Book().PageLock());
        PageSlot& slot = Slot();
        m_view.Automation().SetToolCode(CAnnotationTool::CodeSelect);
        m_view.Automation().Destroy();
        m_layer.reset();
        m_nLayerTurns = 0;
        slot.pageShown = false;
        slot.display = QImage();
        slot.copy = QImage();
    }
    Kind().Forget();
    m_view.m_rcPrev = m_view.m_rcDest = QRect();
    m_view.SetScrollLayout(QSize(), false, false);
    m_view.viewport()->update();
}

bool CPageViewCore::Print(QPrinter& printer)
{
    return Kind().OnPrint(*this, printer);
}

void CPageViewCore::ContextMenu(QPoint point)
{
    CReaderView& v = m_view;
    CBook& book = Book();
    QMenu menu(&v);
    const auto add = [&](const char* text, int id, bool enabled)
    {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
        a->setEnabled(enabled);
    };
    add("前翻", ID_NAVIGATOR_PRE, book.CanGoBack());
    add("后翻", ID_NAVIGATOR_NEXT, book.CanGoForward());
    bool zoomIn = true, zoomOut = true;
    if (!v.m_bCanZoomIn)
    {
        zoomIn = false;
        v.m_bCanZoomOut = true;
    }
    if (!v.m_bCanZoomOut)
    {
        zoomOut = false;
        v.m_bCanZoomIn = true;
    }
    add("放大", ID_ZOOM_IN, zoomIn);
    add("缩小", ID_ZOOM_OUT, zoomOut);
    add("旋转", ID_ROTATE, true);
    add("打印", ID_FILE_PRINT, v.StateOf(ID_FILE_PRINT).enabled);
    Kind().ExtendContextMenu(*this, menu, point);
    if (QAction* chosen = menu.exec(v.viewport()->mapToGlobal(point)))
        v.OnCommand(chosen->data().toInt());
}

// ---- size modes and zoom ----

void CPageViewCore::OnZoomin()
{
    CReaderView& v = m_view;
    CFuncLog log("CPageViewCore::OnZoomin:\t\t");
    v.m_bFitPage = v.m_bSameSize = v.m_bFitWidth = false;
    log.LogString(2, "计算放缩比例");
    const int highest = CPageLayout::HighestLevel(v.m_nScaleStep);
    log.LogFormat(2, "m_nScale<(MAXSCALE-NORSCALE)/m_nScaleStep:%d<(%d-%d)/%d", v.m_nScale,
                  CPageLayout::MAXSCALE, CPageLayout::NORSCALE, v.m_nScaleStep);
    if (v.m_nScale < highest)
    {
        ++v.m_nScale;
        log.LogFormat(2, "放缩比例%d", v.m_nScale);
        log.LogString(2, "滚动到左上角");
        v.ScrollTo(QPoint(0, 0));
        log.LogString(2, "重新计算视图区和图像的大小和位置");
        log.LogString(2, "刷新图像");
        RedrawPage();
        v.m_bCanZoomOut = true;
        if (v.m_nScale == highest)
            v.m_bCanZoomIn = false;
    }
}

void CPageViewCore::OnZoomout()
{
    CReaderView& v = m_view;
    v.m_bFitPage = v.m_bSameSize = v.m_bFitWidth = false;
    const int lowest = CPageLayout::LowestLevel(v.m_nScaleStep);
    if (v.m_nScale > lowest)
    {
        --v.m_nScale;
        RedrawPage();
        v.m_bCanZoomIn = true;
        if (v.m_nScale == lowest)
            v.m_bCanZoomOut = false;
    }
}

void CPageViewCore::ResetZoomAfterFit(bool turnedOff)
{
    if (turnedOff)
    {
        m_view.m_nScale = 0;
        m_view.m_bCanZoomIn = m_view.m_bCanZoomOut = true;
    }
}

void CPageViewCore::OnPage()
{
    CReaderView& v = m_view;
    v.m_bFitPage = !v.m_bFitPage;
    ResetZoomAfterFit(!v.m_bFitPage);
    v.m_bHand = false;
    if (v.m_bAutoScroll)
        v.ToggleAutoScroll();
    v.m_bFitWidth = v.m_bSameSize = false;
    RedrawPage();
    NotePosition();
}

void CPageViewCore::OnWidth()
{
    CReaderView& v = m_view;
    v.m_bFitWidth = !v.m_bFitWidth;
    ResetZoomAfterFit(!v.m_bFitWidth);
    v.m_bHand = false;
    if (v.m_bAutoScroll)
        v.ToggleAutoScroll();
    v.m_bFitPage = v.m_bSameSize = false;
    RedrawPage();
    NotePosition();
}

void CPageViewCore::OnViewPage()
{
    CReaderView& v = m_view;
    v.m_bFitPage = !v.m_bFitPage;
    if (!v.m_bFitPage)
        v.m_nScale = 0;
    v.m_bHand = false;
    v.m_bCanZoomIn = v.m_bCanZoomOut = false;
    RedrawPage();
}

void CPageViewCore::OnViewFitwidth()
{
    CReaderView& v = m_view;
    v.m_bFitWidth = !v.m_bFitWidth;
    if (!v.m_bFitWidth)
        v.m_nScale = 0;
    v.m_bHand = false;
    v.m_bCanZoomIn = v.m_bCanZoomOut = false;
    if (v.m_bAutoScroll)
        v.ToggleAutoScroll();
    v.m_bFitPage = false;
    RedrawPage();
}

void CPageViewCore::OnNormal()
{
    CReaderView& v = m_view;
    v.m_bSameSize = v.m_bFitWidth = v.m_bFitPage = false;
    v.m_bCanZoomIn = v.m_bCanZoomOut = true;
    v.m_nScale = 0;
    RedrawPage();
    NotePosition();
}

void CPageViewCore::OnViewNormal()
{
    m_view.m_nScale = 0;
    RedrawPage();
}

void CPageViewCore::OnBooksamesize()
{
    CReaderView& v = m_view;
    v.m_nScale = 0;
    v.m_bSameSize = !v.m_bSameSize;
    v.m_bFitWidth = v.m_bFitPage = false;
    if (!v.m_bSameSize)
        v.m_bCanZoomIn = v.m_bCanZoomOut = true;
    RedrawPage();
    NotePosition();
}

void CPageViewCore::OnRotate()
{
    {
        QMutexLocker lock(&Book().PageLock());
        PageSlot& slot = Slot();
        const QSize before = slot.pageShown ? Kind().PageSize(*this) : QSize();
        if (before.isEmpty())
            return;
        const bool clockwise = m_view.m_nRotateDir != 0;
        m_nRotation += clockwise ? 1 : -1;
        Kind().TurnPage(*this, clockwise);
        // The objects keep their place on the turned page.
        if (m_layer && TurnLayer(*m_layer, before, clockwise ? 1 : -1))
        {
            m_nLayerTurns += clockwise ? 1 : -1;
            m_view.Automation().ResetHistory(); // the steps before were of the unturned layer
        }
        Layout();
    }
    RedrawPage();
    if (m_nResumeTurns == 0)
        NotePosition();
}

void CPageViewCore::OnToolsGray()
{
    m_view.m_bGray = !m_view.m_bGray;
    Refresh();
    m_view.viewport()->update();
}

void CPageViewCore::OnViewNight()
{
    m_bNight = !m_bNight;
    CReaderSettings::WriteNightMode(m_bNight);
    Refresh();
    m_view.viewport()->update();
}

void CPageViewCore::OnHasbackground()
{
    m_view.m_bBackGround = !m_view.m_bBackGround;
    Refresh();
    m_view.viewport()->update();
}

void CPageViewCore::OnHand()
{
    CReaderView& v = m_view;
    if (v.m_bFitPage)
        return;
    v.m_bHand = !v.m_bHand;
    v.m_nTool = TOOL_NONE;
    v.Automation().SetActive(false);
    v.viewport()->setCursor(v.m_bHand ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

// ---- annotations ----

void CPageViewCore::InitAnnotation()
{
    CBook& book = Book();
    QMutexLocker lock(&book.PageLock());
    CAnnotationTool& tool = m_view.Automation();
    if (!book.CanAnnotate())
    {
        tool.Destroy();
        return;
    }
    tool.InitAnnotation(*this, Kind().PageSize(*this), Kind().PageDpi(*this), m_view.m_nTool,
                        m_view.m_crAnnColor, static_cast<double>(m_view.m_nLineWidth), Kind().IsPdfView());
    m_nLayerTurns = 0;
}

void CPageViewCore::PrepareLayerForStore()
{
    // A note left without text goes now, before its page is stored with it.
    m_view.Automation().EndEdit();
    QMutexLocker lock(&Book().PageLock());
    if (m_layer && m_nLayerTurns != 0)
    {
        const QSize size = Kind().PageSize(*this);
        if (!size.isEmpty())
            TurnLayer(*m_layer, size, -m_nLayerTurns);
    }
    m_nLayerTurns = 0;
}

void CPageViewCore::JournalAnnotation()
{
    CBook& book = Book();
    if (!book.IsOpen() || !book.CanAnnotate())
        return;
    std::unique_ptr<CAnnContainer> copy;
    {
        QMutexLocker lock(&book.PageLock());
        if (!Slot().pageShown || !m_layer)
            return;
        // The book stores and lets go of what it is handed: a copy in the page's own
        // orientation, while the automation keeps drawing on the layer on display.
        copy = std::make_unique<CAnnContainer>(*m_layer);
        // A stroke under way is not stored; what was finished before it is.
        if (!m_view.Automation().FinishedLayer(*copy))
            return;
        if (m_nLayerTurns != 0 && !TurnLayer(*copy, Kind().PageSize(*this), -m_nLayerTurns))
            return;
    }
    // Outside the lock: a failure to store is told in a message box, whose event loop paints.
    book.UpdateAnnotation(book.CurrentAnnotationEntry(), std::move(copy));
}

void CPageViewCore::SaveAnnotation()
{
    CBook& book = Book();
    // The book closes: its position is the page the reader went to, even one still on its way.
    if (book.IsOpen())
        NotePosition();
    if (!book.CanAnnotate())
        return;
    const int turns = m_nLayerTurns;
    PrepareLayerForStore();
    WithLayerHanded([](CBook& b) { return b.UpdateAnnotation(); });
    // The book has stored the layer and let it go. While the book stays open the reader goes
    // on drawing on the page as it was stored, turned with the page again.
    if (!book.IsOpen() || !Slot().pageShown)
    {
        m_view.Automation().Destroy();
        return;
    }
    {
        QMutexLocker lock(&book.PageLock());
        m_layer = book.ExtractAnnotation(book.CurrentAnnotationEntry());
    }
    InitAnnotation();
    QMutexLocker lock(&book.PageLock());
    const QSize turned = Kind().PageSize(*this);
    const QSize stored = turns % 2 ? turned.transposed() : turned;
    if (m_layer && turns != 0 && TurnLayer(*m_layer, stored, turns))
    {
        m_nLayerTurns = turns;
        m_view.Automation().ResetHistory();
    }
    Layout();
    m_view.viewport()->update();
}

void CPageViewCore::SetAnnotationColor(QRgb colour)
{
    if (!Book().CanAnnotate())
        return;
    m_view.m_crAnnColor = colour;
    m_view.Automation().SetColor(colour);
}

void CPageViewCore::OnLinewidth(int points)
{
    m_view.m_nLineWidth = static_cast<unsigned>(points);
    m_view.Automation().SetLineWidth(points);
}

void CPageViewCore::OnDestroy()
{
    if (!Book().CanAnnotate())
        return;
    QMutexLocker lock(&Book().PageLock());
    m_view.Automation().Destroy();
    m_layer.reset();
}

void CPageViewCore::ChooseTool(int tool)
{
    CAnnotationTool& automation = m_view.Automation();
    if (!automation.HasAutomation())
        return;
    m_view.m_nTool = automation.OnToolCommand(m_view.m_nTool, tool, Kind().IsPdfView());
    if (m_view.m_nTool == tool)
        m_view.m_bHand = false;
}
