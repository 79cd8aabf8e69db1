/*
 * Serves an opened package to libzip and replaces the package on disk when libzip commits a
 * rewrite. libzip sends each operation as a command to Callback, which handles positions itself
 * and passes the larger steps to the methods. Reads use pread on fd with a read-ahead buffer;
 * writes go to a new file beside the package, from BeginWrite through Write and optional seeks to
 * CommitWrite or Rollback. The two sides have separate descriptors and positions, so old entries
 * can be read while the new package is written.
 */
#include "book/platform/CPackageFileSource.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "book/platform/CPackageJournal.h"

CPackageFileSource::CPackageFileSource()
{
    zip_error_init(&m_error);
}

CPackageFileSource::~CPackageFileSource()
{
    Rollback();
    if (fd >= 0)
        ::close(fd);
    zip_error_fini(&m_error);
}

// Does nothing when no write was begun or after a commit, because the descriptor is then -1 and
// the path empty. After a failed rename the descriptor is already closed but the path is still
// set, so the temporary is still unlinked.
void CPackageFileSource::Rollback()
{
    if (m_writeFd >= 0)
        ::close(m_writeFd);
    m_writeFd = -1;
    if (!m_tempPath.isEmpty())
        ::unlink(QFile::encodeName(m_tempPath).constData());
    m_tempPath.clear();
}

// Takes the system error from errno, so it has to run right after the failing call. libzip sees
// the -1 and asks for the details with ZIP_SOURCE_ERROR.
zip_int64_t CPackageFileSource::Fail(int code)
{
    zip_error_set(&m_error, code, errno);
    return -1;
}

zip_int64_t CPackageFileSource::BeginWrite()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 16 && m_writeFd < 0; ++attempt)
    {
        QString name = path + ".qvxcommit-";
        for (int i = 0; i < 6; ++i)
            name += QChar(kLetters[QRandomGenerator::global()->bounded(62)]);
        // Runs before each try, so the hook can get several names; the last one is the name in
        // use.
        if (beforeCreate)
            beforeCreate(name);
        // O_EXCL refuses an existing file or symbolic link, so only a taken name leads to another
        // try. Mode 0600 keeps the partial copy private until CommitWrite sets the package's mode.
        m_writeFd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_writeFd >= 0)
            m_tempPath = name;
        else if (errno != EEXIST)
            return Fail(ZIP_ER_TMPOPEN);
    }
    if (m_writeFd < 0)
        return Fail(ZIP_ER_TMPOPEN);
    m_writeSize = m_writePos = 0;
    return 0;
}

// pwrite may store less than asked, so the loop goes on behind what is done: at position 100, with
// 30 of 50 bytes stored, the next call writes 20 bytes at 130. The position moves only once the
// whole block is stored.
zip_int64_t CPackageFileSource::Write(const void* data, zip_uint64_t length)
{
    zip_uint64_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::pwrite(m_writeFd, static_cast<const char*>(data) + done, length - done,
                                   static_cast<off_t>(m_writePos + static_cast<qint64>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(ZIP_ER_WRITE);
        done += static_cast<zip_uint64_t>(n);
    }
    m_writePos += static_cast<qint64>(length);
    // A seek back may overwrite earlier bytes, so the size is the furthest end reached: after 500
    // bytes, rewriting 100 to 120 leaves it at 500.
    m_writeSize = std::max(m_writeSize, m_writePos);
    return static_cast<zip_int64_t>(length);
}

zip_int64_t CPackageFileSource::CommitWrite()
{
    // Synced before the rename: after a power cut the package is the old or the new file, never
    // a renamed file whose data did not reach the disk.
    if (::fchmod(m_writeFd, mode) != 0 || ::fsync(m_writeFd) != 0)
        return Fail(ZIP_ER_WRITE);
    ::close(m_writeFd);
    m_writeFd = -1;
    if (beforeRename)
        beforeRename(m_tempPath);
    if (::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(path).constData()) != 0)
        return Fail(ZIP_ER_RENAME);
    // The temporary's name is gone after the rename; clearing it leaves Rollback nothing to
    // unlink.
    m_tempPath.clear();
    SyncFolder(QFileInfo(path).absolutePath());
    return 0;
}

zip_int64_t CPackageFileSource::Read(void* data, zip_uint64_t length)
{
    // libzip reads the central directory a few bytes at a time, three reads per entry; a
    // system call for each would cost more than the rest of the open.
    constexpr qint64 kBuffer = 256 * 1024;
    const auto bufferEnd = m_bufferStart + m_buffer.size();
    if ((m_readPos < m_bufferStart || m_readPos >= bufferEnd) && static_cast<qint64>(length) < kBuffer)
    {
        m_buffer.resize(kBuffer);
        ssize_t n = -1;
        do
            n = ::pread(fd, m_buffer.data(), static_cast<size_t>(kBuffer), static_cast<off_t>(m_readPos));
        while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            m_buffer.clear();
            return Fail(ZIP_ER_READ);
        }
        m_buffer.resize(n);
        m_bufferStart = m_readPos;
    }
    // May return less than asked at the buffer's end: with bytes 0 to 262,144 buffered, a read of
    // 100 at 262,100 gives 44, and the next call refills from 262,144.
    if (m_readPos >= m_bufferStart && m_readPos < m_bufferStart + m_buffer.size())
    {
        const qint64 available = m_bufferStart + m_buffer.size() - m_readPos;
        const qint64 n = std::min<qint64>(available, static_cast<qint64>(length));
        std::memcpy(data, m_buffer.constData() + (m_readPos - m_bufferStart), static_cast<size_t>(n));
        m_readPos += n;
        return n;
    }
    // Large reads that start outside the buffer go straight into the caller's memory. A refill at
    // the end of the file leaves an empty buffer and also gets here, where pread returns 0.
    for (;;)
    {
        const ssize_t n = ::pread(fd, data, length, static_cast<off_t>(m_readPos));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(ZIP_ER_READ);
        m_readPos += n;
        return n;
    }
}

zip_int64_t CPackageFileSource::Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* self = static_cast<CPackageFileSource*>(state);
    switch (command)
    {
    case ZIP_SOURCE_OPEN:
        self->m_readPos = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return self->Read(data, length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT:
    {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &self->m_error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(self->size);
        st->mtime = self->mtime;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->m_error, data, length);
    case ZIP_SOURCE_FREE:
        delete self;
        return 0;
    case ZIP_SOURCE_SEEK:
    {
        const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(self->m_readPos),
                                                              static_cast<zip_uint64_t>(self->size), data,
                                                              length, &self->m_error);
        if (at < 0)
            return -1;
        self->m_readPos = at;
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return self->m_readPos;
    case ZIP_SOURCE_BEGIN_WRITE:
        return self->BeginWrite();
    case ZIP_SOURCE_WRITE:
        return self->Write(data, length);
    case ZIP_SOURCE_SEEK_WRITE:
    {
        // The target is checked against what has been written so far, so a seek cannot leave a gap
        // in the temporary.
        const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(self->m_writePos),
                                                              static_cast<zip_uint64_t>(self->m_writeSize),
                                                              data, length, &self->m_error);
        if (at < 0)
            return -1;
        self->m_writePos = at;
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return self->m_writePos;
    case ZIP_SOURCE_COMMIT_WRITE:
        return self->CommitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        self->Rollback();
        return 0;
    case ZIP_SOURCE_REMOVE:
        if (::unlink(QFile::encodeName(self->path).constData()) != 0)
            return self->Fail(ZIP_ER_REMOVE);
        return 0;
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0; // an empty file is no package
    case ZIP_SOURCE_SUPPORTS:
        // ZIP_SOURCE_ACCEPT_EMPTY is announced so that libzip asks, and the 0 it gets makes it
        // reject a zero-length file rather than take it for a new archive.
        return ZIP_SOURCE_SUPPORTS_WRITABLE | ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
    default:
        zip_error_set(&self->m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}
