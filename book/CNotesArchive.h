#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class CZipArchive;

// Where a book keeps the reader's notes (annotation layers, bookmarks, marks): in the package
// itself, or, for a package that cannot be written, in the book's annotation cache archive
// (documents folder + "ZidEvevs/ann/" + identifier + ".ann"), written through the same journaled
// archive. In cache mode, reads look in the cache first and fall back to the package; an entry
// of zero bytes in the cache stands for a note the reader removed from a page whose package
// still holds it. GUI thread only.
class CNotesArchive
{
public:
    // Notes go into package (not owned; may be null for a book without a package).
    explicit CNotesArchive(CZipArchive* package);
    ~CNotesArchive();
    CNotesArchive(const CNotesArchive&) = delete;
    CNotesArchive& operator=(const CNotesArchive&) = delete;

    // The cache archive of a book identifier, or an empty string when the identifier cannot
    // name a file in the cache folder (empty, separators, "..", control characters).
    static QString CachePathFor(const QString& identifier);

    // Sends notes to the cache archive at path from now on, opening it when it exists (it is
    // created by the first note). False when it exists but cannot be opened for writing.
    bool UseCache(const QString& path);
    bool UsesCache() const { return m_cache != nullptr; }

    // 1 with the entry's bytes, 0 when there is none, -1 when it cannot be read.
    int Extract(const QString& name, QByteArray& out) const;
    // True once the change is durable (or there was nothing to change).
    bool Put(const QString& name, const QByteArray& data);
    bool Remove(const QString& name);
    // What BringHome did.
    struct Homecoming
    {
        int merged = 0;   // notes of the cache now in the package (journaled)
        int keptAside = 0; // notes of the same page where the other side was newer
        QString asidePath; // the archive keeping those, when there are any
        QString error;     // the cache could not be opened or changed: it stays as it was
    };
    // Merges the notes of the cache archive at cachePath into a writable package, each through
    // the package's journal like any edit, then removes the cache. Where both hold a note of
    // the same page and they differ, the newer goes into the package and the other is kept in
    // an archive beside the cache ("<identifier>-kept-DATE.ann"; a package holds one layer per
    // page), which no book reads again by itself. An empty cache entry (a note removed while
    // the package was read only) removes the package's note when it is the newer.
    static Homecoming BringHome(const QString& cachePath, CZipArchive& package);

    // Commits the cache (the package is closed by its owner). False when the commit failed.
    bool Close();
    QString LastError() const;
    // The system's errno behind the last failed change (ENOSPC, EACCES ...), 0 when unknown.
    int LastErrno() const;
    // Whether every change made so far is on disk (in the journal of its archive).
    bool EverythingOnDisk() const;

private:
    bool CreateCacheWith(const QString& name, const QByteArray& data);

    CZipArchive* m_package = nullptr;
    std::unique_ptr<CZipArchive> m_cache;
    QString m_cachePath;
    bool m_cacheExists = false;
    QString m_error;
};
