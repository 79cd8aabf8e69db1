#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/PageRequest.h"
#include "book/platform/CPageCache.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CWorkScheduler.h"
#include "book/platform/CZipEntryReader.h"

class CZipArchive;

// The process's malloc policy for page-sized blocks (each page its own mapping, returned when the
// page goes). Called once by each program's main before any thread starts: mallopt changes the
// whole process and is not safe while other threads allocate.
void SetPageMemoryPolicy();

// Answers page requests off the GUI thread.
//
// The work runs on a CWorkScheduler, shared with the reader's other background work or one of
// the loader's own: each job reads the page entry (through a CZipEntryReader the loader lends
// it), decodes it and turns and scales it to the asked display size. The answer comes back to
// the GUI thread by a queued call, goes into the decoded-page cache, gets the layer and marks
// attached there (the attacher reads them through the book's journaled archive) and is
// delivered by PageLoaded, only when it answers the latest Request: a request superseded by a
// later one is cancelled (or, when it already finished, its answer only feeds the cache), so
// nothing stale is ever delivered. Each Request is answered at most once.
//
// Everything the loader holds counts against the scheduler's byte budget, with the thumbnail
// tiles and other loaders' pages: the pages its cache keeps, the page on display (the last one
// delivered) and the pages being made or waiting to be delivered. A job starts only when its
// pages fit beside those (the least recently used kept pages make room for it, when the budget
// asks), or when nothing else is being made.
//
// Requests run at the loader's request priority (the page on display; thumbnails below reading
// ahead). Reading ahead uses the same requests at read-ahead priority, which never takes the
// last idle worker, so the reader's request always finds a free one; a reader's request for a
// page already being read ahead takes that job over instead of starting a second one.
//
// Every member is called on the thread that created the loader (the GUI thread).
class CPageLoader : public QObject
{
    Q_OBJECT
public:
    // Runs on the GUI thread before delivery: fills page.layer and page.marks.
    using Attacher = std::function<void(LoadedPage& page)>;

    // A loader with a scheduler of its own (tools, tests): that many workers, and maxBytes the
    // bound of its budget.
    explicit CPageLoader(int workers = 3, QObject* parent = nullptr, qint64 maxBytes = CPageCache::kDefaultBytes);
    // A loader on a scheduler it shares; its requests run at requestPriority. keptPages: the
    // decoded pages its cache keeps; 0 keeps none, not even the page last delivered (thumbnails,
    // which keep their tiles instead).
    CPageLoader(std::shared_ptr<CWorkScheduler> scheduler, CWorkScheduler::Priority requestPriority,
                int keptPages = CPageCache::kDefaultPages, QObject* parent = nullptr);
    ~CPageLoader() override;

    void SetAttacher(Attacher attacher) { m_attacher = std::move(attacher); }
    // Runs on a worker after the page was turned and scaled: finishes the display image as the
    // request's options and background ask. Must be safe to call on several threads at once.
    // Requests made after the call use it.
    using Finisher = std::function<void(QImage& scaled, const PageRequest& request)>;
    void SetFinisher(Finisher finisher) { m_finisher = std::move(finisher); }
    // An attacher reading request.layerEntry and request.marksEntry from the archive, pending
    // changes included. The archive must outlive the loader's use of it.
    static Attacher FromArchive(const CZipArchive& archive);

    // Gives the display size for a page of the given size (after turning), when the size
    // depends on the page itself; an empty size: the decoded page only. Runs on a worker, so it
    // must depend on nothing but its argument and what it holds.
    using Sizer = std::function<QSize(QSize page)>;

    // The reader's request: supersedes every earlier one. Answered by one PageLoaded (also
    // from the cache, always asynchronously). Returns the request's sequence number. A request
    // with no display size may bring a sizer: the page is then scaled to the size it gives for
    // the page's own size, as soon as that size is known (the page's answer carries it). With a
    // display size, the sizer still decides a PDF page's (rendered once, at its own layout),
    // unless it gives an empty size.
    quint64 Request(PageRequest request, Sizer sizeFor = {});
    // Pages to have ready next (the neighbours in reading order). Replaces the read-ahead
    // requests not yet started; pages already cached or under way are not asked again. A sizer
    // sizes each as Request's does, by the page's own size once it is known.
    void ReadAhead(const QList<PageRequest>& requests, Sizer sizeFor = {});
    // Nothing is wanted any more: the pending request is dropped undelivered.
    void CancelCurrent();
    // Forgets a book that closes: its jobs are cancelled and its pages leave the cache.
    void ForgetBook(const QString& book);

    // Loads a page on the calling thread through the same code and cache, without a signal and
    // without changing what is current (for qvxtool and tests).
    LoadedPage LoadNow(PageRequest request);
    // The page at full resolution, untouched and unturned, decoded on the calling thread for one
    // use (a cut, a print, a recognition): taken from the cache only when it keeps the page whole,
    // and never kept there, so that pages shown small stay small in memory. No layer or marks.
    LoadedPage FullPage(PageRequest request);

    bool IsCurrent(const PageRequest& request) const { return m_hasCurrent && request == m_current; }
    quint64 CurrentSequence() const { return m_hasCurrent ? m_current.sequence : 0; }
    // Waits until none of the loader's jobs is queued or running (answers may still wait in the
    // event queue); room a job waits for is made on this thread meanwhile.
    bool WaitForIdle(int msecs);
    CPageCache& Cache() { return m_cache; }
    // Everything the loader's budget counts: with a scheduler of its own, what this loader holds
    // (the cache, the page on display included, and the pages being made or waiting to be
    // delivered). Stays within the budget's bound unless a single page is larger.
    qint64 HeldBytes();
    int Workers() const { return m_scheduler->Workers(); }
    CWorkScheduler& Scheduler() { return *m_scheduler; }

signals:
    void PageLoaded(const LoadedPage& page);

private:
    struct Job
    {
        PageRequest request;
        LoadedPage decoded;    // from the cache when only the scaling is left to do
        bool reader = false;   // asked by Request rather than read ahead
        std::atomic<quint64> deliver{0}; // the reader's sequence this job answers; 0 for reading ahead
        Finisher finish;       // the loader's finisher when the job was made
        Sizer sizeFor;         // the request's sizer, when it brought one
        CWorkScheduler::Ticket task;
    };
    using JobPtr = std::shared_ptr<Job>;
    // A reader and a decoder, lent to one job at a time.
    struct Tools
    {
        CZipEntryReader reader;
        CPagewrightImage decoder;
        int closedAt = 0;
    };

    void Submit(const JobPtr& job, CWorkScheduler::Priority priority);
    void Run(const JobPtr& job, const std::atomic<bool>& cancelled);
    std::unique_ptr<Tools> LendTools();
    void ReturnTools(std::unique_ptr<Tools> tools);
    // The bytes a job will add while it is made: its decoded page (as large as the last one
    // decoded, unless the job starts from a cached one) and its display image. Any thread.
    qint64 ChargeOf(const Job& job) const;
    // A change of what the cache keeps, told to the budget as one step: between the two the
    // cache may keep what the budget has free besides everything else, plus released (the bytes
    // charged to a job whose answer is being kept), which are let go at the end.
    void BeginCacheChange(qint64 released = 0);
    void EndCacheChange(qint64 released = 0);
    // On the GUI thread, when the budget wants room: the least recently used pages leave.
    void MakeRoom();
    // What the cache holds, told to the budget (the cache may have been changed from outside).
    void TellBudget();
    // The cache keeps room for the answers of the jobs under way (CPageCache::Reserve).
    void ReserveForJobs();
    void Release(QImage a, QImage b = QImage());
    void Deliver(const JobPtr& job, LoadedPage page);
    void Cancel(const JobPtr& job);
    JobPtr FindJob(const PageRequest& request); // queued, running or waiting to be delivered
    bool CacheAnswers(const PageRequest& request, LoadedPage& out);
    void Attach(LoadedPage& page) const;

    // The loading itself, on whatever thread calls it; ahead: a page read ahead, which nobody
    // waits for, is scaled on this thread alone (less processor time, more wall clock). A PDF
    // page waited for is rendered in parts side by side when a runner is given.
    static LoadedPage Produce(const PageRequest& request, const LoadedPage& decoded, CZipEntryReader& reader,
                              CPagewrightImage& decoder, const std::atomic<bool>& cancelled,
                              const Finisher& finish, const Sizer& sizeFor = {}, bool ahead = false,
                              int parts = 1, const CPdfPageDocument::RunParts& run = {});

    std::shared_ptr<CWorkScheduler> m_scheduler;
    const CWorkScheduler::Priority m_requestPriority;
    int m_holder = 0; // the cache, as a holder of the budget
    CPageCache m_cache;
    Attacher m_attacher;
    Finisher m_finisher;
    PageRequest m_current;
    bool m_hasCurrent = false;
    quint64 m_sequence = 0;
    quint64 m_delivered = 0; // the last sequence answered
    // Books that closed, with the last sequence asked before: older answers of theirs are dropped.
    QHash<QString, quint64> m_forgotten;
    CZipEntryReader m_syncReader; // LoadNow's, on the loader's thread
    CPagewrightImage m_syncDecoder;
    std::vector<JobPtr> m_jobs; // submitted and not yet delivered or dropped
    std::atomic<qint64> m_imageEstimate{0}; // the bytes of the last page decoded

    std::mutex m_toolsMutex;
    std::vector<std::unique_ptr<Tools>> m_tools; // not lent now
    int m_closeReaders = 0; // raised by ForgetBook: lent readers close their package handles
};
