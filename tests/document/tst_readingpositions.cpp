/*
 * Checks that a reading position outlives the document that noted it, first on the
 * CReadingPositions file alone and then through CReaderDoc. The store tests write with one object
 * and read with a fresh one, so what they compare has passed through the file. The document tests
 * note a position, close, and open the book again in a new document. The program has two roles:
 * main runs the tests, or, when an environment variable names a file, becomes the writer that the
 * kill test starts and kills.
 */
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QtTest>
#include <csignal>

#include "book/CBook.h"
#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "tests/support/CPackageBuilder.h"
#include "tools/qvx-library/CLibraryService.h"
#include "tests/support/CScriptedPrompt.h"

namespace
{
// Carries the store's path to the child process. A value that is not empty is what turns the
// program into the writer.
const char* const kWriterVariable = "QVX_POSITIONS_WRITER";

// Builds the entry name of a text page, padded to five digits: At(3) names T00003_00.WQP. Two
// calls with the same arguments compare equal, which the tests rely on.
ReadingPosition At(int textPage, int sizeMode = ReadingPosition::FitWidth, int rotation = 0)
{
    return {QString::asprintf("T%.5d_00.WQP", textPage), sizeMode, rotation};
}

// The child's part of the kill test: rewrites a full store without end until it is killed.
[[noreturn]] void WriteForever(const QString& file)
{
    CReadingPositions store(file);
    for (int round = 1;; ++round)
    {
        // The page moves on with the round, so successive flushes have new content: book-0 gets
        // page 2 in round 1 and page 3 in round 2. The remainder keeps pages from 1 to 99999,
        // which fit the five digits.
        for (int i = 0; i < CReadingPositions::kMaxBooks; ++i)
            store.Remember(QString("book-%1").arg(i), At(1 + (round + i) % 99999));
        // The loop never returns to an event loop, so the delayed write cannot be relied on and
        // the flush is explicit.
        store.Flush();
    }
}
} // namespace

// The store of reading positions, and the document opening a book where the reader left it.
class TestReadingPositions : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    QString Path(const QString& name) const { return m_home.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // The store tests name their own files, but CReaderDoc is given none, so the paths are
        // redirected before the first document exists.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
    }

    void positionsAreKeptPerBookAcrossRuns()
    {
        const QString file = Path("kept.json");
        const QString web = CReadingPositions::OnlineKey("http://127.0.0.1:1/lib", "B1");
        {
            CReadingPositions store(file);
            store.Remember("package:aa", At(3, ReadingPosition::FitPage, 1));
            store.Remember("package:bb", At(7));
            store.Remember(web, At(9, ReadingPosition::Normal, 3));
            QVERIFY(store.Flush());
        }
        CReadingPositions again(file);
        QCOMPARE(again.Count(), 3);
        QCOMPARE(again.Find("package:aa").value(), At(3, ReadingPosition::FitPage, 1));
        QCOMPARE(again.Find("package:bb").value(), At(7));
        QCOMPARE(again.Find(web).value(), At(9, ReadingPosition::Normal, 3));
        // Address and book id both belong to the key: another id at the same service, or the same
        // id at another port, is a different book.
        QVERIFY(!again.Find(CReadingPositions::OnlineKey("http://127.0.0.1:1/lib", "B2")));
        QVERIFY(!again.Find(CReadingPositions::OnlineKey("http://127.0.0.1:2/lib", "B1")));
    }

    // Changes reach the file within a second without Flush, and at destruction.
    void changesAreWrittenSoonAndAtClose()
    {
        const QString file = Path("soon.json");
        {
            CReadingPositions store(file);
            store.Remember("package:aa", At(2));
            // The macro runs the event loop while it waits, which lets the delayed write happen.
            // Five seconds leave a slow machine room beyond the expected one.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
            QCOMPARE(CReadingPositions(file).Find("package:aa").value(), At(2));
            // The block ends right after this change, with no event loop in between, so the
            // destructor has to write it.
            store.Remember("package:aa", At(4));
        }
        QCOMPARE(CReadingPositions(file).Find("package:aa").value(), At(4));
    }

    // The limit drops the books read longest ago. Of kMaxBooks + 50 books, book-1 to book-50 are
    // missing at the end: book-0 was remembered once more at the end and takes a place that would
    // otherwise be book-50's. That makes book-51 the oldest one left.
    void theStoreKeepsTheLatestThousandBooks()
    {
        const QString file = Path("bounded.json");
        {
            CReadingPositions store(file);
            for (int i = 0; i < CReadingPositions::kMaxBooks + 50; ++i)
                store.Remember(QString("book-%1").arg(i), At(1 + i));
            // Reading the first book again makes it recent: it stays.
            store.Remember("book-0", At(5));
            QCOMPARE(store.Count(), CReadingPositions::kMaxBooks);
        }
        CReadingPositions again(file);
        QCOMPARE(again.Count(), CReadingPositions::kMaxBooks);
        QCOMPARE(again.Find("book-0").value(), At(5));
        QVERIFY(!again.Find("book-1"));
        QVERIFY(!again.Find("book-50"));
        QVERIFY(again.Find("book-51"));
        QVERIFY(again.Find(QString("book-%1").arg(CReadingPositions::kMaxBooks + 49)));
        // The order of recency survives the reload.
        again.Remember("book-new", At(1));
        // One more book pushes out book-51 and not book-0, so the file keeps the order of reading
        // and not just the set of books.
        QVERIFY(!again.Find("book-51"));
        QVERIFY(again.Find("book-0"));
    }

    void aStoreKilledWhileWritingStaysReadable()
    {
        const QString file = Path("killed.json");
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kWriterVariable, file);
            writer.setProcessEnvironment(env);
            // Starts this same executable; the variable set above makes its main call WriteForever
            // instead of the tests.
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 30000);
            // The delay is 0, 20, 40 and 60 ms over the four attempts, so the kill falls at
            // different moments of the writing. SIGKILL lets no destructor or handler run in the
            // child.
            QTest::qWait(20 * attempt);
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());
            // A complete file holds kMaxBooks books whichever round wrote it. A half-written one
            // would count as empty, as unreadableStoresCountAsEmpty shows.
            QCOMPARE(CReadingPositions(file).Count(), CReadingPositions::kMaxBooks);
        }
    }

    void unreadableStoresCountAsEmpty()
    {
        const QString file = Path("torn.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The text breaks off inside its first record. The key and entry already there are not
        // rescued; the store starts empty and its next flush replaces the file.
        out.write("{\"books\":[{\"key\":\"package:aa\",\"entry\":\"T00003_00.WQP\"");
        out.close();
        CReadingPositions store(file);
        QCOMPARE(store.Count(), 0);
        store.Remember("package:aa", At(2));
        QVERIFY(store.Flush());
        QCOMPARE(CReadingPositions(file).Find("package:aa").value(), At(2));
    }

    // The document: a book opens at its stored page; a page the book no longer has, or none
    // stored, opens it at the first page.
    void aBookOpensAtItsStoredPage_data()
    {
        QTest::addColumn<int>("storedPage");
        QTest::addColumn<QString>("start");
        QTest::newRow("present") << 3 << "T00003_00.WQP";
        // The book has no text page 9, so the stored position is passed over as a whole, and its
        // size mode and rotation are not restored either.
        QTest::newRow("vanished") << 9 << "";
    }
    void aBookOpensAtItsStoredPage()
    {
        QFETCH(int, storedPage);
        QFETCH(QString, start);
        const QString path = Path(QString("stored-%1.hvx").arg(storedPage));
        // The path serves as title so that the packages of the two rows differ. Positions are
        // keyed by the package's fingerprint, and identical packages would share one.
        QVERIFY(CPackageBuilder().Metadata(path, "", "").Sections(0, 0, 0, 1, 4, 0, 0, 0).Write(path));
        CScriptedPrompt prompt;
        {
            CReaderDoc doc;
            QVERIFY(doc.OnOpenDocument(path));
            QVERIFY(doc.HasOpenBook());
            QVERIFY(doc.startPageEntry.isEmpty());
            QCOMPARE(doc.PositionKey(), CReadingPositions::LocalKey(PackageFingerprint::Of(path)));
            // The page is not checked against the book here; page 9 is accepted and fails only
            // when the book is next opened.
            doc.NotePosition(At(storedPage, ReadingPosition::FitPage, 2));
            doc.OnCloseDocument();
        }
        CReaderDoc doc;
        QVERIFY(doc.OnOpenDocument(path));
        QCOMPARE(doc.startPageEntry, start);
        QCOMPARE(doc.resumedPosition.has_value(), !start.isEmpty());
        // Without a resumed position there is nothing to compare, and value() on an empty optional
        // would throw.
        if (!start.isEmpty())
            QCOMPARE(doc.resumedPosition.value(), At(storedPage, ReadingPosition::FitPage, 2));
    }

    // An online book opens at its stored page too, keyed by the service address and the book
    // id: from the online shelf and from the same link.
    void anOnlineBookOpensAtItsStoredPage_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("online shelf") << false;
        QTest::newRow("link") << true;
    }
    void anOnlineBookOpensAtItsStoredPage()
    {
        QFETCH(bool, link);
        QTemporaryDir packages;
        const QString id = link ? "ol" : "os";
        const QString path = packages.filePath(id + ".hvx");
        QVERIFY(CPackageBuilder().Metadata(path, "", "").Sections(0, 0, 0, 1, 4, 0, 0, 0).Write(path));
        CLibraryService service(packages.path());
        QVERIFY(service.Start() > 0);
        CScriptedPrompt prompt;
        const auto open = [&](CReaderDoc& doc)
        {
            if (link)
                doc.OnOpenDocument(service.BaseUrl().mid(7) + "qvz/" + id + "?type=11");
            else
                doc.OpenOnlineBook(service.BaseUrl(), id, KindOnlinePlain);
        };
        {
            CReaderDoc doc;
            open(doc);
            QVERIFY(doc.HasOpenBook());
            QVERIFY(doc.startPageEntry.isEmpty());
            // Both routes must arrive at the same form of key, so the link's path and query may
            // not become part of it.
            QCOMPARE(doc.PositionKey(), CReadingPositions::OnlineKey(service.BaseUrl(), id));
            doc.NotePosition(At(3, ReadingPosition::FitPage, 1));
            doc.OnCloseDocument();
        }
        CReaderDoc doc;
        open(doc);
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(doc.startPageEntry, QString("T00003_00.WQP"));
        QCOMPARE(doc.resumedPosition.value(), At(3, ReadingPosition::FitPage, 1));
        QCOMPARE(prompt.Shown(), QStringList{});
        doc.OnCloseDocument();
    }

    // Closing writes the book's journal into the package, which changes its fingerprint; the
    // position goes with it. A copy of the package reads from the same place.
    void thePositionFollowsTheBooksContent()
    {
        const QString path = Path("changed.hvx");
        QVERIFY(CPackageBuilder().Metadata("changed", "", "").Sections(0, 0, 0, 1, 6, 0, 0, 0).Write(path));
        // Taken before the change, so the test can prove that closing altered the fingerprint. If
        // it stayed the same, finding the position again would show nothing.
        const PackageFingerprint before = PackageFingerprint::Of(path);
        CScriptedPrompt prompt;
        {
            CReaderDoc doc;
            QVERIFY(doc.OnOpenDocument(path));
            CZipArchive* package = doc.Book()->PackageArchive();
            QVERIFY(package);
            QVERIFY(package->PutEntry("BookMark.XML", "<?xml version=\"1.0\"?><BookMarks/>"));
            // Noted while the package still has its old fingerprint. Closing has to file the
            // position under the new one, or the next open would miss it.
            doc.NotePosition(At(5));
            doc.OnCloseDocument();
        }
        QVERIFY(PackageFingerprint::Of(path) != before);
        const QString copy = Path("changed-copy.hvx");
        // Copied after closing, so the copy has the final content and the same fingerprint under
        // another path.
        QVERIFY(QFile::copy(path, copy));
        for (const QString& file : {path, copy})
        {
            CReaderDoc doc;
            QVERIFY(doc.OnOpenDocument(file));
            QCOMPARE(doc.startPageEntry, QString("T00005_00.WQP"));
        }
    }
};

// Written by hand because the writer's role must be decided before any test runs. The child needs
// just a QCoreApplication and never gets past WriteForever, so it cannot start the tests and
// further children.
int main(int argc, char** argv)
{
    const QString writer = qEnvironmentVariable(kWriterVariable);
    if (!writer.isEmpty())
    {
        QCoreApplication app(argc, argv);
        WriteForever(writer);
    }
    QGuiApplication app(argc, argv);
    TestReadingPositions test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readingpositions.moc"
