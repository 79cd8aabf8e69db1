#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

#include "book/platform/CPackageJournal.h"

struct zip;

// A book package on disk, over libzip.
//
// Changes never wait for a rewrite of the package: PutEntry and DeleteEntry record the change in
// memory and in a write-ahead journal (synced before they return), and Close commits all pending
// changes in one rewrite (libzip's temporary file and rename, then the file and its folder are
// synced). A journal left by a crash is replayed by the next Open, so a stored change survives a
// kill of the reader. Reads see pending changes. Storing content identical to what the package
// holds is not a change.
//
// A package that cannot be written (permissions, or another running reader holds it) opens read
// only: reads work, changes are refused. One process writes a package at a time; its lock also
// tells that libzip temporary files of the package found at open were left by a killed commit.
// GUI thread only.
class CZipArchive
{
public:
    // Entries declaring more than this are refused like an unreadable entry.
    static constexpr qint64 kMaxEntrySize = 512LL * 1024 * 1024;

    CZipArchive();
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // Opens an existing package; false when it is not a readable ZIP archive.
    bool Open(const QString& path);
    // Creates a new, empty package (it is written by Close).
    bool Create(const QString& path);
    bool IsClosed() const { return m_zip == nullptr; }
    bool IsReadOnly() const { return m_readOnly; }

    // Whether the entry exists (pending changes included).
    bool FindFile(const QString& name) const;
    // 1 with the entry's bytes, 0 when there is no such entry, -1 when it cannot be read.
    int ExtractFile(const QString& name, QByteArray& out) const;
    // Stores an entry, replacing one of the same name. True once the change is durable (or
    // there was nothing to change).
    bool PutEntry(const QString& name, const QByteArray& data);
    // Removes an entry; true when it is gone durably or was not there.
    bool DeleteEntry(const QString& name);
    // Entry names in archive order, pending additions last.
    QStringList EntryNames() const;
    int PendingChangeCount() const { return static_cast<int>(m_pending.size()); }
    // Commits pending changes and closes. False when the commit failed; the journal then keeps
    // the changes for the next open.
    bool Close();
    QString LastError() const { return m_error; }
    QString Path() const { return m_path; }

private:
    bool OpenZip(int flags);
    void RemoveStaleTemporaries() const;
    bool Record(const QString& name, std::optional<QByteArray> data);
    std::optional<qint64> ZipIndex(const QString& name) const;
    void Reset();
    bool TakeWriterLock();

    zip* m_zip = nullptr;
    QString m_path;
    QString m_journalPath;
    PackageIdentity m_identity;
    bool m_readOnly = false;
    bool m_created = false;
    // flock on a lock file beside the journal: the kernel drops it when the process dies, so a
    // killed reader never leaves the package locked.
    int m_lockFd = -1;
    CPackageJournal m_journal;
    // Upper-cased entry names to their first index, built on the first lookup that misses the
    // exact name, so case-insensitive lookups cost a hash probe instead of a scan.
    mutable QHash<QString, qint64> m_foldedNames;
    mutable bool m_foldedBuilt = false;
    // Pending changes by entry name; an empty optional is a deletion.
    std::map<QString, std::optional<QByteArray>> m_pending;
    mutable QString m_error;
};
