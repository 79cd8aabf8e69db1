#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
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
// changes in one rewrite (a temporary file of ours, synced, renamed over the package, then the
// folder is synced). A journal left by a crash is found by the package's content fingerprint, so
// the next Open commits it even when the package was moved, copied or touched meanwhile. Reads
// see pending changes. Storing content identical to what the package holds is not a change.
//
// Into an opened package only entries a package can hold are stored: page entries built from a
// page code (".WQP", ".ANN", ".XML") and "DOB.XML" and "BookMark.XML" (a package being created
// takes the names its builder gives).
//
// A package that cannot be written, or that another running reader holds, or that is opened
// read only on purpose, opens read only: reads work and see the journaled changes not yet
// committed (applied in memory only), changes are refused, and Close never writes. One process
// writes a package at a time. GUI thread only.
class CZipArchive
{
public:
    // Entries declaring more than this are refused like an unreadable entry.
    static constexpr qint64 kMaxEntrySize = 512LL * 1024 * 1024;
    // Descriptors, bookmark files, layers and marks are small documents; one declaring more is
    // refused before it is inflated.
    static constexpr qint64 kMaxDocumentEntrySize = 64LL * 1024 * 1024;

    enum class OpenMode
    {
        ReadWrite, // read only only when the package cannot be written or is held
        ReadOnly,  // never writes the package, the journal or the commit marker
    };
    enum class ReadOnlyReason
    {
        None,              // writable
        NotWritable,       // no write permission on the file or its folder, or a read-only file system
        HeldByOtherReader, // another running reader has it open for writing
        Requested,         // opened with OpenMode::ReadOnly
        JournalUnreadable, // the package's journal exists but cannot be read (JournalProblem)
        JournalOfAnotherFile, // a copy: the journal's own file is there with the same content (JournalOwner)
    };

    CZipArchive();
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    // The mode Open(path) uses in this process; a program that must never write a package
    // (a reading tool) sets ReadOnly once at start.
    static void SetDefaultOpenMode(OpenMode mode);

    // Opens an existing package; false when it is not a readable ZIP archive (LastError says why).
    bool Open(const QString& path);
    bool Open(const QString& path, OpenMode mode);
    // Creates a new, empty package (it is written by Close).
    bool Create(const QString& path);
    bool IsClosed() const { return m_zip == nullptr; }
    bool IsReadOnly() const { return m_readOnly != ReadOnlyReason::None; }
    ReadOnlyReason GetReadOnlyReason() const { return m_readOnly; }

    // Whether the entry exists (pending changes included).
    bool FindFile(const QString& name) const;
    // 1 with the entry's bytes, 0 when there is no such entry, -1 when it cannot be read or
    // declares more than its kind's bound (LastError says why).
    int ExtractFile(const QString& name, QByteArray& out) const;
    // Stores an entry, replacing one of the same name. True once the change is durable (or
    // there was nothing to change). False for a name a package cannot hold (see IsStorableName).
    bool PutEntry(const QString& name, const QByteArray& data);
    // Removes an entry; true when it is gone durably or was not there. A name a package cannot
    // hold removes nothing: true when no entry answers to it, else false (refused).
    bool DeleteEntry(const QString& name);
    // When the entry was last changed: now for a pending change (it is newer than anything
    // committed), the archive's time otherwise; invalid when there is no such entry.
    QDateTime EntryTime(const QString& name) const;
    // Entry names in archive order, pending additions last.
    QStringList EntryNames() const;
    int PendingChangeCount() const { return static_cast<int>(m_pending.size()); }
    // While open: whether every pending change is in the journal (survives a crash and is
    // committed by the next open). After a failed Close: whether every change that Close could
    // not commit was kept in the journal for the next open; false means some were lost.
    bool PendingChangesJournaled() const;
    // Commits pending changes and closes. False when the commit failed; the journal then keeps
    // the changes for the next open (see PendingChangesJournaled).
    bool Close();
    QString LastError() const { return m_error; }
    // The system's errno behind the last failed change or commit (ENOSPC, EACCES ...), 0 when
    // none is known.
    int LastErrno() const { return m_lastErrno; }
    // After Open: why the package's journal could not be read (empty when it could), and how
    // many changes it held that were damaged and skipped (the rest are applied).
    QString JournalProblem() const { return m_journalProblem; }
    int DamagedJournalChanges() const { return m_damagedJournalChanges; }
    // The file the journal was made for, when this package is a copy of it (a backup) and that
    // file is still there with the same content: its changes are that file's, not this one's.
    QString JournalOwner() const { return m_journalOwner; }
    QString Path() const { return m_path; }
    PackageFingerprint Fingerprint() const { return m_fingerprint; }

    // A page entry name built from a page code (page number 1 or more), or "DOB.XML" or
    // "BookMark.XML".
    static bool IsStorableName(const QString& name);

private:
    bool OpenZip(int flags);
    bool OpenPackage(const QString& path, OpenMode mode);
    void CleanUpAfterKilledCommits() const;
    bool Record(const QString& name, std::optional<QByteArray> data);
    bool CheckName(const QString& name);
    std::optional<qint64> ZipIndex(const QString& name) const;
    void Reset();
    enum class LockResult
    {
        Taken,
        Held,
        Failed
    };
    LockResult TakeWriterLock();
    void ReleaseWriterLock();
    QString MarkerPath() const;

    zip* m_zip = nullptr;
    QString m_path;
    PackageFingerprint m_fingerprint;
    ReadOnlyReason m_readOnly = ReadOnlyReason::None;
    bool m_created = false;
    // flock on a lock file named by the fingerprint: the kernel drops it when the process dies,
    // so a killed reader never leaves the package locked. The file is unlinked while held at
    // close, so lock files do not pile up.
    int m_lockFd = -1;
    QString m_lockPath;
    CPackageJournal m_journal;
    // Upper-cased entry names to their first index, built on the first lookup that misses the
    // exact name, so case-insensitive lookups cost a hash probe instead of a scan.
    mutable QHash<QString, qint64> m_foldedNames;
    mutable bool m_foldedBuilt = false;
    // Pending changes by entry name; an empty optional is a deletion.
    std::map<QString, std::optional<QByteArray>> m_pending;
    // Names whose latest change could not be journaled (kept in memory only).
    QSet<QString> m_unjournaled;
    bool m_closeKeptEverything = true;
    bool m_loggedBadName = false;
    QString m_journalProblem;
    int m_damagedJournalChanges = 0;
    QString m_journalOwner;
    int m_lastErrno = 0;
    mutable QString m_error;
};
