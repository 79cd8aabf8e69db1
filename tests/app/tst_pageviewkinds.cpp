#include <QAction>
#include <QSettings>
#include <QtTest>

#include "app/CFrameActions.h"
#include "base/CReaderSettings.h"
#include "book/CBook.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestMainWindow.h"
#include "tests/support/TestProfile.h"
#include "view/CBookView.h"
#include "view/CImageBookView.h"
#include "view/CPageViewCore.h"
#include "view/CPdfBookView.h"
#include "view/CReaderView.h"

namespace
{
// The reader's own page view of a kind, counting how many of it are alive.
template <typename View>
class CCounted final : public View
{
public:
    static inline int alive = 0;
    static inline int made = 0;
    CCounted()
    {
        ++alive;
        ++made;
    }
    ~CCounted() override { --alive; }
};
using CCountedImageView = CCounted<CImageBookView>;
using CCountedPdfView = CCounted<CPdfBookView>;
} // namespace

// Books of both kinds opened one after another in the main window: each is drawn by the page view
// of its kind, and the view of the book before goes with it.
class TestPageViewKinds : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_image, m_otherImage, m_pdf;
    std::unique_ptr<CTestMainWindow> m_window;

    CReaderView& View() { return *m_window->Frame().View(); }
    CReaderDoc& Doc() { return m_window->Doc(); }
    QAction* Action(int id) { return m_window->Frame().Actions()->Action(id); }
    void Open(const QString& path)
    {
        m_window->Manager().OpenDocumentFile(path);
        QVERIFY(Doc().HasOpenBook());
        QVERIFY(View().WaitForPage());
        QVERIFY(View().Core().Shown().pageShown);
    }

private Q_SLOTS:
    void initTestCase()
    {
        UseTestProfile(m_home);
        CReaderSettings::WriteBookFolder(m_home.filePath("books"));
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        m_image = m_home.filePath("image.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 2, 0, 0, 0).PageImages(QSize(300, 400)).Write(m_image));
        m_otherImage = m_home.filePath("other.qvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 1, 0, 0, 0).PageImages(QSize(200, 300)).Write(m_otherImage));
        m_pdf = m_home.filePath("text.kvx");
        QVERIFY(PdfPages::MakePackage(m_pdf, {{QString::fromUtf8("中文测试")}, {QString::fromUtf8("第二页")}}));
    }
    void init()
    {
        QFile::remove(CReadingPositions::DefaultFile());
        m_window = std::make_unique<CTestMainWindow>(QSize(1000, 700));
        QVERIFY(QTest::qWaitForWindowExposed(&m_window->Frame()));
    }
    void cleanup() { m_window.reset(); }

    // The window's own choice: the PDF page view for the PDF-kind book, which offers copying its
    // text; the image page view for image books, which does not.
    void eachBookIsDrawnByItsKind()
    {
        for (const QString& path : {m_pdf, m_image, m_pdf, m_otherImage})
        {
            Open(path);
            const bool pdf = path == m_pdf;
            QVERIFY(View().PageView());
            QCOMPARE(View().PageView()->IsPdfView(), pdf);
            View().FlushCommandUpdate();
            QCOMPARE(Action(ID_COPY_TEXT)->isEnabled(), pdf);
            QCOMPARE(View().StateOf(ID_ADD_MARK).enabled, pdf);
        }
    }

    // One page view at a time, kept while its book is read: the one of the book before is freed
    // when another book opens, whatever its kind, and when the book is closed.
    void theViewBeforeIsFreed()
    {
        CCountedImageView::made = CCountedPdfView::made = 0;
        View().Core().SetViewMaker(
            [](PageViewKind kind) -> std::unique_ptr<CBookView>
            {
                if (kind == PageViewKind::Text)
                    return std::make_unique<CCountedPdfView>();
                return std::make_unique<CCountedImageView>();
            });
        Open(m_pdf);
        QCOMPARE(CCountedPdfView::alive, 1);
        QCOMPARE(CCountedImageView::alive, 0);
        // Reading on keeps the view (and what it knows of the pages shown).
        QTest::keyClick(View().viewport(), Qt::Key_Right);
        QVERIFY(View().WaitForPage());
        QCOMPARE(Doc().Book()->CurrentImageEntry(), QString("T00002_00.WQP"));
        QCOMPARE(CCountedPdfView::made, 1);
        Open(m_image);
        QCOMPARE(CCountedPdfView::alive, 0);
        QCOMPARE(CCountedImageView::alive, 1);
        // Another book of the same kind gets a view of its own too: nothing of the one before
        // (its scaled pages, its text space) is carried over.
        Open(m_otherImage);
        QCOMPARE(CCountedImageView::alive, 1);
        QVERIFY(CCountedImageView::made >= 2);
        Action(ID_BOOK_CLOSE)->trigger();
        QVERIFY(!Doc().HasOpenBook());
        QVERIFY(!View().PageView());
        QCOMPARE(CCountedImageView::alive + CCountedPdfView::alive, 0);
    }
};

QTEST_MAIN(TestPageViewKinds)
#include "tst_pageviewkinds.moc"
