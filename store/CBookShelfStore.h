#pragma once
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include "store/CBookShelfItem.h"

// One bookshelf (offline or online) and its file. Several running copies of the reader may
// share the file: every write first merges in what the file holds now (entries added by other
// copies survive; entries another copy deleted since this store last saw the file are dropped
// here too, unless this store put that book on the shelf since; a file that cannot be read
// whole says nothing about deletions), applies this store's
// deletions, and replaces the file atomically while holding the shelf lock (CShelfLock). The
// destructor writes once more. A write that could not be made (the lock not had, the disk) is
// tried again every kRetryMs, and an entry updated in place is written within kRetryMs, so while
// the event loop runs every change reaches the file within about a second whatever other copies
// do. A file that cannot be read whole is copied aside once a day, as "<file>.damaged-DATE",
// before the first write replaces it. GUI thread.
class CBookShelfStore
{
public:
    static constexpr int kRetryMs = 250;

    // Remembers the path and reads the file; a missing or unreadable file gives an empty shelf.
    explicit CBookShelfStore(const QString& path);
    ~CBookShelfStore();
    CBookShelfStore(const CBookShelfStore&) = delete;
    CBookShelfStore& operator=(const CBookShelfStore&) = delete;

    const QList<CBookShelfItem>& Items() const { return m_items; }
    // Entries deleted since the store was made; each deletes its book from the file at every
    // write, unless the book is put on the shelf again.
    const QList<CBookShelfItem>& Removed() const { return m_removed; }
    const QString& Path() const { return m_path; }
    // True when the file was read and parsed at construction.
    bool IsLoaded() const { return m_loaded; }

    // An entry with the same bookId (case-sensitive) is replaced in place and 0 returned, the
    // file is written shortly; otherwise the copy is appended, the file written and 1 returned.
    // Either way an earlier deletion of that book is forgotten, so the book stays on the shelf.
    int AddOrUpdate(const CBookShelfItem& item);
    // Moves the first entry with that bookId (case-sensitive) to the removed entries and writes
    // the file, whether or not one was found; returns 0.
    int RemoveByBookId(const QString& bookId);
    // Asks "是否要清空书架？" (OK/Cancel): on OK every entry is removed, the file written and 0
    // returned; on Cancel -1 and nothing changes.
    int ClearConfirmed();
    // Merges the file into the list, applies the removed entries and writes: 1 written; 0 when
    // the shelf is now empty (the file is deleted) or when the lock or the write failed (the
    // file stays as it was, and the write is tried again).
    int SaveToFile();
    // Whether a write is due (after a failure or an update in place).
    bool WritePending() const { return m_retry.isActive(); }

private:
    // complete: the file held the whole list (see CXmlStoreLayout::Read).
    static bool ReadShelf(const QString& path, QList<CBookShelfItem>& items,
                          bool* complete = nullptr);
    static QString Key(const QString& bookId) { return bookId.toCaseFolded(); }
    // After the file holds exactly this list.
    void NoteWritten();
    void KeepDamagedAside() const;

    QString m_path;
    QList<CBookShelfItem> m_items;
    QList<CBookShelfItem> m_removed;
    bool m_loaded = false;
    // Book ids (case-folded) the file held when this store last read or wrote it, and the ids
    // this store added or updated since: together they tell another copy's deletion from a
    // book this copy has just shelved.
    QSet<QString> m_seenOnFile;
    QSet<QString> m_touched;
    QTimer m_retry;
};
