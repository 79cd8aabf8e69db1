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

#include "log/CLog.h"
#include "book/platform/FileErrorText.h"
#include "book/platform/JournalFormat.h"
#include "log/StatePaths.h"

namespace
{
using namespace JournalFormat;
// A central directory beyond this is not read for a fingerprint (about four million entries).
constexpr qint64 kMaxDirectoryLength = 256LL * 1024 * 1024;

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

// The file's bytes; none with error set (0 when the file does not exist).
std::optional<QByteArray> ReadWhole(const QString& path, int* error = nullptr)
{
    if (error)
        *error = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
    {
        if (error)
            *error = errno;
        if (fd >= 0)
            ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    const bool read = st.st_size == 0 || ReadAt(fd, 0, st.st_size, bytes);
    const int readError = errno;
    ::close(fd);
    if (!read)
    {
        if (error)
            *error = readError ? readError : EIO;
        return std::nullopt;
    }
    return bytes;
}

QString AsideStamp()
{
    return QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss");
}

// Writes bytes as the file at path, atomically (a temporary synced, then renamed over it).
bool WriteAtomically(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + ".new";
    const int fd = ::open(QFile::encodeName(temporary).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
    {
        QFile::remove(temporary);
        return false;
    }
    return SyncFolder(QFileInfo(path).absolutePath());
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

CPackageJournal::Replayed CPackageJournal::Replay(const PackageFingerprint& fingerprint, bool writer)
{
    CFuncLog log("CPackageJournal::Replay:\t\t");
    Replayed result;
    if (!fingerprint.IsValid())
        return result;
    const QString journalPath = JournalPathFor(fingerprint);
    int error = 0;
    const auto bytes = ReadWhole(journalPath, &error);
    if (!bytes)
    {
        if (error != ENOENT)
        {
            // Its changes may be all the reader has of some notes: it stays as it is.
            result.unreadable = true;
            result.reason = FileErrorText(error);
            log.LogString(0, QString::fromUtf8("无法读取日志%1：%2").arg(journalPath, result.reason));
        }
        return result;
    }
    Parsed parsed = Parse(*bytes);
    if (parsed.tornHeader)
    {
        // Created by a crash that came before its first record: nothing was ever in it.
        log.LogString(1, QString::fromUtf8("日志%1只有残缺的文件头，没有修改").arg(journalPath));
        if (writer)
            QFile::remove(journalPath);
        return result;
    }
    const bool headerDamaged = !parsed.headerValid || parsed.fingerprint != fingerprint;
    result.damagedChanges = parsed.damagedChanges;
    result.records = std::move(parsed.records);
    if (!headerDamaged)
        result.packagePath = parsed.packagePath;
    if (headerDamaged || result.damagedChanges > 0)
        log.LogString(0, QString::fromUtf8("日志%1已损坏：%2处修改无法读取，%3处修改可以读取")
                             .arg(journalPath)
                             .arg(result.damagedChanges)
                             .arg(result.records.size()));
    if (!writer)
        return result;
    const QString stem = journalPath.left(journalPath.size() - 4);
    if (headerDamaged)
    {
        // Appends behind a header nobody can read would be lost to List and to the earlier
        // format's readers: the damaged file is kept aside and the journal written afresh with
        // every record that could be read.
        result.keptAside = stem + "-damaged-" + AsideStamp() + ".jnl";
        QByteArray fresh = Header(fingerprint, parsed.packagePath);
        for (const Record& record : result.records)
            fresh.append(EncodeRecord(record));
        if (!QFile::rename(journalPath, result.keptAside) ||
            (!result.records.empty() && !WriteAtomically(journalPath, fresh)))
            log.LogString(0, QString::fromUtf8("无法重写日志%1").arg(journalPath));
        return result;
    }
    if (result.damagedChanges > 0)
    {
        // The intact records stay where they are (appends follow them); a copy of the damaged
        // file is kept once, for whoever can recover more of it.
        const QStringList earlier =
            QDir(Folder()).entryList({QFileInfo(stem).fileName() + "-damaged-*.jnl"}, QDir::Files);
        if (earlier.isEmpty())
        {
            result.keptAside = stem + "-damaged-" + AsideStamp() + ".jnl";
            QFile::copy(journalPath, result.keptAside);
        }
    }
    if (parsed.tornTail && result.damagedChanges == 0 && parsed.validLength < bytes->size())
    {
        // A record torn by a crash: cut it off so that the file ends in whole records again.
        if (::truncate(QFile::encodeName(journalPath).constData(), parsed.validLength) == 0)
            SyncPath(journalPath, O_RDWR);
    }
    if (!result.records.empty())
        log.LogString(2, QString::fromUtf8("重放日志%1条").arg(result.records.size()));
    return result;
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
            info.damagedChanges = parsed.damagedChanges;
            info.fingerprint = parsed.fingerprint;
            info.packagePath = parsed.packagePath;
            for (const Record& record : parsed.records)
            {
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
    m_errno = EINVAL;
    if (!fingerprint.IsValid())
        return false;
    m_errno = 0;
    const QString journalPath = JournalPathFor(fingerprint);
    bool created = false;
    if (m_fd < 0)
    {
        const QByteArray native = QFile::encodeName(journalPath);
        m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0)
        {
            m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0)
            {
                m_errno = errno;
                return false;
            }
            created = true;
            if (!WriteAll(m_fd, Header(fingerprint, packagePath)))
            {
                m_errno = errno ? errno : EIO;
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
        m_goodLength = st.st_size;
    }
    const QByteArray out = EncodeRecord(record);
    if (!WriteAll(m_fd, out) || ::fdatasync(m_fd) != 0)
    {
        m_errno = errno ? errno : EIO;
        // Whatever part of the record reached the file would hide every later record at replay.
        if (::ftruncate(m_fd, m_goodLength) == 0)
            ::fdatasync(m_fd);
        return false;
    }
    m_goodLength += out.size();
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
    PutU64(expected, static_cast<quint64>(static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec));
    PutU64(expected, static_cast<quint64>(st.st_ino));
    PutU32(expected, Crc(expected.constData(), expected.size()));
    if (!bytes->startsWith(expected))
        return {};
    Parsed parsed;
    ParseRecords(*bytes, expected.size(), parsed);
    return std::move(parsed.records);
}

void CPackageJournal::RemoveLegacy(const QString& canonicalPackagePath)
{
    QFile::remove(LegacyJournalPathFor(canonicalPackagePath));
}
