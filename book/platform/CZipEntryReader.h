#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <sys/types.h>

struct zip;

// Reads entries of a package file through a libzip handle of its own, opened read only.
//
// The package's CZipArchive belongs to the GUI thread; a page worker reads page images through
// one of these instead. It sees the file as stored, not the changes pending in the archive's
// journal: right for page images, which the reader never changes, wrong for layers, marks and
// bookmarks, which are read through the archive. Entries larger than CZipArchive::kMaxEntrySize
// are refused as unreadable. Names are found exactly, then ignoring case, like the archive.
//
// Confined to one thread at a time (libzip handles are not shared); one per worker.
class CZipEntryReader
{
public:
    CZipEntryReader() = default;
    ~CZipEntryReader();
    CZipEntryReader(const CZipEntryReader&) = delete;
    CZipEntryReader& operator=(const CZipEntryReader&) = delete;

    // Opens the package, or keeps the handle when it is already open on the same file. A package
    // replaced on disk (a commit renames a new file over it) is opened again.
    bool Open(const QString& path);
    void Close();
    bool IsOpen() const { return m_zip != nullptr; }
    QString Path() const { return m_path; }

    // 1 with the entry's bytes, 0 when there is no such entry, -1 when it cannot be read (not
    // open, too large, damaged).
    int Read(const QString& name, QByteArray& out);
    bool Contains(const QString& name);

private:
    qint64 Index(const QString& name);

    zip* m_zip = nullptr;
    QString m_path;
    // The file the handle reads: device, inode, size and change time at open.
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
    qint64 m_changed = 0;
    QHash<QString, qint64> m_folded;
    bool m_foldedBuilt = false;
};
