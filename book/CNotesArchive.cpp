#include "book/CNotesArchive.h"

#include <QDir>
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
    if (m_cache->Open(path) && !m_cache->IsReadOnly())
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

QString CNotesArchive::LastError() const
{
    return m_error;
}
