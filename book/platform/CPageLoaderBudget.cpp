// Which job a page loader's worker takes next, and the one byte budget that the kept pages and
// the pages being made share: a job starts only when its pages fit.
#include "book/platform/CPageLoader.h"

#include "base/ThreadHandOff.h"

#include <QMetaObject>

CPageLoader::JobPtr CPageLoader::TakeJob()
{
    if (m_queue.empty())
        return nullptr;
    // The queue is kept in order: reader jobs first, then by sequence.
    const JobPtr& front = m_queue.front();
    if (front->priority == ReadAheadPriority && m_idleWorkers < 2 && m_workerCount > 1)
        return nullptr;
    // A job starts only when its pages fit beside what is held already, kept pages making room
    // for it first. When none is left to drop and nothing else is being made it starts anyway,
    // so a page larger than the bound still loads.
    // A page read ahead leaves room for a page the reader may ask for meanwhile, so reading
    // ahead never keeps the reader's page waiting; one that cannot have that room is not read
    // ahead at all.
    const qint64 charge = ChargeOf(*front);
    const bool ahead = front->priority == ReadAheadPriority;
    const qint64 need = NeedOf(*front);
    if (need > m_room)
    {
        if (m_droppable > 0)
        {
            if (!m_roomAsked)
            {
                m_roomAsked = true;
                ThreadHandOff::Post(
                    [&]
                    {
                        QMetaObject::invokeMethod(
                            this, ThreadHandOff::Received([this] { MakeRoom(); }), Qt::QueuedConnection);
                    });
                m_idle.notify_all();
            }
            return nullptr;
        }
        if (ahead && need - m_inFlight > m_room)
        {
            front->cancelled = true;
            m_queue.pop_front();
            m_idle.notify_all();
            return TakeJob();
        }
        if (m_inFlightJobs > 0)
            return nullptr;
    }
    JobPtr job = front;
    m_queue.pop_front();
    job->charge = charge;
    job->charged = true;
    m_inFlight += charge;
    ++m_inFlightJobs;
    return job;
}

qint64 CPageLoader::ChargeOf(const Job& job) const
{
    const QSize display = job.request.displaySize;
    const qint64 scaled = display.isValid() ? qint64(display.width()) * display.height() * 4 : 0;
    return (job.decoded.image.isNull() ? m_imageEstimate : 0) + scaled;
}

qint64 CPageLoader::NeedOf(const Job& job) const
{
    // A page read ahead also leaves room for one the reader may ask for meanwhile.
    const qint64 charge = ChargeOf(job);
    return m_inFlight + charge + (job.priority == ReadAheadPriority ? charge : 0);
}

void CPageLoader::MakeRoom()
{
    qint64 need = 0;
    {
        std::lock_guard lock(m_mutex);
        m_roomAsked = false;
        if (!m_queue.empty())
            need = NeedOf(*m_queue.front());
    }
    m_cache.Trim(need);
    UpdateRoom();
    // The job starts now, or when the pages being made are delivered.
    m_wake.notify_all();
}

qint64 CPageLoader::HeldBytes()
{
    std::lock_guard lock(m_mutex);
    return m_cache.Bytes() + m_inFlight;
}

void CPageLoader::UpdateRoom()
{
    const LoadedPage* shown = m_cache.Shown();
    std::lock_guard lock(m_mutex);
    m_room = m_cache.MaxBytes() - m_cache.Bytes();
    m_droppable = m_cache.Bytes() - (shown ? shown->Bytes() : 0);
}
