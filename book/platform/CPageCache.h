#pragma once
#include <QHash>
#include <algorithm>
#include <functional>
#include <list>

#include "base/PageRequest.h"

// Decoded pages by (book, entry, load options), least recently used first out. Bounded both in
// pages and in bytes (image, scaled image and characters); a page larger than the byte bound is
// not kept. The page on display counts against both bounds: its memory is held while it is
// shown whether the cache keeps it or not, so it is never dropped for another page, and once
// another page is shown it stays as the most recently used one. Layers and marks are never kept:
// they may change while the book is open. The pixels of pages it drops go to its releaser, which
// frees them on another thread (unmapping tens of megabytes takes milliseconds); without one they
// are freed at once. GUI thread only.
//
// Where the bytes are shared with others (one budget over several holders), the owner narrows
// the byte bound for a while with SetLimit: what the cache may keep beside the others.
class CPageCache
{
public:
    // The page on display and its neighbours either way (the one left, the next read ahead):
    // pages are kept at the size they are shown, and one further away is soon made again.
    static constexpr int kDefaultPages = 3;
    static constexpr qint64 kDefaultBytes = 256LL * 1024 * 1024;

    explicit CPageCache(int maxPages = kDefaultPages, qint64 maxBytes = kDefaultBytes);

    // Keeps a loaded page (other answers are ignored), replacing one of the same key (but not
    // the page on display).
    void Insert(const LoadedPage& page);
    // The page now on display (a loaded page; anything else shows none). When the cache keeps it
    // already, that page becomes the one on display; the one shown before is kept as the most
    // recently used page, room permitting.
    void Show(const LoadedPage& page);
    // The page on display; nullptr when none.
    const LoadedPage* Shown() const { return m_hasShown ? &m_shown : nullptr; }
    // The page of this key, made most recently used (or the page on display); nullptr when not
    // kept.
    const LoadedPage* Find(const PageKey& key);
    bool Contains(const PageKey& key) const { return m_index.contains(key) || IsShown(key); }
    // Drops the kept page of this key; the page on display stays.
    void Remove(const PageKey& key);
    // Makes room for reserve bytes more than the cache holds (pages being loaded), dropping the
    // least recently used pages; the page on display stays.
    void Trim(qint64 reserve);
    // Keeps room for that many pages being made, which will be kept when they come: the least
    // recently used pages go now rather than when they come, so a page being made never sits in
    // memory beside the page it will push out. The page on display stays.
    void Reserve(int pages);
    int Reserved() const { return m_reserved; }
    // Drops every page of a book (it closed), the one on display too.
    void RemoveBook(const QString& book);
    // Drops every kept page, freeing them on the calling thread; the page on display stays (it
    // is in memory while shown).
    void Clear();

    // The most it may keep for now (at most the byte bound); pages beyond it leave at the next
    // Insert or Trim.
    void SetLimit(qint64 bytes) { m_limit = std::min(bytes, m_maxBytes); }
    qint64 Limit() const { return m_limit; }
    // Takes the pixels of every page it lets go of (a page on display replaced, pages dropped).
    using Releaser = std::function<void(QImage image, QImage scaled)>;
    void SetReleaser(Releaser releaser) { m_releaser = std::move(releaser); }

    // Pages and bytes held, the page on display included.
    int Count() const { return static_cast<int>(m_pages.size()) + (m_hasShown ? 1 : 0); }
    qint64 Bytes() const { return m_bytes; }
    int MaxPages() const { return m_maxPages; }
    qint64 MaxBytes() const { return m_maxBytes; }

private:
    using List = std::list<LoadedPage>;
    void Erase(List::iterator it);
    bool IsShown(const PageKey& key) const { return m_hasShown && PageKey::Of(m_shown.request) == key; }
    void DropShown();
    void Release(QImage image, QImage scaled);
    // The page on display, no longer counted or shown (an empty page when none).
    LoadedPage TakeShown();

    int m_maxPages;
    qint64 m_maxBytes;
    qint64 m_limit;
    qint64 m_bytes = 0;
    int m_reserved = 0; // pages being made, kept room for
    Releaser m_releaser;
    List m_pages; // most recently used first
    QHash<PageKey, List::iterator> m_index;
    LoadedPage m_shown;
    bool m_hasShown = false;
};

// Lets go of the images on the reader's scheduler (CWorkScheduler::Release), or here and now
// when none is in use.
void ReleaseOffThread(QImage a, QImage b = QImage());
