#include "book/platform/CZipArchive.h"
#include "book/platform/ZipEntryRead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "book/platform/CPackageFileSource.h"
#include "book/platform/FileErrorText.h"
#include "log/CLog.h"

namespace
{
CZipArchive::OpenMode g_defaultMode = CZipArchive::OpenMode::ReadWrite;

bool CanWrite(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::access(file.constData(), W_OK) == 0 && ::access(folder.constData(), W_OK) == 0;
}

bool IsDocumentEntry(const QString& name)
{
    return name.endsWith(".XML", Qt::CaseInsensitive) || name.endsWith(".ANN", Qt::CaseInsensitive);
}

// Appends a line to the commit marker; the marker must say what a commit is about to leave
// behind before it is left behind. Not synced: what it guards against is a killed reader, whose
// writes the kernel keeps; after a power cut a left temporary file costs disk space, not data.
bool AppendMarkerLine(const QString& marker, const QString& line)
{
    QFile file(marker);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray bytes = (line + '\n').toUtf8();
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written;
}

// What a commit marker says: the fingerprint the package had, the journal's length then, the
// temporary files the commit made, and the fingerprint the package was about to get.
struct Marker
{
    QString oldFingerprint;
    qint64 journalLength = -1;
    QStringList temporaries;
    QString newFingerprint;

    static Marker Read(const QString& path)
    {
        Marker marker;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return marker;
        for (const QByteArray& raw : file.readAll().split('\n'))
        {
            const QString line = QString::fromUtf8(raw);
            const qsizetype space = line.indexOf(' ');
            if (space < 0)
                continue;
            const QString key = line.left(space), value = line.mid(space + 1);
            if (key == "old")
                marker.oldFingerprint = value;
            else if (key == "journal-length")
                marker.journalLength = value.toLongLong();
            else if (key == "temp")
                marker.temporaries.append(value);
            else if (key == "new")
                marker.newFingerprint = value;
        }
        return marker;
    }
};
} // namespace

CZipArchive::CZipArchive() = default;

CZipArchive::~CZipArchive()
{
    if (m_zip)
        Close();
}

void CZipArchive::SetDefaultOpenMode(OpenMode mode)
{
    g_defaultMode = mode;
}

void CZipArchive::Reset()
{
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_pending.clear();
    m_unjournaled.clear();
    m_foldedNames.clear();
    m_foldedBuilt = false;
    m_journal.Close();
    ReleaseWriterLock();
    m_readOnly = ReadOnlyReason::None;
    m_created = false;
    m_loggedBadName = false;
    m_journalProblem.clear();
    m_damagedJournalChanges = 0;
    m_journalOwner.clear();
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

QString CZipArchive::MarkerPath() const
{
    return CPackageJournal::Folder() + "/" + m_fingerprint.Hex() + ".commit";
}

bool CZipArchive::Open(const QString& path)
{
    return Open(path, g_defaultMode);
}

bool CZipArchive::Open(const QString& path, OpenMode mode)
{
    CFuncLog log("CZipArchive::Open:\t\t");
    Reset();
    m_closeKeptEverything = true;
    m_error.clear();
    if (!OpenPackage(path, mode))
    {
        Reset();
        return false;
    }
    if (m_readOnly == ReadOnlyReason::HeldByOtherReader)
        log.LogString(1, QString::fromUtf8("图书正被另一个阅读器修改，只读打开"));
    if (!IsReadOnly())
    {
        CPackageJournal::RemoveExpired();
        CleanUpAfterKilledCommits();
    }
    // A reader without the lock sees the writer's journaled changes too, in memory only.
    CPackageJournal::Replayed replayed = CPackageJournal::Replay(m_fingerprint, !IsReadOnly());
    if (!replayed.records.empty() && !replayed.packagePath.isEmpty() && replayed.packagePath != m_path &&
        QFileInfo(replayed.packagePath).isFile() && PackageFingerprint::Of(replayed.packagePath) == m_fingerprint)
    {
        // A copy of the file the journal was made for, which is still there unchanged (a backup
        // made after a crash): the changes go into that file when it opens, not into this one,
        // and nothing here may commit or extend the journal.
        m_journalOwner = replayed.packagePath;
        replayed.records.clear();
        if (!IsReadOnly())
        {
            ReleaseWriterLock();
            m_readOnly = ReadOnlyReason::JournalOfAnotherFile;
        }
    }
    for (auto& record : replayed.records)
        m_pending[record.name] = std::move(record.data);
    m_damagedJournalChanges = replayed.damagedChanges;
    if (replayed.unreadable)
    {
        // Committing would drop the journal's changes, and appending would hide them: nothing is
        // written until the journal can be read again.
        m_journalProblem = replayed.reason;
        if (!IsReadOnly())
        {
            ReleaseWriterLock();
            m_readOnly = ReadOnlyReason::JournalUnreadable;
        }
    }
    const bool writer = !IsReadOnly();
    // A journal the earlier format left moves into this one before it is removed; it is older
    // than anything journaled in this format.
    const auto legacy = CPackageJournal::ReadLegacy(m_path);
    std::map<QString, std::optional<QByteArray>> older;
    for (const CPackageJournal::Record& record : legacy)
        if (!m_pending.count(record.name))
            older[record.name] = record.data;
    bool moved = true;
    for (const auto& [name, data] : older)
    {
        if (writer)
            moved = m_journal.Append(m_fingerprint, m_path, {name, data}) && moved;
        m_pending[name] = data;
    }
    if (writer && !legacy.empty() && moved)
        CPackageJournal::RemoveLegacy(m_path);
    if (!m_pending.empty())
        CPackageJournal::Touch(m_fingerprint);
    return true;
}

bool CZipArchive::OpenPackage(const QString& path, OpenMode mode)
{
    const QFileInfo info(path);
    m_path = info.canonicalFilePath();
    if (m_path.isEmpty() || !info.isFile())
    {
        m_error = QString::fromUtf8("文件不存在");
        return false;
    }
    const QByteArray native = QFile::encodeName(m_path);
    int fd = -1;
    struct stat st;
    // A writer that commits renames a new file over the package while holding the lock of the
    // old content; a file opened before that rename is not the one the lock now protects.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0)
        {
            m_error = QString::fromUtf8(std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        m_fingerprint = PackageFingerprint::OfFile(fd);
        if (!m_fingerprint.IsValid())
        {
            ::close(fd);
            m_error = QString::fromUtf8("不是有效的ZIP文件");
            return false;
        }
        if (mode == OpenMode::ReadOnly)
            m_readOnly = ReadOnlyReason::Requested;
        else if (!CanWrite(m_path))
            m_readOnly = ReadOnlyReason::NotWritable;
        else
        {
            const LockResult lock = TakeWriterLock();
            if (lock == LockResult::Held)
                m_readOnly = ReadOnlyReason::HeldByOtherReader;
            else if (lock == LockResult::Failed)
                m_readOnly = ReadOnlyReason::NotWritable;
        }
        struct stat now;
        if (IsReadOnly() || (::stat(native.constData(), &now) == 0 && now.st_ino == st.st_ino &&
                             now.st_dev == st.st_dev && now.st_size == st.st_size))
            break;
        ReleaseWriterLock();
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
    {
        m_error = QString::fromUtf8("图书包正在被改写");
        return false;
    }
    auto* state = new CPackageFileSource;
    state->fd = fd;
    state->path = m_path;
    state->size = st.st_size;
    state->mtime = st.st_mtime;
    state->mode = st.st_mode & 07777;
    // A marker that cannot be written must not cost the reader the commit (the journal may be
    // unwritable too); it only costs the clean-up after a kill.
    const QString marker = MarkerPath();
    state->beforeCreate = [marker](const QString& temporary) {
        if (!AppendMarkerLine(marker, "temp " + temporary))
            CFuncLog("CZipArchive::Close:\t\t").LogString(0, QString::fromUtf8("无法写入提交标记%1").arg(marker));
    };
    state->beforeRename = [marker](const QString& temporary) {
        AppendMarkerLine(marker, "new " + PackageFingerprint::Of(temporary).Hex());
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(&CPackageFileSource::Callback, state, &error);
    if (!source)
    {
        delete state;
        m_error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    m_zip = zip_open_from_source(source, IsReadOnly() ? ZIP_RDONLY : 0, &error);
    if (!m_zip)
    {
        m_error = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        zip_source_free(source);
        return false;
    }
    zip_error_fini(&error);
    return true;
}

CZipArchive::LockResult CZipArchive::TakeWriterLock()
{
    m_lockPath = CPackageJournal::Folder() + "/" + m_fingerprint.Hex() + ".lock";
    const QByteArray native = QFile::encodeName(m_lockPath);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        m_lockFd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0)
            return LockResult::Failed;
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(m_lockFd);
            m_lockFd = -1;
            return LockResult::Held;
        }
        // The holder unlinks its lock file before it lets go; a lock taken on such a file is
        // no lock: start again with the file now at the path.
        struct stat held, now;
        if (::fstat(m_lockFd, &held) == 0 && ::stat(native.constData(), &now) == 0 &&
            held.st_ino == now.st_ino && held.st_dev == now.st_dev)
            return LockResult::Taken;
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    return LockResult::Failed;
}

void CZipArchive::ReleaseWriterLock()
{
    if (m_lockFd < 0)
        return;
    ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_lockFd);
    m_lockFd = -1;
}

bool CZipArchive::Create(const QString& path)
{
    Reset();
    m_closeKeptEverything = true;
    m_path = QFileInfo(path).absoluteFilePath();
    m_created = true;
    m_fingerprint = {};
    if (!OpenZip(ZIP_CREATE | ZIP_TRUNCATE))
    {
        Reset();
        return false;
    }
    return true;
}

// A commit killed before its rename leaves its temporary files (named in its marker) and the
// marker; the package still has the old content, whose journal is replayed. A commit killed after
// the rename leaves the journal of the old content, whose changes the package now holds.
void CZipArchive::CleanUpAfterKilledCommits() const
{
    CFuncLog log("CZipArchive::Open:\t\t");
    const QDir folder(CPackageJournal::Folder());
    for (const QFileInfo& file : folder.entryInfoList({"*.commit"}, QDir::Files))
    {
        const Marker marker = Marker::Read(file.absoluteFilePath());
        const QString ours = m_fingerprint.Hex();
        if (marker.oldFingerprint != ours && marker.newFingerprint != ours)
            continue;
        for (const QString& temporary : marker.temporaries)
            if (QFile::remove(temporary))
                log.LogString(1, QString::fromUtf8("删除残留的临时文件%1").arg(temporary));
        if (marker.oldFingerprint != ours)
        {
            // Committed already. Only the journal as it was then goes: one that grew since was
            // appended by a reader of another copy of the old content.
            const QString journal = folder.filePath(marker.oldFingerprint + ".jnl");
            if (QFileInfo(journal).size() == marker.journalLength)
                QFile::remove(journal);
        }
        QFile::remove(file.absoluteFilePath());
    }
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
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(*index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    {
        m_error = QString::fromUtf8("条目无法读取");
        return -1;
    }
    // Bounded by what the entry declares, before anything is inflated; reading stops there.
    const qint64 bound = IsDocumentEntry(name) ? kMaxDocumentEntrySize : kMaxEntrySize;
    if (st.size > static_cast<zip_uint64_t>(bound))
    {
        m_error = QString::fromUtf8("条目%1过大（%2字节）").arg(name).arg(st.size);
        return -1;
    }
    switch (ReadZipEntry(m_zip, static_cast<zip_uint64_t>(*index), st.size, out))
    {
    case ZipEntryRead::Done: return 1;
    case ZipEntryRead::NotOpened: m_error = QString::fromUtf8(zip_strerror(m_zip)); return -1;
    case ZipEntryRead::Damaged: m_error = QString::fromUtf8("条目数据损坏"); return -1;
    }
    return -1;
}


bool CZipArchive::Record(const QString& name, std::optional<QByteArray> data)
{
    if (!m_zip || IsReadOnly())
    {
        m_error = QString::fromUtf8("图书包只读");
        return false;
    }
    bool durable = true;
    if (!m_created)
    {
        const CPackageJournal::Record record{name, data};
        durable = m_journal.Append(m_fingerprint, m_path, record);
        if (!durable)
        {
            m_lastErrno = m_journal.LastErrno();
            m_error = QString::fromUtf8("无法写入修改日志：%1").arg(FileErrorText(m_lastErrno));
        }
    }
    // Kept in memory even when the journal failed, so that the commit at close still has it.
    m_pending[name] = std::move(data);
    if (durable || m_created)
        m_unjournaled.remove(name);
    else
        m_unjournaled.insert(name);
    return durable;
}

bool CZipArchive::PendingChangesJournaled() const
{
    if (!m_zip)
        return m_closeKeptEverything;
    return m_created ? m_pending.empty() : m_unjournaled.isEmpty();
}

bool CZipArchive::PutEntry(const QString& name, const QByteArray& data)
{
    if (!CheckName(name))
        return false;
    if (const auto it = m_pending.find(name); it != m_pending.end())
    {
        if (it->second && *it->second == data && !m_unjournaled.contains(name))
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
    // A name no package holds removes nothing; but it must never reach an entry through the
    // case-insensitive lookup ("t00001_00.ann" is not the page's layer).
    if (!CheckName(name))
        return !FindFile(name);
    if (!FindFile(name) && !m_unjournaled.contains(name))
        return true;
    return Record(name, std::nullopt);
}


bool CZipArchive::Close()
{
    CFuncLog log("CZipArchive::Close:\t\t");
    if (!m_zip)
        return true;
    if (IsReadOnly() || (m_pending.empty() && !m_created))
    {
        // Nothing changed, or changes (a journal replayed in memory) that are not ours to write.
        Reset();
        return true;
    }
    const QString marker = m_created ? QString() : MarkerPath();
    if (!marker.isEmpty())
    {
        const QFileInfo journal(CPackageJournal::JournalPathFor(m_fingerprint));
        QFile::remove(marker);
        AppendMarkerLine(marker, QString("old %1\njournal-length %2")
                                     .arg(m_fingerprint.Hex())
                                     .arg(journal.exists() ? journal.size() : -1));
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
        // libzip's texts are English; the system's reason (disk full, permission) is the one a
        // reader can act on.
        const zip_error_t* error = zip_get_error(m_zip);
        m_lastErrno = error && zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
        m_error = m_lastErrno ? QString::fromUtf8("写入图书包失败：%1").arg(FileErrorText(m_lastErrno))
                              : QString::fromUtf8("写入图书包失败：%1").arg(QString::fromUtf8(zip_strerror(m_zip)));
        log.LogString(0, QString::fromUtf8("保存图书包失败：%1").arg(m_error));
        if (!marker.isEmpty())
            QFile::remove(marker);
        const bool kept = PendingChangesJournaled();
        Reset();
        m_closeKeptEverything = kept;
        return false;
    }
    m_zip = nullptr;
    if (m_created)
        SyncFileAndFolder(m_path);
    else
        m_journal.Remove(m_fingerprint);
    if (!marker.isEmpty())
        QFile::remove(marker);
    Reset();
    return true;
}
