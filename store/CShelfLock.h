#pragma once
#include <QString>

// Scoped lock shared by every running copy of the reader of one user around changes of the
// shelf files and the shelf lists: a lock file "MutexToProtectDatabase0000" in the user's
// runtime folder (XDG_RUNTIME_DIR, else the state folder). Nested locks in the same thread are
// free (the store writes while a panel may hold it); other threads of this process wait like
// other processes do. Check IsLocked(): a wait that runs out leaves the lock unheld, and the
// caller skips its change. On the GUI thread the wait runs events between short tries, so the
// window stays live; a lock asked for by such an event while that wait goes on is not had at
// once (IsLocked() false) instead of waiting inside the other wait; the shelf store then queues
// its write and makes it once the lock is free.
class CShelfLock
{
public:
    explicit CShelfLock(int timeoutMs = 10000);
    ~CShelfLock();
    CShelfLock(const CShelfLock&) = delete;
    CShelfLock& operator=(const CShelfLock&) = delete;

    bool IsLocked() const { return m_locked; }

    static QString LockFilePath();

private:
    bool m_locked = false;
};
