#include <QtTest>
#include <csignal>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "book/CLocalHvxBook.h"
#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "tests/support/TestPackages.h"

namespace
{
const QStringList kEntries{"A00001_00.ANN", "T00001_00.ANN", "T00002_00.ANN", "Z00001_00.ANN"};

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

// While it lives, this thread checks file permissions as any user does: root's overrides
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) leave its effective set, so mode 000 keeps it out.
class CAsAnyUser
{
public:
    CAsAnyUser()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        m_ok = syscall(SYS_capget, &header, m_saved) == 0;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = m_ok && syscall(SYS_capset, &header, reduced) == 0;
    }
    ~CAsAnyUser()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (m_ok)
            syscall(SYS_capset, &header, m_saved);
    }

private:
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A journal that cannot be read, or that was damaged, never costs the changes it still holds.
class TestDamagedJournal : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_package;

    QString Journal() const { return CPackageJournal::JournalPathFor(PackageFingerprint::Of(m_package)); }
    // Four layers stored by a reader that is then killed: the journal holds them, in order.
    void JournalFourChanges()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package))
                ::_exit(3);
            for (const QString& entry : kEntries)
                if (!archive->PutEntry(entry, "layer of " + entry.toUtf8()))
                    ::_exit(3);
        });
        QVERIFY(QFile::exists(Journal()));
    }
    QStringList Present(CZipArchive& archive)
    {
        QStringList present;
        for (const QString& entry : kEntries)
        {
            QByteArray data;
            if (archive.ExtractFile(entry, data) == 1 && data == "layer of " + entry.toUtf8())
                present << entry;
        }
        return present;
    }

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath("state"))); }
    void init()
    {
        for (const QString& name : QDir(CPackageJournal::Folder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(CPackageJournal::Folder() + "/" + name);
        m_package = m_dir.filePath(QString("book-%1.hvx").arg(QTest::currentTestFunction()));
        QFile::remove(m_package);
        QVERIFY(TestPackages::Make(m_package, TestPackages::Metadata(1, 0, 0, 1, 2, 0, 1, 0),
                                   {"A00001_00.WQP", "T00001_00.WQP", "T00002_00.WQP", "Z00001_00.WQP"}));
    }

    // Mode 000 for the reader's user: the book opens without storing notes and says why; the
    // journal is neither committed over nor removed, and its notes come back once it can be read.
    void unreadableJournalIsKept()
    {
        JournalFourChanges();
        const QString journal = Journal();
        const QByteArray before = ReadAll(journal);
        QVERIFY(QFile::setPermissions(journal, {}));
        {
            CAsAnyUser user;
            {
                CLocalHvxBook book(m_package);
                QVERIFY(book.IsOpen());
                QVERIFY(!book.CanAnnotate());
                QCOMPARE(book.OpenNotice(), QString::fromUtf8("批注修改日志无法读取，本次不保存批注：没有权限"));
            } // closing the book
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QCOMPARE(archive.GetReadOnlyReason(), CZipArchive::ReadOnlyReason::JournalUnreadable);
            QVERIFY(!archive.PutEntry("T00001_00.ANN", "refused"));
            QVERIFY(archive.Close());
        }
        QVERIFY(QFile::setPermissions(journal, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(ReadAll(journal), before);
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.IsReadOnly());
        QCOMPARE(Present(archive), kEntries);
    }

    // Bytes of the journal overwritten after it was written: every whole record is applied and
    // stays in the file, and the reader is told how many changes were lost, once per open.
    void damagedJournal_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("lost");
        QTest::newRow("a record's data") << "data 1" << QStringList{kEntries[0], kEntries[2], kEntries[3]} << 1;
        QTest::newRow("two records in a row") << "data 1 2" << QStringList{kEntries[0], kEntries[3]} << 2;
        QTest::newRow("a record's magic") << "magic 1" << QStringList{kEntries[0], kEntries[2], kEntries[3]} << 1;
        QTest::newRow("the last record") << "data 3" << QStringList{kEntries[0], kEntries[1], kEntries[2]} << 1;
        QTest::newRow("the header") << "header" << kEntries << 0;
        QTest::newRow("the header and a record") << "header data 2"
                                                 << QStringList{kEntries[0], kEntries[1], kEntries[3]} << 1;
        QTest::newRow("the whole file") << "garbage" << QStringList{} << 1;
    }
    void damagedJournal()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, kept);
        QFETCH(int, lost);
        JournalFourChanges();
        const QString journal = Journal();
        QByteArray bytes = ReadAll(journal);
        QList<qsizetype> starts;
        for (qsizetype at = 0; (at = bytes.indexOf("RECD", at)) >= 0; ++at)
            starts << at;
        QCOMPARE(starts.size(), 4);
        // "header", "magic N..." or "data N...": the header, or records N..., overwritten.
        QString what;
        for (const QString& word : damage.split(' '))
        {
            if (word == "header")
                bytes[10] = static_cast<char>(bytes[10] ^ 0x55);
            else if (word == "magic" || word == "data")
                what = word;
            else if (word != "garbage")
                bytes[starts[word.toInt()] + (what == "magic" ? 1 : 30)] ^= 0x55;
        }
        if (damage == "garbage")
        {
            QRandomGenerator random(7);
            for (char& c : bytes)
                c = static_cast<char>(random.bounded(32, 90)); // no "RECD" in it
            bytes.replace("RECD", "XXXX");
        }
        {
            QFile file(journal);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        {
            CLocalHvxBook book(m_package);
            QVERIFY(book.IsOpen());
            QVERIFY(book.CanAnnotate());
            if (lost > 0)
                QCOMPARE(book.OpenNotice(),
                         QString::fromUtf8("批注修改日志已损坏，%1处修改无法读取").arg(lost));
            else
                QVERIFY(book.OpenNotice().isEmpty());
            // A reader in the meantime finds the same whole records in the file, and the
            // changes after them are appended behind them.
            const CPackageJournal::Replayed again =
                CPackageJournal::Replay(PackageFingerprint::Of(m_package), false);
            QCOMPARE(int(again.records.size()), kept.size());
            // A damaged header was written afresh with the records that could be read.
            QCOMPARE(again.damagedChanges, damage.contains("header") || damage == "garbage" ? 0 : lost);
        }
        // What could be read was committed; the damaged file was kept aside once.
        const QStringList aside = QDir(CPackageJournal::Folder()).entryList({"*-damaged-*.jnl"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(archive.PendingChangeCount(), 0);
        QCOMPARE(Present(archive), kept);
    }

    // After a crash the reader copies the book ("cp book.hvx backup.hvx") and opens the copy
    // first: the journal's changes stay the original's and go into it when it opens.
    void backupOpenedFirstLeavesTheJournal()
    {
        JournalFourChanges();
        const QString backup = m_package + ".backup.hvx";
        QFile::remove(backup);
        QVERIFY(QFile::copy(m_package, backup));
        {
            CLocalHvxBook book(backup);
            QVERIFY(book.IsOpen());
            QVERIFY(!book.CanAnnotate());
            QVERIFY2(book.OpenNotice().contains(QFileInfo(m_package).canonicalFilePath()), qPrintable(book.OpenNotice()));
        }
        {
            CZipArchive copy;
            QVERIFY(copy.Open(backup));
            QCOMPARE(copy.GetReadOnlyReason(), CZipArchive::ReadOnlyReason::JournalOfAnotherFile);
            QCOMPARE(Present(copy), QStringList());
        }
        QVERIFY(QFile::exists(Journal()));
        {
            CZipArchive original;
            QVERIFY(original.Open(m_package));
            QVERIFY(!original.IsReadOnly());
            QCOMPARE(Present(original), kEntries);
        } // committed
        CZipArchive copy;
        QVERIFY(copy.Open(backup));
        QVERIFY(!copy.IsReadOnly()); // a book of its own now
        QCOMPARE(Present(copy), QStringList());
    }

    // A file the crash left before its first record held nothing: it goes without a notice.
    void journalWithoutRecordsFromACrash_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header cut short") << QByteArray("QVXJ\x02\x00", 6);
    }
    void journalWithoutRecordsFromACrash()
    {
        QFETCH(QByteArray, bytes);
        {
            QFile file(Journal());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry(kEntries[1], "layer of " + kEntries[1].toUtf8()))
                ::_exit(3);
        });
        CLocalHvxBook book(m_package);
        QVERIFY(book.OpenNotice().isEmpty());
        QCOMPARE(CPackageJournal::Replay(PackageFingerprint::Of(m_package), false).records.size(), size_t(1));
    }
};

QTEST_MAIN(TestDamagedJournal)
#include "tst_damagedjournal.moc"
