#include <QLockFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "log/StatePaths.h"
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
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path()));
    }

    void lockFileInUsersRuntimeFolder()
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

    // Never the temporary folder every user shares.
    void withoutRuntimeFolderInStateFolder_data()
    {
        QTest::addColumn<QByteArray>("runtime");
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("missing folder") << QByteArray("/nonexistent/run/user/4242");
    }
    void withoutRuntimeFolderInStateFolder()
    {
        QFETCH(QByteArray, runtime);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
        const QString path = CShelfLock::LockFilePath();
        {
            CShelfLock lock;
            QVERIFY(lock.IsLocked());
        }
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        QCOMPARE(path, QvxStateFolder() + QStringLiteral("/MutexToProtectDatabase0000"));
        // Never the shared temporary folder itself, where any user's file could hold it.
        QVERIFY(QFileInfo(path).absolutePath() != QDir(QDir::tempPath()).absolutePath());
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

    // While another copy holds the lock, the GUI thread's wait lets events run; once the other
    // copy lets go, the wait takes the lock.
    void guiThreadWaitRunsEvents()
    {
        auto other = std::make_unique<QLockFile>(CShelfLock::LockFilePath());
        QVERIFY(other->tryLock(0));
        bool ran = false;
        bool nestedLocked = true;
        QTimer::singleShot(0, this,
                           [&]
                           {
                               ran = true;
                               // A change asked for from inside the wait does not wait itself.
                               nestedLocked = CShelfLock(20000).IsLocked();
                               other.reset();
                           });
        CShelfLock lock(20000);
        QVERIFY(ran);
        QVERIFY(!nestedLocked);
        QVERIFY(lock.IsLocked());
        QLockFile stranger(CShelfLock::LockFilePath());
        QVERIFY(!stranger.tryLock(0));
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
