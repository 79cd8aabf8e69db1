/*
 * Keeps one libzip handle on a package across reads. Open records the file's identity beside the
 * handle and reopens only when a later stat differs. Read and Contains look names up through a
 * folded-name cache that lives as long as the handle.
 */
#include "book/platform/CZipEntryReader.h"
#include "book/platform/ZipEntryRead.h"

#include <QFile>
#include <sys/stat.h>
#include <zip.h>

#include "book/platform/CZipArchive.h"

namespace
{
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 changed = 0;
};

bool Stat(const QByteArray& path, FileId& id)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return false;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    // One number in nanoseconds: 2 s and 5 ns give 2000000005.
    id.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}
} // namespace

CZipEntryReader::~CZipEntryReader()
{
    Close();
}

void CZipEntryReader::Close()
{
    if (m_zip)
        zip_discard(m_zip);
    m_zip = nullptr;
    m_path.clear();
    // The cached indexes belong to the closed handle; kept, they could point at other entries of
    // the next package.
    m_folded.clear();
    m_foldedBuilt = false;
}

bool CZipEntryReader::Open(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    FileId id;
    if (!Stat(native, id))
    {
        Close();
        return false;
    }
    if (m_zip && path == m_path && id.device == m_device && id.inode == m_inode && id.size == m_size &&
        id.changed == m_changed)
        return true;
    Close();
    int error = 0;
    m_zip = zip_open(native.constData(), ZIP_RDONLY, &error);
    if (!m_zip)
        return false;
    m_path = path;
    // This identity was taken before zip_open, so a file replaced in between mismatches at the
    // next Open and is reopened.
    m_device = id.device;
    m_inode = id.inode;
    m_size = id.size;
    m_changed = id.changed;
    return true;
}

qint64 CZipEntryReader::Index(const QString& name)
{
    // Callers check m_zip first.
    return LocateZipEntry(m_zip, name, m_folded, m_foldedBuilt);
}

bool CZipEntryReader::Contains(const QString& name)
{
    return m_zip && Index(name) >= 0;
}

int CZipEntryReader::Read(const QString& name, QByteArray& out)
{
    if (!m_zip)
        return -1;
    const qint64 index = Index(name);
    if (index < 0)
        return 0;
    zip_stat_t st;
    zip_stat_init(&st);
    // The declared size is checked before reading: 512 MiB passes, one byte more gives -1.
    if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        st.size > static_cast<zip_uint64_t>(CZipArchive::kMaxEntrySize))
        return -1;
    return ReadZipEntry(m_zip, static_cast<zip_uint64_t>(index), st.size, out) == ZipEntryRead::Done ? 1 : -1;
}
