#include "book/platform/CPackageJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "log/CLog.h"
#include "log/StatePaths.h"

namespace
{
constexpr quint32 kRecordMagic = 0x44434552; // "RECD"
constexpr quint32 kVersion = 1;
constexpr quint32 kMaxNameLength = 4096;
constexpr quint32 kMaxDataLength = 512u * 1024 * 1024;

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

QByteArray Header(const QString& packagePath, const PackageIdentity& id)
{
    QByteArray out("QVXJ");
    PutU32(out, kVersion);
    const QByteArray path = packagePath.toUtf8();
    PutU32(out, static_cast<quint32>(path.size()));
    out.append(path);
    PutU64(out, static_cast<quint64>(id.size));
    PutU64(out, static_cast<quint64>(id.mtimeNs));
    PutU64(out, id.inode);
    PutU32(out, Crc(out.constData(), out.size()));
    return out;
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

std::optional<PackageIdentity> PackageIdentity::Of(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    PackageIdentity id;
    id.size = st.st_size;
    id.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.inode = st.st_ino;
    return id;
}

bool SyncFileAndFolder(const QString& path)
{
    const bool file = SyncPath(path, O_RDONLY);
    const bool folder = SyncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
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
}

QString CPackageJournal::JournalPathFor(const QString& canonicalPackagePath)
{
    const QString folder = QvxStateFolder() + "/journal";
    QDir().mkpath(folder);
    const QByteArray hash =
        QCryptographicHash::hash(canonicalPackagePath.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder + "/" + QString::fromLatin1(hash) + ".jnl";
}

std::vector<CPackageJournal::Record> CPackageJournal::Replay(const QString& journalPath,
                                                             const QString& packagePath,
                                                             const PackageIdentity& identity)
{
    CFuncLog log("CPackageJournal::Replay:\t\t");
    QFile file(journalPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    const QByteArray expected = Header(packagePath, identity);
    if (!bytes.startsWith(expected))
    {
        // Written against another state of the package: either already committed (a crash
        // after the rename) or the file was replaced since.
        log.LogString(1, QString::fromUtf8("丢弃过期的日志%1").arg(journalPath));
        QFile::remove(journalPath);
        return {};
    }
    std::vector<Record> records;
    Reader reader(bytes);
    QByteArray skip;
    reader.Raw(static_cast<quint32>(expected.size()), skip);
    qsizetype valid = reader.Pos();
    for (;;)
    {
        const qsizetype start = reader.Pos();
        quint32 magic = 0, nameLength = 0, dataLength = 0, crc = 0;
        QByteArray op, name, data;
        if (!reader.U32(magic) || magic != kRecordMagic || !reader.Raw(1, op) ||
            !reader.U32(nameLength) || !reader.U32(dataLength) || nameLength > kMaxNameLength ||
            dataLength > kMaxDataLength || !reader.Raw(nameLength, name) ||
            !reader.Raw(dataLength, data) || !reader.U32(crc))
            break;
        const qsizetype bodyStart = start + 4;
        const qsizetype bodyLength = reader.Pos() - 4 - bodyStart;
        if (Crc(bytes.constData() + bodyStart, bodyLength) != crc)
            break;
        Record record{QString::fromUtf8(name), std::nullopt};
        if (op.at(0) == 1)
            record.data = data;
        else if (op.at(0) != 2)
            break;
        records.push_back(std::move(record));
        valid = reader.Pos();
    }
    if (valid < bytes.size())
    {
        // A record torn by a crash: cut it off so that later appends are not hidden behind it.
        if (::truncate(QFile::encodeName(journalPath).constData(), valid) == 0)
            SyncPath(journalPath, O_RDWR);
    }
    if (!records.empty())
        log.LogString(2, QString::fromUtf8("重放日志%1条").arg(records.size()));
    return records;
}

bool CPackageJournal::Append(const QString& journalPath, const QString& packagePath,
                             const PackageIdentity& identity, const Record& record)
{
    bool created = false;
    if (m_fd < 0)
    {
        const QByteArray native = QFile::encodeName(journalPath);
        m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0)
        {
            m_fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0)
                return false;
            created = true;
            if (!WriteAll(m_fd, Header(packagePath, identity)))
            {
                Remove(journalPath);
                return false;
            }
        }
    }
    QByteArray body;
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
        return false;
    if (created)
        SyncPath(QFileInfo(journalPath).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}

void CPackageJournal::Remove(const QString& journalPath)
{
    Close();
    if (QFile::remove(journalPath))
        SyncPath(QFileInfo(journalPath).absolutePath(), O_RDONLY | O_DIRECTORY);
}
