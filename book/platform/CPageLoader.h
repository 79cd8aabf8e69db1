#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/PageRequest.h"
#include "book/platform/CPageCache.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipEntryReader.h"

class CZipArchive;

// The process's malloc policy for page-sized blocks (each page its own mapping, returned when the
// page goes). Called once by each program's main before any thread starts: mallopt changes the
// whole process and is not safe while other threads allocate.
void SetPageMemoryPolicy();

// Answers page requests off the GUI thread.
//
// Worker threads read the page entry (each through its own CZipEntryReader), decode it with their
// own page loader and turn and scale it to the asked display size. The answer comes back to the
// GUI thread by a queued call, goes into the decoded-page cache, gets the layer and marks
// attached there (the attacher reads them through the book's journaled archive) and is
// delivered by PageLoaded, only when it answers the latest Request: a request superseded by a
// later one is cancelled (or, when it already finished, its answer only feeds the cache), so
// nothing stale is ever delivered. Each Request is answered at most once.
//
// Everything the loader holds counts against the cache's byte bound: the pages it keeps, the
// page on display (the last one delivered) and the pages being made on the workers or waiting
// to be delivered. A worker starts a job only when its pages fit beside those (the least
// recently used kept pages make room for it), or when nothing else is being made.
//
// Reading ahead uses the same requests at low priority. A read-ahead job starts only while at
// least one other worker stays idle, so the reader's request always finds a free worker and
// reading ahead never delays it; a reader's request for a page already being read ahead takes
// that job over instead of starting a second one.
//
// Every member is called on the thread that created the loader (the GUI thread).
class CPageLoader : public QObject
{
    Q_OBJECT
public:
    // Runs on the GUI thread before delivery: fills page.layer and page.marks.
    using Attacher = std::function<void(LoadedPage& page)>;

    // maxBytes: the byte bound of the cache and of everything else the loader holds.
    explicit CPageLoader(int workers = 3, QObject* parent = nullptr, qint64 maxBytes = CPageCache::kDefaultBytes);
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
    // Waits until no job is queued or running (answers may still wait in the event queue).
    bool WaitForIdle(int msecs);
    CPageCache& Cache() { return m_cache; }
    // What the loader holds in memory as it counts it: the cache (the page on display included)
    // and the pages being made or waiting to be delivered. Stays within the cache's byte bound
    // unless a single page is larger.
    qint64 HeldBytes();
    int Workers() const { return m_workerCount; }

signals:
    void PageLoaded(const LoadedPage& page);

private:
    enum Priority
    {
        ReadAheadPriority = 0,
        ReaderPriority = 1,
    };
    struct Job
    {
        PageRequest request;
        LoadedPage decoded;    // from the cache when only the scaling is left to do
        int priority = ReadAheadPriority;
        quint64 deliver = 0;   // the reader's sequence this job answers; 0 for reading ahead
        Finisher finish;       // the loader's finisher when the job was made
        Sizer sizeFor;         // the request's sizer, when it brought one
        std::atomic<bool> cancelled{false}; // no longer wanted: skip what is left
        qint64 charge = 0;     // the bytes counted for it from its start to its delivery
        bool charged = false;
    };
    using JobPtr = std::shared_ptr<Job>;

    void WorkerLoop();
    JobPtr TakeJob(); // with m_mutex held
    // The bytes a job will add while it is made: its decoded page (as large as the last one
    // decoded, unless the job starts from a cached one) and its display image. With m_mutex held.
    qint64 ChargeOf(const Job& job) const;
    // What the loader would hold with the job started (the mutex held).
    qint64 NeedOf(const Job& job) const;
    // On the GUI thread, asked by a worker that has a job it may not start yet: the least
    // recently used pages leave the cache until the job fits.
    void MakeRoom();
    // The room the workers may fill, after the cache changed. Takes m_mutex.
    void UpdateRoom();
    void Deliver(const JobPtr& job, LoadedPage page);
    void Enqueue(const JobPtr& job);
    JobPtr FindJob(const PageRequest& request) const; // queued or running, with m_mutex held
    bool CacheAnswers(const PageRequest& request, LoadedPage& out);
    void Attach(LoadedPage& page) const;

    // The loading itself, on whatever thread calls it; ahead: a page read ahead, which nobody
    // waits for, is scaled on this thread alone (less processor time, more wall clock).
    static LoadedPage Produce(const PageRequest& request, const LoadedPage& decoded, CZipEntryReader& reader,
                              CPagewrightImage& decoder, const std::atomic<bool>& cancelled,
                              const Finisher& finish, const Sizer& sizeFor = {}, bool ahead = false);

    const int m_workerCount;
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

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<JobPtr> m_queue;
    std::vector<JobPtr> m_running;
    int m_idleWorkers = 0;
    qint64 m_inFlight = 0;      // bytes charged to jobs started and not yet delivered
    int m_inFlightJobs = 0;     // those jobs
    qint64 m_room = 0;          // the byte bound less what the cache holds, as last seen
    qint64 m_droppable = 0;     // the bytes of kept pages that may make room, as last seen
    bool m_roomAsked = false;   // a MakeRoom is on its way
    qint64 m_imageEstimate = 0; // the bytes of the last page decoded
    int m_closeReaders = 0; // raised by ForgetBook: workers close their package handles
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
