#pragma once
#include <QImage>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "book/platform/CByteBudget.h"

// The one set of workers that every piece of background work of the reader runs on: the pages
// (the page on display, then reading ahead), the thumbnails and find, and freeing the memory of
// pages let go. One byte budget (CByteBudget) goes with it.
//
// Order: work is taken by priority, and in the order given within one. A higher priority never
// waits behind queued work of a lower one: queued work is passed, and only work already running
// is let finish. Work below Display starts only while another worker stays idle, so the page on
// display always finds a worker at once; each of those priorities runs on at most one worker at a
// time, so reading ahead, thumbnails and find take turns rather than crowding the processors.
//
// Memory: work may bring a charge, the bytes it adds while it is made, asked for just before it
// starts. Work starts only when its charge fits in the budget (CByteBudget::TryCharge); work
// that does not fit holds back everything below it as well (it is first in line). The charge
// stays counted after the work ends until its owner releases it (TakeCharge), once its answer is
// kept or dropped.
//
// Staleness: work is cancelled through its task; queued work then never runs, running work sees
// its flag. Owners drop stale work by comparing their requests (PageRequest's equality) and
// cancelling what no longer matches.
//
// Lifetime: an owner calls Forget before it goes, which cancels its work and waits for the running
// part. The scheduler's destructor cancels everything, drops what is queued without running it
// and joins the workers. Work must not hold the scheduler alive (the last owner would then end it
// on one of its own workers). Constructing one starts its workers and changes nothing else of the
// process.
//
// Thread-safe, except that Forget and WaitForIdle must not be called from work.
class CWorkScheduler
{
public:
    enum Priority
    {
        Freeing = 0,    // memory of pages let go: short, and it gives memory back
        Display = 1,    // the page on display (a PDF page's render at a new size among them)
        ReadAhead = 2,  // the neighbours of the page on display
        Background = 3, // thumbnails and find
    };
    static constexpr int kPriorities = 4;
    static constexpr int kDefaultWorkers = 3;

    class CTask
    {
    public:
        void Cancel() { m_cancelled = true; }
        bool Cancelled() const { return m_cancelled; }
        bool Started() const { return m_started; }
        bool Finished() const { return m_finished; }
        Priority GetPriority() const { return m_priority; }
        // The charge counted since the work started, handed to the caller once (0 after).
        qint64 TakeCharge() { return m_charge.exchange(0); }

    private:
        friend class CWorkScheduler;
        std::function<void(const std::atomic<bool>& cancelled)> m_work;
        std::function<qint64()> m_chargeOf;
        const void* m_owner = nullptr;
        Priority m_priority = Background;
        std::atomic<bool> m_cancelled{false};
        std::atomic<bool> m_started{false};
        std::atomic<bool> m_finished{false};
        std::atomic<qint64> m_charge{0};
    };
    using Ticket = std::shared_ptr<CTask>;
    using Work = std::function<void(const std::atomic<bool>& cancelled)>;
    // Asked with the scheduler's lock held, just before the work would start: cheap, takes no lock.
    using ChargeOf = std::function<qint64()>;

    explicit CWorkScheduler(int workers = kDefaultWorkers, qint64 maxBytes = CByteBudget::kDefaultBytes);
    ~CWorkScheduler();
    CWorkScheduler(const CWorkScheduler&) = delete;
    CWorkScheduler& operator=(const CWorkScheduler&) = delete;

    // The reader's scheduler: made at the first call, gone once its last user lets it go.
    static std::shared_ptr<CWorkScheduler> Shared();
    // The reader's scheduler when one is in use; never makes one.
    static std::shared_ptr<CWorkScheduler> SharedIfAny();

    // Lets go of images on a worker at Freeing priority: when they held the last reference, the
    // pixels are freed there rather than on the caller's thread.
    void Release(QImage a, QImage b = QImage());

    CByteBudget& Budget() { return m_budget; }
    int Workers() const { return int(m_threads.size()); }

    // Queues work of an owner (any tag; Forget finds its work by it).
    Ticket Submit(Priority priority, const void* owner, Work work, ChargeOf chargeOf = {});
    // Queued work moved to another priority, behind what is queued there; nothing when running.
    void Raise(const Ticket& task, Priority priority);
    // Queued work dropped; running work told.
    void Cancel(const Ticket& task);
    // The owner's work cancelled, queued and running; returns once none of it runs.
    void Forget(const void* owner);
    // Waits until none of the owner's work (anyone's, for nullptr) is queued or running. Holders
    // asked for room are asked on this thread meanwhile, as no event loop runs here.
    bool WaitForIdle(const void* owner, int msecs);

    // One piece of work in parts: runs part(0) .. part(count - 1) and returns once all have run.
    // The calling thread runs part 0, then every part no other worker has begun by then; the
    // others are offered to idle workers at the priority meanwhile. A part must not wait for
    // another. Callable from work (it never waits for a part not yet begun) and from any thread.
    void RunParts(Priority priority, const void* owner, int count, const std::function<void(int)>& part);

    int Queued(Priority priority) const;
    int Running(Priority priority) const;

private:
    void WorkerLoop();
    Ticket TakeLocked();
    bool BusyLocked(const void* owner) const;

    CByteBudget m_budget;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Ticket> m_queues[kPriorities];
    std::vector<Ticket> m_running;
    int m_runningOf[kPriorities] = {};
    int m_idleWorkers = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};
