/*
 * Drives CReaderDoc much as a window would, opening, closing, marking and moving through small
 * packages written to a temporary folder, and checks the returned values, public fields and
 * emitted signals. A CScriptedPrompt set up before the document collects the messages it shows, so
 * a test can compare their exact text or require silence. The signal spies show what the document
 * leaves to its window: caption, notices, saving, bookmarks and shelf. Qt Test runs initTestCase
 * first; it redirects the settings and writes the package in m_book, which several later tests
 * open.
 */
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <sys/stat.h>

#include "book/CBook.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "store/CBookMarkStore.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"

// The document's opening branches and their messages, through a scripted prompt.
class TestReaderDoc : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Written once by initTestCase. Data functions may use it too, because Qt Test calls them
    // after initTestCase.
    QString m_book;

    // Puts a name together without creating anything, so a test can also use it for a file or
    // folder that must not exist.
    QString Path(const QString& name) const { return m_home.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        // The redirections come before the first document because QSettings::setPath has no effect
        // on settings objects that already exist. From here on INI settings of both scopes live in
        // the temporary folder and vanish with it.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = Path("book.hvx");
        // moveToEntry depends on this layout: it looks for T00003_00.WQP in section 4 and
        // Z00001_00.WQP in section 7. Changing the numbers here means changing its rows.
        QVERIFY(CPackageBuilder().Metadata("三国演义", "罗贯中", "人民文学出版社").Sections(1, 0, 0, 1, 4, 0, 1, 0).Write(m_book));
    }

    void localPackageOpensWithCaption_data()
    {
        // An empty creator or publisher drops out together with its label and the blanks before
        // it, so the row with neither gives the bare title.
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("publisher");
        QTest::addColumn<QString>("caption");
        QTest::newRow("both") << "罗贯中" << "人民文学出版社" << "三国演义      作者：罗贯中      出版社：人民文学出版社";
        QTest::newRow("creator") << "罗贯中" << "" << "三国演义      作者：罗贯中";
        QTest::newRow("publisher") << "" << "中华书局" << "三国演义      出版社：中华书局";
        QTest::newRow("neither") << "" << "" << "三国演义";
    }
    void localPackageOpensWithCaption()
    {
        QFETCH(QString, creator);
        QFETCH(QString, publisher);
        QFETCH(QString, caption);
        const QString path = Path("caption.qvx");
        QVERIFY(CPackageBuilder().Metadata("三国演义", creator, publisher).Write(path));
        CScriptedPrompt prompt;
        CReaderDoc doc;
        // A spy records what is emitted after it is made, so it has to exist before the open that
        // sends the caption.
        QSignalSpy captions(&doc, &CReaderDoc::CaptionChanged);
        QVERIFY(doc.OnOpenDocument(path));
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(doc.isBookOpen, 1);
        // The ending picks the kind on this route: a .qvx becomes KindLocalFirst, while the .hvx
        // in sameBookTwiceBuildsANewBook becomes KindLocalPlain.
        QCOMPARE(doc.bookKind, int(KindLocalFirst));
        QCOMPARE(doc.GetBookLocation(), path);
        QCOMPARE(doc.bookKey, path);
        QCOMPARE(doc.isOnline, 0);
        QVERIFY(doc.startPageEntry.isEmpty());
        QCOMPARE(captions.size(), 1);
        QCOMPARE(captions.at(0).at(0).toString(), caption);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // A book held by another running reader opens for reading; the reader is told in the status
    // bar, not by a box.
    void heldBookOpensWithNotice()
    {
        const QString path = Path("held.qvx");
        QVERIFY(CPackageBuilder().Write(path));
        CScriptedPrompt prompt;
        // Two documents in one process stand for the two readers. Both live to the end of the
        // test, so the first still has the package when the second asks for it.
        CReaderDoc first, second;
        QSignalSpy firstNotices(&first, &CReaderDoc::StatusNotice);
        QSignalSpy notices(&second, &CReaderDoc::StatusNotice);
        // The order decides the roles: whichever document opens first can write, and the later one
        // gets the notice and loses annotation.
        QVERIFY(first.OnOpenDocument(path));
        QVERIFY(second.OnOpenDocument(path));
        QVERIFY(second.HasOpenBook());
        QVERIFY(firstNotices.isEmpty());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QString("此书已在另一个窗口中打开，本窗口只能阅读"));
        QVERIFY(!second.Book()->CanAnnotate());
        QVERIFY(prompt.Shown().isEmpty());
    }

    // Opening the book on display again (shelf, or a book that was never marked open) must not
    // find the package held by the book being replaced.
    void reopeningTheSameBookKeepsItWritable()
    {
        const QString path = Path("again.hvx");
        QVERIFY(CPackageBuilder().Write(path));
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy notices(&doc, &CReaderDoc::StatusNotice);
        QCOMPARE(doc.OpenLocalBook(path, KindLocalPlain), 1);
        QVERIFY(doc.HasOpenBook());
        doc.isBookOpen = 0; // a book the document never marked open is replaced too
        QCOMPARE(doc.OpenLocalBook(path, KindLocalPlain), 1);
        QVERIFY(doc.HasOpenBook());
        // If the replaced book still held the package, the new one would open for reading with a
        // notice, as in heldBookOpensWithNotice. Both signs of that are checked.
        QVERIFY(doc.Book()->CanAnnotate());
        QVERIFY(notices.isEmpty());
    }

    // A folder named in the profile that does not exist is replaced by the default for the running
    // document, while the profile keeps the old name. The setting therefore applies again once the
    // folder is back.
    void vanishedBookFolderLeavesTheProfile()
    {
        const QString gone = Path("gone-folder");
        CReaderSettings::WriteBookFolder(gone);
        {
            // The document is created and destroyed before the profile is checked, so a write from
            // its constructor or its destructor would be noticed.
            CReaderDoc doc;
            // The document hands out its folder with a closing slash, unlike the settings
            // functions.
            QCOMPARE(doc.BookFolder(), CReaderSettings::DefaultBookFolder() + "/");
        }
        QCOMPARE(CReaderSettings::BookFolder(), gone);
        // The profile is shared by the tests of this class, so the missing folder must not stay in
        // it.
        CReaderSettings::WriteBookFolder(CReaderSettings::DefaultBookFolder());
    }

    // A book folder the profile already holds as it is leaves the profile file untouched (a
    // write rewrites it as a new file); one it does not hold yet is written.
    void bookFolderWrittenOnlyWhenNew()
    {
        const QString profile = CReaderSettings::OpenProfile()->fileName();
        CReaderSettings::WriteBookFolder(CReaderSettings::DefaultBookFolder());
        // Compares file identity rather than content, since a rewrite with the same text would
        // leave the content equal. Gives 0 when the file cannot be examined.
        const auto inode = [&profile] {
            struct stat info = {};
            return ::stat(QFile::encodeName(profile).constData(), &info) == 0 ? info.st_ino : ino_t(0);
        };
        const ino_t before = inode();
        // Without this check a missing profile would give 0 before and after, and the comparison
        // below would pass without proving anything.
        QVERIFY(before != 0);
        {
            CReaderDoc doc;
        }
        QCOMPARE(inode(), before);
        // The folder is handed over with a closing slash here and must read back without one after
        // a document has come and gone.
        CReaderSettings::WriteBookFolder(CReaderSettings::DefaultBookFolder() + "/");
        {
            CReaderDoc doc;
        }
        QCOMPARE(CReaderSettings::GetProfileString("SaveBookPath", "Path"), CReaderSettings::DefaultBookFolder());
    }

    // Of 105,000 characters of title and creator, fewer than 400 may reach the caption.
    void hugeTitleGivesBoundedCaption()
    {
        const QString path = Path("huge.qvx");
        const QString title(100000, QChar(0x4E66));
        QVERIFY(CPackageBuilder().Metadata(title, QString(5000, 'a'), "").Write(path));
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy captions(&doc, &CReaderDoc::CaptionChanged);
        QVERIFY(doc.OnOpenDocument(path));
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(captions.size(), 1);
        const QString caption = captions.at(0).at(0).toString();
        QVERIFY2(caption.size() < 400, qPrintable(QString::number(caption.size())));
        QVERIFY(caption.startsWith(QString(20, QChar(0x4E66))));
        // The ellipsis stands directly before the creator's label, which shows that the title is
        // shortened by itself. Cutting the finished caption at its end would have lost the
        // creator.
        QVERIFY(caption.contains(QString::fromUtf8("…      作者：aaa")));
    }

    // The texts in shown must match exactly and in number, and an empty list means that the
    // document stays silent. No row changes the caption, so a failed open leaves the window title
    // as it was.
    void failedOpens_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("captionChanges");
        QTest::newRow("not a package") << "garbage.qvx" << QStringList{"无法打开这本书\ngarbage.qvx\n不是有效的图书包"}
                                       << false;
        QTest::newRow("empty file") << "empty.hvx" << QStringList{"无法打开这本书\nempty.hvx\n不是有效的图书包"} << false;
        QTest::newRow("no descriptor") << "nodob.hvx"
                                       << QStringList{"无法打开这本书\nnodob.hvx\n不是有效的图书包（缺少 DOB.XML）"} << false;
        QTest::newRow("missing local file") << "missing.hvx" << QStringList{"无法打开这本书\nmissing.hvx\n文件不存在"}
                                            << false;
        // This file is never created, yet no message about a missing file appears: an ending the
        // document does not handle is passed over first.
        QTest::newRow("unknown ending") << "notes.txt" << QStringList{} << false;
        QTest::newRow("descriptor") << "book.qvz" << QStringList{"打开图书信息文件失败"} << false;
    }
    void failedOpens()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, shown);
        QFETCH(bool, captionChanges);
        // The damaged files are written anew for each row, whichever of them the row opens, so no
        // row depends on another having run.
        QFile garbage(Path("garbage.qvx"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("this is not a zip archive");
        garbage.close();
        QFile empty(Path("empty.hvx"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QVERIFY(CPackageBuilder().WithoutDescriptor().Write(Path("nodob.hvx")));
        QFile qvz(Path("book.qvz"));
        QVERIFY(qvz.open(QIODevice::WriteOnly));
        qvz.write("<book/>");
        qvz.close();
        // Links arrive as host and path; anything else here is a local path.
        const QString path = target.startsWith('@') ? target.mid(1) : Path(target);
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy captions(&doc, &CReaderDoc::CaptionChanged);
        // True does not mean that a book was opened: the call returns it for these failures too.
        // HasOpenBook is what tells the difference.
        QVERIFY(doc.OnOpenDocument(path));
        QVERIFY(!doc.HasOpenBook());
        QVERIFY(doc.Book() == nullptr);
        QCOMPARE(doc.isBookOpen, 0);
        QCOMPARE(prompt.Shown(), shown);
        QCOMPARE(!captions.isEmpty(), captionChanges);
        if (target == "book.qvz")
            QVERIFY(QFile::exists(Path("book.qvz"))); // only a descriptor that was read is deleted
    }

    void dealWithApp_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("address");
        QTest::newRow("existing file") << m_book << 0 << "";
        QTest::newRow("absolute missing path") << Path("nothing.qvx") << 0 << "";
        QTest::newRow("host and query") << "lib.example.cn/reader?id=3" << 1 << "http://lib.example.cn/reader?id=3";
        QTest::newRow("leading blanks") << "  lib.example.cn/a" << 1 << "http://lib.example.cn/a";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void dealWithApp()
    {
        QFETCH(QString, path);
        QFETCH(int, result);
        QFETCH(QString, address);
        QString got;
        QCOMPARE(CReaderDoc::DealWithAPP(path, got), result);
        QCOMPARE(got, address);
    }

    void sameBookTwiceBuildsANewBook()
    {
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy saves(&doc, &CReaderDoc::SaveAnnotationsDue);
        doc.OnOpenDocument(m_book);
        // This pointer is good until the next open, which releases the book. After that it must
        // not be followed.
        const CBook* first = doc.Book();
        QVERIFY(first && first->IsOpen());
        doc.OnOpenDocument(m_book);
        QVERIFY(doc.HasOpenBook());
        // The spy has watched since before the first open, so a count of 1 also shows that opening
        // with no earlier book asks for no save.
        QCOMPARE(saves.size(), 1); // the first book was saved before it was released
        QCOMPARE(doc.bookKind, int(KindLocalPlain));
        QVERIFY(prompt.Shown().isEmpty());
    }

    void saveAndClose()
    {
        CScriptedPrompt prompt;
        CReaderDoc doc;
        doc.OnOpenDocument(m_book);
        // The spies are made after the open, so they count what closing sends and not the caption
        // of the opened book.
        QSignalSpy saves(&doc, &CReaderDoc::SaveAnnotationsDue);
        QSignalSpy captions(&doc, &CReaderDoc::CaptionChanged);
        doc.CloseDocument();
        QCOMPARE(saves.size(), 1);
        QVERIFY(doc.Book() == nullptr);
        // The last caption is the one the window keeps. After closing it is the application's
        // title without a book.
        QCOMPARE(captions.constLast().at(0).toString(), QString("澄页阅读器"));
        doc.Save(); // nothing left to save
        QCOMPARE(saves.size(), 1);
    }

    void openLocalBookByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("used");
        QTest::newRow("plain") << int(KindLocalPlain) << int(KindLocalPlain);
        QTest::newRow("first") << int(KindLocalFirst) << int(KindLocalFirst);
        // A number that is no known kind is not refused; the book opens as KindLocalFirst and
        // bookKind holds that value, not 123.
        QTest::newRow("unknown is the first kind") << 123 << int(KindLocalFirst);
    }
    void openLocalBookByKind()
    {
        QFETCH(int, kind);
        QFETCH(int, used);
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy updates(&doc, &CReaderDoc::ViewsNeedUpdate);
        // On this route the caller's kind counts and not the ending: the same .hvx file opens as
        // either kind.
        QCOMPARE(doc.OpenLocalBook(m_book, kind), 1);
        QVERIFY(doc.HasOpenBook());
        QCOMPARE(doc.bookKind, used);
        QCOMPARE(doc.isBookOpen, 1);
        QCOMPARE(updates.size(), 1);
    }

    // The document does not place books on shelves or add bookmarks itself. It emits a signal, and
    // the connected window does the work.
    void bookMarksAndShelfGoThroughTheWindow()
    {
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QSignalSpy marks(&doc, &CReaderDoc::BookMarkDue);
        QSignalSpy shelf(&doc, &CReaderDoc::ShelfPlacementDue);
        // With no book open both requests are dropped without a signal, and the document stays
        // unmodified.
        QCOMPARE(doc.AddBookMark("无书"), 0);
        doc.AddToBookShelf();
        QCOMPARE(marks.size(), 0);
        QCOMPARE(shelf.size(), 0);
        QVERIFY(!doc.IsModified());

        const QString path = Path("marks.hvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 2, 0, 0, 0).Write(path));
        QCOMPARE(doc.OpenLocalBook(path, KindLocalPlain), 1);
        // Opening from a shelf puts the book on its shelf and brings that shelf forward.
        QCOMPARE(shelf.size(), 1);
        QCOMPARE(shelf.at(0).at(0).toBool(), true);
        QCOMPARE(doc.OpenedWith(), path);
        QVERIFY(doc.IsModified());

        // The window keeps the book's store in step; the document then stores the list at once.
        connect(&doc, &CReaderDoc::BookMarkDue, &doc, [&doc](const QString& page, const QString& name) {
            doc.Book()->BookMarks()->Add(CBookMarkItem{name, page, "2025-05-01"});
        });
        QCOMPARE(doc.Book()->GetNextPage(), 1);
        QCOMPARE(doc.AddBookMark("第一页"), 1);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.at(0).at(0).toString(), doc.Book()->CurrentImageEntry());
        QCOMPARE(marks.at(0).at(1).toString(), QString("第一页"));
        // Reading the entry back from the package and parsing it afresh proves that the mark is
        // stored before Save is called, not just held in memory.
        QByteArray stored;
        QCOMPARE(doc.Book()->PackageArchive()->ExtractFile("BookMark.XML", stored), 1);
        const CBookMarkStore reread(stored);
        QCOMPARE(reread.Items().size(), 1);
        QCOMPARE(reread.Items().first().name, QString("第一页"));
        doc.Save();
        QVERIFY(!doc.IsModified());
        QVERIFY(prompt.Shown().isEmpty());
    }

    // The shelf route has one short message without file name or cause, where OnOpenDocument gives
    // both. Its result of 1 does not promise a book either.
    void openLocalBookRefused()
    {
        QFile garbage(Path("refused.hvx"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("no");
        garbage.close();
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QCOMPARE(doc.OpenLocalBook(Path("refused.hvx"), KindLocalPlain), 1);
        QVERIFY(!doc.HasOpenBook());
        QCOMPARE(prompt.Shown(), QStringList{"不能打开该图书！"});
    }

    // No service to reach: the failure in words for the reader with the address, not the
    // transport's English, and no book.
    void onlineBookWithoutService()
    {
        CScriptedPrompt prompt;
        CReaderDoc doc;
        // Port 1 on the local machine stands for a service that does not answer, so the test needs
        // no outside network.
        QCOMPARE(doc.OpenOnlineBook("http://127.0.0.1:1/", "B0001", KindOnlinePlain), 1);
        QVERIFY(!doc.HasOpenBook());
        QCOMPARE(doc.isBookOpen, 0);
        // The count is checked first because QCOMPARE leaves the test on failure, and the lines
        // below index the first message.
        QCOMPARE(prompt.Shown().size(), 1);
        QVERIFY2(prompt.Shown()[0].startsWith("打不开该图书！\nhttp://127.0.0.1:1/\n无法连接图书馆服务器（127.0.0.1:1"),
                 qPrintable(prompt.Shown()[0]));
        QVERIFY(!prompt.Shown()[0].contains("connect", Qt::CaseInsensitive));
    }

    // The result is 1 only when the page changes. T00003_00.WQP leads from section 1, page 1 to
    // section 4, page 3; the page already on display gives 0. Names must have 13 characters, a
    // known letter and upper case, and a refused name leaves the book where it was.
    void moveToEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("page");
        // The book stands at its fore cover, page 1.
        QTest::newRow("text page") << "T00003_00.WQP" << 1 << 4 << 3;
        QTest::newRow("same page") << "A00001_00.WQP" << 0 << 1 << 1;
        QTest::newRow("other page same section") << "A00002_00.WQP" << 1 << 1 << 2;
        QTest::newRow("back cover") << "Z00001_00.WQP" << 1 << 7 << 1;
        QTest::newRow("lower case") << "t00003_00.wqp" << 0 << 1 << 1;
        QTest::newRow("12 characters") << "T0003_00.WQP" << 0 << 1 << 1;
        QTest::newRow("insert has no letter") << "I00001_00.WQP" << 0 << 1 << 1;
    }
    void moveToEntry()
    {
        QFETCH(QString, entry);
        QFETCH(int, result);
        QFETCH(int, section);
        QFETCH(int, page);
        CScriptedPrompt prompt;
        CReaderDoc doc;
        QCOMPARE(doc.MoveToEntry("T00001_00.WQP"), 0); // no book
        doc.OnOpenDocument(m_book);
        QVERIFY(doc.HasOpenBook());
        // Sets the starting point explicitly, so the expected values do not depend on the page at
        // which the document opened the book.
        doc.Book()->SetSection(1);
        doc.Book()->SetPageNo(1);
        QCOMPARE(doc.MoveToEntry(entry), result);
        QCOMPARE(doc.Book()->GetSection(), section);
        QCOMPARE(doc.Book()->GetPageNo(), page);
    }
};

// The class with Q_OBJECT is declared in a source file, so the .moc file has to be included after
// it; without that the test would not link.
QTEST_MAIN(TestReaderDoc)
#include "tst_readerdoc.moc"
