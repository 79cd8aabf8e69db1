/*
 * Drives the local book classes from outside: the tests put small packages into a temporary
 * folder, open them, turn pages through CBookTurns and check the page, the layer, the notices or
 * the package's bytes. A layer is fetched with TakeLayer after a turn and given back with
 * HandLayer, and leaving the page or calling UpdateAnnotation stores it. Tests that look into the
 * package file let the book go out of scope first, because closing is what commits the changes.
 * The later tests deal with packages that cannot be written: read-only ones, ones held by another
 * book, and ones whose commit fails.
 */
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "book/CLocalHvxBook.h"
#include "book/CLocalZidEvev.h"
#include "book/CNotesArchive.h"
#include "book/PageFailureText.h"
#include "book/platform/CAnnContainer.h"
#include "store/CBookMarkStore.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/TestPackages.h"

// A layer of one line, as the reader draws one.
std::unique_ptr<CAnnContainer> DrawnLayer(QPointF to = {20, 30}, QRgb colour = qRgb(255, 0, 0), double width = 2)
{
    auto layer = std::make_unique<CAnnContainer>();
    // The line starts at (1, 1); tests that need two different layers vary the end point.
    layer->AddLine({1, 1}, to, colour, width);
    return layer;
}

// All slots work in one temporary folder, so a new test needs file names of its own. Where rows of
// one slot share a name, remember that an earlier row may have left its file behind.
class TestLocalBook : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    // Passes one of the page-turning members on to m_turns. The tests read 1 as a page shown and 0
    // as no page shown.
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_dir;

    QString Path(const char* name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // QtTest calls this before each test function and each data row, so Last() cannot still hold a
    // turn of an earlier book.
    void init() { m_turns = std::make_unique<CBookTurns>(); }
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void opensAndReadsMetadata()
    {
        const QString path = Path("meta.qvx");
        // The arguments describe five pages: one A, one B, the text pages 1 to 2 and one Z. They
        // match the five images written below and the total of 5 that is checked.
        PackageMetadata m = TestPackages::Metadata(1, 1, 0, 1, 2, 0, 1, 0);
        m.contents = {{1, "T00001_00.WQP", QString::fromUtf8("第一章")}};
        QVERIFY(TestPackages::Make(path, m, {"A00001_00.WQP", "B00001_00.WQP", "T00001_00.WQP",
                                             "T00002_00.WQP", "Z00001_00.WQP"}));
        CLocalZidEvev book(path);
        QVERIFY(book.IsOpen());
        QCOMPARE(book.GetTitle(), QString::fromUtf8("测试图书"));
        QCOMPARE(book.GetCreator(), QString::fromUtf8("张三"));
        QCOMPARE(book.GetTotalPageCount(), 5);
        QVERIFY(book.GetContent().contains(QString::fromUtf8("第一章")));
        QVERIFY(book.BookMarks() != nullptr);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        QCOMPARE(m_turns->Last().image.size(), QSize(60, 80));
        QCOMPARE(m_turns->Last().image.size(), QSize(60, 80));
        QCOMPARE(Turn(book, &CBook::GetLastPage), 1);
        // The Z section follows the text, so the last page is Z00001 and not T00002.
        QCOMPARE(book.CurrentImageEntry(), QString("Z00001_00.WQP"));
    }

    void descriptorOnly()
    {
        const QString path = Path("empty.hvx");
        // The descriptor announces text pages 1 to 3, but no image is stored. The book must still
        // open, and the first turn then gives 0 and a null image.
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0), {}));
        CLocalHvxBook book(path);
        QVERIFY(book.IsOpen());
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 0);
        QVERIFY(m_turns->Last().image.isNull());
    }

    void notOpened_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not a zip") << QByteArray("garbage");
        // Empty bytes mean that no file is written at all.
        QTest::newRow("missing file") << QByteArray();
    }
    void notOpened()
    {
        QFETCH(QByteArray, bytes);
        const QString path = Path("bad.hvx");
        // The rows share this path. Without the removal the missing-file row could find the
        // garbage of the row before it.
        QFile::remove(path);
        if (!bytes.isEmpty())
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        CLocalHvxBook book(path);
        QVERIFY(!book.IsOpen());
        // Nothing to read pages from, and no page decided.
        QVERIFY(book.PageSource().isEmpty());
        // Without an open archive a probe answers -1 and a turn answers 0; callers get a result
        // and need not check IsOpen first.
        QCOMPARE(book.ProbeEntry(QString("T00001_00.WQP")), -1);
        QCOMPARE(m_turns->GoTo(book, QString("T00001_00.WQP")), 0);
    }

    void noDescriptorNotOpened()
    {
        const QString path = Path("nodob.hvx");
        // Built directly with CZipArchive to get a valid zip that holds a page image but no
        // descriptor. Being a readable zip is not enough for IsOpen.
        CZipArchive archive;
        QVERIFY(archive.Create(path));
        QVERIFY(archive.PutEntry("T00001_00.WQP", TestPackages::PageImage("x")));
        QVERIFY(archive.Close());
        CLocalHvxBook book(path);
        QVERIFY(!book.IsOpen());
    }

    void undecodablePageShowsCode()
    {
        const QString path = Path("notimage.hvx");
        // T00001 holds plain text and T00002 a proper image, so the failing turn is followed by
        // one that can succeed.
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00002_00.WQP"}, {{"T00001_00.WQP", "this is no image"}}));
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        CScriptedPrompt prompt;
        {
            CLocalHvxBook book(path);
            QVERIFY(book.IsOpen());
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 0);
            QCOMPARE(prompt.Shown().size(), 1);
            QCOMPARE(prompt.Shown().first(), PageFailureText(-1, 1));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // the walk goes on from where it stopped
            QCOMPARE(book.CurrentImageEntry(), QString("T00002_00.WQP"));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before); // reading changed nothing
    }

    void annotationsAndBookmarksPersist()
    {
        const QString path = Path("notes.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"}));
        {
            CLocalHvxBook book(path);
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            book.HandLayer(DrawnLayer());
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // stores T1's layer before leaving it
            // T2 has no layer of its own, and the one handed in for T1 must not follow the reader
            // to the next page.
            QVERIFY(!book.TakeLayer());
            // No store call follows: closing the book has to write the bookmark, and the second
            // opening checks that it did.
            book.BookMarks()->Add({QString::fromUtf8("第二页"), "T00002_00.WQP", "2026-12-18"});
        }
        {
            CLocalHvxBook book(path);
            QCOMPARE(book.BookMarks()->Items().size(), 1);
            QCOMPARE(book.BookMarks()->Items().first().name, QString::fromUtf8("第二页"));
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            // The caller owns the layer after TakeLayer and gives it up again with HandLayer.
            std::unique_ptr<CAnnContainer> layer = book.TakeLayer();
            QVERIFY(layer);
            QCOMPARE(layer->Count(), 1);
            // Everything erased: the page's entry and the bookmark file go.
            QVERIFY(layer->RemoveObject(0));
            // An empty layer for a page that had a stored one counts as a change, so leaving the
            // page removes T00001_00.ANN.
            book.HandLayer(std::move(layer));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1);
            book.BookMarks()->RemoveByPage("T00002_00.WQP");
        }
        // The book is closed by now, so these checks see the committed package and not notes that
        // wait in a journal.
        CZipArchive archive;
        QVERIFY(archive.Open(path));
        QVERIFY(!archive.FindFile("T00001_00.ANN"));
        QVERIFY(!archive.FindFile("BookMark.XML"));
        QVERIFY(archive.FindFile("T00001_00.WQP"));
    }

    // A target spelled in another case finds its image (lookups ignore case); its layer must be
    // found under the page's own name, and leaving the page must not delete it.
    void targetSpellingKeepsLayer_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("exact") << "T00002_00.WQP";
        QTest::newRow("lower-case extension") << "T00002_00.wqp";
        QTest::newRow("mixed-case extension") << "T00002_00.Wqp";
    }
    void targetSpellingKeepsLayer()
    {
        QFETCH(QString, target);
        const QString path = Path("spelling.hvx");
        QFile::remove(path);
        // These bytes serve both as the layer put into the package and as the expected result, so
        // a layer that was only passed through can be compared byte for byte.
        QByteArray layerBytes;
        {
            CAnnContainer layer;
            layer.AddLine({1, 1}, {20, 30}, qRgb(255, 0, 0), 2);
            QVERIFY(layer.SaveToBuffer(layerBytes));
        }
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"},
                                   {{"T00002_00.ANN", layerBytes}}));
        {
            CLocalHvxBook book(path);
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            // Taken while the book still stands on T00001: Page gets the annotation entry of the
            // page being left together with the spelling of the target.
            const QString current = book.CurrentAnnotationEntry();
            book.SetPageNo(2);
            QCOMPARE(m_turns->Page(book, current, target), 1);
            std::unique_ptr<CAnnContainer> layer = book.TakeLayer();
            QVERIFY(layer);
            QCOMPARE(layer->Count(), 1);
            book.HandLayer(std::move(layer));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // leaves the page, layer unchanged
        }
        CZipArchive archive;
        QVERIFY(archive.Open(path));
        QByteArray stored;
        QCOMPARE(archive.ExtractFile("T00002_00.ANN", stored), 1);
        QCOMPARE(stored, layerBytes);
        // The filter ignores case, so a second layer entry, or one named after the target's
        // spelling, would show up here as well.
        QCOMPARE(archive.EntryNames().filter(".ANN", Qt::CaseInsensitive), QStringList{"T00002_00.ANN"});
    }

    void garbageBookmarksGiveEmptyList()
    {
        const QString path = Path("badmarks.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {"T00001_00.WQP"},
                                   {{"BookMark.XML", "<BookMark><Marks><Mark Name='x'"},
                                    {"T00001_00.ANN", "\x00garbage"}}));
        CLocalHvxBook book(path);
        QVERIFY(book.IsOpen());
        // XML that breaks off inside a tag gives an empty list, not a failed opening.
        QVERIFY(book.BookMarks()->Items().isEmpty());
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        QVERIFY(!book.TakeLayer());
    }

    void untouchedPackageStaysAsItWas_data()
    {
        QTest::addColumn<QByteArray>("bookmarks");
        QTest::addColumn<QByteArray>("layer");
        QTest::newRow("garbage bookmarks and layer") << QByteArray("<BookMark><Marks><Mark Name='x'")
                                                     << QByteArray("not a layer");
        // Readable, but not in the bytes this reader writes.
        QTest::newRow("foreign layout") << QByteArray("<?xml version='1.0'?><BookMark><Marks><Mark Name='a' "
                                                      "Pageno='T00001_00.WQP' CreateTime='2020-01-01'/></Marks></BookMark>")
                                        << QByteArray("<Annotations Version='1.0'></Annotations>");
    }
    void untouchedPackageStaysAsItWas()
    {
        QFETCH(QByteArray, bookmarks);
        QFETCH(QByteArray, layer);
        const QString path = Path("untouched.hvx");
        QFile::remove(path);
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"},
                                   {{"BookMark.XML", bookmarks}, {"T00001_00.ANN", layer}}));
        const auto bytes = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        };
        // Taken before the book is first opened, so a change made by merely opening it would be
        // noticed too.
        const QByteArray before = bytes();
        {
            CLocalHvxBook book(path);
            QVERIFY(book.IsOpen());
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            std::unique_ptr<CAnnContainer> layer = book.TakeLayer();
            if (!layer)
                layer = std::make_unique<CAnnContainer>(); // as the view does
            // Neither row's layer holds an object, so an empty layer is handed back. Unlike in
            // annotationsAndBookmarksPersist nothing was erased; taking this for an erasure would
            // delete T00001_00.ANN and change the package.
            book.HandLayer(std::move(layer));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1);
            QCOMPARE(Turn(book, &CBook::GetPrePage), 1);
            // There is nothing to store, hence 0; a layer that is really stored gives 1, as in
            // heldPackageOpensForReadingOnly.
            QCOMPARE(book.UpdateAnnotation(), 0);
        }
        QCOMPARE(bytes(), before);
    }

    void absurdSectionCounts()
    {
        const QString path = Path("absurd.hvx");
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0);
        m.colorPages = 2000000000;
        m.textStart = -7;
        m.textEnd = 2000000000;
        QVERIFY(TestPackages::Make(path, m, {"X00099_00.WQP"}));
        CLocalHvxBook book(path);
        QVERIFY(book.IsOpen());
        // The 2000000000 colour pages are cut to 99999, the largest number that fits the five
        // digits of a name such as X00099_00.WQP. The text start of -7 is raised to 0.
        QCOMPARE(book.GetColorPageCount(), 99999);
        QCOMPARE(book.GetTextStartPage(), 0);
        // X00099 is the only image, so the jump to the colour section has to pass over the missing
        // lower numbers and stop at 99.
        QCOMPARE(Turn(book, &CBook::GetColorPage), 1);
        QCOMPARE(book.GetPageNo(), 99);
        int current = 0, total = 0;
        book.GetPosition(current, total);
        // 99999 colour pages plus the text pages 0 to 99999, which are 100000, make 199999. Adding
        // up the counts as given would exceed the range of an int.
        QCOMPARE(total, 99999 + 100000);
    }

    // A package this user cannot write keeps the reader's notes in the book's annotation cache,
    // and reads them back the next time it is opened read only; the package is never touched.
    void readOnlyPackageKeepsNotesInCache()
    {
        const QString folder = Path("readonly");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/ro.hvx";
        QByteArray packageLayer;
        {
            CAnnContainer layer;
            layer.AddLine({2, 2}, {9, 9}, qRgb(0, 0, 255), 1);
            QVERIFY(layer.SaveToBuffer(packageLayer));
        }
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0);
        m.identifier = "ro-cache-test";
        QVERIFY(TestPackages::Make(path, m, {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"},
                                   {{"T00002_00.ANN", packageLayer}}));
        // The cache path is made from the identifier and not from the temporary folder, so a file
        // left by an earlier run would bring its notes into this one.
        QFile::remove(CNotesArchive::CachePathFor("ro-cache-test"));
        // Root writes through permissions: a read-only file system stands in for them then.
        bool mounted = false;
        if (::geteuid() == 0)
        {
            const QByteArray native = QFile::encodeName(folder);
            // Linux ignores MS_RDONLY in the call that creates a bind mount. The folder is
            // therefore first bound onto itself and then remounted read only.
            if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                QSKIP("cannot make a read-only file system here");
            mounted = true;
        }
        else
        {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
            // The folder loses its write permission as well, because a new file could otherwise be
            // renamed over a read-only package.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // Runs on every way out from here on, failed checks included, so that the temporary folder
        // can be deleted afterwards. MNT_DETACH lets the unmount succeed even while a file below
        // the folder is still open.
        const auto restore = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            else
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        CScriptedPrompt prompt;
        {
            CLocalHvxBook book(path);
            QVERIFY(book.IsOpen());
            // Being read only does not rule out notes, since the cache takes them. A package held
            // by another reader differs: there CanAnnotate is false.
            QVERIFY(book.CanAnnotate());
            QVERIFY(book.OpenNotice().contains(QString::fromUtf8("只读")));
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            book.HandLayer(DrawnLayer());
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // T1's layer goes to the cache
            std::unique_ptr<CAnnContainer> layer = book.TakeLayer();
            QVERIFY(layer); // the package's own layer of T2
            QVERIFY(layer->RemoveObject(0));
            book.HandLayer(std::move(layer));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // T2 erased: the cache hides the package's layer
            book.BookMarks()->Add({QString::fromUtf8("第三页"), "T00003_00.WQP", "2026-12-18"});
            // The cache counts as a successful store, so the result is 1 although the package
            // itself cannot be written.
            QCOMPARE(book.StoreBookMarks(), 1);
        }
        // Checked after the book has closed, so a message raised while closing would be found too.
        QVERIFY(prompt.Shown().isEmpty());
        QVERIFY(QFileInfo(CNotesArchive::CachePathFor("ro-cache-test")).isFile());
        {
            CLocalHvxBook book(path);
            QCOMPARE(book.BookMarks()->Items().size(), 1);
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            std::unique_ptr<CAnnContainer> layer = book.TakeLayer();
            QVERIFY(layer);
            QCOMPARE(layer->Count(), 1);
            book.HandLayer(std::move(layer));
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1);
            layer = book.TakeLayer();
            // A null pointer and a container without objects both mean no layer. The package still
            // holds T00002_00.ANN, and that layer must not come back.
            QVERIFY(!layer || layer->Count() == 0);
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // A descriptor that yields no pages opens an empty book, and says why.
    void descriptorWithoutPagesSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QString>("notice");
        // A million nested elements are still well-formed, so the notice says that there are no
        // pages, not that the descriptor is unreadable. Code that recursed once per level could
        // run out of stack here.
        QTest::newRow("nested a million deep")
            << QByteArray("<DOB>").repeated(1000000) + QByteArray("</DOB>").repeated(1000000)
            << QString::fromUtf8("图书描述文件（DOB.XML）中没有页面");
        // The two tags are never closed, so this is not well-formed XML and gets the other notice.
        QTest::newRow("not a document") << QByteArray("<DOB><head>")
                                        << QString::fromUtf8("图书描述文件（DOB.XML）无法读取，本书没有页面");
    }
    void descriptorWithoutPagesSaysWhy()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QString, notice);
        const QString path = Path("nopages.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1, 0, 0, 0).Entry("DOB.XML", descriptor).Write(path));
        CLocalHvxBook book(path);
        // A descriptor that cannot be read still lets the book open, whereas a missing one does
        // not; see noDescriptorNotOpened.
        QVERIFY(book.IsOpen());
        QCOMPARE(book.OpenNotice(), notice);
    }

    // A package another running reader holds: this one reads it with the other's journaled
    // notes, says why it cannot take notes, and offers no tool that would lose them.
    void heldPackageOpensForReadingOnly()
    {
        const QString path = Path("held.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        CScriptedPrompt prompt;
        // The order matters: the book opened first holds the package and may take notes. It stays
        // alive to the end of the test, so the second one finds the package taken.
        CLocalHvxBook writer(path);
        QVERIFY(writer.CanAnnotate());
        QVERIFY(writer.OpenNotice().isEmpty());
        QCOMPARE(Turn(writer, &CBook::GetFirstPage), 1);
        writer.HandLayer(DrawnLayer());
        QCOMPARE(writer.UpdateAnnotation(), 1); // journaled, not committed
        CLocalHvxBook reader(path);
        QVERIFY(reader.IsOpen());
        QCOMPARE(reader.OpenNotice(), QString::fromUtf8("此书已在另一个窗口中打开，本窗口只能阅读"));
        QVERIFY(!reader.CanAnnotate());
        QVERIFY(!reader.CanAddBookMark());
        QCOMPARE(Turn(reader, &CBook::GetFirstPage), 1);
        // The writer has not committed yet, so the package has no layer for this page; the one
        // found here comes from the writer's journal.
        const std::unique_ptr<CAnnContainer> layer = reader.TakeLayer();
        QVERIFY(layer);
        QCOMPARE(layer->Count(), 1);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // A commit that fails at close says only what is true about what was kept.
    void failedCloseSaysWhatWasKept_data()
    {
        QTest::addColumn<bool>("journalFails");
        QTest::addColumn<QString>("shown");
        QTest::newRow("journal kept") << false << QString::fromUtf8("保存图书失败，修改已保留，下次打开时写入");
        QTest::newRow("journal failed too") << true << QString::fromUtf8("保存图书失败，部分修改未能保留");
    }
    void failedCloseSaysWhatWasKept()
    {
        QFETCH(bool, journalFails);
        QFETCH(QString, shown);
        // A package of its own per row: a journal belongs to the package's content.
        const QString path = Path(journalFails ? "failing-journal.hvx" : "failing-commit.hvx");
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0);
        // The path differs from row to row, and as the title it makes the contents of the two
        // packages differ too.
        m.title = path;
        QVERIFY(TestPackages::Make(path, m, {"T00001_00.WQP"}));
        const QString texts = Path("shown.txt");
        QFile::remove(texts);
        // The file size limit makes the journal (when small) and the rewrite of the package fail.
        const qint64 limit = journalFails ? 64 : QFileInfo(path).size() / 2;
        // The size limit applies to a whole process, so a child takes it on and the test program
        // itself can go on writing. The exit code tells how far the child came: 10 if the first
        // page was not shown, 11 if the text file could not be opened, 0 if it finished.
        const pid_t pid = fork();
        // The child leaves only through _exit, so it neither returns into the test runner nor runs
        // the exit handlers it inherited.
        if (pid == 0)
        {
            // Outlives the book's block, because the message under test is raised while the book
            // closes.
            CScriptedPrompt prompt;
            {
                CLocalHvxBook book(path);
                if (Turn(book, &CBook::GetFirstPage) != 1)
                    ::_exit(10);
                // By default SIGXFSZ ends the process when a write passes the limit. Once it is
                // ignored, the write fails with an error that the book can report.
                std::signal(SIGXFSZ, SIG_IGN);
                // Set only after the first page is shown, so opening and reading are not affected
                // and just the storing and closing run under the limit.
                const rlimit small{static_cast<rlim_t>(limit), RLIM_INFINITY}; // soft: raised again below
                ::setrlimit(RLIMIT_FSIZE, &small);
                book.HandLayer(DrawnLayer());
                // Tries to journal the layer; the commit follows when the block ends and the book
                // closes.
                book.UpdateAnnotation();
            }
            const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_FSIZE, &none);
            // The child has its own copy of memory, so the messages reach the parent through this
            // file. The limit is lifted by now, or 64 bytes could cut them short.
            QFile out(texts);
            if (!out.open(QIODevice::WriteOnly))
                ::_exit(11);
            out.write(prompt.Shown().join('\n').toUtf8());
            out.close();
            ::_exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal fails here; its exit status would have no meaning.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QFile in(texts);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(in.readAll()).split('\n');
        // Only the last message is compared, as others may come before it, and only its beginning,
        // so that more text may follow.
        QVERIFY2(lines.last().startsWith(shown), qPrintable(lines.join(" | ")));
    }

    void storeFailureReportedOnce()
    {
        const QString path = Path("shared.hvx");
        QVERIFY(TestPackages::Make(path, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {"T00001_00.WQP"}));
        // Takes no further part in the test, but has to stay open: it holds the package and so
        // makes the second book read only.
        CLocalHvxBook writer(path);
        CScriptedPrompt prompt;
        CLocalHvxBook reader(path); // another reader holds the package: read only
        QVERIFY(reader.IsOpen());
        QCOMPARE(Turn(reader, &CBook::GetFirstPage), 1);
        for (int i = 0; i < 2; ++i)
        {
            // The end points are (5, 5) and then (5, 6), so the second layer differs from the
            // first and both rounds have something to store.
            reader.HandLayer(DrawnLayer(QPointF(5, 5 + i), qRgb(0, 0, 255), 1));
            QCOMPARE(reader.UpdateAnnotation(), 0);
        }
        // A standing notice, told once for one reason, and no box.
        QVERIFY(prompt.Shown().isEmpty());
        // Two failed stores for the same reason leave one notice, not two.
        QCOMPARE(prompt.DiskNotices().size(), 1);
        // The reason follows the colon and is not compared.
        QVERIFY(prompt.DiskNotices().first().startsWith(QString::fromUtf8("批注未能写入磁盘：")));
    }
};

QTEST_MAIN(TestLocalBook)
#include "tst_localbook.moc"
