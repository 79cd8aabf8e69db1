#include "book/platform/CWorkScheduler.h"

#include <algorithm>
#include <chrono>

CWorkScheduler::CWorkScheduler(int workers, qint64 maxBytes) : m_budget(maxBytes)
{
    m_budget.SetChanged(
        [this]
        {
            // Taken and let go so a worker between its look and its wait cannot miss the change.
            { std::lock_guard lock(m_mutex); }
            m_wake.notify_all();
            m_idle.notify_all();
        });
    const int count = std::max(workers, 1);
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { WorkerLoop(); });
}

CWorkScheduler::~CWorkScheduler()
{
    std::deque<Ticket> dropped[kPriorities];
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        for (const Ticket& task : m_running)
            task->Cancel();
        for (int p = 0; p < kPriorities; ++p)
            dropped[p].swap(m_queues[p]);
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads)
        t.join();
    // The queued work's captures go here, after the workers, with no lock held.
}

namespace
{
std::mutex g_sharedMutex;
std::weak_ptr<CWorkScheduler> g_shared;
} // namespace

std::shared_ptr<CWorkScheduler> CWorkScheduler::SharedIfAny()
{
    std::lock_guard lock(g_sharedMutex);
    return g_shared.lock();
}

void CWorkScheduler::Release(QImage a, QImage b)
{
    if (a.isNull() && b.isNull())
        return;
    Submit(Freeing, nullptr,
           [a = std::move(a), b = std::move(b)](const std::atomic<bool>&) mutable
           {
               a = QImage();
               b = QImage();
           });
}

void ReleaseOffThread(QImage a, QImage b)
{
    if (const std::shared_ptr<CWorkScheduler> scheduler = CWorkScheduler::SharedIfAny())
        scheduler->Release(std::move(a), std::move(b));
}

std::shared_ptr<CWorkScheduler> CWorkScheduler::Shared()
{
    std::lock_guard lock(g_sharedMutex);
    std::shared_ptr<CWorkScheduler> scheduler = g_shared.lock();
    if (!scheduler)
    {
        scheduler = std::make_shared<CWorkScheduler>();
        g_shared = scheduler;
    }
    return scheduler;
}

CWorkScheduler::Ticket CWorkScheduler::Submit(Priority priority, const void* owner, Work work, ChargeOf chargeOf)
{
    auto task = std::make_shared<CTask>();
    task->m_work = std::move(work);
    task->m_chargeOf = std::move(chargeOf);
    task->m_owner = owner;
    task->m_priority = priority;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop)
        {
            task->Cancel();
            task->m_finished = true;
            return task;
        }
        m_queues[priority].push_back(task);
    }
    m_wake.notify_all();
    return task;
}

void CWorkScheduler::Raise(const Ticket& task, Priority priority)
{
    {
        std::lock_guard lock(m_mutex);
        std::deque<Ticket>& from = m_queues[task->m_priority];
        const auto it = std::find(from.begin(), from.end(), task);
        if (it == from.end())
            return;
        from.erase(it);
        task->m_priority = priority;
        m_queues[priority].push_back(task);
    }
    m_wake.notify_all();
}

void CWorkScheduler::Cancel(const Ticket& task)
{
    if (!task)
        return;
    Ticket dropped;
    {
        std::lock_guard lock(m_mutex);
        task->Cancel();
        std::deque<Ticket>& queue = m_queues[task->m_priority];
        if (const auto it = std::find(queue.begin(), queue.end(), task); it != queue.end())
        {
            dropped = *it;
            queue.erase(it);
            task->m_finished = true;
        }
    }
    m_wake.notify_all();
    m_idle.notify_all();
}

void CWorkScheduler::Forget(const void* owner)
{
    std::vector<Ticket> dropped;
    std::unique_lock lock(m_mutex);
    const auto running = [&] {
        return std::any_of(m_running.begin(), m_running.end(), [&](const Ticket& t) { return t->m_owner == owner; });
    };
    // Work that queues more work of its owner as it ends (a search's next step) is caught on the
    // next round.
    do
    {
        for (std::deque<Ticket>& queue : m_queues)
            for (auto it = queue.begin(); it != queue.end();)
            {
                if ((*it)->m_owner == owner)
                {
                    (*it)->Cancel();
                    (*it)->m_finished = true;
                    dropped.push_back(std::move(*it));
                    it = queue.erase(it);
                }
                else
                    ++it;
            }
        for (const Ticket& task : m_running)
            if (task->m_owner == owner)
                task->Cancel();
        m_idle.wait(lock, [&] { return !running(); });
    } while (BusyLocked(owner));
    lock.unlock();
    m_wake.notify_all();
    // The dropped work's captures are destroyed here, with no lock held.
}

bool CWorkScheduler::BusyLocked(const void* owner) const
{
    const auto mine = [&](const Ticket& t) { return !owner || t->m_owner == owner; };
    if (std::any_of(m_running.begin(), m_running.end(), mine))
        return true;
    for (const std::deque<Ticket>& queue : m_queues)
        if (std::any_of(queue.begin(), queue.end(), mine))
            return true;
    return false;
}

bool CWorkScheduler::WaitForIdle(const void* owner, int msecs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(msecs);
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        if (!BusyLocked(owner))
            return true;
        lock.unlock();
        // Work waiting for room that only this thread's holders can make.
        const bool asked = m_budget.ReclaimHere();
        lock.lock();
        if (asked)
            continue;
        if (m_idle.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
                              [&] { return !BusyLocked(owner); }))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

int CWorkScheduler::Queued(Priority priority) const
{
    std::lock_guard lock(m_mutex);
    return int(m_queues[priority].size());
}

int CWorkScheduler::Running(Priority priority) const
{
    std::lock_guard lock(m_mutex);
    return m_runningOf[priority];
}

CWorkScheduler::Ticket CWorkScheduler::TakeLocked()
{
    for (int p = 0; p < kPriorities; ++p)
    {
        std::deque<Ticket>& queue = m_queues[p];
        while (!queue.empty() && queue.front()->Cancelled())
        {
            queue.front()->m_finished = true;
            queue.pop_front();
        }
        if (queue.empty())
            continue;
        const bool low = p > Display;
        if (low)
        {
            // A worker is always left for the page on display; below it, one at a time each.
            if (m_idleWorkers < 2 && m_threads.size() > 1)
                return nullptr;
            if (m_runningOf[p] > 0)
                continue;
        }
        const Ticket& front = queue.front();
        const qint64 charge = front->m_chargeOf ? front->m_chargeOf() : 0;
        // Reading ahead leaves room for the page on display; thumbnails and find, which must not
        // make the holders let go of their own tiles for more of them, ask for their own only.
        switch (m_budget.TryCharge(charge, p == ReadAhead, p == ReadAhead))
        {
        case CByteBudget::Admit::Wait:
            // First in line: nothing after it starts before it (memory is taken in order).
            return nullptr;
        case CByteBudget::Admit::Drop:
            front->Cancel();
            front->m_finished = true;
            queue.pop_front();
            m_idle.notify_all();
            return TakeLocked();
        case CByteBudget::Admit::Start: break;
        }
        Ticket task = front;
        queue.pop_front();
        task->m_charge = std::max<qint64>(charge, 0);
        task->m_started = true;
        return task;
    }
    return nullptr;
}

void CWorkScheduler::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    ++m_idleWorkers;
    for (;;)
    {
        Ticket task;
        m_wake.wait(lock, [&] { return m_stop || (task = TakeLocked()) != nullptr; });
        if (m_stop)
            break;
        --m_idleWorkers;
        const int priority = task->m_priority;
        ++m_runningOf[priority];
        m_running.push_back(task);
        lock.unlock();

        task->m_work(task->m_cancelled);
        // Its captures go now, on this thread, not when the last ticket does.
        task->m_work = nullptr;
        task->m_chargeOf = nullptr;

        lock.lock();
        task->m_finished = true;
        m_running.erase(std::find(m_running.begin(), m_running.end(), task));
        --m_runningOf[priority];
        ++m_idleWorkers;
        // A worker coming free may let low work start; waiters for idleness look too.
        m_wake.notify_all();
        m_idle.notify_all();
    }
    --m_idleWorkers;
}

void CWorkScheduler::RunParts(Priority priority, const void* owner, int count, const std::function<void(int)>& part)
{
    if (count < 2)
    {
        if (count == 1)
            part(0);
        return;
    }
    // Each part is run by whoever claims it first; the offered work that comes too late does
    // nothing, and touches part only once it has claimed one, while this call still waits.
    struct Parts
    {
        explicit Parts(int n, const std::function<void(int)>& p) : part(p), claimed(n) {}
        const std::function<void(int)>& part;
        std::vector<std::atomic<bool>> claimed;
        std::mutex mutex;
        std::condition_variable done;
        int finished = 0;
        void Run(int i)
        {
            if (claimed[i].exchange(true))
                return;
            part(i);
            std::lock_guard lock(mutex);
            ++finished;
            done.notify_all();
        }
    };
    const auto parts = std::make_shared<Parts>(count, part);
    std::vector<Ticket> offered;
    offered.reserve(count - 1);
    for (int i = 1; i < count; ++i)
        offered.push_back(Submit(priority, owner, [parts, i](const std::atomic<bool>&) { parts->Run(i); }));
    for (int i = 0; i < count; ++i)
        parts->Run(i);
    for (const Ticket& task : offered)
        Cancel(task);
    std::unique_lock lock(parts->mutex);
    parts->done.wait(lock, [&] { return parts->finished == count; });
}
