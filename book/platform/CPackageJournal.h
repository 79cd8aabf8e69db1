#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What identifies a package for its journal: a digest of the file's size and of its central
// directory (every entry's name, CRC, sizes and offsets, and the archive comment). A copy, a move
// or a touch keeps it; a commit changes it. So a journal follows the package's content, not its
// path or inode.
struct PackageFingerprint
{
    QByteArray digest; // 20 bytes; empty when the file has no readable central directory
    bool IsValid() const { return digest.size() == 20; }
    QString Hex() const { return QString::fromLatin1(digest.toHex()); }
    bool operator==(const PackageFingerprint&) const = default;
    // Reads the archive's tail through fd (the file position is not used).
    static PackageFingerprint OfFile(int fd);
    static PackageFingerprint Of(const QString& path);
};

// A write-ahead journal of the changes made to one package content since it was last committed.
// Each change is appended and synced before the call returns, so it survives a crash or kill of
// the reader; the next open of a package with that fingerprint, by any path, replays it. Records
// carry a magic, their lengths and a CRC: a torn last record is ignored, an append that fails
// part way is cut back, and a record damaged later costs only itself (the reader finds the next
// whole record after it; a damaged header costs none). A journal that exists but cannot be read
// is never removed or replaced.
//
// Journals live in the user's state folder as "journal/<fingerprint>.jnl". One that no package
// opens again is removed once it has not been seen for kExpiryDays.
//
// File layout (little endian): "QVXJ" u32 version(2), 20 bytes fingerprint, u32 pathLength,
// path bytes (UTF-8, where the package was when the journal was started), u32 crc of everything
// before it; then records: u32 magic "RECD", u8 op (1 put, 2 delete), u32 nameLength,
// u32 dataLength, name (UTF-8), data, u32 crc of op..data.
class CPackageJournal
{
public:
    static constexpr int kExpiryDays = 90;

    struct Record
    {
        QString name;
        std::optional<QByteArray> data; // empty optional: the entry is deleted
    };

    // What `qvxtool journal list` shows of one journal.
    struct Info
    {
        QString journalPath;
        QString packagePath;
        PackageFingerprint fingerprint;
        QStringList changedEntries; // latest change per entry, in journal order
        QDateTime lastSeen;
        bool readable = false;
        int damagedChanges = 0;
    };

    // What an open finds in the journal of its package.
    struct Replayed
    {
        std::vector<Record> records;
        // The journal exists but cannot be read (permission, disk): it is left alone, and a
        // writer must not append to or commit over it. reason says why, in Chinese.
        bool unreadable = false;
        QString reason;
        // Changes the journal held that could not be read back (damage); counted, not shown.
        int damagedChanges = 0;
        // Where the damaged journal was kept aside, when it was.
        QString keptAside;
        // Where the package was when the journal was started (empty when the header is damaged).
        QString packagePath;
    };

    CPackageJournal() = default;
    ~CPackageJournal();
    CPackageJournal(const CPackageJournal&) = delete;
    CPackageJournal& operator=(const CPackageJournal&) = delete;

    // The folder holding journals, commit markers and writer locks (created on demand).
    static QString Folder();
    static QString JournalPathFor(const PackageFingerprint& fingerprint);

    // The journal of a package with this fingerprint (no records when there is none).
    // writer: the caller holds the package's writer lock, so a torn tail is a crash's and is cut
    // off, a header cut short is removed, a damaged header is rewritten with the records that
    // could be read and the damaged file kept aside ("<fingerprint>-damaged-DATE.jnl", expiring
    // like a journal), and a file with damaged records is copied aside once; a reader without
    // the lock leaves the file as it is (its writer may be appending).
    static Replayed Replay(const PackageFingerprint& fingerprint, bool writer);
    // Marks the journal as seen now, so that it does not expire while its package is in use.
    static void Touch(const PackageFingerprint& fingerprint);
    // Removes journals and markers not seen for kExpiryDays, and lock files nobody holds.
    static void RemoveExpired();
    static std::vector<Info> List();

    // Journals of the earlier format (version 1, named by the package's path, applying to the
    // file of the same size, time and inode): their records when one applies to this file.
    static QString LegacyJournalPathFor(const QString& canonicalPackagePath);
    static std::vector<Record> ReadLegacy(const QString& canonicalPackagePath);
    static void RemoveLegacy(const QString& canonicalPackagePath);

    // Appends one change, creating the journal with its header first. False when it could not
    // be written and synced; the journal is then cut back to its last good length, so changes
    // appended later are not hidden behind a torn record.
    bool Append(const PackageFingerprint& fingerprint, const QString& packagePath,
                const Record& record);
    // Closes and deletes the journal (after its changes were committed).
    void Remove(const PackageFingerprint& fingerprint);
    void Close();
    // The errno of the last failed Append (0 after one that worked).
    int LastErrno() const { return m_errno; }

private:
    int m_fd = -1;
    int m_errno = 0;
    qint64 m_goodLength = 0;
};

// Syncs a file and, separately, the folder holding it, so a rename or create is durable.
bool SyncFileAndFolder(const QString& path);
bool SyncFolder(const QString& folder);
