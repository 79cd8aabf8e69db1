#include "book/platform/CZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "log/CLog.h"

namespace
{
QString MarkerPath(const QString& journalPath)
{
    return journalPath.left(journalPath.size() - 4) + ".commit";
}

bool CanWrite(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}
} // namespace

CZipArchive::CZipArchive() = default;

CZipArchive::~CZipArchive()
{
    if (m_zip)
        Close();
}

void CZipArchive::Reset()
{
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_pending.clear();
    m_foldedNames.clear();
    m_foldedBuilt = false;
    m_journal.Close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    m_readOnly = false;
    m_created = false;
}

bool CZipArchive::OpenZip(int flags)
{
    int error = 0;
    m_zip = zip_open(QFile::encodeName(m_path).constData(), flags, &error);
    if (!m_zip)
    {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        m_error = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
    }
    return m_zip != nullptr;
}

bool CZipArchive::Open(const QString& path)
{
    CFuncLog log("CZipArchive::Open:\t\t");
    Reset();
    const QFileInfo info(path);
    m_path = info.canonicalFilePath();
    if (m_path.isEmpty() || !info.isFile())
    {
        m_error = QString::fromUtf8("文件不存在");
        return false;
    }
    m_journalPath = CPackageJournal::JournalPathFor(m_path);
    bool writable = CanWrite(m_path);
    if (writable)
    {
        if (!TakeWriterLock())
        {
            log.LogString(1, QString::fromUtf8("图书正被另一个阅读器修改，只读打开"));
            writable = false;
        }
    }
    if (!OpenZip(writable ? 0 : ZIP_RDONLY))
    {
        Reset();
        return false;
    }
    m_readOnly = !writable;
    if (writable)
    {
        RemoveStaleTemporaries();
        if (const auto id = PackageIdentity::Of(m_path))
            m_identity = *id;
        for (auto& record : CPackageJournal::Replay(m_journalPath, m_path, m_identity))
            m_pending[record.name] = std::move(record.data);
    }
    return true;
}

bool CZipArchive::TakeWriterLock()
{
    const QString path = m_journalPath.left(m_journalPath.size() - 4) + ".lock";
    m_lockFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return false;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(m_lockFd);
    m_lockFd = -1;
    return false;
}

bool CZipArchive::Create(const QString& path)
{
    Reset();
    m_path = QFileInfo(path).absoluteFilePath();
    m_created = true;
    m_journalPath.clear();
    if (!OpenZip(ZIP_CREATE | ZIP_TRUNCATE))
    {
        Reset();
        return false;
    }
    return true;
}

// A killed commit leaves libzip's "<package>.XXXXXX" behind. The marker written before every
// commit tells that one was interrupted; only files of that pattern made since the marker go.
void CZipArchive::RemoveStaleTemporaries() const
{
    const QString marker = MarkerPath(m_journalPath);
    const QFileInfo markerInfo(marker);
    if (!markerInfo.exists())
        return;
    const QFileInfo package(m_path);
    const QRegularExpression pattern(
        "^" + QRegularExpression::escape(package.fileName()) + "\\.[A-Za-z0-9]{6}$");
    const QDateTime since = markerInfo.lastModified().addSecs(-2);
    for (const QFileInfo& candidate : package.dir().entryInfoList(QDir::Files | QDir::Hidden))
    {
        if (pattern.match(candidate.fileName()).hasMatch() && candidate.lastModified() >= since)
        {
            CFuncLog("CZipArchive::Open:\t\t")
                .LogString(1, QString::fromUtf8("删除残留的临时文件%1").arg(candidate.fileName()));
            QFile::remove(candidate.absoluteFilePath());
        }
    }
    QFile::remove(marker);
}

std::optional<qint64> CZipArchive::ZipIndex(const QString& name) const
{
    if (!m_zip)
        return std::nullopt;
    const QByteArray raw = name.toUtf8();
    const zip_int64_t index = zip_name_locate(m_zip, raw.constData(), 0);
    if (index >= 0)
        return index;
    if (!m_foldedBuilt)
    {
        m_foldedBuilt = true;
        const zip_int64_t count = zip_get_num_entries(m_zip, 0);
        m_foldedNames.reserve(static_cast<qsizetype>(count));
        for (zip_int64_t i = 0; i < count; ++i)
        {
            const char* entry = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0);
            const QString folded = entry ? QString::fromUtf8(entry).toUpper() : QString();
            if (entry && !m_foldedNames.contains(folded))
                m_foldedNames.insert(folded, i);
        }
    }
    const auto it = m_foldedNames.constFind(name.toUpper());
    if (it == m_foldedNames.constEnd())
        return std::nullopt;
    return *it;
}

bool CZipArchive::FindFile(const QString& name) const
{
    if (const auto it = m_pending.find(name); it != m_pending.end())
        return it->second.has_value();
    return ZipIndex(name).has_value();
}

int CZipArchive::ExtractFile(const QString& name, QByteArray& out) const
{
    if (!m_zip)
        return -1;
    if (const auto it = m_pending.find(name); it != m_pending.end())
    {
        if (!it->second)
            return 0;
        out = *it->second;
        return 1;
    }
    const auto index = ZipIndex(name);
    if (!index)
        return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(*index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size > static_cast<zip_uint64_t>(kMaxEntrySize))
    {
        m_error = QString::fromUtf8("条目过大或无法读取");
        return -1;
    }
    zip_file_t* file = zip_fopen_index(m_zip, static_cast<zip_uint64_t>(*index), 0);
    if (!file)
    {
        m_error = QString::fromUtf8(zip_strerror(m_zip));
        return -1;
    }
    QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
    zip_int64_t done = 0;
    while (done < static_cast<zip_int64_t>(st.size))
    {
        const zip_int64_t n = zip_fread(file, data.data() + done, st.size - static_cast<zip_uint64_t>(done));
        if (n <= 0)
            break;
        done += n;
    }
    // The CRC is checked by libzip once the whole entry was read.
    char extra = 0;
    const bool clean = done == static_cast<zip_int64_t>(st.size) && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!clean)
    {
        m_error = QString::fromUtf8("条目数据损坏");
        return -1;
    }
    out = std::move(data);
    return 1;
}

bool CZipArchive::Record(const QString& name, std::optional<QByteArray> data)
{
    if (!m_zip || m_readOnly)
    {
        m_error = QString::fromUtf8("图书包只读");
        return false;
    }
    bool durable = true;
    if (!m_created)
    {
        const CPackageJournal::Record record{name, data};
        durable = m_journal.Append(m_journalPath, m_path, m_identity, record);
        if (!durable)
            m_error = QString::fromUtf8("无法写入修改日志");
    }
    // Kept in memory even when the journal failed, so that the commit at close still has it.
    m_pending[name] = std::move(data);
    return durable;
}

bool CZipArchive::PutEntry(const QString& name, const QByteArray& data)
{
    if (const auto it = m_pending.find(name); it != m_pending.end())
    {
        if (it->second && *it->second == data)
            return true;
    }
    else if (const auto index = ZipIndex(name))
    {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(*index), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_CRC) &&
            st.size == static_cast<zip_uint64_t>(data.size()))
        {
            const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.constData()),
                                    static_cast<uInt>(data.size()));
            QByteArray stored;
            if (crc == st.crc && ExtractFile(name, stored) == 1 && stored == data)
                return true;
        }
    }
    return Record(name, data);
}

bool CZipArchive::DeleteEntry(const QString& name)
{
    if (!FindFile(name))
        return true;
    return Record(name, std::nullopt);
}

QStringList CZipArchive::EntryNames() const
{
    QStringList names;
    if (!m_zip)
        return names;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const char* raw = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        if (const auto it = m_pending.find(name); it != m_pending.end() && !it->second)
            continue;
        names.append(name);
    }
    for (const auto& [name, data] : m_pending)
        if (data && !ZipIndex(name))
            names.append(name);
    return names;
}

bool CZipArchive::Close()
{
    CFuncLog log("CZipArchive::Close:\t\t");
    if (!m_zip)
        return true;
    if (m_pending.empty() && !m_created)
    {
        // Nothing changed: no rewrite.
        zip_discard(m_zip);
        m_zip = nullptr;
        Reset();
        return true;
    }
    const QString marker = m_created ? QString() : MarkerPath(m_journalPath);
    if (!marker.isEmpty())
    {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    bool staged = true;
    for (const auto& [name, data] : m_pending)
    {
        const auto index = ZipIndex(name);
        if (!data)
        {
            if (index && zip_delete(m_zip, static_cast<zip_uint64_t>(*index)) != 0)
                staged = false;
            continue;
        }
        zip_source_t* source = zip_source_buffer(m_zip, data->constData(),
                                                 static_cast<zip_uint64_t>(data->size()), 0);
        if (!source)
        {
            staged = false;
            continue;
        }
        zip_int64_t target = -1;
        if (index)
            target = zip_file_replace(m_zip, static_cast<zip_uint64_t>(*index), source, 0) == 0 ? *index : -1;
        else
            target = zip_file_add(m_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (target < 0)
        {
            zip_source_free(source);
            staged = false;
            continue;
        }
        // Page data is compressed already; deflating it again only costs time.
        const bool page = name.endsWith(".WQP", Qt::CaseInsensitive);
        zip_set_file_compression(m_zip, static_cast<zip_uint64_t>(target),
                                 page ? ZIP_CM_STORE : ZIP_CM_DEFLATE, page ? 0 : 6);
    }
    if (!staged || zip_close(m_zip) != 0)
    {
        m_error = QString::fromUtf8(zip_strerror(m_zip));
        log.LogString(0, QString::fromUtf8("保存图书包失败：%1").arg(m_error));
        zip_discard(m_zip);
        m_zip = nullptr;
        if (!marker.isEmpty())
            QFile::remove(marker);
        Reset();
        return false;
    }
    m_zip = nullptr;
    SyncFileAndFolder(m_path);
    if (!m_created)
        m_journal.Remove(m_journalPath);
    if (!marker.isEmpty())
        QFile::remove(marker);
    Reset();
    return true;
}
