#include "service/CFolderFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// How much is written before the write-back is asked to take it.
constexpr qint64 kWriteBackStep = 4 * 1024 * 1024;
} // namespace

// Asks the kernel to write [done, end) to the disk whenever the writer has moved end on: the
// writer's own thread would otherwise do that work (finding blocks, queueing the writes) and
// wait for the disk's queue between two reads from the network.
class CFolderFile::WriteBack
{
public:
    explicit WriteBack(int fd) : m_fd(fd), m_thread([this] { Run(); }) {}
    ~WriteBack()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;

    // The file now holds end bytes. Writer's thread.
    void Written(qint64 end)
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = end;
        }
        m_wake.notify_one();
    }

private:
    void Run()
    {
        qint64 done = 0;
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_wake.wait(lock, [&] { return m_stopping || m_end > done; });
            if (m_stopping)
                return;
            const qint64 end = m_end;
            lock.unlock();
            // Only starts the writes; the sync before the rename is what waits for them.
            ::sync_file_range(m_fd, done, end - done, SYNC_FILE_RANGE_WRITE);
            done = end;
            lock.lock();
        }
    }

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    qint64 m_end = 0;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the members above are made
};

CFolderFile::CFolderFile() = default;

CFolderFile::~CFolderFile()
{
    Discard();
    if (m_dirFd >= 0)
        ::close(m_dirFd);
}

CFolderFile::Status CFolderFile::CheckTarget() const
{
    const QByteArray name = QFile::encodeName(m_name);
    struct stat st
    {
    };
    if (::fstatat(m_dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Ok : Failed;
    if (!S_ISREG(st.st_mode))
        return NotRegular;
    if (::faccessat(m_dirFd, name.constData(), W_OK, AT_EACCESS) != 0 || !(st.st_mode & S_IWUSR))
        return NotWritable;
    return Ok;
}

CFolderFile::Status CFolderFile::Open(const QString& folder, const QString& name)
{
    Discard();
    if (m_dirFd >= 0)
        ::close(m_dirFd);
    m_folder = folder.endsWith('/') && folder.size() > 1 ? folder.chopped(1) : folder;
    m_name = name;
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
        return Failed;
    m_dirFd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dirFd < 0)
        return Failed;
    if (const Status status = CheckTarget(); status != Ok)
        return status;
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt)
    {
        m_tempName = QFile::encodeName("." + name.left(100) + "." +
                                       QString::number(QRandomGenerator::system()->generate64(), 36) + ".part");
        m_fd = ::openat(m_dirFd, m_tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
    {
        m_tempName.clear();
        return Failed;
    }
    return Ok;
}

bool CFolderFile::Write(const char* data, qint64 size)
{
    while (m_fd >= 0 && size > 0)
    {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
        m_size += n;
    }
    if (m_fd < 0)
        return false;
    if (m_size - m_posted >= kWriteBackStep)
    {
        m_posted = m_size;
        if (!m_writeBack)
        {
            // Without a thread (none to be had) the sync before the rename writes it all. No
            // exception may leave here: the caller is the network library's C code.
            try
            {
                m_writeBack = std::make_unique<WriteBack>(m_fd);
            }
            catch (const std::exception&)
            {
                return true;
            }
        }
        m_writeBack->Written(m_size);
    }
    return true;
}

void CFolderFile::StopWriteBack()
{
    m_writeBack.reset();
    m_size = m_posted = 0;
}

CFolderFile::Status CFolderFile::Commit()
{
    if (m_fd < 0)
        return Failed;
    StopWriteBack();
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    Status status = synced && closed ? CheckTarget() : Failed;
    if (status == Ok &&
        ::renameat(m_dirFd, m_tempName.constData(), m_dirFd, QFile::encodeName(m_name).constData()) != 0)
        status = Failed;
    if (status != Ok)
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
    m_tempName.clear();
    // The new name is on the disk only once the folder is: a crash before would bring back the
    // old file, or none, after the book was reported stored.
    if (status == Ok && ::fsync(m_dirFd) != 0)
        status = Failed;
    return status;
}

void CFolderFile::Discard()
{
    StopWriteBack();
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty() && m_dirFd >= 0)
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
    m_tempName.clear();
}
