#include "book/platform/CPageCache.h"

#include <QThreadPool>

CPageCache::CPageCache(int maxPages, qint64 maxBytes) : m_maxPages(maxPages), m_maxBytes(maxBytes)
{
}

void CPageCache::Erase(List::iterator it)
{
    m_bytes -= it->Bytes();
    m_index.remove(PageKey::Of(it->request));
    ReleaseOffThread(std::move(it->image), std::move(it->scaled));
    m_pages.erase(it);
}

void CPageCache::Trim(qint64 reserve)
{
    while (!m_pages.empty() && m_bytes + reserve > m_maxBytes)
        Erase(std::prev(m_pages.end()));
}

void ReleaseOffThread(QImage a, QImage b)
{
    if (a.isNull() && b.isNull())
        return;
    QThreadPool::globalInstance()->start(
        [a = std::move(a), b = std::move(b)]() mutable
        {
            a = QImage();
            b = QImage();
        });
}

void CPageCache::Insert(const LoadedPage& page)
{
    if (!page.IsLoaded())
        return;
    const PageKey key = PageKey::Of(page.request);
    Remove(key);
    const qint64 bytes = page.Bytes();
    if (bytes > m_maxBytes || m_maxPages <= 0)
        return;
    while (!m_pages.empty() && (Count() >= m_maxPages || m_bytes + bytes > m_maxBytes))
        Erase(std::prev(m_pages.end()));
    LoadedPage kept = page;
    kept.layer.clear();
    kept.marks.clear();
    m_pages.push_front(std::move(kept));
    m_index.insert(key, m_pages.begin());
    m_bytes += bytes;
}

const LoadedPage* CPageCache::Find(const PageKey& key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return nullptr;
    m_pages.splice(m_pages.begin(), m_pages, *it);
    return &m_pages.front();
}

void CPageCache::Remove(const PageKey& key)
{
    if (const auto it = m_index.constFind(key); it != m_index.constEnd())
        Erase(*it);
}

void CPageCache::RemoveBook(const QString& book)
{
    for (auto it = m_pages.begin(); it != m_pages.end();)
    {
        const auto next = std::next(it);
        if (it->request.book == book)
            Erase(it);
        it = next;
    }
}

void CPageCache::Clear()
{
    m_pages.clear();
    m_index.clear();
    m_bytes = 0;
}
