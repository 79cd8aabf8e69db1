/*
 * Counts bytes against one bound as the sum of what the holders report and what is charged for
 * work in progress, added up afresh under m_mutex whenever it is needed. Work asks through
 * TryCharge; if it lacks room that holders could free, the amount wanted is noted and AskLocked
 * queues their reclaims. RunReclaim later calls each one without the lock, so that it can read
 * Shortfall and report through SetHeld or a settle. Changes that may let waiting work start end in
 * Changed, also outside the lock. Every BeginSettle needs its Settle, and every charge is to be
 * given back once.
 */
#include "book/platform/CByteBudget.h"

#include "base/ThreadHandOff.h"

#include <QMetaObject>
#include <algorithm>
#include <vector>

CByteBudget::CByteBudget(qint64 maxBytes) : m_max(maxBytes) {}

int CByteBudget::AddHolder(QObject* context, int rank, std::function<void()> reclaim)
{
    std::lock_guard lock(m_mutex);
    const int id = m_nextId++;
    Holder& holder = m_holders[id];
    holder.context = context;
    holder.rank = rank;
    holder.reclaim = std::move(reclaim);
    return id;
}

void CByteBudget::RemoveHolder(int id)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_holders.erase(id) == 0)
            return;
    }
    Changed();
}

void CByteBudget::SetHeld(int id, qint64 held, qint64 droppable)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_holders.find(id);
        if (it == m_holders.end())
            return;
        it->second.held = held;
        // Capped at held so that TryCharge, which subtracts droppable bytes from the total, does
        // not get a negative fixed part.
        it->second.droppable = std::min(droppable, held);
        NoteLocked();
    }
    Changed();
}

bool CByteBudget::TryGrow(int id, qint64 bytes, qint64 droppableAfter)
{
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_holders.find(id);
        // Refused during any settle, the caller's own included, because the room a settling holder
        // was told of must not shrink.
        if (it == m_holders.end() || m_settling > 0 || HeldLocked() + bytes > m_max)
            return false;
        it->second.held += bytes;
        it->second.droppable = std::min(droppableAfter, it->second.held);
        NoteLocked();
    }
    Changed();
    return true;
}

// m_settling is a count, as several holders may settle at once. It goes up even for an unknown id,
// so Settle must follow in that case too, or TryCharge keeps answering Wait. With 200 bytes
// counted, 50 of them this holder's, the result is 150.
qint64 CByteBudget::BeginSettle(int id)
{
    std::lock_guard lock(m_mutex);
    ++m_settling;
    const auto it = m_holders.find(id);
    return HeldLocked() - (it == m_holders.end() ? 0 : it->second.held);
}

void CByteBudget::Settle(int id, qint64 held, qint64 droppable, qint64 released)
{
    {
        std::lock_guard lock(m_mutex);
        --m_settling;
        if (const auto it = m_holders.find(id); it != m_holders.end())
        {
            it->second.held = held;
            it->second.droppable = std::min(droppable, held);
        }
        // One call ends one charged job, whatever the number of bytes, so a charge must be
        // released whole and not in parts.
        if (released > 0)
        {
            m_charged -= released;
            --m_chargedJobs;
        }
        NoteLocked();
    }
    Changed();
}

void CByteBudget::Release(qint64 bytes)
{
    // TryCharge starts work of zero bytes without counting a job, so there is none to take off
    // here.
    if (bytes <= 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_charged -= bytes;
        --m_chargedJobs;
    }
    Changed();
}

qint64 CByteBudget::HeldLocked() const
{
    qint64 held = m_charged;
    for (const auto& [id, holder] : m_holders)
        held += holder.held;
    return held;
}

// Called with the lock held after figures are changed, so that a peak between two reports is not
// missed.
void CByteBudget::NoteLocked()
{
    m_peak = std::max(m_peak, HeldLocked());
}

qint64 CByteBudget::Held() const
{
    std::lock_guard lock(m_mutex);
    return HeldLocked();
}

qint64 CByteBudget::Droppable() const
{
    std::lock_guard lock(m_mutex);
    qint64 droppable = 0;
    for (const auto& [id, holder] : m_holders)
        droppable += holder.droppable;
    return droppable;
}

qint64 CByteBudget::Charged() const
{
    std::lock_guard lock(m_mutex);
    return m_charged;
}

int CByteBudget::ChargedJobs() const
{
    std::lock_guard lock(m_mutex);
    return m_chargedJobs;
}

qint64 CByteBudget::Peak() const
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

qint64 CByteBudget::Shortfall() const
{
    std::lock_guard lock(m_mutex);
    // With a bound of 256, 240 counted and 30 wanted, 14 are lacking.
    return m_wanted > 0 ? std::max<qint64>(0, HeldLocked() + m_wanted - m_max) : 0;
}

CByteBudget::Admit CByteBudget::TryCharge(qint64 bytes, bool leaveRoom, bool mayDrop)
{
    std::lock_guard lock(m_mutex);
    if (bytes <= 0)
        return Admit::Start;
    // A holder is changing what it keeps: the room it sees is not to be taken meanwhile.
    if (m_settling > 0)
        return Admit::Wait;
    const qint64 held = HeldLocked();
    qint64 droppable = 0;
    for (const auto& [id, holder] : m_holders)
        droppable += holder.droppable;
    // What stays whatever the holders let go of (the page on display).
    const qint64 fixed = held - m_charged - droppable;
    // Say the bound is 100 and 40 are fixed. Work of 40 would need 40 + 80 = 120, so it is dropped
    // if it may be, or else asks for its own 40 only. Work of 20 needs 80, which fits, so it asks
    // for 40 to leave as much again free.
    const bool roomForTwo = fixed + 2 * bytes <= m_max;
    if (leaveRoom && !roomForTwo && mayDrop)
        return Admit::Drop;
    const qint64 wanted = bytes + (leaveRoom && roomForTwo ? bytes : 0);
    if (held + wanted > m_max)
    {
        if (droppable > 0)
        {
            m_wanted = wanted;
            AskLocked();
            return Admit::Wait;
        }
        // Nothing can be let go, but running work will give its bytes back, and its release calls
        // Changed.
        if (m_chargedJobs > 0)
            return Admit::Wait;
        // Larger than the bound itself: it starts alone.
    }
    m_wanted = 0;
    m_charged += bytes;
    ++m_chargedJobs;
    NoteLocked();
    return Admit::Start;
}

void CByteBudget::AskLocked()
{
    std::vector<std::pair<int, int>> order; // rank, id
    // The asked flag keeps a holder from being queued again before its last request has run; a
    // holder whose context object is gone is passed over.
    for (const auto& [id, holder] : m_holders)
        if (holder.droppable > 0 && !holder.asked && holder.context)
            order.emplace_back(holder.rank, id);
    std::sort(order.begin(), order.end());
    for (const auto& [rank, id] : order)
    {
        Holder& holder = m_holders[id];
        holder.asked = true;
        ThreadHandOff::Post(
            [&]
            {
                QMetaObject::invokeMethod(holder.context.data(),
                                          ThreadHandOff::Received([this, id = id] { RunReclaim(id); }),
                                          Qt::QueuedConnection);
            });
    }
}

void CByteBudget::RunReclaim(int id)
{
    std::function<void()> reclaim;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_holders.find(id);
        // ReclaimHere may have served this request before the queued call arrives; the cleared
        // flag makes the later one do nothing.
        if (it == m_holders.end() || !it->second.asked)
            return;
        it->second.asked = false;
        reclaim = it->second.reclaim;
    }
    if (reclaim)
        reclaim();
    Changed();
}

bool CByteBudget::ReclaimHere()
{
    std::vector<std::pair<int, int>> order;
    {
        // Only the ids are gathered under the lock, since RunReclaim takes the same mutex, which
        // cannot be locked twice by one thread.
        std::lock_guard lock(m_mutex);
        for (const auto& [id, holder] : m_holders)
            if (holder.asked)
                order.emplace_back(holder.rank, id);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [rank, id] : order)
        RunReclaim(id);
    return !order.empty();
}

void CByteBudget::Changed() const
{
    if (m_changed)
        m_changed();
}
