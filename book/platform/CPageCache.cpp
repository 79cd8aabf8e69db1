/*
 * Holds decoded pages in a list, most recently used first, with an index from page key to list
 * position; the page on display sits outside both but counts in the same byte total. Pages enter
 * through Insert or Show and leave from the back when room is short. An entry added to or taken
 * from the list must be matched in the index and the byte total, or lookups dangle and the bounds
 * drift.
 */
#include "book/platform/CPageCache.h"

#include <utility>

CPageCache::CPageCache(int maxPages, qint64 maxBytes) : m_maxPages(maxPages), m_maxBytes(maxBytes), m_limit(maxBytes)
{
}

void CPageCache::Release(QImage image, QImage scaled)
{
    if (m_releaser)
        m_releaser(std::move(image), std::move(scaled));
}

void CPageCache::Erase(List::iterator it)
{
    // Size and key are read before the images are moved out and the node is freed.
    m_bytes -= it->Bytes();
    m_index.remove(PageKey::Of(it->request));
    Release(std::move(it->image), std::move(it->scaled));
    m_pages.erase(it);
}

void CPageCache::Trim(qint64 reserve)
{
    // Ends with the list empty even if the page on display alone exceeds the limit.
    while (!m_pages.empty() && m_bytes + reserve > m_limit)
        Erase(std::prev(m_pages.end()));
}

void CPageCache::Reserve(int pages)
{
    m_reserved = std::max(0, pages);
    while (!m_pages.empty() && Count() + m_reserved > m_maxPages)
        Erase(std::prev(m_pages.end()));
}

void CPageCache::Insert(const LoadedPage& page)
{
    if (!page.IsLoaded())
        return;
    const PageKey key = PageKey::Of(page.request);
    Remove(key);
    const qint64 bytes = page.Bytes();
    // With 3 pages allowed, one shown, one kept and one reserved, 2 + 1 >= 3 is full: the kept
    // page goes and the new one takes its place.
    const auto full = [&] { return Count() + m_reserved >= m_maxPages || m_bytes + bytes > m_limit; };
    while (!m_pages.empty() && full())
        Erase(std::prev(m_pages.end()));
    // Too large beside the page on display, or no room at all.
    if (full())
        return;
    LoadedPage kept = page;
    kept.layer.clear();
    kept.marks.clear();
    m_pages.push_front(std::move(kept));
    m_index.insert(key, m_pages.begin());
    m_bytes += bytes;
}

void CPageCache::Show(const LoadedPage& page)
{
    // Read first, since TakeShown clears the flag.
    const bool hadShown = m_hasShown;
    LoadedPage before = TakeShown();
    if (page.IsLoaded())
    {
        const PageKey key = PageKey::Of(page.request);
        const auto it = m_index.constFind(key);
        if (it != m_index.constEnd() && (*it)->image.cacheKey() == page.image.cacheKey() &&
            (*it)->scaled.cacheKey() == page.scaled.cacheKey())
        {
            // The kept page itself goes on display: counted once.
            m_shown = std::move(**it);
            // Counted from m_shown, as the list entry has just been moved from; the index entry
            // goes last because it supplies the list position.
            m_bytes -= m_shown.Bytes();
            m_pages.erase(*it);
            m_index.remove(key);
        }
        else
        {
            m_shown = page;
            m_shown.layer.clear();
            m_shown.marks.clear();
        }
        m_shown.fromCache = false;
        m_bytes += m_shown.Bytes();
        m_hasShown = true;
    }
    // The page left is the likeliest to be asked for again (turning back).
    if (hadShown && !m_index.contains(PageKey::Of(before.request)) && !IsShown(PageKey::Of(before.request)))
        Insert(before);
    // If Insert kept the page, its copy shares these pixels, so only a reference is dropped here.
    Release(std::move(before.image), std::move(before.scaled));
}

LoadedPage CPageCache::TakeShown()
{
    if (!m_hasShown)
        return LoadedPage();
    m_bytes -= m_shown.Bytes();
    m_hasShown = false;
    return std::exchange(m_shown, LoadedPage());
}

void CPageCache::DropShown()
{
    LoadedPage shown = TakeShown();
    Release(std::move(shown.image), std::move(shown.scaled));
}

const LoadedPage* CPageCache::Find(const PageKey& key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return IsShown(key) ? &m_shown : nullptr;
    // Splicing relinks the node without invalidating its iterator, so the index stays right.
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
    if (m_hasShown && m_shown.request.book == book)
        DropShown();
    for (auto it = m_pages.begin(); it != m_pages.end();)
    {
        // Taken beforehand, because Erase invalidates it.
        const auto next = std::next(it);
        if (it->request.book == book)
            Erase(it);
        it = next;
    }
}

void CPageCache::Clear()
{
    // Freed here and now: nothing is left to free while the next pages are made.
    m_pages.clear();
    m_index.clear();
    m_bytes = m_hasShown ? m_shown.Bytes() : 0;
}
