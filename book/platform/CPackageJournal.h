#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Identity of a package file: a journal applies only to the very file it was written against.
// A commit renames a new file over the package, so a journal left behind by a crash after the
// rename no longer matches and is dropped (its changes are already in the package).
struct PackageIdentity
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool operator==(const PackageIdentity&) const = default;
    static std::optional<PackageIdentity> Of(const QString& path);
};

// A write-ahead journal of the changes made to one package since it was last committed. Each
// change is appended and synced before the call returns, so it survives a crash or kill of the
// reader; the next open replays it. Records carry a CRC, and a torn last record is ignored.
//
// File layout (little endian): "QVXJ" u32 version(1), u32 pathLength, path bytes (UTF-8),
// i64 size, i64 mtimeNs, u64 inode, u32 crc of everything before it; then records:
// u32 magic "RECD", u8 op (1 put, 2 delete), u32 nameLength, u32 dataLength, name (UTF-8),
// data, u32 crc of op..data.
class CPackageJournal
{
public:
    struct Record
    {
        QString name;
        std::optional<QByteArray> data; // empty optional: the entry is deleted
    };

    CPackageJournal() = default;
    ~CPackageJournal();
    CPackageJournal(const CPackageJournal&) = delete;
    CPackageJournal& operator=(const CPackageJournal&) = delete;

    // The journal file of a package, in the user's state folder.
    static QString JournalPathFor(const QString& canonicalPackagePath);

    // Reads the journal at journalPath; returns its records when it was written against a package
    // with this identity, else nothing (and the stale journal is removed).
    static std::vector<Record> Replay(const QString& journalPath, const QString& packagePath,
                                      const PackageIdentity& identity);

    // Appends one change, creating the journal with its header first. False when it could not
    // be written and synced.
    bool Append(const QString& journalPath, const QString& packagePath,
                const PackageIdentity& identity, const Record& record);
    // Closes and deletes the journal (after its changes were committed).
    void Remove(const QString& journalPath);
    void Close();

private:
    int m_fd = -1;
};

// Syncs a file and, separately, the folder holding it, so a rename or create is durable.
bool SyncFileAndFolder(const QString& path);
