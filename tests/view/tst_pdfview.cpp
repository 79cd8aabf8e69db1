#include <QClipboard>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include "book/CBook.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CWorkScheduler.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "store/CPdfMarkStore.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/PdfPages.h"
#include "tests/support/ViewOnCopy.h"
#include "view/CBookView.h"
#include "view/CFindBar.h"
#include "view/CPageViewCore.h"
#include "view/CPdfBookView.h"
#include "view/CReaderView.h"

namespace
{
class CQuietFrame final : public CQuietFrameLink
{
public:
    QString message;
    void ShowStatusMessage(const QString& text) override { message = text; }
};

// The bounding box of the pixels of one colour within a rectangle of an image, or empty.
QRect PixelsOf(const QImage& image, QRgb colour, const QRect& within)
{
    QRect box;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}
} // namespace

// The PDF page view in a reader view over a PDF-kind package: selection and its highlight,
// copying, underlining at every scale, and the enabling of its tools.
class TestPdfView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book; // T1: two lines, T2: one line, T3: no text
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CQuietFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    CBook& Book() { return *m_doc->Book(); }
    CBookView& PageView() { return *m_view->PageView(); }
    QRect Dest() const { return m_view->State().dest.translated(-m_view->ScrollPosition()); }
    // The canvas rectangle of characters first .. last of the page, at the text space's scale.
    QRect CanvasOf(int first, int last)
    {
        const QVector<PDFCHAR>& c = Book().GetCharList()->Chars();
        const QRect dest = Dest();
        const QImage& render = m_view->Core().Shown().render;
        const double fx = double(dest.width()) / render.width(), fy = double(dest.height()) / render.height();
        return QRect(QPoint(dest.left() + int(c[first].left * fx), dest.top() + int(c[first].top * fy)),
                     QPoint(dest.left() + int(c[last].right * fx), dest.top() + int(c[last].bottom * fy)));
    }
    // Waits for the page the loader is bringing, then for its rendering at the displayed scale.
    void Settle()
    {
        QVERIFY(m_view->WaitForPage());
        m_view->viewport()->repaint();
        QTRY_VERIFY(!PageView().RenderPending() && !m_view->Core().Shown().render.isNull());
        m_view->viewport()->repaint();
        QVERIFY(!PageView().RenderPending());
    }
    void Drag(QPoint from, QPoint to, QPoint via = QPoint())
    {
        QWidget* vp = m_view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        if (!via.isNull())
            QTest::mouseMove(vp, via);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    }
    // Selects the first line (the four Chinese characters).
    void SelectFirstLine()
    {
        m_view->OnCommand(ID_TEXT_SELECT);
        QCOMPARE(m_view->State().tool, int(TOOL_SELECT));
        const QRect line = CanvasOf(0, 3);
        Drag(line.topLeft() - QPoint(4, 4), line.bottomRight() + QPoint(4, 4));
    }
    QImage Screen() { return m_view->viewport()->grab().toImage(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        m_book = m_home.filePath("book.kvx");
        QVERIFY(PdfPages::MakePackage(m_book, {{QString::fromUtf8("中文测试"), "Hello World"},
                                               {QString::fromUtf8("第二页")},
                                               {}}));
    }
    void init()
    {
        const QString path = m_home.filePath(QTest::currentTestFunction() + QString(".kvx"));
        QVERIFY(OpenViewOnCopy(m_book, path, m_prompt, m_doc, m_frame, m_view));
        QVERIFY(m_view->PageView() && m_view->PageView()->IsPdfView());
        Settle();
        // Every copy is the same book, so it reopens where the test before left it.
        if (Book().CurrentImageEntry() != QString("T00001_00.WQP"))
        {
            m_view->OnCommand(ID_FIRST);
            Settle();
        }
        QCOMPARE(Book().CurrentImageEntry(), QString("T00001_00.WQP"));
    }
    void cleanup() { CloseView(m_prompt, m_doc, m_frame, m_view); }

    // A ".kvx" opens as kind 900, and a shelf entry of that kind opens it again.
    void opensAsKind900()
    {
        QCOMPARE(m_doc->bookKind, int(KindLocalPdf));
        const QString path = Book().PageSource();
        QCOMPARE(m_doc->OpenLocalBook(path, KindLocalPdf), 1);
        QVERIFY(m_doc->HasOpenBook());
        QVERIFY(m_view->PageView() && m_view->PageView()->IsPdfView());
        Settle();
        QVERIFY(m_view->Core().Shown().pageShown);
    }

    // The page is rendered sharp at the scale it is shown at.
    void rendersAtDisplayedScale()
    {
        QCOMPARE(m_view->Core().Shown().render.width(), Dest().width());
        m_view->OnCommand(ID_ZOOM_IN);
        Settle();
        QCOMPARE(m_view->Core().Shown().render.width(), Dest().width());
    }

    // Opening renders the page once, at the scale shown and with the paper in it, and each zoom
    // step renders it once more; a turn to a page read ahead renders nothing: it was rendered at
    // the size shown when it was read ahead.
    void rendersOncePerScale()
    {
        const std::shared_ptr<CPdfPageDocument> doc = Book().PdfPage();
        QVERIFY(doc);
        QCOMPARE(doc->RenderCount(), 1);
        QVERIFY(m_view->State().paper);
        QVERIFY((m_view->Core().Shown().render.pixel(5, 5) & 0xFFFFFF) != 0xFFFFFF); // the paper
        m_view->OnCommand(ID_ZOOM_IN);
        Settle();
        QCOMPARE(doc->RenderCount(), 2);
        m_view->OnCommand(ID_ZOOM_OUT);
        Settle();
        QCOMPARE(doc->RenderCount(), 3);
        QCOMPARE(m_view->Core().Shown().render.size(), Dest().size());
        // The next page was read ahead at this size: shown sharp as it arrives, rendered once.
        CPageLoader& loader = *m_view->Core().Loader();
        QVERIFY(loader.WaitForIdle(10000));
        QCoreApplication::processEvents();
        const LoadedPage* ahead = loader.Cache().Find(
            {QFileInfo(Book().PageSource()).canonicalFilePath(), "T00002_00.WQP", 96});
        QVERIFY(ahead && ahead->pdf);
        QCOMPARE(ahead->image.size(), Dest().size());
        const int rendersAhead = ahead->pdf->RenderCount();
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        const std::shared_ptr<CPdfPageDocument> next = Book().PdfPage();
        QVERIFY(next && next != doc);
        QCOMPARE(m_view->Core().Shown().render.size(), Dest().size());
        m_view->viewport()->repaint();
        QVERIFY(!PageView().RenderPending());
        QCOMPARE(next->RenderCount(), rendersAhead);
        m_view->OnCommand(ID_FIRST);
        Settle();
    }

    // The page is painted before its characters are taken (a worker takes them after the
    // rendering). A selection or an underline made before they are there waits for them: the
    // text is exact and the mark is stored; the tools stay chosen meanwhile.
    void selectionBeforeCharactersArrive()
    {
        // The worker that takes characters (below the page on display, one at a time) busy: no
        // characters are taken until it is let go, while the pages still load.
        const std::shared_ptr<CWorkScheduler> scheduler = CWorkScheduler::Shared();
        QSemaphore hold;
        QAtomicInt busy;
        scheduler->Submit(CWorkScheduler::ReadAhead, &hold, [&](const std::atomic<bool>&) { busy.ref(); hold.acquire(); });
        QTRY_COMPARE(busy.loadRelaxed(), 1);
        bool held = true;
        const auto letGo = [&]
        {
            if (std::exchange(held, false))
                hold.release();
        };
        const auto guard = qScopeGuard([&] { letGo(); QVERIFY(scheduler->WaitForIdle(&hold, 10000)); });
        m_view->OnCommand(ID_TEXT_SELECT);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        m_view->viewport()->repaint();
        CBook& book = Book();
        QVERIFY(m_view->Core().Shown().pageShown);
        QVERIFY(!book.ReadyCharList());
        QCOMPARE(m_view->State().tool, int(TOOL_SELECT));
        QVERIFY(m_view->StateOf(ID_TEXT_SELECT).enabled);
        const QRect page = Dest().adjusted(1, 1, -1, -1);
        Drag(page.topLeft(), page.bottomRight());
        QCOMPARE(PageView().SelectedText(), QString::fromUtf8("第二页"));
        m_view->OnCommand(ID_NOTES_LINE);
        QCOMPARE(m_view->State().tool, int(TOOL_LINE));
        Drag(page.topLeft(), page.bottomRight());
        QVERIFY(book.PackageArchive()->FindFile("T00002_00.XML"));
        letGo();
        Settle();
        QVERIFY(book.HasPdfMarks());
        m_view->OnCommand(ID_COPY_TEXT);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("第二页"));
        // The reading position is kept: the next test's book opens on the first page again.
        m_view->OnCommand(ID_FIRST);
        QVERIFY(m_view->WaitForPage());
    }

    // Turning pages takes no characters: each page is rendered and shown, and its characters
    // are taken from it only once something needs them (here the text selection tool).
    void charactersTakenOnlyWhenNeeded()
    {
        m_view->OnCommand(ID_NEXT);
        Settle();
        const std::shared_ptr<CPdfPageDocument> page = Book().PdfPage();
        QVERIFY(page);
        QVERIFY(CWorkScheduler::Shared()->WaitForIdle(nullptr, 10000));
        QCoreApplication::processEvents();
        QVERIFY(!page->TextReady());
        QVERIFY(m_view->StateOf(ID_TEXT_SELECT).enabled);
        m_view->OnCommand(ID_TEXT_SELECT);
        QTRY_VERIFY(page->TextReady());
        QCOMPARE(Book().GetCharList()->Chars().size(), 3);
        m_view->OnCommand(ID_FIRST);
        QVERIFY(m_view->WaitForPage());
    }

    // A page without characters lets the text tools go once its characters are known, also when
    // they arrive after the page.
    void noCharactersLetsToolsGo()
    {
        m_view->OnCommand(ID_TEXT_SELECT);
        m_view->OnCommand(ID_LAST);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Book().CurrentImageEntry(), QString("T00003_00.WQP"));
        Settle();
        QTRY_VERIFY(Book().ReadyCharList());
        QVERIFY(!m_view->StateOf(ID_TEXT_SELECT).enabled);
        QVERIFY(!m_view->StateOf(ID_NOTES_LINE).enabled);
        QCOMPARE(m_view->State().tool, int(TOOL_NONE));
        // The reading position is kept: the next test's book opens on the first page again.
        m_view->OnCommand(ID_FIRST);
        QVERIFY(m_view->WaitForPage());
    }

    // The paper image shows through the rendering, and goes when it is switched off.
    void backgroundBlendsIntoRendering()
    {
        QVERIFY(m_view->State().paper && !m_view->State().settings.background.isEmpty());
        QVERIFY((m_view->Core().Shown().render.pixel(5, 5) & 0xFFFFFF) != 0xFFFFFF);
        m_view->OnCommand(ID_HAS_BACKGROUND);
        Settle();
        QCOMPARE(m_view->Core().Shown().render.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    }

    // With the default green the selection shows green boxes on white paper, one per line.
    void selectionHighlight()
    {
        if (m_view->State().paper) // white paper, not the paper image
            m_view->OnCommand(ID_HAS_BACKGROUND);
        Settle();
        SelectFirstLine();
        QCOMPARE(PageView().SelectedText(), QString::fromUtf8("中文测试"));
        m_view->viewport()->repaint();
        const QImage screen = Screen();
        const QRect line = CanvasOf(0, 3);
        const QRect green = PixelsOf(screen, 0x00FF00, line.adjusted(-6, -6, 6, 6));
        QVERIFY(!green.isEmpty());
        // One box along the line, nothing on the second line.
        QVERIFY(green.width() >= line.width() * 9 / 10);
        QVERIFY(PixelsOf(screen, 0x00FF00, CanvasOf(4, 13)).isEmpty());
    }

    void copy()
    {
        QGuiApplication::clipboard()->setText("before");
        m_view->OnCommand(ID_COPY_TEXT); // nothing selected
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        SelectFirstLine();
        m_view->OnCommand(ID_COPY_TEXT);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("中文测试"));
        // "增加书签" with text selected names the bookmark after it, asking nothing.
        QSignalSpy bookmarks(m_doc.get(), &CReaderDoc::BookMarkDue);
        m_view->OnCommand(ID_TOOLS_BOOKMARK);
        QCOMPARE(bookmarks.size(), 1);
        QCOMPARE(bookmarks[0][1].toString(), QString::fromUtf8("中文测试"));
        m_view->OnCommand(ID_UNCOPY);
        QVERIFY(PageView().SelectedText().isEmpty());
    }

    // A drag over a line and back leaves one mark; it is drawn under the same text after a zoom,
    // and stays with the page when it is left.
    void underlineFollowsZoom()
    {
        m_view->SetAnnotationColor(0xFFFF0000);
        m_view->OnCommand(ID_NOTES_LINE);
        QCOMPARE(m_view->State().tool, int(TOOL_LINE));
        const QRect line = CanvasOf(0, 3);
        Drag(line.topLeft() - QPoint(3, 3), line.bottomRight() + QPoint(3, 3), line.bottomRight() + QPoint(40, 20));
        QCOMPARE(m_doc->Book()->PageMarks()->Items().size(), 1);
        m_view->viewport()->repaint();
        const auto relative = [this](const QRect& r)
        {
            const QRect d = Dest();
            return QRectF(double(r.left() - d.left()) / d.width(), double(r.top() - d.top()) / d.height(),
                          double(r.width()) / d.width(), double(r.height()) / d.height());
        };
        const QRect before = PixelsOf(Screen(), 0xFF0000, Dest());
        QVERIFY(!before.isEmpty());
        QVERIFY(before.top() >= line.bottom() - 3);
        const QRectF a = relative(before);
        m_view->OnCommand(ID_ZOOM_IN);
        m_view->OnCommand(ID_ZOOM_IN);
        Settle();
        const QRect after = PixelsOf(Screen(), 0xFF0000, Dest().intersected(m_view->viewport()->rect()));
        QVERIFY(!after.isEmpty());
        const QRectF b = relative(after);
        QVERIFY2(qAbs(a.left() - b.left()) < 0.01 && qAbs(a.top() - b.top()) < 0.01 &&
                     qAbs(a.width() - b.width()) < 0.02,
                 qPrintable(QString("%1 %2 / %3 %4").arg(a.left()).arg(a.top()).arg(b.left()).arg(b.top())));
        m_view->OnCommand(ID_NEXT);
        QVERIFY(Book().PackageArchive()->FindFile("T00001_00.XML"));
        m_view->OnCommand(ID_BACK);
        QVERIFY(m_view->WaitForPage());
        QVERIFY(Book().HasPdfMarks());
        m_view->OnCommand(ID_CLEAR_PAGE_MARKS);
        QVERIFY(!Book().HasPdfMarks());
        QVERIFY(!Book().PackageArchive()->FindFile("T00001_00.XML"));
    }

    // The find bar finds words across line breaks and in any Latin case, goes to the hit's page
    // and wraps round with a message.
    void findBar()
    {
        m_view->OnCommand(ID_VIEW_FIND);
        CFindBar* bar = m_view->FindBar();
        QVERIFY(bar && bar->isVisible() && bar->Edit()->isEnabled());
        bar->Edit()->setText(QString::fromUtf8("二 页"));
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QTRY_VERIFY(!bar->Searching());
        QCOMPARE(bar->Hits().size(), 1);
        QCOMPARE(Book().CurrentImageEntry(), QString("T00002_00.WQP"));
        QCOMPARE(bar->Hits()[0].first, 1);
        QCOMPARE(bar->Hits()[0].count, 2);
        QTest::keyClick(bar->Edit(), Qt::Key_F3);
        QCOMPARE(m_frame->message, QString::fromUtf8("已查找到最后，从头继续"));
        // Searching from the second page wraps round to the first.
        bar->Edit()->setText("hello WORLD");
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QTRY_VERIFY(!bar->Searching());
        QCOMPARE(bar->Hits().size(), 1);
        QCOMPARE(Book().CurrentImageEntry(), QString("T00001_00.WQP"));
        // Shown before the view closes: the kept reading position is the page on display, and
        // the next test's book opens there.
        QVERIFY(m_view->WaitForPage());
        QTest::keyClick(bar->Edit(), Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
    }

    // The cut tool copies the dragged part of the sharp rendering.
    void cutUsesRendering()
    {
        QGuiApplication::clipboard()->clear();
        m_view->OnCommand(ID_CUT_TOOL);
        QCOMPARE(m_view->State().tool, int(TOOL_CUT));
        const QRect line = CanvasOf(0, 3);
        Drag(line.topLeft(), line.bottomRight());
        const QImage cut = QGuiApplication::clipboard()->image();
        QVERIFY(qAbs(cut.width() - line.width()) <= 2);
        QVERIFY(qAbs(cut.height() - line.height()) <= 2);
        // Text, so dark pixels, not blank paper.
        int dark = 0;
        for (int y = 0; y < cut.height(); ++y)
            for (int x = 0; x < cut.width(); ++x)
                dark += qGray(cut.pixel(x, y)) < 80;
        QVERIFY(dark > 50);
    }

    // A page turn is answered by the page loader: the GUI thread waits for nothing, and the
    // delivered page brings its characters to selection and copying, also after a zoom step.
    void turnThroughTheLoader()
    {
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->Core().Waiting());
        QVERIFY(m_view->Core().Loader());
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_view->Core().ShownEntry(), QString("T00002_00.WQP"));
        Settle();
        QCOMPARE(Book().GetCharList()->Chars().size(), 3);
        m_view->OnCommand(ID_ZOOM_IN);
        Settle();
        QCOMPARE(Book().GetCharList()->Chars().size(), 3);
        m_view->OnCommand(ID_TEXT_SELECT);
        const QRect line = CanvasOf(0, 2);
        Drag(line.topLeft() - QPoint(4, 4), line.bottomRight() + QPoint(4, 4));
        m_view->OnCommand(ID_COPY_TEXT);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("第二页"));
    }

    // On a turned page text selection and underlining are off, and a chosen tool is let go.
    void enablingOnTurnedPage()
    {
        m_view->OnCommand(ID_TEXT_SELECT);
        QVERIFY(m_view->StateOf(ID_TEXT_SELECT).enabled);
        QVERIFY(m_view->StateOf(ID_NOTES_LINE).enabled);
        m_view->OnCommand(ID_ROTATE);
        QVERIFY(!m_view->StateOf(ID_TEXT_SELECT).enabled);
        QVERIFY(!m_view->StateOf(ID_NOTES_LINE).enabled);
        QCOMPARE(m_view->State().tool, int(TOOL_NONE));
        QVERIFY(m_view->StateOf(ID_COPY_TEXT).enabled);
        m_view->OnCommand(ID_ROTATE);
        m_view->OnCommand(ID_ROTATE);
        m_view->OnCommand(ID_ROTATE);
        QVERIFY(m_view->StateOf(ID_TEXT_SELECT).enabled);
    }
};

QTEST_MAIN(TestPdfView)
#include "tst_pdfview.moc"
