#include "book/CNotesArchive.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "book/platform/CZipArchive.h"
#include "log/CLog.h"

CNotesArchive::CNotesArchive(CZipArchive* package) : m_package(package)
{
}

CNotesArchive::~CNotesArchive()
{
    Close();
}

QString CNotesArchive::CachePathFor(const QString& identifier)
{
    // An identifier comes from the package: it must not steer the path out of the cache folder.
    if (identifier.isEmpty() || identifier == "." || identifier == ".." || identifier.size() > 200)
        return {};
    for (const QChar c : identifier)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control)
            return {};
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.endsWith('/'))
        documents += '/';
    return documents + "ZidEvevs/ann/" + identifier + ".ann";
}

bool CNotesArchive::UseCache(const QString& path)
{
    m_cachePath = path;
    m_cache = std::make_unique<CZipArchive>();
    m_cacheExists = QFileInfo(path).isFile();
    if (!m_cacheExists)
        return QDir().mkpath(QFileInfo(path).absolutePath());
    // A reading tool opens every archive read only on purpose: it reads the cache as a reader
    // does, and never writes.
    if (m_cache->Open(path) &&
        (!m_cache->IsReadOnly() || m_cache->GetReadOnlyReason() == CZipArchive::ReadOnlyReason::Requested))
        return true;
    m_error = m_cache->LastError().isEmpty() ? QString::fromUtf8("批注缓存只读") : m_cache->LastError();
    m_cache.reset();
    return false;
}

int CNotesArchive::Extract(const QString& name, QByteArray& out) const
{
    if (m_cache && m_cacheExists)
    {
        QByteArray cached;
        const int r = m_cache->ExtractFile(name, cached);
        if (r == 1)
        {
            if (cached.isEmpty())
                return 0; // removed here, still in the package
            out = std::move(cached);
            return 1;
        }
        if (r < 0)
            return r;
    }
    if (!m_package)
        return 0;
    return m_package->ExtractFile(name, out);
}

bool CNotesArchive::Put(const QString& name, const QByteArray& data)
{
    if (!m_cache)
    {
        if (!m_package)
            return false;
        const bool stored = m_package->PutEntry(name, data);
        if (!stored)
            m_error = m_package->LastError();
        return stored;
    }
    if (!m_cacheExists)
        return CreateCacheWith(name, data);
    const bool stored = m_cache->PutEntry(name, data);
    if (!stored)
        m_error = m_cache->LastError();
    return stored;
}

bool CNotesArchive::Remove(const QString& name)
{
    if (!m_cache)
    {
        if (!m_package)
            return true;
        const bool removed = m_package->DeleteEntry(name);
        if (!removed)
            m_error = m_package->LastError();
        return removed;
    }
    // The package cannot lose the entry, so the cache shadows it with an empty one.
    if (m_package && m_package->FindFile(name))
        return Put(name, QByteArray());
    if (!m_cacheExists)
        return true;
    const bool removed = m_cache->DeleteEntry(name);
    if (!removed)
        m_error = m_cache->LastError();
    return removed;
}

// A new archive has no journal until it exists on disk, so its first note is committed at once
// (a small file) and the archive reopened, journaled, for the notes that follow.
bool CNotesArchive::CreateCacheWith(const QString& name, const QByteArray& data)
{
    CZipArchive fresh;
    if (!fresh.Create(m_cachePath) || !fresh.PutEntry(name, data) || !fresh.Close())
    {
        m_error = fresh.LastError().isEmpty() ? QString::fromUtf8("无法创建批注缓存") : fresh.LastError();
        CFuncLog("CNotesArchive::Put:\t\t").LogString(0, QString::fromUtf8("创建批注缓存失败：%1").arg(m_error));
        return false;
    }
    m_cacheExists = true;
    if (m_cache->Open(m_cachePath) && !m_cache->IsReadOnly())
        return true;
    m_error = m_cache->LastError();
    return true; // the note itself is stored
}

bool CNotesArchive::Close()
{
    if (!m_cache || m_cache->IsClosed())
        return true;
    const bool closed = m_cache->Close();
    if (!closed)
        m_error = m_cache->LastError();
    return closed;
}

CNotesArchive::Homecoming CNotesArchive::BringHome(const QString& cachePath, CZipArchive& package)
{
    Homecoming result;
    if (cachePath.isEmpty() || !QFileInfo(cachePath).isFile() || package.IsReadOnly())
        return result;
    CZipArchive cache;
    if (!cache.Open(cachePath) || cache.IsReadOnly())
    {
        result.error = cache.LastError().isEmpty() ? QString::fromUtf8("批注缓存只读") : cache.LastError();
        return result;
    }
    QStringList losers; // entries whose losing side the cache now holds
    bool failed = false;
    for (const QString& name : cache.EntryNames())
    {
        QByteArray cached, own;
        if (!CZipArchive::IsStorableName(name) || cache.ExtractFile(name, cached) != 1)
            continue;
        const int inPackage = package.ExtractFile(name, own);
        if (inPackage < 0 || (inPackage == 1 && own == cached) || (inPackage == 0 && cached.isEmpty()))
        {
            if (inPackage >= 0)
                cache.DeleteEntry(name); // nothing to bring
            continue;
        }
        // A note on both sides: the newer goes into the package, the other is kept.
        const bool cacheNewer = inPackage == 0 || cache.EntryTime(name) >= package.EntryTime(name);
        if (cacheNewer)
        {
            const bool stored = cached.isEmpty() ? package.DeleteEntry(name) : package.PutEntry(name, cached);
            if (!stored)
            {
                failed = true;
                result.error = package.LastError();
                continue;
            }
            ++result.merged;
            if (inPackage == 1 && !cache.PutEntry(name, own))
                failed = true;
        }
        if (inPackage == 1)
            losers.append(name);
        else
            cache.DeleteEntry(name);
    }
    if (!cache.Close())
        failed = true;
    if (failed)
    {
        // What came home is journaled; what did not stays in the cache for the next open.
        if (result.error.isEmpty())
            result.error = cache.LastError();
        return result;
    }
    result.keptAside = static_cast<int>(losers.size());
    if (losers.isEmpty())
        QFile::remove(cachePath);
    else
    {
        result.asidePath = cachePath.left(cachePath.size() - 4) + "-kept-" +
                           QDateTime::currentDateTime().toString("yyyyMMdd-hhmmss") + ".ann";
        if (!QFile::rename(cachePath, result.asidePath))
        {
            result.error = QString::fromUtf8("无法移动批注缓存");
            result.asidePath.clear();
        }
    }
    return result;
}

int CNotesArchive::LastErrno() const
{
    const CZipArchive* archive = m_cache ? m_cache.get() : m_package;
    return archive ? archive->LastErrno() : 0;
}

bool CNotesArchive::EverythingOnDisk() const
{
    return (!m_package || m_package->IsClosed() || m_package->PendingChangesJournaled()) &&
           (!m_cache || m_cache->IsClosed() || m_cache->PendingChangesJournaled());
}

QString CNotesArchive::LastError() const
{
    return m_error;
}
