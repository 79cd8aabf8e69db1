#include "store/CShelfLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLockFile>
#include <QRecursiveMutex>
#include <memory>

namespace
{
// QLockFile is not recursive and cannot tell this process's threads apart, so the process-wide
// part of the lock is a recursive mutex and the file is taken only by the outermost holder.
QRecursiveMutex g_threadLock;
int g_depth = 0;
std::unique_ptr<QLockFile> g_file;
} // namespace

CShelfLock::CShelfLock(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    if (!g_threadLock.tryLock(timeoutMs))
        return;
    if (g_depth == 0)
    {
        auto file = std::make_unique<QLockFile>(LockFilePath());
        if (!file->tryLock(static_cast<int>(deadline.remainingTime())))
        {
            g_threadLock.unlock();
            return;
        }
        g_file = std::move(file);
    }
    ++g_depth;
    m_locked = true;
}

CShelfLock::~CShelfLock()
{
    if (!m_locked)
        return;
    if (--g_depth == 0)
        g_file.reset(); // unlocks
    g_threadLock.unlock();
}

QString CShelfLock::LockFilePath()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("MutexToProtectDatabase0000"));
}
