#pragma once
#include <QHash>
#include <list>

#include "book/PageRequest.h"

// Decoded pages by (book, entry, load options), least recently used first out. Bounded both in
// pages and in bytes (image, scaled image and characters); a page larger than the byte bound is
// not kept. Layers and marks are never kept: they may change while the book is open. The pixels
// of pages it drops are freed on another thread (unmapping tens of megabytes takes milliseconds).
// GUI thread only.
class CPageCache
{
public:
    static constexpr int kDefaultPages = 8;
    static constexpr qint64 kDefaultBytes = 256LL * 1024 * 1024;

    explicit CPageCache(int maxPages = kDefaultPages, qint64 maxBytes = kDefaultBytes);

    // Keeps a loaded page (other answers are ignored), replacing one of the same key.
    void Insert(const LoadedPage& page);
    // The page of this key, made most recently used; nullptr when not kept.
    const LoadedPage* Find(const PageKey& key);
    bool Contains(const PageKey& key) const { return m_index.contains(key); }
    void Remove(const PageKey& key);
    // Makes room for reserve bytes more than the cache holds (pages being loaded), dropping the
    // least recently used pages.
    void Trim(qint64 reserve);
    // Drops every page of a book (it closed).
    void RemoveBook(const QString& book);
    void Clear();

    int Count() const { return static_cast<int>(m_pages.size()); }
    qint64 Bytes() const { return m_bytes; }
    int MaxPages() const { return m_maxPages; }
    qint64 MaxBytes() const { return m_maxBytes; }

private:
    using List = std::list<LoadedPage>;
    void Erase(List::iterator it);

    int m_maxPages;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    List m_pages; // most recently used first
    QHash<PageKey, List::iterator> m_index;
};

// Lets go of the images on a pool thread: when they held the last reference, the pixels are
// freed there rather than on the caller's thread.
void ReleaseOffThread(QImage a, QImage b = QImage());
