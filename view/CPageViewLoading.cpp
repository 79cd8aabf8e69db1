#include "view/CPageViewCore.h"

#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QTransform>
#include <exception>
#include <mutex>

#include "book/CBook.h"
#include "base/PageAddress.h"
#include "book/PageDelivery.h"
#include "view/CShownPage.h"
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

void CPageViewCore::Load(const std::function<int(CBook&)>& op, Arrival arrival)
{
    m_view.RestartOnlineIdle();
    CBook& book = Book();
    PrepareLayerForStore();
    if (!m_waiting)
    {
        // The book stores and lets go of the layer as it leaves the page; the reader keeps
        // seeing it until the next page is there.
        m_heldLayer = m_layer ? std::make_unique<CAnnContainer>(*m_layer) : nullptr;
    }
    int r = 0;
    try
    {
        r = WithLayerHanded(op);
    }
    catch (const std::exception& e)
    {
        EndWaiting();
        if (arrival.stopsAutoModes)
            m_view.StopAutoModes();
        const QString text =
            QString::fromLocal8Bit(e.what()).left(1024) + "\r\n请检查网络，并重新打开阅读。";
        CUserPrompt::Current().Message(text);
        PageFailed(false);
        return;
    }
    // The book has decided on the page; the loader brings it.
    if (r != 1 || book.PageSource().isEmpty())
    {
        EndWaiting();
        PageFailed(arrival.stopsAutoModes);
        return;
    }
    RequestDecided(arrival);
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
    const QSize size = m_state.dest.size();
    if (qint64(size.width()) * size.height() <= CScaledPageCache::kMaxPixels)
        request.displaySize = size;
    request.options =
        PageRequest::SmoothScale | (Optimised() ? quint32(PageRequest::FavourBlack) : 0u) |
        (m_state.night ? quint32(PageRequest::Night) : 0u);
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

void CPageViewCore::FollowFirstLayout()
{
    if (!m_firstLayout)
        return;
    std::lock_guard lock(m_firstLayout->mutex);
    TakeLayout(m_firstLayout->in);
}

namespace
{
// The display size a page of this size gets in the layout; empty when it is drawn part by part
// (a deep zoom) or has no size.
QSize LaidOut(CPageLayout::Input in, QSize page, bool recordsSize)
{
    if (page.isEmpty())
        return {};
    in.width = static_cast<float>(page.width());
    in.height = static_cast<float>(page.height());
    if (recordsSize)
        in.reference = page;
    const QSize size = CPageLayout::Compute(in).dest.size();
    return qint64(size.width()) * size.height() > CScaledPageCache::kMaxPixels ? QSize() : size;
}
} // namespace

std::function<QSize(QSize)> CPageViewCore::LayoutSizer(bool recordsSize) const
{
    CPageLayout::Input in;
    TakeLayout(in);
    int refW = 0, refH = 0;
    Doc().GetPageSize(refW, refH);
    in.reference = QSize(refW, refH);
    return [in, recordsSize](QSize page) { return LaidOut(in, page, recordsSize); };
}

std::function<QSize(QSize)> CPageViewCore::FirstLayoutSizer(const Arrival& arrival)
{
    m_firstLayout.reset();
    // A page on display has its size: a PDF page after it is still laid out by its own size
    // (rendered once, at the scale it is shown at), the window being settled by now.
    if (!m_state.dest.isEmpty())
        return LayoutSizer(arrival.recordsSize);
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
        CPageLayout::Input in;
        {
            std::lock_guard lock(shared->mutex);
            in = shared->in;
        }
        return LaidOut(in, page, recordsSize);
    };
}

void CPageViewCore::EnsureLoader()
{
    if (m_loader)
        return;
    // On the reader's one scheduler: the page on display goes before reading ahead, thumbnails
    // and find, all under one byte budget.
    m_loader = std::make_unique<CPageLoader>(CWorkScheduler::Shared(), CWorkScheduler::Display);
    QObject::connect(m_loader.get(), &CPageLoader::PageLoaded, m_view.viewport(),
                     [this](const LoadedPage& page) { OnDelivered(page); });
    m_busyTimer.setSingleShot(true);
    m_busyTimer.setInterval(kBusyDelayMs);
    m_busyTimer.callOnTimeout(
        [this]
        {
            if (!m_waiting || !m_view.Frame())
                return;
            m_busyShown = true;
            m_view.Frame()->ShowStatusMessage(QString::fromUtf8("正在读取页面…"));
        });
}

bool CPageViewCore::RenderAt(QSize size)
{
    return AskAgain(size, false);
}

bool CPageViewCore::ScaleAt(QSize size)
{
    return AskAgain(size, true);
}

bool CPageViewCore::AskAgain(QSize size, bool turned)
{
    CBook& book = Book();
    const QString source = book.PageSource();
    const int rotation = turned ? ((m_state.rotation % 4) + 4) % 4 * 90 : 0;
    // The page on its way is made at the layout's size; one asked for already is not asked again.
    if (m_waiting || (m_renderAsked != 0 && size == m_renderSize && rotation == m_renderRotation &&
                      turned == m_renderTurned))
        return true;
    if (source.isEmpty() || m_shownEntry.isEmpty())
        return false;
    if (turned ? m_scaleRefused == size : size.isEmpty() || size == m_renderRefused)
        return false;
    EnsureLoader();
    if (source != m_source && !m_source.isEmpty())
        m_loader->ForgetBook(m_source);
    m_source = source;
    int section = 0;
    const int pageNo = SectionAndPageFromEntryName(m_shownEntry, section);
    PageRequest request = RequestFor(m_shownEntry, section, pageNo);
    request.displaySize = size;
    request.rotation = rotation;
    m_loader->SetFinisher(Kind().DisplayFinisher());
    Kind().PrepareFinishing(request);
    m_renderSize = size;
    m_renderRotation = rotation;
    m_renderTurned = turned;
    m_renderAsked = m_loader->Request(request);
    return true;
}

QImage CPageViewCore::FullPage()
{
    {
        // The page as decoded is in memory already: a whole page, or one loaded by the book.
        QMutexLocker lock(&Book().PageLock());
        if (!Shown().Untouched().isNull())
            return Shown().Untouched();
    }
    if (!m_loader || m_source.isEmpty() || m_shownEntry.isEmpty())
        return {};
    int section = 0;
    const int pageNo = SectionAndPageFromEntryName(m_shownEntry, section);
    const LoadedPage page = m_loader->FullPage(RequestFor(m_shownEntry, section, pageNo));
    return page.IsLoaded() && !page.pdf ? page.image : QImage();
}

void CPageViewCore::ScaleArrived(const LoadedPage& page, QSize asked, int rotation)
{
    if (!page.IsLoaded())
    {
        m_scaleRefused = asked;
        return;
    }
    m_scaleRefused.reset();
    const int now = ((m_state.rotation % 4) + 4) % 4 * 90;
    // A page turned again meanwhile is asked for again by the next paint.
    if (page.pdf || page.request.entry != m_shownEntry || rotation != now || !Doc().Book())
        return;
    {
        QMutexLocker lock(&Book().PageLock());
        CShownPage& shown = Shown();
        ReleaseOffThread(std::move(shown.display), shown.TakeUntouched());
        if (!page.scaled.isNull())
        {
            shown.display = page.scaled;
            m_prescaled = page.scaled;
            m_prescaledFor = page.scaled.cacheKey();
            m_prescaledAs = page.request;
        }
        else
        {
            // The whole page, for a deep zoom: turned here, finished where it is drawn.
            shown.SetUntouched(page.image);
            shown.display = now != 0 ? page.image.transformed(QTransform().rotate(now)) : page.image;
            m_prescaled = QImage();
            m_prescaledFor = 0;
        }
        m_displayFinished = !page.scaled.isNull();
    }
    m_view.viewport()->update();
}

void CPageViewCore::RenderArrived(const LoadedPage& page)
{
    m_renderAsked = 0;
    // A size the page cannot be rendered at (refused, or made smaller by the size limit) is not
    // asked again for it.
    const QSize asked = std::exchange(m_renderSize, QSize());
    if (m_renderTurned)
    {
        ScaleArrived(page, asked, m_renderRotation);
        return;
    }
    const bool whole = page.image.size() == asked || page.image.size() == asked.transposed();
    m_renderRefused = page.IsLoaded() && whole ? QSize() : asked;
    if (!page.IsLoaded() || page.scaled.isNull() || page.request.entry != m_shownEntry || !Doc().Book())
        return;
    {
        QMutexLocker lock(&Book().PageLock());
        CShownPage& shown = Shown();
        ReleaseOffThread(std::move(shown.render));
        shown.render = page.image;
        shown.renderOptions = page.request.options;
    }
    m_view.viewport()->update();
    // The neighbours follow at the new size, so the next turn finds its page made.
    ReadAhead();
}

void CPageViewCore::RequestDecided(Arrival arrival)
{
    CBook& book = Book();
    EnsureLoader();
    // A rendering of the page left is superseded by the request below.
    m_renderAsked = 0;
    m_renderRefused = QSize();
    const QString source = book.PageSource();
    if (source != m_source && !m_source.isEmpty())
        m_loader->ForgetBook(m_source);
    m_source = source;
    const PageRequest request = RequestFor(book.CurrentImageEntry(), book.GetSection(), book.GetPageNo());
    m_askedEntry = book.CurrentImageEntry();
    m_askedArrival = arrival;
    m_loader->SetFinisher(Kind().DisplayFinisher());
    // What the finishing needs (the paper) loads beside the page's decode rather than after it.
    Kind().PrepareFinishing(request);
    m_asked = m_loader->Request(request, FirstLayoutSizer(arrival));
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
    if (m_busyShown && m_view.Frame())
        m_view.Frame()->ShowStatusMessage(QString());
    m_busyShown = false;
}

void CPageViewCore::ForgetBook()
{
    EndWaiting();
    m_renderAsked = 0;
    m_shownEntry.clear();
    m_prescaled = QImage();
    m_prescaledFor = 0;
    if (m_loader && !m_source.isEmpty())
        m_loader->ForgetBook(m_source);
    m_source.clear();
    m_kindView.reset();
    m_kindViewBook = nullptr;
}

void CPageViewCore::OnDelivered(const LoadedPage& page)
{
    if (m_renderAsked != 0 && page.request.sequence == m_renderAsked)
    {
        RenderArrived(page);
        return;
    }
    if (!m_waiting || page.request.sequence != m_asked || !Doc().Book())
        return;
    const Arrival arrival = m_askedArrival;
    const QString entry = m_askedEntry;
    EndWaiting();
    CBook& book = Book();
    // The reader has moved on since the page was asked for: nothing of it is taken (its marks
    // would otherwise stand for the page now current).
    if (entry != book.CurrentImageEntry())
        return;
    if (book.HasTextLayer())
    {
        // The loader rendered a PDF page at the size it is shown at, finished: that is the
        // rendering on display.
        QMutexLocker lock(&book.PageLock());
        ReleaseOffThread(std::move(m_shown.render));
        m_shown.render = page.IsLoaded() && page.pdf && !page.scaled.isNull() ? page.image : QImage();
        m_shown.renderOptions = page.request.options;
    }
    // A PDF-kind book keeps the delivered page for re-renders and selection; a page that did not
    // come leaves the position where it is, counted as a failed attempt, and the pane shows why.
    if (!TakeDeliveredPage(book, page))
    {
        // No image of the page before stays under this page's label.
        if (page.status == LoadedPage::DecodeFailed || page.status == LoadedPage::Unreadable)
        {
            QMutexLocker lock(&book.PageLock());
            Shown().display = QImage();
            Shown().SetUntouched(QImage());
        }
        PageFailed(arrival.stopsAutoModes);
        if (book.PackageChanged())
            m_view.OnPackageChanged();
        return;
    }
    CPageContent content;
    content.entry = entry;
    // An image page shown is kept at the size it is shown, finished: its decode is not kept.
    const bool keptSmall = !page.pdf && page.image.isNull() && !page.scaled.isNull();
    content.image = keptSmall ? page.scaled : page.image;
    content.finished = keptSmall;
    if (!page.pdf)
        content.fullSize = page.request.rotation % 180 != 0 ? page.pageSize.transposed() : page.pageSize;
    const qint64 displayKey = content.image.cacheKey();
    {
        // The layer is read through the book's journaled archive, here on the GUI thread (the
        // marks were, as the book took the page).
        QMutexLocker lock(&book.PageLock());
        content.layer = book.ExtractAnnotation(page.request.layerEntry);
        CShownPage& shown = Shown();
        ReleaseOffThread(shown.TakeUntouched());
        shown.SetUntouched(page.image); // null for a page kept small: FullPage reads it again
    }
    m_arrival = arrival;
    if (!OnPageLoaded(std::move(content)))
        return;
    m_prescaled = page.scaled;
    m_prescaledFor = page.scaled.isNull() ? 0 : displayKey;
    m_prescaledAs = page.request;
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
    // Each neighbour is laid out by its own size as a turn to it would lay it out: a PDF page of
    // another size or shape than this one (a poster) is rendered once, at the size it will have.
    m_loader->ReadAhead(requests, LayoutSizer(false));
}

QImage CPageViewCore::Prescaled(QSize size)
{
    const QImage& display = Shown().display;
    if (m_prescaledFor == 0 || display.cacheKey() != m_prescaledFor || m_prescaled.size() != size ||
        bool(m_prescaledAs.options & PageRequest::FavourBlack) != Optimised() ||
        bool(m_prescaledAs.options & PageRequest::Night) != m_state.night ||
        m_prescaledAs.background != BackgroundPath())
        return {};
    return m_prescaled;
}

void CPageViewCore::PageFailed(bool stopsAutoModes)
{
    Shown().pageShown = false;
    m_view.viewport()->update();
    if (stopsAutoModes)
        m_view.StopAutoModes();
    // The page pane shows the page missing; the commands follow the book's position.
    m_view.ScheduleCommandUpdate();
}

bool CPageViewCore::OnPageLoaded(CPageContent content)
{
    CBook& book = Book();
    // The reader has moved on since the page was asked for: it is never painted.
    if (content.entry != book.CurrentImageEntry())
        return false;
    m_shownEntry = content.entry;
    m_scaleRefused.reset();
    ReleaseOffThread(std::move(m_prescaled));
    m_prescaled = QImage();
    m_prescaledFor = 0;
    {
        QMutexLocker lock(&book.PageLock());
        CShownPage& shown = Shown();
        ReleaseOffThread(std::move(shown.display));
        m_fullSize = content.fullSize.isValid() ? content.fullSize : content.image.size();
        m_displayFinished = content.finished;
        shown.display = std::move(content.image);
    }
    m_layer = std::move(content.layer);
    InitAnnotation();
    if (const QString notice = book.PageNotice(); !notice.isEmpty())
        if (CFrameLink* frame = m_view.Frame())
            frame->ShowStatusMessage(notice);
    if (m_arrival.recordsSize)
    {
        QMutexLocker lock(&book.PageLock());
        const QSize size = Kind().PageSize(*this);
        Doc().SetPageSize(size.width(), size.height());
    }
    Shown().pageShown = true;
    m_view.ScrollTo(QPoint(0, 0));
    RedrawPage();
    if (CFrameLink* frame = m_view.Frame())
    {
        int current = 0, total = 0;
        if (m_arrival.slider == SliderAfter::Zero)
            frame->SetSliderPosition(0);
        else if (m_arrival.slider == SliderAfter::Position)
            frame->SetSliderPosition(book.GetPosition(current, total));
    }
    if (m_arrival.resetsRotation)
        m_state.rotation = 0;
    if (m_nResumeTurns != 0)
    {
        const int turns = std::exchange(m_nResumeTurns, 0);
        const int direction = std::exchange(m_state.settings.rotateDir, turns > 0 ? 1 : 0);
        for (int i = 0; i < std::abs(turns); ++i)
            OnRotate();
        m_state.settings.rotateDir = direction;
    }
    NotePosition();
    Notify();
    // A page change: the panes and the commands' states follow.
    m_view.ScheduleCommandUpdate();
    return true;
}
