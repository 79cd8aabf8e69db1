#pragma once
#include <utility>
#if defined(__SANITIZE_THREAD__)
#include <mutex>
#endif

// Qt passes work from thread to thread (its thread pool, queued calls, a thread's finished
// signal) under locks of its own, which ThreadSanitizer cannot see: Qt is not built with it.
// Under the race check these mark a hand-over with a lock it does see (one lock, as Qt's own
// queue is one); in every other build they are nothing.
//
//   ThreadHandOff::Post([&] { pool->start(ThreadHandOff::Received(std::move(work))); });
namespace ThreadHandOff
{
#if defined(__SANITIZE_THREAD__)
// Recursive: the work's wrapper may be moved and dropped inside Post on the posting thread.
inline std::recursive_mutex& Lock()
{
    static std::recursive_mutex lock;
    return lock;
}
#endif

// A point both sides pass: what one thread did before it, another sees after it.
inline void Sync()
{
#if defined(__SANITIZE_THREAD__)
    std::lock_guard lock(Lock());
#endif
}

// Runs post, which hands work to Qt, as one step that the work's start is ordered after.
template <class Poster>
void Post(Poster&& post)
{
#if defined(__SANITIZE_THREAD__)
    std::lock_guard lock(Lock());
#endif
    std::forward<Poster>(post)();
}

#if defined(__SANITIZE_THREAD__)
// The work, run or dropped by the receiving side after passing the lock.
template <class F>
class CReceived
{
public:
    explicit CReceived(F work) : m_work(std::move(work)) {}
    CReceived(const CReceived&) = default;
    CReceived(CReceived&&) = default;
    ~CReceived() { Sync(); }
    void operator()() { Sync(), m_work(); }

private:
    F m_work;
};
#endif

// The work, beginning (and ending, when it is dropped without running) with that ordering.
template <class F>
auto Received(F work)
{
#if defined(__SANITIZE_THREAD__)
    return CReceived<F>(std::move(work));
#else
    return work;
#endif
}
} // namespace ThreadHandOff
