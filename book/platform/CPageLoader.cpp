#include "book/platform/CPageLoader.h"

#include "base/ThreadHandOff.h"

#include <QMetaObject>
#include <QTransform>
#include <algorithm>
#include <chrono>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "book/platform/COnlineZipArchive.h"
#include "book/platform/PdfForDisplay.h"
#include "book/platform/CZipArchive.h"

namespace
{
// oneThread: for reading ahead, which nobody waits for (CPagewrightImage.h, ScaledOnOneThread).
QImage ForDisplay(const QImage& page, const PageRequest& r, bool oneThread)
{
    QImage turned = page;
    if (r.rotation % 360 != 0)
        turned = page.transformed(QTransform().rotate(r.rotation));
    if (turned.size() == r.displaySize)
        return turned;
    const Qt::TransformationMode mode =
        (r.options & PageRequest::SmoothScale) ? Qt::SmoothTransformation : Qt::FastTransformation;
    return oneThread ? ScaledOnOneThread(turned, r.displaySize, mode)
                     : turned.scaled(r.displaySize, Qt::IgnoreAspectRatio, mode);
}

// The display size a sizer gives for a page, once turned as the request asks; a PDF page's own
// size is at 96 dpi (its image is a rendering at the display size).
QSize SizedFor(const LoadedPage& page, const PageRequest& r, const CPageLoader::Sizer& sizeFor)
{
    const QSize size = page.pdf                    ? page.pdf->PixelSize96()
                       : page.pageSize.isValid() ? page.pageSize
                                                 : page.image.size();
    return sizeFor(r.rotation % 180 != 0 ? size.transposed() : size);
}

// Whether a cached answer already holds the display image the request asks for.
bool SameDisplay(const PageRequest& a, const PageRequest& b)
{
    return a.displaySize == b.displaySize && a.rotation == b.rotation && a.options == b.options &&
           a.background == b.background;
}
} // namespace

void SetPageMemoryPolicy()
{
#ifdef __GLIBC__
    // Page images are tens of megabytes. glibc raises its mmap threshold after such blocks are
    // freed and then serves them from per-thread heaps that keep the memory; a fixed threshold
    // keeps every page in its own mapping, given back to the system when the page goes, while
    // smaller blocks (a frame, a strip of the screen) are still reused from the heap: a fixed
    // threshold also fixes the trim threshold, which must then stay above such blocks.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

CPageLoader::CPageLoader(int workers, QObject* parent, qint64 maxBytes)
    : CPageLoader(std::make_shared<CWorkScheduler>(workers, maxBytes), CWorkScheduler::Display,
                  CPageCache::kDefaultPages, parent)
{
}

CPageLoader::CPageLoader(std::shared_ptr<CWorkScheduler> scheduler, CWorkScheduler::Priority requestPriority,
                         int keptPages, QObject* parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_requestPriority(requestPriority),
      m_cache(keptPages, m_scheduler->Budget().Max())
{
    qRegisterMetaType<LoadedPage>();
    // Decoded pages are the most that is cheapest to drop after the tiles: ranked above them.
    m_holder = m_scheduler->Budget().AddHolder(this, 1, [this] { MakeRoom(); });
    m_cache.SetReleaser([this](QImage image, QImage scaled) { Release(std::move(image), std::move(scaled)); });
}

CPageLoader::~CPageLoader()
{
    // No job of this loader runs after this, and none is left charged.
    m_scheduler->Forget(this);
    for (const JobPtr& job : m_jobs)
        m_scheduler->Budget().Release(job->task->TakeCharge());
    m_scheduler->Budget().RemoveHolder(m_holder);
    m_cache.SetReleaser({});
}

CPageLoader::Attacher CPageLoader::FromArchive(const CZipArchive& archive)
{
    return [&archive](LoadedPage& page) {
        if (!page.request.layerEntry.isEmpty() && archive.ExtractFile(page.request.layerEntry, page.layer) != 1)
            page.layer.clear();
        if (!page.request.marksEntry.isEmpty() && archive.ExtractFile(page.request.marksEntry, page.marks) != 1)
            page.marks.clear();
    };
}

qint64 LoadedPage::Bytes() const
{
    // A PDF page's display image is its image itself: counted once.
    const bool shared = !scaled.isNull() && scaled.constBits() == image.constBits();
    return image.sizeInBytes() + (shared ? 0 : scaled.sizeInBytes()) + (pdf ? pdf->Data().size() : 0) +
           fetched.size();
}

LoadedPage CPageLoader::Produce(const PageRequest& request, const LoadedPage& decoded, CZipEntryReader& reader,
                                CPagewrightImage& decoder, const std::atomic<bool>& cancelled,
                                const Finisher& finish, const Sizer& sizeFor, bool ahead, int parts,
                                const CPdfPageDocument::RunParts& run)
{
    LoadedPage page;
    page.request = request;
    page.image = decoded.image;
    page.pdf = decoded.pdf;
    page.pageSize = decoded.pageSize;
    bool sized = false; // the sizer has given the display size already
    if (page.image.isNull() && !page.pdf)
    {
        QByteArray data;
        // An online book's pages are fetched by this thread's reader of its remote archive.
        const int found = COnlineZipArchive::IsSourceKey(request.book)
                              ? COnlineZipArchive::ReadSource(request.book, request.entry, data)
                          : reader.Open(request.book) ? reader.Read(request.entry, data)
                                                      : -1;
        if (found != 1)
        {
            page.status = found == 0 ? LoadedPage::Missing : LoadedPage::Unreadable;
            return page;
        }
        if (cancelled)
        {
            page.status = LoadedPage::Cancelled;
            return page;
        }
        // A PDF page shown is parsed only, and rendered below at the size shown; its characters
        // are taken when first asked for.
        const bool shown = sizeFor || (request.displaySize.isValid() && !request.displaySize.isEmpty());
        if (shown && data.startsWith("%PDF-"))
        {
            int code = CPagewrightImage::LoadOk;
            page.pdf = CPdfPageDocument::Parse(data, code);
            if (!page.pdf)
            {
                page.status = LoadedPage::DecodeFailed;
                page.loaderCode = code;
                return page;
            }
        }
        else
        {
            // A page shown is decoded no larger than its display size, which a sizer decides
            // once the header has given the page's size (the page is kept at that size only,
            // so a size guessed from the page before would not do).
            const auto atLeastFor = [&](QSize full) -> QSize
            {
                if (sizeFor)
                    page.request.displaySize = sizeFor(request.rotation % 180 != 0 ? full.transposed() : full);
                sized = bool(sizeFor);
                const QSize shownAs = page.request.displaySize;
                return request.rotation % 180 != 0 ? shownAs.transposed() : shownAs;
            };
            QSize full;
            // An upright page smoothly scaled is decoded straight to its display size, with the
            // scaling beside the decoding when someone waits for the page.
            using ToSize = CPagewrightImage::ToSize;
            const ToSize toSize = request.rotation % 360 != 0 || !(request.options & PageRequest::SmoothScale)
                                      ? ToSize::No : ahead ? ToSize::OneThread : ToSize::TwoThreads;
            const int r = shown ? decoder.LoadMemory(data, page.image, request.resolution, 1, atLeastFor, full, toSize)
                                : decoder.LoadMemory(data, page.image, request.resolution, 1);
            if (r != CPagewrightImage::LoadOk)
            {
                page.status = LoadedPage::DecodeFailed;
                page.loaderCode = r;
                return page;
            }
            page.pageSize = shown ? full : page.image.size();
            if (COnlineZipArchive::IsSourceKey(request.book))
                page.fetched = data;
            // A PDF page not shown (a tool's, at a resolution) keeps its parsed document.
            page.pdf = decoder.PdfDocument();
            decoder.Release();
            if (page.pdf)
            {
                page.status = LoadedPage::Loaded;
                return page;
            }
        }
    }
    // The size is known now: the answer is the request for that display size. A PDF page is
    // rendered once, so its own size decides even over a display size guessed from the page
    // before (a poster after a page of text).
    // An image page is kept at its display size only: its own layout decides that size.
    if (sizeFor && !page.pdf && !sized)
        page.request.displaySize = SizedFor(page, request, sizeFor);
    else if (sizeFor && page.pdf)
        if (const QSize given = SizedFor(page, request, sizeFor); page.request.displaySize.isEmpty() || !given.isEmpty())
            page.request.displaySize = given;
    if (page.pdf)
    {
        RenderPdfForDisplay(page, decoded, finish, cancelled, ahead ? 1 : parts, run);
        return page;
    }
    page.status = LoadedPage::Loaded;
    if (!page.pageSize.isValid())
        page.pageSize = page.image.size();
    // A cancelled page keeps a whole decode for the cache but skips the scale.
    if (page.request.displaySize.isValid() && !page.request.displaySize.isEmpty() && !cancelled)
    {
        // Decoded at its display size already: the image becomes the display image unshared,
        // so that finishing it copies nothing.
        if (page.request.rotation % 360 == 0 && page.image.size() == page.request.displaySize)
            page.scaled = std::exchange(page.image, QImage());
        else
            page.scaled = ForDisplay(page.image, page.request, ahead);
        if (finish)
            finish(page.scaled, page.request);
    }
    // A page shown is kept at the size it is shown: the decode goes once it is scaled.
    if (!page.scaled.isNull())
        page.image = QImage();
    else
        page.fetched.clear();
    if (page.scaled.isNull() && page.image.size() != page.pageSize)
    {
        // A reduced decode is no page for the cache; one not scaled for want of memory failed.
        page.status = cancelled ? LoadedPage::Cancelled : LoadedPage::DecodeFailed;
        page.loaderCode = cancelled ? 0 : int(CPagewrightImage::ErrorTooLarge);
        page.image = QImage();
    }
    return page;
}

void CPageLoader::Run(const JobPtr& job, const std::atomic<bool>& cancelled)
{
    std::unique_ptr<Tools> tools = LendTools();
    const bool ahead = job->deliver == 0;
    // The page on display is rendered on every worker free for it (reading ahead waits meanwhile).
    const bool waited = !ahead && m_requestPriority == CWorkScheduler::Display;
    const CPdfPageDocument::RunParts inParts = [this](int count, const std::function<void(int)>& part)
    { m_scheduler->RunParts(CWorkScheduler::Display, this, count, part); };
    LoadedPage page = Produce(job->request, job->decoded, tools->reader, tools->decoder, cancelled, job->finish,
                              job->sizeFor, ahead, waited ? m_scheduler->Workers() : 1, waited ? inParts : nullptr);
    ReturnTools(std::move(tools));
    ThreadHandOff::Post(
        [&]
        {
            QMetaObject::invokeMethod(
                this,
                ThreadHandOff::Received([this, job, page = std::move(page)]() mutable { Deliver(job, std::move(page)); }),
                Qt::QueuedConnection);
        });
}

void CPageLoader::Submit(const JobPtr& job, CWorkScheduler::Priority priority)
{
    m_jobs.push_back(job);
    // m_jobs holds the job until it is delivered or dropped unstarted (its task's work holds it
    // weakly, as the job holds the task); the work holds the loader only while Forget (in the
    // destructor) waits for it.
    job->task = m_scheduler->Submit(
        priority, this,
        [this, weak = std::weak_ptr<Job>(job)](const std::atomic<bool>& cancelled)
        {
            if (const JobPtr job = weak.lock())
                Run(job, cancelled);
        },
        [this, raw = job.get()] { return ChargeOf(*raw); });
}

void CPageLoader::Cancel(const JobPtr& job)
{
    m_scheduler->Cancel(job->task);
    // Dropped before it started: no answer will come.
    if (!job->task->Started())
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
}

CPageLoader::JobPtr CPageLoader::FindJob(const PageRequest& request)
{
    // Jobs the scheduler dropped before they started never answer.
    m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                [](const JobPtr& job) { return job->task->Finished() && !job->task->Started(); }),
                 m_jobs.end());
    for (const JobPtr& job : m_jobs)
        if (job->request == request && !job->task->Cancelled())
            return job;
    return nullptr;
}

bool CPageLoader::CacheAnswers(const PageRequest& request, LoadedPage& out)
{
    const LoadedPage* cached = m_cache.Find(PageKey::Of(request));
    if (!cached)
        return false;
    const bool wantsDisplay = request.displaySize.isValid() && !request.displaySize.isEmpty();
    if (wantsDisplay && (cached->scaled.isNull() || !SameDisplay(cached->request, request)))
        return false;
    // A PDF page kept at a display size is no rendering at the request's resolution, nor is an
    // image page kept at its display size the whole page.
    if (!wantsDisplay && (cached->pdf ? !cached->scaled.isNull() : cached->image.isNull()))
        return false;
    out = *cached;
    out.request = request;
    if (!wantsDisplay)
        out.scaled = QImage();
    out.fromCache = true;
    return true;
}

void CPageLoader::Attach(LoadedPage& page) const
{
    if (m_attacher && page.IsLoaded())
        m_attacher(page);
}

quint64 CPageLoader::Request(PageRequest request, Sizer sizeFor)
{
    // The cache may have been changed from outside (emptied) since the budget last heard.
    TellBudget();
    // A page decoded already has its size known: the request is sized here.
    if (const LoadedPage* decoded = sizeFor ? m_cache.Find(PageKey::Of(request)) : nullptr)
    {
        // An image page is kept at its display size only: its own layout decides that size.
        if (const QSize sized = SizedFor(*decoded, request, sizeFor); request.displaySize.isEmpty() || !decoded->pdf ||
                                                                      !sized.isEmpty())
            request.displaySize = sized;
        sizeFor = {};
    }
    request.sequence = ++m_sequence;
    m_current = request;
    m_hasCurrent = true;

    LoadedPage cached;
    const bool hit = CacheAnswers(request, cached);
    // Earlier reader jobs are no longer wanted, unless one is this very request.
    const JobPtr same = hit ? nullptr : FindJob(request);
    for (const JobPtr& job : std::vector<JobPtr>(m_jobs))
        if (job->reader && job != same)
            Cancel(job);
    if (hit)
    {
        const quint64 sequence = request.sequence;
        QMetaObject::invokeMethod(
            this,
            [this, sequence, page = std::move(cached)]() mutable {
                auto job = std::make_shared<Job>();
                job->deliver = sequence;
                job->reader = true;
                Deliver(job, std::move(page));
            },
            Qt::QueuedConnection);
    }
    else if (same)
    {
        same->deliver = request.sequence;
        if (!same->reader)
        {
            same->reader = true;
            m_scheduler->Raise(same->task, m_requestPriority);
        }
    }
    else
    {
        auto job = std::make_shared<Job>();
        job->request = request;
        job->reader = true;
        job->deliver = request.sequence;
        job->finish = m_finisher;
        job->sizeFor = std::move(sizeFor);
        // The page is decoded already; only its display image is left to make.
        if (const LoadedPage* decoded = m_cache.Find(PageKey::Of(request)))
            job->decoded = *decoded;
        Submit(job, m_requestPriority);
    }
    ReserveForJobs();
    return request.sequence;
}

void CPageLoader::ReadAhead(const QList<PageRequest>& requests, Sizer sizeFor)
{
    TellBudget();
    for (const JobPtr& job : std::vector<JobPtr>(m_jobs))
    {
        const bool wanted = std::any_of(requests.begin(), requests.end(),
                                        [&](const PageRequest& r) { return r == job->request; });
        if (!job->reader && !wanted && !job->task->Started())
            Cancel(job);
    }
    for (PageRequest request : requests)
    {
        LoadedPage cached;
        if (CacheAnswers(request, cached) || FindJob(request))
            continue;
        const LoadedPage* decoded = m_cache.Find(PageKey::Of(request));
        // A page decoded already is sized now; kept at that size, it is not asked again.
        if (decoded && sizeFor)
        {
            PageRequest sized = request;
            if (const QSize size = SizedFor(*decoded, request, sizeFor); !size.isEmpty())
                sized.displaySize = size;
            if (CacheAnswers(sized, cached))
                continue;
        }
        request.sequence = ++m_sequence;
        auto job = std::make_shared<Job>();
        job->request = request;
        job->finish = m_finisher;
        job->sizeFor = sizeFor;
        if (decoded)
            job->decoded = *decoded;
        Submit(job, CWorkScheduler::ReadAhead);
    }
    // After the loop: the pages wanted again have been made the most recently used by then.
    ReserveForJobs();
}

void CPageLoader::CancelCurrent()
{
    m_hasCurrent = false;
    for (const JobPtr& job : std::vector<JobPtr>(m_jobs))
        if (job->reader)
            Cancel(job);
    ReserveForJobs();
}

void CPageLoader::ForgetBook(const QString& book)
{
    if (m_hasCurrent && m_current.book == book)
        m_hasCurrent = false;
    for (const JobPtr& job : std::vector<JobPtr>(m_jobs))
        if (job->request.book == book)
            Cancel(job);
    {
        // A book closed: lent readers let go of its file when they come back (a commit may
        // have replaced it on disk), the others now.
        std::lock_guard lock(m_toolsMutex);
        ++m_closeReaders;
        for (const std::unique_ptr<Tools>& tools : m_tools)
        {
            tools->reader.Close();
            tools->closedAt = m_closeReaders;
        }
    }
    m_forgotten[book] = m_sequence;
    BeginCacheChange();
    m_cache.RemoveBook(book);
    EndCacheChange();
    ReserveForJobs();
    m_syncReader.Close();
}

void CPageLoader::Deliver(const JobPtr& job, LoadedPage page)
{
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    const qint64 released = job->task ? job->task->TakeCharge() : 0;
    // A page kept at its display size was decoded whole on the way (or smaller).
    if (page.IsLoaded() && !page.fromCache && job->decoded.image.isNull())
        m_imageEstimate = page.image.isNull() ? qint64(page.pageSize.width()) * page.pageSize.height() * 4
                                              : page.image.sizeInBytes();
    BeginCacheChange(released);
    // This answer's room is its own now; the jobs still under way keep theirs.
    m_cache.Reserve(std::min(m_cache.Reserved(), int(m_jobs.size())));
    // Every decode that finished feeds the cache, wanted or not, unless its book was forgotten;
    // a job that only had to scale a cached page and was cancelled brings nothing new.
    const bool forgotten = page.request.sequence <= m_forgotten.value(page.request.book, 0);
    const bool cancelled = job->task && job->task->Cancelled();
    if (page.IsLoaded() && !page.fromCache && !forgotten && (job->decoded.image.isNull() || !page.scaled.isNull()))
    {
        m_cache.Trim(page.Bytes());
        m_cache.Insert(page);
    }
    const bool wanted = m_hasCurrent && job->deliver != 0 && job->deliver == m_current.sequence && !cancelled &&
                        page.status != LoadedPage::Cancelled && m_delivered != m_current.sequence;
    if (wanted)
    {
        m_delivered = m_current.sequence;
        // A page sized as it was decoded says the size it was scaled to.
        const QSize sized = page.scaled.isNull() ? QSize() : page.request.displaySize;
        page.request = m_current;
        if (page.request.displaySize.isEmpty())
            page.request.displaySize = sized;
        // The view shows what it is given: that memory stays held while it does (unless the
        // loader keeps no pages: its asker keeps what it needs of the answer).
        if (page.IsLoaded() && !forgotten && m_cache.MaxPages() > 0)
            m_cache.Show(page);
    }
    // The page left, kept again, must leave room for the pages being made as well.
    m_cache.Trim(0);
    EndCacheChange(released);
    if (!wanted)
    {
        // An answer nobody keeps is freed off the GUI thread.
        Release(std::move(page.image), std::move(page.scaled));
        return;
    }
    Attach(page);
    emit PageLoaded(page);
    // Receivers keep what they need of it; the pixels of what is left (a thumbnail's whole page)
    // are not freed on this thread.
    Release(std::move(page.image), std::move(page.scaled));
}

LoadedPage CPageLoader::LoadNow(PageRequest request)
{
    request.sequence = ++m_sequence;
    LoadedPage page;
    if (!CacheAnswers(request, page))
    {
        const LoadedPage* decoded = m_cache.Find(PageKey::Of(request));
        const std::atomic<bool> never{false};
        page = Produce(request, decoded ? *decoded : LoadedPage(), m_syncReader, m_syncDecoder, never,
                       m_finisher);
        BeginCacheChange();
        m_cache.Insert(page);
        EndCacheChange();
    }
    Attach(page);
    return page;
}

bool CPageLoader::WaitForIdle(int msecs)
{
    return m_scheduler->WaitForIdle(this, msecs);
}
