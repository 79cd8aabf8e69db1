/*
 * Drives CZipArchive and its CPackageJournal against real package files in a temporary folder. A
 * change first goes to a journal found by the package's content fingerprint, and closing the
 * archive commits it by replacing the package file. Crashes are staged by forking a child that
 * writes changes and is then killed, or by laying down journals, commit markers, locks and
 * temporary files by hand; the parent then opens the package and checks what was recovered. The
 * cases share the temporary state folder and the package path, and both are reset before each
 * case, so no case builds on another.
 */
#include <QtTest>

#include <csignal>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "tests/support/TestPackages.h"

namespace
{
// A commit replaces the file by rename, which gives the path a new inode, so an unchanged number
// shows that the package was not rewritten. Returns 0 when stat fails.
quint64 Inode(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The name depends on the content the package has at the moment of the call. Take the path before
// the package is removed, replaced or committed, because afterwards the same call fails to find
// the old journal.
QString JournalOf(const QString& package)
{
    return CPackageJournal::JournalPathFor(PackageFingerprint::Of(package));
}

// Returns bare names without the folder. Hidden files are included so that a leftover whose name
// starts with a dot is not overlooked.
QStringList FilesIn(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// Dates the file back by the given number of days; 0 sets it to the present time. A failing
// QVERIFY here marks the test as failed but returns from this helper alone, so the caller carries
// on.
void SetAge(const QString& path, int days)
{
    // setFileTime needs an open file, and ReadWrite opens it without truncating the content.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
}

// Runs body in a child process that then dies without closing anything, as a killed reader.
void InKilledChild(const std::function<void()>& body)
{
    // The child gets a copy of the parent's memory, so what body changes in captured variables is
    // not seen by the parent. Results come back through files on disk.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Bodies allocate their archive with new and do not delete it: an archive on the stack
        // would be destroyed when body returns, and its destructor would commit the change before
        // the kill.
        body();
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A body reports a failed step with _exit and a code of its own. The child then ends normally
    // instead of by signal, and this check fails.
    QVERIFY(WIFSIGNALED(status));
}
} // namespace

// QtTest runs the private slots as cases. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class TestZipArchive : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    // Named after the running test function, so the rows of one function share a path and init
    // writes the package anew for each of them.
    QString m_package;

private Q_SLOTS:
    // A state folder of its own: tests running at the same time keep journals of their own.
    void initTestCase() { qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath("state"))); }
    // QtTest calls this before each case and also before each data row. If a check fails here, the
    // case itself is not run.
    void init()
    {
        // Each case starts with no journals, markers or locks of earlier cases.
        for (const QString& name : QDir(CPackageJournal::Folder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(CPackageJournal::Folder() + "/" + name);
        m_package = m_dir.filePath(QString("book%1.hvx").arg(QTest::currentTestFunction()));
        QVERIFY(TestPackages::Make(m_package, TestPackages::Metadata(1, 0, 0, 1, 2, 0, 0, 0),
                                   {"A00001_00.WQP", "T00001_00.WQP", "T00002_00.WQP"}));
    }

    // Follows two puts and a delete through the open archive, the journal and the committed
    // package. The later put of a name replaces the earlier one, and ExtractFile returns 1 for an
    // entry it delivered and 0 for one that is gone.
    void changesVisibleAndCommittedOnce()
    {
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.IsReadOnly());
        // Read after Open, so that the comparison below covers just the changes made through this
        // archive.
        const quint64 before = Inode(m_package);
        QVERIFY(archive.PutEntry("T00001_00.ANN", "layer one"));
        QVERIFY(archive.PutEntry("T00001_00.ANN", "layer two"));
        QVERIFY(archive.DeleteEntry("T00002_00.WQP"));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("layer two"));
        QCOMPARE(archive.ExtractFile("T00002_00.WQP", data), 0);
        QCOMPARE(Inode(m_package), before); // nothing rewritten yet
        // Asked from the open archive while it still stands for the old content. After Close the
        // path holds new content with another fingerprint.
        const QString journal = CPackageJournal::JournalPathFor(archive.Fingerprint());
        QVERIFY(QFile::exists(journal));
        QVERIFY(archive.Close());
        QVERIFY(!QFile::exists(journal));

        // A fresh archive has to read the package from disk, which shows that the changes were
        // committed and not just held in memory.
        CZipArchive again;
        QVERIFY(again.Open(m_package));
        QCOMPARE(again.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("layer two"));
        QVERIFY(!again.FindFile("T00002_00.WQP"));
        QVERIFY(again.FindFile("A00001_00.WQP"));
    }

    // Putting the bytes an entry already has, or deleting an absent entry, reports success but
    // leaves nothing pending. Close then has no reason to rewrite the package.
    void identicalContentIsNoChange()
    {
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QVERIFY(archive.PutEntry("T00001_00.ANN", "same"));
        }
        // Taken after the block above, whose archive commits in its destructor; an earlier reading
        // would differ because of that first commit.
        const quint64 before = Inode(m_package);
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(archive.PutEntry("T00001_00.ANN", "same"));
        QVERIFY(archive.DeleteEntry("T00009_00.ANN")); // not there: nothing to do
        QCOMPARE(archive.PendingChangeCount(), 0);
        QVERIFY(archive.Close());
        QCOMPARE(Inode(m_package), before);
    }

    // Recovery takes two opens: the first replays the journal and commits it when the block ends,
    // the second finds the entry in the package itself with nothing pending.
    void killedReaderKeepsStoredChange()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive; // never closed: the process dies holding it
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "drawn before kill"))
                ::_exit(3);
        });
        // The kill left the package untouched, so its fingerprint still leads to the child's
        // journal.
        QVERIFY(QFile::exists(JournalOf(m_package)));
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

    // Writes one good record, a torn one and another good one to the same journal, each writer
    // being killed. Both good records must survive.
    void tornJournalRecordIgnoredAndCut()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            archive->Open(m_package);
            archive->PutEntry("A00001_00.ANN", "kept");
        });
        const QString journal = JournalOf(m_package);
        {
            QFile file(journal);
            QVERIFY(file.open(QIODevice::Append));
            // This overload of write stops at the first zero byte, so six bytes are appended: the
            // four letters, 01 and 05.
            file.write("RECD\x01\x05\x00\x00"); // a record cut short by the crash
        }
        // This open has to cut the torn bytes off before it appends. Left in place, they would
        // stand in front of the new record and hide it from the replay.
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

    // Changes the earlier journal format kept for this very file are not lost with the format.
    void earlierFormatJournalMovedIn()
    {
        const QString canonical = QFileInfo(m_package).canonicalFilePath();
        // Appends v with the lowest byte first, in as many bytes as asked, so it serves the 8-byte
        // fields too. For example, 13 in 4 bytes becomes 0d 00 00 00.
        const auto u32 = [](QByteArray& out, quint64 v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.append(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        // The header names the file by path, size, modification time and inode, so these are read
        // once the package is complete and are not disturbed before the open.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_package).constData(), &st), 0);
        QByteArray bytes("QVXJ");
        u32(bytes, 1, 4);
        u32(bytes, static_cast<quint64>(canonical.toUtf8().size()), 4);
        bytes.append(canonical.toUtf8());
        u32(bytes, static_cast<quint64>(st.st_size), 8);
        // Seconds and nanoseconds are joined into one count of nanoseconds: 2 s and 5 ns give
        // 2000000005.
        u32(bytes, static_cast<quint64>(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec), 8);
        u32(bytes, st.st_ino, 8);
        // The checksum is computed before the call appends it, so it covers the header up to this
        // point and not itself.
        u32(bytes, crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())), 4);
        // The body is a kind byte, the two lengths, then name and content with no separator. The
        // lengths must match the text: T00002_00.ANN has 13 characters and old has 3, which makes
        // 1 + 4 + 4 + 16 = 25 bytes.
        QByteArray body;
        body.append('\x01');
        u32(body, 13, 4);
        u32(body, 3, 4);
        body.append("T00002_00.ANNold");
        // Lowest byte first, this number is the text RECD. It stands before the body and is not
        // part of the record's checksum.
        u32(bytes, 0x44434552, 4);
        bytes.append(body);
        u32(bytes, crc32(0, reinterpret_cast<const Bytef*>(body.constData()), static_cast<uInt>(body.size())), 4);
        // The earlier format finds its journal by canonical path and not by content, so the path
        // used here has to be the one written in the header.
        const QString legacy = CPackageJournal::LegacyJournalPathFor(canonical);
        {
            QFile file(legacy);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QVERIFY(!QFile::exists(legacy));
            QCOMPARE(archive.PendingChangeCount(), 1);
            // Journaled in the new format before the old file went: a kill now loses nothing.
            QCOMPARE(CPackageJournal::Replay(archive.Fingerprint(), false).records.size(), size_t(1));
            QVERIFY(archive.Close());
        }
        // The old journal is gone and the new one was committed by Close, so the entry can now
        // come from the package alone.
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00002_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("old"));
    }

    // A kill while the journal was being created leaves a header nobody can read; changes
    // journaled after it must not land behind it.
    void tornJournalHeaderMovedAside()
    {
        {
            QFile file(JournalOf(m_package));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The write ends at the first zero byte, which leaves five bytes in the file: QVXJ and
            // 02.
            file.write("QVXJ\x02\x00");
        }
        // The child meets the broken header at the journal's own path. Its put must still succeed
        // and end up in a journal that the parent's open can read.
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "after the torn header"))
                ::_exit(3);
        });
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("after the torn header"));
    }

    void journalOfReplacedPackageNotAppliedButKept()
    {
        // Worked out while the old package is still in place; the replacement below has another
        // fingerprint and so another journal path.
        const QString journal = JournalOf(m_package);
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            archive->Open(m_package);
            archive->PutEntry("T00001_00.ANN", "for the old file");
        });
        // Another package now sits at the path: the journal is not its, and it stays for the
        // content it was written for.
        QVERIFY(QFile::remove(m_package));
        // Other metadata and fewer pages give this package different content, and with it a
        // different fingerprint.
        QVERIFY(TestPackages::Make(m_package, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0),
                                   {"T00001_00.WQP"}));
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!archive.FindFile("T00001_00.ANN"));
        QVERIFY(QFile::exists(journal));
    }

    // Moving, copying (with its times) or touching a package keeps its content, so the journal
    // a crash left is committed at the next open by the new path.
    void journalFollowsContent_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("moved") << "move";
        QTest::newRow("copied like cp -p") << "copy";
        QTest::newRow("touched") << "touch";
    }
    void journalFollowsContent()
    {
        QFETCH(QString, how);
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "drawn before the crash"))
                ::_exit(3);
        });
        QString path = m_package;
        // Remembered before the package is moved or removed, because the copy row has to put it
        // back on the new file.
        const QDateTime time = QFileInfo(m_package).lastModified();
        if (how == "move")
        {
            path = m_dir.filePath("moved/" + QFileInfo(m_package).fileName());
            // Renaming does not create the target folder.
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(QFile::rename(m_package, path));
        }
        else if (how == "copy")
        {
            path = m_package + "-copy.hvx";
            QVERIFY(QFile::copy(m_package, path));
            // With the original gone, the copy is the one file left that the journal can belong
            // to.
            QVERIFY(QFile::remove(m_package));
            QFile copy(path);
            QVERIFY(copy.open(QIODevice::ReadWrite));
            // Copying alone does not carry the modification time over, so it is set by hand to
            // match cp -p.
            QVERIFY(copy.setFileTime(time, QFileDevice::FileModificationTime));
        }
        else
        {
            // Age 0 gives the file the present time while its bytes stay the same.
            SetAge(m_package, 0);
        }
        {
            CZipArchive archive;
            QVERIFY(archive.Open(path));
            // The one pending change comes from the child's journal, found although the path or
            // the time has changed.
            QCOMPARE(archive.PendingChangeCount(), 1);
            QVERIFY(archive.Close());
        }
        CZipArchive archive;
        // Opened read only so that this check cannot commit anything itself. An entry that is
        // present with no pending change must already be in the package.
        QVERIFY(archive.Open(path, CZipArchive::OpenMode::ReadOnly));
        QCOMPARE(archive.PendingChangeCount(), 0);
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("drawn before the crash"));
        QVERIFY(FilesIn(CPackageJournal::Folder(), "*.jnl").isEmpty());
    }

    // A journal nobody opens again stays while it is younger than the expiry.
    void unseenJournalExpires_data()
    {
        QTest::addColumn<int>("ageDays");
        QTest::addColumn<bool>("kept");
        QTest::newRow("89 days") << 89 << true;
        QTest::newRow("91 days") << 91 << false;
    }
    // The two rows lie on either side of the expiry. An orphan journal's age is its modification
    // time, and opening some other package is what clears expired ones away.
    void unseenJournalExpires()
    {
        QFETCH(int, ageDays);
        QFETCH(bool, kept);
        const QString gone = m_dir.filePath("gone.hvx");
        QVERIFY(TestPackages::Make(gone, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {"T00001_00.WQP"}));
        // Needs the package's content, so it comes before the removal below.
        const QString journal = JournalOf(gone);
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(gone) || !archive->PutEntry("T00001_00.ANN", "orphan"))
                ::_exit(3);
        });
        QVERIFY(QFile::remove(gone));
        SetAge(journal, ageDays);
        // Listed before the next open, which may remove the journal. An expired journal must still
        // be listed, with the path of its package even though that file is gone.
        const auto listed = CPackageJournal::List();
        QVERIFY(std::any_of(listed.begin(), listed.end(), [&](const CPackageJournal::Info& info) {
            return info.journalPath == journal && info.packagePath == QFileInfo(gone).absoluteFilePath() &&
                   info.changedEntries == QStringList{"T00001_00.ANN"};
        }));
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(QFile::exists(journal), kept);
        QFile::remove(journal);
    }

    // A read-only open shows the journaled change to its user but writes neither the package nor
    // the journal, so a later writer still finds the change to commit.
    void readOnlyOpenAppliesJournalInMemoryOnly()
    {
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry("T00002_00.ANN", "journaled"))
                ::_exit(3);
        });
        const QString journal = JournalOf(m_package);
        QFile original(m_package);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        // Closed so that the same object can be opened again below and read from the start.
        original.close();
        const qint64 journalSize = QFileInfo(journal).size();
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package, CZipArchive::OpenMode::ReadOnly));
            QCOMPARE(archive.GetReadOnlyReason(), CZipArchive::ReadOnlyReason::Requested);
            QCOMPARE(archive.PendingChangeCount(), 1);
            QByteArray data;
            QCOMPARE(archive.ExtractFile("T00002_00.ANN", data), 1);
            QCOMPARE(data, QByteArray("journaled"));
            QVERIFY(!archive.PutEntry("T00002_00.ANN", "refused"));
            // The change is still pending at this point, yet Close succeeds, because a read-only
            // archive has nothing it is expected to write.
            QVERIFY(archive.Close());
        }
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), bytes);
        QCOMPARE(QFileInfo(journal).size(), journalSize);
    }

    // Names are matched exactly: the letter in front, the number, the part, the extension and the
    // case all count. Page numbers start at 1, so 00000 is refused.
    void storableNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("storable");
        QTest::newRow("layer") << "T00001_00.ANN" << true;
        QTest::newRow("marks, part 1") << "X00003_01.XML" << true;
        QTest::newRow("page") << "A00001_00.WQP" << true;
        QTest::newRow("descriptor") << "DOB.XML" << true;
        QTest::newRow("bookmarks") << "BookMark.XML" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("page 0") << "A00000_00.ANN" << false;
        QTest::newRow("derived by text") << "T00002_00.wqp.ANN" << false;
        QTest::newRow("lower case") << "t00001_00.ann" << false;
        QTest::newRow("no section") << "Q00001_00.ANN" << false;
        QTest::newRow("not digits") << "T0000x_00.ANN" << false;
        QTest::newRow("other extension") << "T00001_00.TXT" << false;
        QTest::newRow("path") << "../00001_00.ANN" << false;
        QTest::newRow("other file") << "notes.txt" << false;
    }
    void storableNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, storable);
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(archive.PutEntry(name, "x"), storable);
        // Deleting also succeeds for the refused names, because the package has no entry that
        // answers to them.
        QVERIFY(archive.DeleteEntry(name)); // stored and deleted, or nothing there
        if (!storable)
        {
            // Read after the delete, so the message of the refused put must not be cleared by a
            // later call that succeeds.
            QVERIFY(!archive.LastError().isEmpty());
            QCOMPARE(archive.PendingChangeCount(), 0);
        }
    }

    // A name that only answers to an entry by case must not delete it.
    void deleteByWrongCaseRefused()
    {
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        // Lookups ignore case, so this name does reach an entry. That is why it is refused,
        // whereas deleting a name with no match at all reports success.
        QVERIFY(!archive.DeleteEntry("t00001_00.wqp"));
        QVERIFY(archive.FindFile("T00001_00.WQP"));
        QCOMPARE(archive.PendingChangeCount(), 0);
    }

    // A commit killed before its rename: its own temporary file goes at the next open; files of
    // the user's that look alike stay, however new they are.
    void onlyOwnTemporariesRemoved()
    {
        const PackageFingerprint fingerprint = PackageFingerprint::Of(m_package);
        const QString ours = m_package + ".qvxcommit-a1B2c3";
        // The last name has the same form as a real temporary file. It stays because the commit
        // marker does not list it: removal goes by the marker and not by a name pattern.
        const QStringList users = {m_package + ".backup", m_package + ".a1B2c3", m_package + ".qvxcommit-zzzzzz"};
        QFile marker(CPackageJournal::Folder() + "/" + fingerprint.Hex() + ".commit");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.write(("old " + fingerprint.Hex() + "\njournal-length -1\ntemp " + ours + "\n").toUtf8());
        // Closed before it is dated back, since writing out buffered data later would renew the
        // modification time.
        marker.close();
        SetAge(marker.fileName(), 1);
        // The files are written after the marker was dated back and have the same content and age,
        // so neither can tell ours from the user's.
        const QStringList made = QStringList(users) << ours;
        for (const QString& path : made)
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PK half written");
        }
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!QFile::exists(ours));
        for (const QString& path : users)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(!marker.exists());
    }

    // A commit killed after its rename left the journal of the old content: it is in the
    // package already and goes at the next open.
    void journalOfCommitKilledAfterRenameRemoved()
    {
        // Kept from before the commit, because both the journal and the marker are named after the
        // old content.
        const PackageFingerprint old = PackageFingerprint::Of(m_package);
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "committed"))
                ::_exit(3);
        });
        const QString journal = CPackageJournal::JournalPathFor(old);
        const QString saved = journal + ".saved";
        // The commit below removes the journal, so a copy is set aside to be put back afterwards.
        QVERIFY(QFile::copy(journal, saved));
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QVERIFY(archive.Close());
        }
        // As if the kill came between the rename and the journal's removal.
        QVERIFY(QFile::rename(saved, journal));
        QFile marker(CPackageJournal::Folder() + "/" + old.Hex() + ".commit");
        QVERIFY(marker.open(QIODevice::WriteOnly));
        // The marker ties the old content to the new. Its length equals the size of the restored
        // journal, so the journal holds nothing that was added after the commit, and the new
        // fingerprint is that of the package as it is now.
        marker.write(QString("old %1\njournal-length %2\nnew %3\n")
                         .arg(old.Hex())
                         .arg(QFileInfo(journal).size())
                         .arg(PackageFingerprint::Of(m_package).Hex())
                         .toUtf8());
        marker.close();
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(!QFile::exists(journal));
        QVERIFY(!marker.exists());
    }

    // Opening a package that another archive holds succeeds but gives a read-only view. The lock
    // has to work between two archives of one process too, as both live here.
    void secondWriterOpensReadOnly()
    {
        CZipArchive first;
        QVERIFY(first.Open(m_package));
        // Put before the second open, which replays the journal as it stands at that time.
        QVERIFY(first.PutEntry("T00001_00.ANN", "first reader's note"));
        CZipArchive second;
        QVERIFY(second.Open(m_package));
        QVERIFY(second.IsReadOnly());
        QCOMPARE(second.GetReadOnlyReason(), CZipArchive::ReadOnlyReason::HeldByOtherReader);
        QByteArray data;
        QCOMPARE(second.ExtractFile("A00001_00.WQP", data), 1);
        QCOMPARE(second.ExtractFile("T00001_00.ANN", data), 1); // the first's journal, read only
        QCOMPARE(data, QByteArray("first reader's note"));
        QVERIFY(!second.PutEntry("A00001_00.ANN", "refused"));
        QVERIFY(!second.LastError().isEmpty());
    }

    void lockLeftByKilledReaderIsNoLock()
    {
        // A reader killed while taking the lock leaves an empty lock file behind.
        const QString journal = JournalOf(m_package);
        // The lock has the journal's name with the last four characters exchanged: abc.jnl becomes
        // abc.lock.
        QFile lock(journal.left(journal.size() - 4) + ".lock");
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.close();
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        // The mere existence of the file must not count as a lock, or a crash would leave the
        // package read only for good.
        QVERIFY(!archive.IsReadOnly());
    }

    // One lock file per book ever opened would pile up; a closed package leaves none.
    void noLockFileLeftAfterClose()
    {
        {
            CZipArchive archive;
            QVERIFY(archive.Open(m_package));
            QVERIFY(!FilesIn(CPackageJournal::Folder(), "*.lock").isEmpty());
            QVERIFY(archive.PutEntry("T00001_00.ANN", "x"));
        }
        // The first archive closed with a change, this one closes without. Lock names follow the
        // fingerprint, which the commit changed, so the check below uses a pattern and catches a
        // leftover of either.
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QVERIFY(archive.Close());
        QVERIFY(FilesIn(CPackageJournal::Folder(), "*.lock").isEmpty());
    }

    void namesFoundIgnoringCase()
    {
        const QString path = m_dir.filePath("lower.hvx");
        CZipArchive writer;
        QVERIFY(writer.Create(path));
        QVERIFY(writer.PutEntry("DOB.XML", "<dob/>"));
        // An archive being created accepts this lower-case name, which PutEntry refuses on an
        // opened package. It gives the lookup an entry that differs from the asked name by case.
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
        // If the source file cannot be found or read, the row falls back to a single byte, which
        // is no archive either.
        QTest::newRow("source text") << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("x"));
    }
    void badArchives()
    {
        QFETCH(QByteArray, bytes);
        const QString path = m_dir.filePath("bad.hvx");
        QFile file(path);
        // The rows share this path, so the longer content of an earlier row has to be cut off.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        CZipArchive archive;
        QVERIFY(!archive.Open(path));
        // After a failed Open the object must be back in its closed state.
        QVERIFY(archive.IsClosed());
    }

    // A zip keeps its central directory at the end of the file, so cutting off the second half
    // removes the index that Open needs.
    void truncatedArchive()
    {
        QFile file(m_package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
        file.close();
        CZipArchive archive;
        QVERIFY(!archive.Open(m_package));
    }

    // Documents (descriptor, bookmarks, layers, marks) are refused past 64 MiB before they are
    // inflated; page images keep the larger bound.
    void oversizedEntryRefused_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<quint32>("declared");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("descriptor 600 MiB") << QByteArray("DOB.XML") << 600u * 1024 * 1024 << true;
        QTest::newRow("descriptor 100 MiB") << QByteArray("DOB.XML") << 100u * 1024 * 1024 << true;
        QTest::newRow("layer 100 MiB") << QByteArray("T00001_00.ANN") << 100u * 1024 * 1024 << true;
        QTest::newRow("page 100 MiB") << QByteArray("T00001_00.WQP") << 100u * 1024 * 1024 << false;
        QTest::newRow("page 600 MiB") << QByteArray("T00001_00.WQP") << 600u * 1024 * 1024 << true;
    }
    // Extraction returns -1 in each row, because the real entry is tiny and does not match the
    // declared size. What differs is the reason: a page of 100 MiB is within its bound and fails
    // later, without the message about size.
    void oversizedEntryRefused()
    {
        QFETCH(QByteArray, entry);
        QFETCH(quint32, declared);
        QFETCH(bool, tooLarge);
        const QString path = m_dir.filePath("oversized.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {"T00001_00.WQP"},
                                   {{"T00001_00.ANN", "layer"}}));
        // Patch the central directory so that the entry declares the given size.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        qsizetype central = -1;
        // In a central directory record the name starts 46 bytes after the signature, so the
        // signature is searched until the name behind it matches.
        for (qsizetype at = bytes.indexOf(QByteArray("PK\x01\x02", 4)); at >= 0 && central < 0;
             at = bytes.indexOf(QByteArray("PK\x01\x02", 4), at + 4))
            if (bytes.mid(at + 46, entry.size()) == entry)
                central = at;
        // Local entries come before the central directory, so a real match cannot be at offset 0.
        QVERIFY(central > 0);
        // The uncompressed size is at offset 24, lowest byte first. 600 MiB is 0x25800000 and is
        // stored as 00 00 80 25.
        for (int i = 0; i < 4; ++i)
            bytes[central + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
        // Reading left the position at the end. The patch keeps the length, so writing from the
        // start replaces the file completely.
        file.seek(0);
        file.write(bytes);
        file.close();
        CZipArchive archive;
        // Opening still succeeds: the bound is applied when an entry is extracted.
        QVERIFY(archive.Open(path));
        QByteArray data;
        QCOMPARE(archive.ExtractFile(QString::fromLatin1(entry), data), -1);
        QCOMPARE(archive.LastError().contains(QString::fromUtf8("过大")), tooLarge);
    }

    // After a commit that failed, the archive says truthfully whether the changes it could not
    // write were kept in the journal. Files are limited in size, so the rewrite (and, in the
    // second row, the journal too) cannot be written.
    void failedCommitSaysWhatWasKept_data()
    {
        QTest::addColumn<bool>("journalFails");
        QTest::newRow("journal kept") << false;
        QTest::newRow("journal failed too") << true;
    }
    void failedCommitSaysWhatWasKept()
    {
        QFETCH(bool, journalFails);
        // Half the package size leaves room for the short journal record but not for the rewritten
        // package; 64 bytes is too little for the record as well.
        const qint64 limit = journalFails ? 64 : QFileInfo(m_package).size() / 2;
        // Forked here and not through InKilledChild because the result comes back as an exit code.
        // The limit also stays with the child, so the parent can write freely afterwards.
        const pid_t pid = fork();
        if (pid == 0)
        {
            CZipArchive archive;
            if (!archive.Open(m_package))
                ::_exit(10);
            // By default this signal ends a process that exceeds the limit. Ignored, it lets the
            // write fail with an error that the archive has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_FSIZE, &small);
            const bool journaled = archive.PutEntry("T00001_00.ANN", "a note");
            // The commit must fail under the limit, and PendingChangesJournaled still has to
            // answer afterwards. Exit code 0 means kept and said so, 1 means not kept and said so,
            // 12 means that PutEntry and the archive disagree.
            if (archive.Close())
                ::_exit(11);
            ::_exit(journaled == archive.PendingChangesJournaled() ? (journaled ? 0 : 1) : 12);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), journalFails ? 1 : 0);
        // A failed commit must also remove its half-written temporary file.
        QCOMPARE(FilesIn(m_dir.path(), QFileInfo(m_package).fileName() + ".qvxcommit-*"), QStringList());
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        // The parent's open replays the journal, so the entry is there exactly when the child
        // managed to journal it.
        QCOMPARE(archive.FindFile("T00001_00.ANN"), !journalFails);
    }

    // A journal append that fails part way (the disk is full) is cut back, so changes journaled
    // after space was freed are not hidden behind a torn record; until then the archive says
    // that not everything is kept.
    void failedAppendCutBack()
    {
        const QString mount = m_dir.filePath("small");
        QVERIFY(QDir().mkpath(mount));
        const bool tmpfs =
            ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=256k") == 0;
        // Guards run in reverse order of declaration: the state folder setting is restored first,
        // then the mount goes. It must go before the temporary folder is deleted, and detaching
        // works even while files on it are in use.
        const auto unmount = qScopeGuard([&] {
            if (tmpfs)
                ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
        });
        // Where mounting is not allowed, a file size limit makes the append fail the same way.
        const QByteArray oldState = qgetenv("XDG_STATE_HOME");
        // Set before the fork, so the child and the parent's later open use the same small folder
        // for journals.
        qputenv("XDG_STATE_HOME", QFile::encodeName(mount));
        const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", oldState); });
        InKilledChild([&] {
            auto* archive = new CZipArchive;
            if (!archive->Open(m_package) || !archive->PutEntry("T00001_00.ANN", "small first"))
                ::_exit(3);
            // The layer is larger than the whole file system (or the limit).
            if (!tmpfs)
            {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{64 * 1024, 64 * 1024};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // 300 KiB exceeds both the 256 KiB file system and the 64 KiB limit. The put is
            // refused and the archive must admit that a change is not kept.
            if (archive->PutEntry("T00002_00.ANN", QByteArray(300 * 1024, 'x')) || archive->PendingChangesJournaled())
                ::_exit(4);
            if (!tmpfs)
            {
                const rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            // This record is journaled, but the large layer is still missing from the journal, so
            // the overall answer stays no.
            if (!archive->PutEntry("A00001_00.ANN", "after space was freed") || archive->PendingChangesJournaled())
                ::_exit(5);
            // The smaller content takes the place of the layer that could not be written. With it
            // journaled nothing is missing any more, and the answer turns to yes.
            if (!archive->PutEntry("T00002_00.ANN", "smaller now") || !archive->PendingChangesJournaled())
                ::_exit(6);
        });
        // Replays what the child journaled. Both later entries can be read only if the partly
        // written record was cut away before them.
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("A00001_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("after space was freed"));
        QCOMPARE(archive.ExtractFile("T00002_00.ANN", data), 1);
        QCOMPARE(data, QByteArray("smaller now"));
        QVERIFY(archive.Close());
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code has to
// be included at the end; QtTest finds the slots to run through it.
QTEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
