#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "store/CShelfLock.h"

class TestShelfLock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Keep the lock away from other tests and from a reader running on this machine.
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }

    void lockFileInTemporaryFolder()
    {
        QCOMPARE(CShelfLock::LockFilePath(),
                 QDir(m_tmp.path()).filePath(QStringLiteral("MutexToProtectDatabase0000")));
        {
            CShelfLock lock;
            QVERIFY(lock.IsLocked());
            QVERIFY(QFile::exists(CShelfLock::LockFilePath()));
        }
        QVERIFY(!QFile::exists(CShelfLock::LockFilePath()));
    }

    void nestedInOneThread()
    {
        CShelfLock outer;
        QVERIFY(outer.IsLocked());
        {
            CShelfLock inner(0);
            QVERIFY(inner.IsLocked());
        }
        // The inner release must not free the lock the outer one still holds.
        QVERIFY(QFile::exists(CShelfLock::LockFilePath()));
        QLockFile stranger(CShelfLock::LockFilePath());
        QVERIFY(!stranger.tryLock(0));
    }

    // Another copy of the reader holds the lock file.
    void heldByAnotherProcess()
    {
        QLockFile other(CShelfLock::LockFilePath());
        QVERIFY(other.tryLock(0));
        {
            CShelfLock lock(50);
            QVERIFY(!lock.IsLocked());
        }
        QVERIFY(QFile::exists(CShelfLock::LockFilePath())); // a failed wait leaves it alone
        other.unlock();
        CShelfLock lock(0);
        QVERIFY(lock.IsLocked());
    }

    void heldByAnotherThread()
    {
        QSemaphore taken;
        QSemaphore release;
        std::unique_ptr<QThread> holder(QThread::create(
            [&]
            {
                CShelfLock lock;
                taken.release();
                release.acquire();
            }));
        holder->start();
        taken.acquire();
        {
            CShelfLock lock(50);
            QVERIFY(!lock.IsLocked());
        }
        release.release();
        QVERIFY(holder->wait());
        CShelfLock lock(0);
        QVERIFY(lock.IsLocked());
    }

private:
    QTemporaryDir m_tmp;
};

QTEST_GUILESS_MAIN(TestShelfLock)
#include "tst_CShelfLock.moc"
