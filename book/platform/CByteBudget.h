#pragma once
#include <QPointer>
#include <QObject>
#include <QtGlobal>
#include <functional>
#include <map>
#include <mutex>

// One byte bound over everything the reader keeps of its pages: the decoded pages each loader's
// cache keeps (the page on display among them), the pages being made on the workers, and the
// thumbnail tiles in memory. Everyone who keeps such bytes is a holder and says how many it
// keeps and how many of them it could let go of; work being made is charged when it starts and
// released by its owner once its answer is kept or dropped (CWorkScheduler charges it).
//
// When work cannot start for want of room while holders could let some go, the holders are asked,
// in order of rank (lowest first: what is cheapest to have back), each on its own thread by a
// queued call: a holder then frees what Shortfall() says and tells its new figures.
//
// A holder's figures change on its own thread. To keep a bound that several threads grow into
// exact, a holder changes what it keeps between BeginSettle and Settle: meanwhile no work is
// charged, so the room the holder sees is not taken from under it.
//
// The bound may be passed in one case only: a piece of work larger than the whole bound starts
// when nothing else is being made and nothing can be let go (a page larger than the bound still
// loads). Peak() is the most ever counted at once.
//
// Thread-safe; holders' calls on their own thread.
class CByteBudget
{
public:
    static constexpr qint64 kDefaultBytes = 256LL * 1024 * 1024;

    explicit CByteBudget(qint64 maxBytes = kDefaultBytes);

    qint64 Max() const { return m_max; }

    // A holder living on context's thread; reclaim runs there when room is wanted (read
    // Shortfall(), let go, tell the figures). Lower ranks are asked first.
    int AddHolder(QObject* context, int rank, std::function<void()> reclaim);
    // The holder's bytes stop counting; no call of its reclaim starts after this.
    void RemoveHolder(int id);
    // What the holder keeps now and how much of that it could let go of.
    void SetHeld(int id, qint64 held, qint64 droppable);
    // Keeps bytes more if they fit beside everything else: false, nothing counted, when not.
    bool TryGrow(int id, qint64 bytes, qint64 droppableAfter);

    // Starts a change of what the holder keeps; gives the bytes counted besides it (the rest of
    // the bound is the most it may keep until Settle). Work is charged again after Settle.
    qint64 BeginSettle(int id);
    // Ends it: the holder's new figures, and bytes charged to its work released in the same step.
    void Settle(int id, qint64 held, qint64 droppable, qint64 released = 0);

    // Charged work that has finished being made and is now kept or gone.
    void Release(qint64 bytes);

    qint64 Held() const;         // everything counted: holders and work being made
    qint64 Droppable() const;    // what the holders could let go of
    qint64 Charged() const;      // the bytes of work being made
    int ChargedJobs() const;     // the pieces of work being made that were charged
    qint64 Peak() const;         // the most counted at once
    // How much the work waiting for room lacks now (0: none waits, or it fits).
    qint64 Shortfall() const;

    // Called whenever the figures change, after the budget's own lock is let go (the scheduler
    // wakes its workers). Set once, before any other call.
    void SetChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    // ---- for the scheduler, with its own lock held ----
    // Whether work of this many bytes may start now. leaveRoom: the work leaves room as large
    // again beside it (a page on display asked for meanwhile must find room too), when what
    // cannot be let go leaves that much at all. Asks the holders for room when they could
    // make it. Drop: work that may be dropped (reading ahead) and can never have room for itself
    // and a page on display beside what cannot be let go.
    enum class Admit
    {
        Start,
        Wait,
        Drop
    };
    Admit TryCharge(qint64 bytes, bool leaveRoom, bool mayDrop);
    // The holders' reclaims run now on this thread (they must all live on it): for a thread
    // that waits with no event loop running. Whether any was waiting to be asked.
    bool ReclaimHere();

private:
    struct Holder
    {
        QPointer<QObject> context;
        int rank = 0;
        std::function<void()> reclaim;
        qint64 held = 0;
        qint64 droppable = 0;
        bool asked = false;
    };
    qint64 HeldLocked() const;
    void NoteLocked();
    void AskLocked();
    void RunReclaim(int id);
    void Changed() const;

    const qint64 m_max;
    mutable std::mutex m_mutex;
    std::map<int, Holder> m_holders;
    int m_nextId = 1;
    qint64 m_charged = 0;
    int m_chargedJobs = 0;
    qint64 m_wanted = 0; // the bytes the work waiting for room would bring, 0 when none
    int m_settling = 0;
    qint64 m_peak = 0;
    std::function<void()> m_changed;
};
