// What a page loader's jobs are charged, how its cache keeps within the one byte budget it shares,
// and the readers its jobs borrow.
#include "book/platform/CPageLoader.h"

qint64 CPageLoader::ChargeOf(const Job& job) const
{
    const QSize display = job.request.displaySize;
    const qint64 scaled = display.isValid() ? qint64(display.width()) * display.height() * 4 : 0;
    return (job.decoded.image.isNull() ? m_imageEstimate.load() : 0) + scaled;
}

void CPageLoader::BeginCacheChange(qint64 released)
{
    // Everything else the budget counts stays where it is meanwhile: the cache may fill the rest.
    const qint64 others = m_scheduler->Budget().BeginSettle(m_holder) - released;
    m_cache.SetLimit(m_cache.MaxBytes() - others);
}

void CPageLoader::EndCacheChange(qint64 released)
{
    const LoadedPage* shown = m_cache.Shown();
    m_scheduler->Budget().Settle(m_holder, m_cache.Bytes(), m_cache.Bytes() - (shown ? shown->Bytes() : 0),
                                 released);
}

void CPageLoader::TellBudget()
{
    const LoadedPage* shown = m_cache.Shown();
    m_scheduler->Budget().SetHeld(m_holder, m_cache.Bytes(), m_cache.Bytes() - (shown ? shown->Bytes() : 0));
}

void CPageLoader::MakeRoom()
{
    const qint64 shortfall = m_scheduler->Budget().Shortfall();
    if (shortfall <= 0)
        return;
    BeginCacheChange();
    m_cache.SetLimit(m_cache.Bytes() - shortfall);
    m_cache.Trim(0);
    EndCacheChange();
}

void CPageLoader::ReserveForJobs()
{
    // Every job under way may bring a page for the cache, a cancelled one that has started too.
    const int pages = int(m_jobs.size());
    if (pages == m_cache.Reserved())
        return;
    BeginCacheChange();
    m_cache.Reserve(pages);
    EndCacheChange();
}

qint64 CPageLoader::HeldBytes()
{
    TellBudget();
    return m_scheduler->Budget().Held();
}

void CPageLoader::Release(QImage a, QImage b)
{
    // Unmapping a page's pixels takes milliseconds: done on a worker, ahead of any other work.
    m_scheduler->Release(std::move(a), std::move(b));
}

std::unique_ptr<CPageLoader::Tools> CPageLoader::LendTools()
{
    std::unique_ptr<Tools> tools;
    std::lock_guard lock(m_toolsMutex);
    if (m_tools.empty())
    {
        tools = std::make_unique<Tools>();
        tools->closedAt = m_closeReaders;
        return tools;
    }
    tools = std::move(m_tools.back());
    m_tools.pop_back();
    return tools;
}

void CPageLoader::ReturnTools(std::unique_ptr<Tools> tools)
{
    std::lock_guard lock(m_toolsMutex);
    if (tools->closedAt != m_closeReaders)
    {
        tools->reader.Close();
        tools->closedAt = m_closeReaders;
    }
    m_tools.push_back(std::move(tools));
}
