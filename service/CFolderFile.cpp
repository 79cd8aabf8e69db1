#include "service/CFolderFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    }
    return m_fd >= 0;
}

CFolderFile::Status CFolderFile::Commit()
{
    if (m_fd < 0)
        return Failed;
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
    return status;
}

void CFolderFile::Discard()
{
    if (m_fd >= 0)
    {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempName.isEmpty() && m_dirFd >= 0)
        ::unlinkat(m_dirFd, m_tempName.constData(), 0);
    m_tempName.clear();
}
