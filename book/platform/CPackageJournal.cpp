/*
 * Keeps uncommitted package changes in an append-only file named after a fingerprint of the
 * package's content, and reads them back. PackageFingerprint hashes the archive's size and tail;
 * Append writes a header and CRC-guarded records through a descriptor kept open between calls, and
 * Replay, List and ReadLegacy share one record parser. m_fd and m_goodLength belong together: the
 * length is where a failed append is cut back to. Append picks its file only when no descriptor is
 * open, so Close or Remove has to come before the object is used for another fingerprint.
 */
#include "book/platform/CPackageJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "log/CLog.h"
#include "log/StatePaths.h"

namespace
{
// Stored low byte first, as 0x52 0x45 0x43 0x44, so the letters appear in the file in reading
// order. Replay searches for them to tell whether an unreadable file may hold records.
constexpr quint32 kRecordMagic = 0x44434552; // "RECD"
constexpr quint32 kVersion = 2;
// Both limits are checked before a length from the file is used to copy bytes, so a corrupt length
// ends the parsing instead of asking for a huge block.
constexpr quint32 kMaxNameLength = 4096;
constexpr quint32 kMaxDataLength = 512u * 1024 * 1024;
// A central directory beyond this is not read for a fingerprint (about four million entries).
constexpr qint64 kMaxDirectoryLength = 256LL * 1024 * 1024;

// Shifting makes the layout independent of the machine's byte order: 258 is stored as 02 01 00 00.
void PutU32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}
void PutU64(QByteArray& out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Walks a byte array from front to back. A read that would pass the end returns false and changes
// neither the position nor the output. It holds a reference, so the array has to outlive the
// reader.
class Reader
{
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}
    bool U32(quint32& v)
    {
        quint64 w = 0;
        if (!Bytes(4, w))
            return false;
        v = static_cast<quint32>(w);
        return true;
    }
    bool U64(quint64& v) { return Bytes(8, v); }
    bool Raw(quint32 n, QByteArray& out)
    {
        if (m_data.size() - m_pos < static_cast<qsizetype>(n))
            return false;
        out = m_data.mid(m_pos, n);
        m_pos += n;
        return true;
    }
    qsizetype Pos() const { return m_pos; }

private:
    bool Bytes(int n, quint64& v)
    {
        if (m_data.size() - m_pos < n)
            return false;
        v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<quint64>(static_cast<quint8>(m_data[m_pos + i])) << (8 * i);
        m_pos += n;
        return true;
    }
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

quint32 Crc(const char* data, qsizetype size)
{
    return static_cast<quint32>(
        crc32(0L, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}

// The CRC covers everything before it, the magic included, whereas a record's CRC starts behind
// the record's magic. Parse depends on this layout field by field, so a change here needs a new
// kVersion.
QByteArray Header(const PackageFingerprint& fingerprint, const QString& packagePath)
{
    QByteArray out("QVXJ");
    PutU32(out, kVersion);
    out.append(fingerprint.digest);
    const QByteArray path = packagePath.toUtf8();
    PutU32(out, static_cast<quint32>(path.size()));
    out.append(path);
    PutU32(out, Crc(out.constData(), out.size()));
    return out;
}

quint64 Le(const char* p, int n)
{
    quint64 v = 0;
    // The cast to quint8 comes first because char may be signed: a byte 0xff would otherwise widen
    // to all ones and overwrite the higher bytes.
    for (int i = 0; i < n; ++i)
        v |= static_cast<quint64>(static_cast<quint8>(p[i])) << (8 * i);
    return v;
}

// All or nothing: reaching the end of the file before length bytes counts as failure, so callers
// can index into out without checking its size again.
bool ReadAt(int fd, qint64 offset, qint64 length, QByteArray& out)
{
    out.resize(static_cast<qsizetype>(length));
    qint64 done = 0;
    while (done < length)
    {
        const ssize_t n = ::pread(fd, out.data() + done, static_cast<size_t>(length - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A parsed journal file: its header's fingerprint and path, its records and how many bytes of
// it are whole.
struct Parsed
{
    bool headerValid = false;
    PackageFingerprint fingerprint;
    QString packagePath;
    std::vector<CPackageJournal::Record> records;
    qsizetype validLength = 0;
};

// Reads the records that follow a header, up to the first one that is not whole.
void ParseRecords(const QByteArray& bytes, Reader& reader, Parsed& parsed)
{
    // Set before the first record, so a journal with a header and nothing else counts as whole and
    // is not cut.
    parsed.validLength = reader.Pos();
    for (;;)
    {
        const qsizetype start = reader.Pos();
        quint32 recordMagic = 0, nameLength = 0, dataLength = 0, crc = 0;
        QByteArray op, name, data;
        if (!reader.U32(recordMagic) || recordMagic != kRecordMagic || !reader.Raw(1, op) ||
            !reader.U32(nameLength) || !reader.U32(dataLength) || nameLength > kMaxNameLength ||
            dataLength > kMaxDataLength || !reader.Raw(nameLength, name) ||
            !reader.Raw(dataLength, data) || !reader.U32(crc))
            break;
        // The CRC runs from op to data, so the 4 magic bytes in front and the 4 CRC bytes just
        // read are left out. With a 3-byte name and 5 bytes of data, the record has 25 bytes and
        // the body 17.
        const qsizetype bodyStart = start + 4;
        const qsizetype bodyLength = reader.Pos() - 4 - bodyStart;
        if (Crc(bytes.constData() + bodyStart, bodyLength) != crc)
            break;
        CPackageJournal::Record record{QString::fromUtf8(name), std::nullopt};
        // An op other than 1 or 2 ends the parsing even when the CRC matches, and validLength
        // stays in front of that record.
        if (op.at(0) == 1)
            record.data = data;
        else if (op.at(0) != 2)
            break;
        parsed.records.push_back(std::move(record));
        parsed.validLength = reader.Pos();
    }
}

// The fingerprint and path are filled in only after the header's CRC has matched, so a damaged
// header yields an empty result rather than some of its fields.
Parsed Parse(const QByteArray& bytes)
{
    Parsed parsed;
    Reader reader(bytes);
    QByteArray magic, digest, path;
    quint32 version = 0, pathLength = 0, headerCrc = 0;
    if (!reader.Raw(4, magic) || magic != "QVXJ" || !reader.U32(version) || version != kVersion ||
        !reader.Raw(20, digest) || !reader.U32(pathLength) || pathLength > kMaxNameLength ||
        !reader.Raw(pathLength, path))
        return parsed;
    // Taken before the stored CRC is read, because that CRC does not cover itself.
    const qsizetype headerLength = reader.Pos();
    if (!reader.U32(headerCrc) || Crc(bytes.constData(), headerLength) != headerCrc)
        return parsed;
    parsed.headerValid = true;
    parsed.fingerprint.digest = digest;
    parsed.packagePath = QString::fromUtf8(path);
    ParseRecords(bytes, reader, parsed);
    return parsed;
}

std::optional<QByteArray> ReadWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool SyncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

// Any failure returns an empty digest, with which Replay, Touch and Append do nothing. Entry data
// is not hashed; a change there shows through the CRCs and sizes in the central directory, so the
// cost follows the directory and not the package's size.
PackageFingerprint PackageFingerprint::OfFile(int fd)
{
    PackageFingerprint result;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 22)
        return result;
    const qint64 size = st.st_size;
    // The end-of-central-directory record sits in the last 22 + 65,535 bytes.
    const qint64 tailLength = std::min<qint64>(size, 22 + 65535);
    QByteArray tail;
    if (!ReadAt(fd, size - tailLength, tailLength, tail))
        return result;
    qsizetype eocd = -1;
    // Searches backwards because an archive comment may follow the record. Starting 22 bytes
    // before the end, the length of a record without comment, keeps the fixed fields read below
    // inside the tail.
    for (qsizetype at = tail.size() - 22; at >= 0; --at)
        if (tail.at(at) == 'P' && tail.at(at + 1) == 'K' && tail.at(at + 2) == 5 && tail.at(at + 3) == 6)
        {
            eocd = at;
            break;
        }
    if (eocd < 0)
        return result;
    const qint64 eocdOffset = size - tailLength + eocd;
    qint64 cdSize = static_cast<qint64>(Le(tail.constData() + eocd + 12, 4));
    // Counts back from the record instead of using the stored offset, which also works when other
    // bytes precede the archive: a record at 10,000 and a directory of 600 bytes give 9,400.
    qint64 cdStart = eocdOffset - cdSize;
    // All ones in the directory's size, its offset or the entry count means that the real value is
    // in the ZIP64 record.
    if (Le(tail.constData() + eocd + 12, 4) == 0xffffffffu || Le(tail.constData() + eocd + 16, 4) == 0xffffffffu ||
        Le(tail.constData() + eocd + 10, 2) == 0xffffu)
    {
        // ZIP64: the locator just before the record points at the ZIP64 end record.
        const qsizetype locator = eocd - 20;
        QByteArray end64;
        if (locator < 0 || tail.mid(locator, 4) != QByteArray("PK\x06\x07", 4))
            return result;
        const qint64 end64Offset = static_cast<qint64>(Le(tail.constData() + locator + 8, 8));
        if (end64Offset < 0 || end64Offset + 56 > size || !ReadAt(fd, end64Offset, 56, end64) ||
            end64.left(4) != QByteArray("PK\x06\x06", 4))
            return result;
        // In the ZIP64 end record the directory's size is at byte 40 and its offset at byte 48,
        // both 8 bytes long.
        cdSize = static_cast<qint64>(Le(end64.constData() + 40, 8));
        cdStart = static_cast<qint64>(Le(end64.constData() + 48, 8));
    }
    // cdStart is negative when the stated size exceeds what lies before the record. The limit
    // applies to everything from cdStart to the end of the file, since all of that is hashed.
    if (cdSize < 0 || cdStart < 0 || cdStart > size || size - cdStart > kMaxDirectoryLength)
        return result;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    QByteArray sizeBytes;
    PutU64(sizeBytes, static_cast<quint64>(size));
    hash.addData(sizeBytes);
    // Hashing 1 MiB at a time keeps memory use small even for a directory near the limit.
    constexpr qint64 kChunk = 1 << 20;
    for (qint64 at = cdStart; at < size; at += kChunk)
    {
        QByteArray chunk;
        if (!ReadAt(fd, at, std::min(kChunk, size - at), chunk))
            return result;
        hash.addData(chunk);
    }
    result.digest = hash.result();
    return result;
}

PackageFingerprint PackageFingerprint::Of(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    PackageFingerprint result = OfFile(fd);
    ::close(fd);
    return result;
}

bool SyncFolder(const QString& folder)
{
    return SyncPath(folder, O_RDONLY | O_DIRECTORY);
}

bool SyncFileAndFolder(const QString& path)
{
    // Both syncs run before the results are combined, so a failure on the file does not skip the
    // folder.
    const bool file = SyncPath(path, O_RDONLY);
    const bool folder = SyncFolder(QFileInfo(path).absolutePath());
    return file && folder;
}

CPackageJournal::~CPackageJournal()
{
    Close();
}

void CPackageJournal::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_goodLength = 0;
}

QString CPackageJournal::Folder()
{
    const QString folder = QvxStateFolder() + "/journal";
    QDir().mkpath(folder);
    return folder;
}

QString CPackageJournal::JournalPathFor(const PackageFingerprint& fingerprint)
{
    return Folder() + "/" + fingerprint.Hex() + ".jnl";
}

// Records come back in file order and may name the same entry more than once, so whoever applies
// them has to let the later one win.
std::vector<CPackageJournal::Record> CPackageJournal::Replay(const PackageFingerprint& fingerprint,
                                                             bool cutTornTail)
{
    CFuncLog log("CPackageJournal::Replay:\t\t");
    if (!fingerprint.IsValid())
        return {};
    const QString journalPath = JournalPathFor(fingerprint);
    const auto bytes = ReadWhole(journalPath);
    if (!bytes)
        return {};
    Parsed parsed = Parse(*bytes);
    // The file name already carries the fingerprint, but the header has to agree, so a journal
    // that was renamed is not applied to the wrong package.
    if (!parsed.headerValid || parsed.fingerprint != fingerprint)
    {
        // A header torn by a crash while the journal was created, or a damaged file. The writer
        // must not append behind a header nobody can read: a torn header has no records after
        // it and goes; a file that may hold records is moved aside until it expires.
        log.LogString(0, QString::fromUtf8("无法读取日志%1").arg(journalPath));
        // The new name replaces the 4 characters of ".jnl" and ends in them again, so "ab.jnl"
        // becomes "ab-damaged-", the time in milliseconds and ".jnl". List and RemoveExpired
        // therefore still find it.
        if (cutTornTail && !bytes->contains("RECD"))
            QFile::remove(journalPath);
        else if (cutTornTail)
            QFile::rename(journalPath, journalPath.left(journalPath.size() - 4) + "-damaged-" +
                                           QString::number(QDateTime::currentMSecsSinceEpoch()) + ".jnl");
        return {};
    }
    // validLength is the end of the last whole record: with records ending at 100 and 180 in a
    // file of 200 bytes, the file is cut to 180.
    if (cutTornTail && parsed.validLength < bytes->size())
    {
        // A record torn by a crash: cut it off so that later appends are not hidden behind it.
        if (::truncate(QFile::encodeName(journalPath).constData(), parsed.validLength) == 0)
            SyncPath(journalPath, O_RDWR);
    }
    if (!parsed.records.empty())
        log.LogString(2, QString::fromUtf8("重放日志%1条").arg(parsed.records.size()));
    return std::move(parsed.records);
}

// A null time argument sets the modification time to now, which is what RemoveExpired compares and
// List shows. Without a journal the call fails and creates nothing.
void CPackageJournal::Touch(const PackageFingerprint& fingerprint)
{
    if (!fingerprint.IsValid())
        return;
    const QByteArray path = QFile::encodeName(JournalPathFor(fingerprint));
    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
}

void CPackageJournal::RemoveExpired()
{
    const QDir folder(Folder());
    const QDateTime cutoff = QDateTime::currentDateTime().addDays(-kExpiryDays);
    const QFileInfoList files =
        folder.entryInfoList({"*.jnl", "*.commit", "*.lock"}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files)
    {
        const QByteArray native = QFile::encodeName(file.absoluteFilePath());
        if (file.suffix() == "lock")
        {
            // Only a lock nobody holds goes; it is unlinked while held, so that a reader that
            // opened it meanwhile notices (its lock file is no longer the one at the path).
            const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Does not wait: a lock that is held belongs to someone at work, and its file stays.
            // Age plays no part for lock files, and closing the descriptor releases the lock taken
            // here.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(native.constData());
            ::close(fd);
            continue;
        }
        // Appending and Touch both renew the modification time, so only a journal left alone for
        // the whole period goes: 91 days is past the cutoff, 89 is not.
        if (file.lastModified() < cutoff)
        {
            CFuncLog("CPackageJournal::RemoveExpired:\t\t")
                .LogString(1, QString::fromUtf8("删除过期的日志%1").arg(file.fileName()));
            ::unlink(native.constData());
        }
    }
}

// A journal that cannot be read or parsed is still listed, with readable false and no entries, so
// that it does not go unnoticed.
std::vector<CPackageJournal::Info> CPackageJournal::List()
{
    std::vector<Info> result;
    const QDir folder(Folder());
    for (const QFileInfo& file : folder.entryInfoList({"*.jnl"}, QDir::Files, QDir::Name))
    {
        Info info;
        info.journalPath = file.absoluteFilePath();
        info.lastSeen = file.lastModified();
        if (const auto bytes = ReadWhole(info.journalPath))
        {
            const Parsed parsed = Parse(*bytes);
            info.readable = parsed.headerValid;
            info.fingerprint = parsed.fingerprint;
            info.packagePath = parsed.packagePath;
            for (const Record& record : parsed.records)
            {
                // Dropping the earlier mention first keeps each name once, at its latest place:
                // changes to a, b, a are listed as b, a.
                info.changedEntries.removeAll(record.name);
                info.changedEntries.append(record.name);
            }
        }
        result.push_back(std::move(info));
    }
    return result;
}

bool CPackageJournal::Append(const PackageFingerprint& fingerprint, const QString& packagePath,
                             const Record& record)
{
    if (!fingerprint.IsValid())
        return false;
    const QString journalPath = JournalPathFor(fingerprint);
    bool created = false;
    if (m_fd < 0)
    {
        const QByteArray native = QFile::encodeName(journalPath);
        m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0)
        {
            // O_EXCL makes success mean that this call created the file, so the header is written
            // exactly then and not into a file someone else has just made.
            m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0)
                return false;
            created = true;
            if (!WriteAll(m_fd, Header(fingerprint, packagePath)))
            {
                // Part of a header would make the file unreadable to Replay, so the new file goes;
                // Remove also closes the descriptor, and the next Append starts afresh.
                Remove(fingerprint);
                return false;
            }
        }
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
        {
            Close();
            return false;
        }
        // The present end is taken as good without parsing. A torn tail therefore has to be cut by
        // Replay with cutTornTail before the first Append.
        m_goodLength = st.st_size;
    }
    QByteArray body;
    // The optional decides between put and delete, not the length: an empty entry is op 1 and a
    // deleted one op 2, both with dataLength 0.
    body.append(static_cast<char>(record.data ? 1 : 2));
    const QByteArray name = record.name.toUtf8();
    const QByteArray data = record.data.value_or(QByteArray());
    PutU32(body, static_cast<quint32>(name.size()));
    PutU32(body, static_cast<quint32>(data.size()));
    body.append(name);
    body.append(data);
    QByteArray out;
    PutU32(out, kRecordMagic);
    out.append(body);
    PutU32(out, Crc(body.constData(), body.size()));
    if (!WriteAll(m_fd, out) || ::fdatasync(m_fd) != 0)
    {
        // Whatever part of the record reached the file would hide every later record at replay.
        if (::ftruncate(m_fd, m_goodLength) == 0)
            ::fdatasync(m_fd);
        return false;
    }
    // Advances only after the record is written and synced, so a failed append is cut back to the
    // end of the one before it.
    m_goodLength += out.size();
    // The name of a new file is stored in its folder, which needs a sync of its own; later appends
    // change only the file.
    if (created)
        SyncFolder(QFileInfo(journalPath).absolutePath());
    return true;
}

void CPackageJournal::Remove(const PackageFingerprint& fingerprint)
{
    // Closing first makes the next Append open a new file instead of writing to the deleted one
    // through the old descriptor.
    Close();
    const QString journalPath = JournalPathFor(fingerprint);
    if (QFile::remove(journalPath))
        SyncFolder(QFileInfo(journalPath).absolutePath());
}

// A path hash has 40 hex digits just as a fingerprint has, so both kinds of name look alike in the
// folder; the version in the header tells the files apart.
QString CPackageJournal::LegacyJournalPathFor(const QString& canonicalPackagePath)
{
    const QByteArray hash =
        QCryptographicHash::hash(canonicalPackagePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return Folder() + "/" + QString::fromLatin1(hash) + ".jnl";
}

std::vector<CPackageJournal::Record> CPackageJournal::ReadLegacy(const QString& canonicalPackagePath)
{
    const auto bytes = ReadWhole(LegacyJournalPathFor(canonicalPackagePath));
    struct stat st;
    if (!bytes || ::stat(QFile::encodeName(canonicalPackagePath).constData(), &st) != 0)
        return {};
    // Version 1 named the file by path and applied it only to the file of the same size,
    // modification time and inode (anything else was committed already, or replaced).
    QByteArray expected("QVXJ");
    PutU32(expected, 1);
    const QByteArray path = canonicalPackagePath.toUtf8();
    PutU32(expected, static_cast<quint32>(path.size()));
    expected.append(path);
    PutU64(expected, static_cast<quint64>(st.st_size));
    // Whole nanoseconds in one number: 2 seconds and 5 nanoseconds give 2,000,000,005.
    PutU64(expected, static_cast<quint64>(static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec));
    PutU64(expected, static_cast<quint64>(st.st_ino));
    PutU32(expected, Crc(expected.constData(), expected.size()));
    // The header this file would have had is rebuilt and compared byte for byte, so one differing
    // field is enough to reject the journal, and no old header has to be parsed.
    if (!bytes->startsWith(expected))
        return {};
    Parsed parsed;
    Reader reader(*bytes);
    QByteArray skip;
    // Moves past the header inside the full array, because ParseRecords uses the reader's position
    // as an offset into the same bytes for its CRC check.
    reader.Raw(static_cast<quint32>(expected.size()), skip);
    ParseRecords(*bytes, reader, parsed);
    return std::move(parsed.records);
}

void CPackageJournal::RemoveLegacy(const QString& canonicalPackagePath)
{
    QFile::remove(LegacyJournalPathFor(canonicalPackagePath));
}
