#include "store/CShelfLock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRecursiveMutex>
#include <QThread>
#include <memory>

#include "log/StatePaths.h"

namespace
{
// QLockFile is not recursive and cannot tell this process's threads apart, so the process-wide
// part of the lock is a recursive mutex and the file is taken only by the outermost holder.
QRecursiveMutex g_threadLock;
int g_depth = 0;
std::unique_ptr<QLockFile> g_file;
// Set while the GUI thread waits for the lock and runs events meanwhile.
bool g_guiWaiting = false;

// How long one wait of the GUI thread lasts before it lets events run again.
constexpr int kSliceMs = 20;

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Tries take() until it succeeds or the deadline passes. On the GUI thread the wait is cut into
// short slices with the events in between, so windows repaint and keys work while another copy
// of the reader holds the lock.
template <typename Take> bool TakeBefore(const QDeadlineTimer& deadline, bool gui, Take take)
{
    if (!gui)
        return take(static_cast<int>(deadline.remainingTime()));
    for (;;)
    {
        const qint64 left = deadline.remainingTime();
        if (take(static_cast<int>(qMin<qint64>(left, kSliceMs))))
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, kSliceMs);
    }
}
} // namespace

CShelfLock::CShelfLock(int timeoutMs)
{
    const bool gui = OnGuiThread();
    // A change started by an event that ran during such a wait gives up at once, as after a wait
    // that ran out: waiting there would stack one wait inside the other.
    if (gui && g_guiWaiting)
        return;
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    if (gui)
        g_guiWaiting = true;
    const bool mutexTaken = TakeBefore(deadline, gui, [](int ms) { return g_threadLock.tryLock(ms); });
    if (mutexTaken && g_depth == 0)
    {
        auto file = std::make_unique<QLockFile>(LockFilePath());
        if (TakeBefore(deadline, gui, [&](int ms) { return file->tryLock(ms); }))
            g_file = std::move(file);
        else
        {
            g_threadLock.unlock();
            if (gui)
                g_guiWaiting = false;
            return;
        }
    }
    if (gui)
        g_guiWaiting = false;
    if (!mutexTaken)
        return;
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
    // Per user: no other user's file can hold it, and this user can always remove a stale one.
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QFileInfo(folder).isWritable())
        folder = QvxStateFolder();
    return QDir(folder).filePath(QStringLiteral("MutexToProtectDatabase0000"));
}
