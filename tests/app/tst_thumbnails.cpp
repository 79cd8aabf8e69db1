/*
 * Runs the thumbnails panel inside a real main frame, on a small generated book with one page left
 * out. For each test init() clears what earlier ones stored and builds the package, document,
 * manager and frame; cleanup() takes the objects down in reverse. Most tests then call
 * OpenAndShow(), which opens the book, brings the panel to the front and waits until each row has
 * either a thumbnail or a missing mark. The tests read rows through the list's model, and count
 * decode requests to tell decoding from reuse of the cache.
 */
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QListView>
#include <QSettings>
#include <QtTest>

#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "app/CThumbnailPanel.h"
#include "base/PageAddress.h"
#include "book/CBook.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "view/CReaderView.h"
#include "tests/support/TestProfile.h"

// The thumbnails page of the real main frame. Reading order F1 T1 T2 T3 B1, T2 missing.
class TestThumbnails : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_path;
    // Counts the tests run, so that each gets a book folder of its own: books1, books2 and so on.
    int m_run = 0;
    // Declared in the order they depend on each other: the manager takes a pointer to the
    // document, and the frame takes pointers to both.
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    // The reference is good only until cleanup() destroys the frame.
    CThumbnailPanel& Panel() { return *m_frame->ThumbnailPanel(); }
    QString Entry(int section, int page) { return PageImageEntryName(MakePageCode(section, page)); }
    // Every row the grid shows is either made or known missing.
    bool AllSettled(CThumbnailPanel& panel)
    {
        // With no rows this returns true at once, so a caller has to make sure first that a book
        // is open.
        for (int row = 0; row < panel.Count(); ++row)
            if (!panel.HasThumbnail(row) && !panel.IsMissing(row))
                return false;
        return true;
    }
    void OpenAndShow()
    {
        m_manager->OpenDocumentFile(m_path);
        QVERIFY(m_doc->HasOpenBook());
        // The reader's page is waited for before the panel comes to the front and starts its own
        // decodes.
        QVERIFY(m_frame->View()->WaitForPage());
        m_frame->OnCommand(ID_PAGEBAR_PAGE4);
        QCOMPARE(m_frame->CurrentPage(), int(CMainFrame::PageThumbnails));
        // Thumbnails arrive while the event loop runs; the wait ends as soon as all rows are
        // settled, or fails after 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(AllSettled(Panel()), 20000);
    }

private slots:
    void initTestCase()
    {
        UseTestProfile(m_home);
    }
    void init()
    {
        // Each test writes its book to the same path, so a remembered position could open it
        // elsewhere than on the first page.
        QFile::remove(CReadingPositions::DefaultFile());
        // The tests that count decodes expect 5, which holds only if no thumbnail is cached yet.
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/thumbnails").removeRecursively();
        CReaderSettings::WriteBookFolder(m_home.filePath(QString("books%1").arg(++m_run)));
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        m_path = m_home.filePath("book.hvx");
        // One front cover, three text pages and one back cover, each 300 by 400. The second text
        // page belongs to the reading order but has no image.
        QVERIFY(CPackageBuilder()
                    .Metadata("红楼梦", "曹雪芹", "人民文学出版社", "7-0200-0001")
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(300, 400))
                    .Missing(Entry(SectionText, 2))
                    .Write(m_path));
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        // The manager is made before the frame, so closing a book reaches the frame through this
        // callback.
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_frame->resize(1200, 900);
        m_frame->show();
        // The panel decodes only while it is visible, so the window has to be on screen before a
        // test starts.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void cleanup()
    {
        // The users go before what they point to: first the frame, then the manager, then the
        // document.
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
    }

    void pagesInReadingOrderWithLabelsAndMissingTiles()
    {
        OpenAndShow();
        QCOMPARE(m_frame->PagePanel(CMainFrame::PageThumbnails), &Panel());
        const QList<std::pair<int, int>> order = {
            {SectionForeCover, 1}, {SectionText, 1}, {SectionText, 2}, {SectionText, 3}, {SectionBackCover, 1}};
        // The page without an image keeps its row, so the count is 5 and not 4.
        QCOMPARE(Panel().Count(), order.size());
        QAbstractItemModel* model = Panel().View()->model();
        for (int row = 0; row < order.size(); ++row)
        {
            const auto [section, page] = order.at(row);
            QCOMPARE(Panel().Item(row).entry, Entry(section, page));
            QCOMPARE(model->data(model->index(row, 0), Qt::DisplayRole).toString(), SectionPageLabel(section, page));
            const bool missing = section == SectionText && page == 2;
            QCOMPARE(Panel().IsMissing(row), missing);
            QCOMPARE(Panel().HasThumbnail(row), !missing);
        }
        // The made thumbnail is the page, small: the builder's pages are white with dark text.
        const QImage made = model->data(model->index(0, 0), Qt::DecorationRole).value<QImage>();
        QVERIFY(!made.isNull());
        QVERIFY(made.width() <= CThumbnailPanel::kThumbWidth && made.height() <= CThumbnailPanel::kThumbHeight);
        // The 300 by 400 page is scaled by 0.32 on both sides, which gives 96 by 128 and keeps its
        // shape.
        QCOMPARE(made.size(), QSize(96, 128));
        // The missing tile says so: it differs from an empty tile by its text.
        const QImage tile = model->data(model->index(2, 0), Qt::DecorationRole).value<QImage>();
        QVERIFY(!tile.isNull());
        QVERIFY(tile != made);
        // The page on display (the first) is highlighted.
        QCOMPARE(Panel().View()->currentIndex().row(), 0);
        // Qt keeps the current index and the selection apart, so both are checked.
        QVERIFY(Panel().View()->selectionModel()->isSelected(model->index(0, 0)));
    }

    // While another page of the desk is in front, the thumbnails decode nothing: their decodes
    // would only compete with the reader's page. Shown, they come.
    void hiddenPageDecodesNothing()
    {
        m_frame->OnCommand(ID_PAGEBAR_PAGE1);
        m_manager->OpenDocumentFile(m_path);
        QVERIFY(m_doc->HasOpenBook());
        QVERIFY(m_frame->View()->WaitForPage());
        QVERIFY(!Panel().View()->isVisible());
        // A fixed wait, because a polling check for 0 would pass at once; this gives an unwanted
        // request time to appear.
        QTest::qWait(200);
        QCOMPARE(Panel().DecodeRequests(), 0);
        m_frame->OnCommand(ID_PAGEBAR_PAGE4);
        QTRY_VERIFY_WITH_TIMEOUT(AllSettled(Panel()), 20000);
        // Four pages and the missing one, which is asked for too.
        QCOMPARE(Panel().DecodeRequests(), 5);
    }

    // "夜间模式" turns the thumbnails over as it turns the page; switched off, they come back.
    void nightModeReachesTheThumbnails()
    {
        OpenAndShow();
        QAbstractItemModel* model = Panel().View()->model();
        // Grey value, from 0 for black to 255 for white, of a point halfway across and seven
        // eighths down. In a 96 by 128 thumbnail that is (48, 112).
        const auto paper = [model](int row)
        {
            const QImage shown = model->data(model->index(row, 0), Qt::DecorationRole).value<QImage>();
            return qGray(shown.pixel(shown.width() / 2, shown.height() * 7 / 8));
        };
        QVERIFY(paper(0) > 200);
        QAction* night = m_frame->Actions()->Action(ID_VIEW_NIGHT);
        QVERIFY(night);
        night->trigger();
        QVERIFY(m_frame->View()->WaitForPage());
        QVERIFY(CReaderSettings::NightMode());
        QVERIFY2(paper(0) < 60, qPrintable(QString::number(paper(0))));
        // The missing page's tile too.
        QVERIFY(paper(2) < 100);
        // Switching back also matters to later tests, since init() does not reset this setting.
        night->trigger();
        QVERIFY(paper(0) > 200);
        QVERIFY(!CReaderSettings::NightMode());
    }

    void clickGoesToThePage()
    {
        OpenAndShow();
        QListView* view = Panel().View();
        // Row 3 is the third text page, because the missing second one still takes up row 2.
        const QModelIndex target = view->model()->index(3, 0);
        // visualRect counts from the viewport, so the click is sent there and not to the list
        // itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(target).center());
        QVERIFY(m_frame->View()->WaitForPage());
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), Entry(SectionText, 3));
        // The click leaves the keyboard with the reader's page, not with the list.
        QVERIFY(m_frame->View()->hasFocus());
        QCOMPARE(view->currentIndex().row(), 3);
        // Turning the page in the view moves the highlight along.
        m_frame->View()->GoToPage(Entry(SectionBackCover, 1));
        QVERIFY(m_frame->View()->WaitForPage());
        QCOMPARE(view->currentIndex().row(), 4);
    }

    void cacheIsWrittenAndReused()
    {
        OpenAndShow();
        QCOMPARE(Panel().DecodeRequests(), 5); // the missing page is asked too
        for (int row : {0, 1, 3, 4})
        {
            // The rows left out of the loop are just row 2, the page with no image to store.
            const QString file = Panel().CacheFile(Panel().Item(row).entry);
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QVERIFY(!QImage(file).isNull());
        }
        // A second panel of the same book decodes nothing: the thumbnails and the gap come
        // from the cache.
        const QString key = m_doc->Book()->PackageArchive()->Fingerprint().Hex();
        CThumbnailPanel second;
        second.resize(400, 800);
        // The key is the package's fingerprint in hex; the cached thumbnails are found again only
        // if it matches the one they were stored under.
        second.SetBook(m_doc->Book()->PageSource(), key, CThumbnailPanel::ItemsOf(*m_doc->Book()));
        // Shown on purpose: a hidden panel decodes nothing anyway, and a count of 0 would then
        // prove nothing about the cache.
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QTRY_VERIFY_WITH_TIMEOUT(AllSettled(second), 20000);
        QCOMPARE(second.DecodeRequests(), 0);
        for (int row : {0, 1, 3, 4})
            QVERIFY(second.HasThumbnail(row));
        // The gap is known here without a decode request, so the cache remembers missing pages as
        // well as images.
        QVERIFY(second.IsMissing(2));
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
