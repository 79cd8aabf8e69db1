#include <QtTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "tests/support/TestPackages.h"

namespace
{
quint64 Inode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Runs body in a child process that then dies without closing anything, as a killed reader.
void InKilledChild(const std::function<void()>& body)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        body();
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    QVERIFY(WIFSIGNALED(status));
}
} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_package;

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_package = m_dir.filePath(QString("book%1.hvx").arg(QTest::currentTestFunction()));
        QVERIFY(TestPackages::Make(m_package, TestPackages::Metadata(1, 0, 0, 1, 2, 0, 0, 0),
                                   {"A00001_00.WQP", "T00001_00.WQP", "T00002_00.WQP"}));
    }

    void changesVisibleAndCommittedOnce()
    {
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.IsReadOnly());
        const quint64 before = Inode(m_package);
        QVERIFY(archive.PutEntry("T00001_00.ANN", "layer one"));
        QVERIFY(archive.PutEntry("T00001_00.ANN", "layer two"));
        QVERIFY(archive.DeleteEntry("T00002_00.WQP"));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("layer two"));
        QCOMPARE(archive.ExtractFile("T00002_00.WQP", data), 0);
        QCOMPARE(Inode(m_package), before); // nothing rewritten yet
        QVERIFY(QFile::exists(CPackageJournal::JournalPathFor(m_package)));
        QVERIFY(archive.Close());
        QVERIFY(!QFile::exists(CPackageJournal::JournalPathFor(m_package)));

        CZipArchive again;
        QVERIFY(again.Open(m_package));
        QCOMPARE(again.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("layer two"));
        QVERIFY(!again.FindFile("T00002_00.WQP"));
        QVERIFY(again.FindFile("A00001_00.WQP"));
    }

    void identicalContentIsNoChange()
    {
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QVERIFY(archive.PutEntry("T00001_00.ANN", "same"));
        }
        const quint64 before = Inode(m_package);
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(archive.PutEntry("T00001_00.ANN", "same"));
        QVERIFY(archive.DeleteEntry("T00009_00.ANN")); // not there: nothing to do
        QCOMPARE(archive.PendingChangeCount(), 0);
        QVERIFY(archive.Close());
        QCOMPARE(Inode(m_package), before);
    }

    void killedReaderKeepsStoredChange()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive; // never closed: the process dies holding it
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "drawn before kill"))
                ::_exit(3);
        });
        QVERIFY(QFile::exists(CPackageJournal::JournalPathFor(m_package)));
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QByteArray data;
            QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
            QCOMPARE(data, QByteArray("drawn before kill"));
        }
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(archive.PendingChangeCount(), 0); // committed by the close above
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
    }

    void tornJournalRecordIgnoredAndCut()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            archive->Open(m_package);
            archive->PutEntry("A00001_00.ANN", "kept");
        });
        const QString journal = CPackageJournal::JournalPathFor(m_package);
        {
            QFile file(journal);
            QVERIFY(file.open(QIODevice::Append));
            file.write("RECD\x01\x05\x00\x00"); // a record cut short by the crash
        }
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            archive->Open(m_package);
            archive->PutEntry("T00002_00.ANN", "after the torn record");
        });
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("A00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("kept"));
        QCOMPARE(archive.ExtractFile("T00002_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("after the torn record"));
    }

    void journalOfReplacedPackageDropped()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            archive->Open(m_package);
            archive->PutEntry("T00001_00.ANN", "for the old file");
        });
        // The package is replaced by another copy: the old journal must not be applied to it.
        QVERIFY(QFile::remove(m_package));
        QVERIFY(TestPackages::Make(m_package, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0),
                                   {"T00001_00.WQP"}));
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.FindFile("T00001_00.ANN"));
        QVERIFY(!QFile::exists(CPackageJournal::JournalPathFor(m_package)));
    }

    void staleTemporariesRemoved()
    {
        const QString journal = CPackageJournal::JournalPathFor(m_package);
        const QString userBackup = m_package + ".backup";
        {
            QFile backup(userBackup);
            QVERIFY(backup.open(QIODevice::WriteOnly));
            backup.write("user's own file");
        }
        QFile backupFile(userBackup);
        QVERIFY(backupFile.open(QIODevice::ReadWrite));
        QVERIFY(backupFile.setFileTime(QDateTime::currentDateTime().addDays(-3),
                                               QFileDevice::FileModificationTime));
        backupFile.close();
        // A commit killed half way: its marker and libzip's temporary file.
        QFile marker(journal.left(journal.size() - 4) + ".commit");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        const QString temporary = m_package + ".a1B2c3";
        QFile tmp(temporary);
        QVERIFY(tmp.open(QIODevice::WriteOnly));
        tmp.write("PK half written");
        tmp.close();
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!QFile::exists(temporary));
        QVERIFY(QFile::exists(userBackup));
    }

    void secondWriterOpensReadOnly()
    {
        CZipArchive first;
        QVERIFY(first.Open(m_package));
        CZipArchive second;
        QVERIFY(second.Open(m_package));
        QVERIFY(second.IsReadOnly());
        QByteArray data;
        QCOMPARE(second.ExtractFile("A00001_00.WQP", data), 1);
        QVERIFY(!second.PutEntry("A00001_00.ANN", "refused"));
        QVERIFY(!second.LastError().isEmpty());
    }

    void lockLeftByKilledReaderIsNoLock()
    {
        // A reader killed while taking the lock leaves an empty lock file behind.
        const QString journal = CPackageJournal::JournalPathFor(m_package);
        QFile lock(journal.left(journal.size() - 4) + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.close();
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.IsReadOnly());
    }

    void namesFoundIgnoringCase()
    {
        const QString path = m_dir.filePath("lower.hvx");
        CZipArchive writer;
        QVERIFY(writer.Create(path));
        QVERIFY(writer.PutEntry("DOB.XML", "<dob/>"));
        QVERIFY(writer.PutEntry("t00001_00.wqp", "first"));
        QVERIFY(writer.Close());
        CZipArchive archive;
        QVERIFY(archive.Open(path));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.WQP", data), 1);
        QCOMPARE(data, QByteArray("first"));
        QVERIFY(!archive.FindFile("T00002_00.WQP"));
    }

    void badArchives_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("hello, this is not an archive at all");
        QFile file(QFINDTESTDATA("tst_ziparchive.cpp"));
        QTest::newRow("source text") << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("x"));
    }
    void badArchives()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath("bad.hvx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        CZipArchive archive;
        QVERIFY(!archive.Open(path));
        QVERIFY(archive.IsClosed());
    }

    void truncatedArchive()
    {
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        CZipArchive archive;
        QVERIFY(!archive.Open(m_package));
    }

    void oversizedEntryRefused()
    {
        // Patch the central directory so that an entry declares 600 MiB.
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        qsizetype central = -1;
        for (qsizetype at = bytes.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0 && central < 0;
             at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 4))
            if (bytes.mid(at + 46, 7) == "DOB.XML")
                central = at;
        QVERIFY(central > 0);
        const quint32 huge = 600u * 1024 * 1024;
        for (int i = 0; i < 4; ++i)
            bytes[central + 24 + i] = static_cast<char>((huge >> (8 * i)) & 0xff);
        file.seek(0);
        file.write(bytes);
        file.close();
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("DOB.XML", data), -1);
    }
};

QTEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
