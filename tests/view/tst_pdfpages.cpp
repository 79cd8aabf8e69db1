#include <QClipboard>
#include <QLineEdit>
#include <QtTest>

#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "book/CBook.h"
#include "book/CPackageWriter.h"
#include "book/platform/CPageLoader.h"
#include "book/platform/CPagewrightImage.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "store/CPdfMarkStore.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/ForeignPdfs.h"
#include "tests/support/TestPackages.h"
#include "tests/support/ViewOnCopy.h"
#include "view/CBookView.h"
#include "view/CFindBar.h"
#include "view/CPageLayout.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

namespace
{
class CQuietFrame final : public CQuietFrameLink
{
public:
    QString message;
    QHash<int, QString> texts;
    void ShowStatusMessage(const QString& text) override { message = text; }
    void SetPane(int id, const QString& text, bool) override { texts[id] = text; }
};

// Rows of a rectangle of the image that hold a pixel of the colour.
int RowsWith(const QImage& image, QRgb colour, const QRect& within)
{
    int rows = 0;
    const QRect area = within.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            {
                ++rows;
                break;
            }
    return rows;
}

// Notes, for each frame the view paints of a page, whether it was painted from a rendering at
// the size the page is shown at (the page upright).
class CFrameWatch final : public QObject
{
public:
    CFrameWatch(CReaderView& view, CReaderDoc& doc, const QString& entry) : m_view(view), m_doc(doc), m_entry(entry)
    {
        view.viewport()->installEventFilter(this);
    }
    QList<bool> sharp;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && m_view.Core().Shown().pageShown && m_view.Core().ShownEntry() == m_entry)
            sharp.append(!m_view.Core().Shown().render.isNull() && m_view.Core().Shown().render.size() == m_view.State().dest.size());
        return false;
    }

private:
    CReaderView& m_view;
    CReaderDoc& m_doc;
    QString m_entry;
};

const QList<QStringList> kWords = {
    {"Tight", "leading", "here"}, {"second", "line", "of", "text"}, {"a", "com-"}, {"mand", "ends"}};
const QString kText = "Tight leading here\nsecond line of text\na com-\nmand ends";
} // namespace

// PDF pages as a reader meets them in the window, made by other producers: a page turned by
// /Rotate selected and underlined along its text, a page that forbids copying, a find hit at
// the foot of a tall page, the largest page PDF allows, and pages that are locked or damaged.
class TestPdfPages : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CQuietFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    CBook& Book() { return *m_doc->Book(); }
    CBookView& PageView() { return *m_view->PageView(); }
    QRect Dest() const { return m_view->State().dest.translated(-m_view->ScrollPosition()); }
    // A text-space rectangle of the page on display on the canvas (the page is upright).
    QRect OnCanvas(const QRect& box)
    {
        const QRect dest = Dest();
        const QImage& render = m_view->Core().Shown().render;
        const double fx = double(dest.width()) / render.width(), fy = double(dest.height()) / render.height();
        return QRect(QPoint(dest.left() + int(box.left() * fx), dest.top() + int(box.top() * fy)),
                     QPoint(dest.left() + int((box.right() + 1) * fx) - 1, dest.top() + int((box.bottom() + 1) * fy) - 1));
    }
    // Waits for the page and its rendering at the size shown (its characters are taken when
    // something asks for them).
    void Settle()
    {
        QVERIFY(m_view->WaitForPage());
        m_view->viewport()->repaint();
        QTRY_VERIFY(!PageView().RenderPending() && !m_view->Core().Shown().render.isNull());
        m_view->viewport()->repaint();
    }
    void Go(const QString& entry)
    {
        m_view->GoToPage(entry);
        QVERIFY(m_view->WaitForPage());
    }
    void Drag(QPoint from, QPoint to)
    {
        QWidget* vp = m_view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    }
    QImage Screen() { return m_view->viewport()->grab().toImage(); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QString error;
        // 12 pt type 20 pt apart, so the lines of the turned page stand apart on screen.
        const QByteArray plain = ForeignPdfs::HandWritten(kWords, 12, 20, QSizeF(300, 400));
        const QByteArray turned = ForeignPdfs::Qpdf(plain, {"--rotate=+90"}, error);
        const QByteArray noCopy = ForeignPdfs::Qpdf(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"}, error);
        const QByteArray locked = ForeignPdfs::Qpdf(plain, {"--encrypt", "user", "owner", "256", "--"}, error);
        QVERIFY2(!turned.isEmpty() && !noCopy.isEmpty() && !locked.isEmpty(), qPrintable(error));
        QList<QStringList> tall(150);
        tall.append({"farword"});
        QByteArray damaged = plain;
        damaged.truncate(damaged.size() / 2);
        m_book = m_home.filePath("pages.kvx");
        QVERIFY(CPackageWriter::Write(m_book, TestPackages::Metadata(0, 0, 0, 1, 6, 0, 0, 0),
                                      {{"T00001_00.WQP", turned},
                                       {"T00002_00.WQP", noCopy},
                                       {"T00003_00.WQP", ForeignPdfs::HandWritten(tall, 12, 12, QSizeF(300, 2000))},
                                       {"T00004_00.WQP", ForeignPdfs::HandWritten({{"poster"}}, 48, 48, QSizeF(14400, 14400))},
                                       {"T00005_00.WQP", locked},
                                       {"T00006_00.WQP", damaged}}));
    }
    void init()
    {
        // Each case opens the book at its first page, not where an earlier case left it.
        QFile::remove(CReadingPositions::DefaultFile());
        const QString path = m_home.filePath(QTest::currentTestFunction() + QString(".kvx"));
        QVERIFY(OpenViewOnCopy(m_book, path, m_prompt, m_doc, m_frame, m_view));
        if (m_view->State().paper) // white paper, so the highlight shows its own colour
            m_view->OnCommand(ID_HAS_BACKGROUND);
        QVERIFY(m_view->WaitForPage());
    }
    void cleanup() { CloseView(m_prompt, m_doc, m_frame, m_view); }

    // On a page turned by /Rotate 90 a drag over the page selects its text line by line, the
    // highlight is one box down each line, and the underline runs down the foot of each line.
    void turnedPageSelectedAndUnderlinedAlongText()
    {
        Go("T00001_00.WQP");
        Settle();
        const QRect dest = Dest().intersected(m_view->viewport()->rect());
        m_view->OnCommand(ID_TEXT_SELECT);
        QCOMPARE(m_view->State().tool, int(TOOL_SELECT));
        Drag(dest.topLeft() + QPoint(1, 1), dest.bottomRight() - QPoint(1, 1));
        QCOMPARE(PageView().SelectedText(), kText);
        m_view->viewport()->repaint();
        const QVector<CPageCharList::Run> runs = Book().GetCharList()->RunsIn(0, 0, 1 << 20, 1 << 20);
        QCOMPARE(runs.size(), 4);
        QImage screen = Screen();
        for (const CPageCharList::Run& run : runs)
        {
            QCOMPARE(run.dir, 1);
            const QRect box = OnCanvas(run.box);
            // Green all down the line's box (the highlight on white paper).
            QVERIFY2(RowsWith(screen, 0x00FF00, box) >= box.height() * 9 / 10, qPrintable(QString::number(box.height())));
        }
        m_view->OnCommand(ID_UNCOPY);
        m_view->SetAnnotationColor(0xFFFF0000);
        m_view->OnCommand(ID_NOTES_LINE);
        QCOMPARE(m_view->State().tool, int(TOOL_LINE));
        Drag(dest.topLeft() + QPoint(1, 1), dest.bottomRight() - QPoint(1, 1));
        QCOMPARE(m_doc->Book()->PageMarks()->Items().size(), 1);
        m_view->viewport()->repaint();
        screen = Screen();
        for (const CPageCharList::Run& run : runs)
        {
            // A line down the left side (the glyphs' foot), not a tick across each glyph.
            const QRect box = OnCanvas(run.box);
            const QRect foot(box.left() - 3, box.top(), 7, box.height());
            QVERIFY(RowsWith(screen, 0xFF0000, foot) >= box.height() * 9 / 10);
            QCOMPARE(RowsWith(screen, 0xFF0000, QRect(box.left() + 4, box.top(), box.width() - 4, box.height())), 0);
        }
    }

    // A page whose owner forbids copying is shown and searched, but its text is neither copied,
    // made a bookmark of, nor cut.
    void copyRestrictedPageRefusesCopy()
    {
        Go("T00002_00.WQP");
        Settle();
        QVERIFY(m_view->Core().Shown().pageShown);
        const QVector<PDFCHAR>& chars = Book().GetCharList()->Chars();
        QVERIFY(chars.size() > 10);
        const QRect line = OnCanvas(QRect(QPoint(chars[0].left, chars[0].top), QPoint(chars[11].right, chars[11].bottom)));
        m_view->OnCommand(ID_TEXT_SELECT);
        Drag(line.topLeft() - QPoint(3, 3), line.bottomRight() + QPoint(3, 3));
        QCOMPARE(PageView().SelectedText(), QString("Tight leading"));
        QGuiApplication::clipboard()->setText("before");
        QSignalSpy bookmarks(m_doc.get(), &CReaderDoc::BookMarkDue);
        const QString refused = QString::fromUtf8("此页不允许拷贝文字");
        for (int id : {int(ID_COPY_TEXT), int(ID_ADD_MARK)})
        {
            m_frame->message.clear();
            m_view->OnCommand(id);
            QCOMPARE(m_frame->message, refused);
        }
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        QCOMPARE(bookmarks.size(), 0);
        m_frame->message.clear();
        m_view->OnCommand(ID_CUT_TOOL);
        Drag(line.topLeft(), line.bottomRight());
        QCOMPARE(m_frame->message, refused);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        // Searched all the same.
        m_view->OnCommand(ID_VIEW_FIND);
        CFindBar* bar = m_view->FindBar();
        bar->Edit()->setText("leading");
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QTRY_VERIFY(!bar->Searching());
        QCOMPARE(bar->Hits().size(), 2);
        QVERIFY(bar->Hits()[0].entry == "T00002_00.WQP" || bar->Hits()[1].entry == "T00002_00.WQP");
    }

    // A find hit at the foot of a page taller than the window is scrolled into view, centred.
    void findHitScrolledIntoView()
    {
        m_view->OnCommand(ID_WIDTH);
        m_view->OnCommand(ID_VIEW_FIND);
        CFindBar* bar = m_view->FindBar();
        bar->Edit()->setText("farword");
        QTest::keyClick(bar->Edit(), Qt::Key_Return);
        QTRY_VERIFY(!bar->Searching());
        QCOMPARE(bar->Hits().size(), 1);
        QCOMPARE(Book().CurrentImageEntry(), QString("T00003_00.WQP"));
        Settle();
        QVERIFY(Dest().height() > 2 * m_view->viewport()->height());
        QTRY_VERIFY(m_view->ScrollPosition().y() > 0);
        m_view->viewport()->repaint();
        const PDFCHAR& word = Book().GetCharList()->Chars()[bar->Hits()[0].first];
        const QRect hit = OnCanvas(QRect(QPoint(word.left, word.top), QPoint(word.right, word.bottom)));
        const QRect client = m_view->viewport()->rect();
        QVERIFY2(client.contains(hit), qPrintable(QString("%1,%2").arg(hit.top()).arg(client.height())));
        QVERIFY(qAbs(hit.center().y() - client.center().y()) < client.height() / 4);
    }

    // The largest page PDF allows (14400 pt a side), turned to from a page of text at fit width,
    // is rendered once, at fit width (a scale about 0.05), sharp, with its text.
    void largestPageShownAtFitWidth()
    {
        // From the first page (the book opens there), so that the page is not read ahead at
        // another size.
        QCOMPARE(Book().CurrentImageEntry(), QString("T00001_00.WQP"));
        if (!m_view->State().fitWidth)
            m_view->OnCommand(ID_WIDTH);
        Settle();
        Go("T00004_00.WQP");
        Settle();
        QVERIFY(m_view->Core().Shown().pageShown);
        QVERIFY(m_prompt->Shown().isEmpty());
        QVERIFY(m_view->State().fitWidth);
        const QImage& render = m_view->Core().Shown().render;
        QCOMPARE(render.size(), Dest().size());
        QCOMPARE(Book().PdfPage()->RenderCount(), 1);
        QVERIFY(PageView().TextScale() < 0.06f && PageView().TextScale() > 0.02f);
        QCOMPARE(Book().GetCharList()->TextIn(0, 0, 1 << 20, 1 << 20), QString("poster"));
    }

    // A neighbour of another size or shape than the page on display (a tall page after a page
    // of text, the largest page after that) is read ahead at the size it will be shown at, in
    // each size mode: rendered once, and the turn to it paints one frame, sharp.
    void neighbourOfAnotherSizeReadAheadAtItsSize_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("mode");
        QTest::newRow("tall page, fit width") << "T00002_00.WQP" << "T00003_00.WQP" << int(ID_WIDTH);
        QTest::newRow("tall page, whole page") << "T00002_00.WQP" << "T00003_00.WQP" << int(ID_PAGE);
        QTest::newRow("tall page, 100 %") << "T00002_00.WQP" << "T00003_00.WQP" << int(ID_NORMAL);
        QTest::newRow("largest page, fit width") << "T00003_00.WQP" << "T00004_00.WQP" << int(ID_WIDTH);
    }
    void neighbourOfAnotherSizeReadAheadAtItsSize()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, mode);
        // The two fit modes are switches: switched on unless they are.
        if ((mode == ID_WIDTH && !m_view->State().fitWidth) || (mode == ID_PAGE && !m_view->State().fitPage) ||
            mode == ID_NORMAL)
            m_view->OnCommand(mode);
        QCOMPARE(m_view->State().fitWidth, mode == ID_WIDTH);
        QCOMPARE(m_view->State().fitPage, mode == ID_PAGE);
        Go(from);
        Settle();
        CPageLoader& loader = *m_view->Core().Loader();
        QVERIFY(loader.WaitForIdle(10000));
        QCoreApplication::processEvents();
        const QString package = QFileInfo(Book().PageSource()).canonicalFilePath();
        const LoadedPage* ahead = loader.Cache().Find({package, to, 96});
        QVERIFY(ahead && ahead->pdf);
        const QSize aheadSize = ahead->image.size();
        const std::shared_ptr<CPdfPageDocument> next = ahead->pdf;
        QCOMPARE(next->RenderCount(), 1);
        CFrameWatch frames(*m_view, *m_doc, to);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Book().CurrentImageEntry(), to);
        m_view->viewport()->repaint();
        QVERIFY(!PageView().RenderPending());
        QCOMPARE(Book().PdfPage(), next);
        QCOMPARE(Dest().size(), aheadSize);
        QCOMPARE(next->RenderCount(), 1);
        QVERIFY(!frames.sharp.isEmpty());
        QCOMPARE(frames.sharp.first(), true);
    }

    // In the main window, zooming into that page stops where the size limit would stop its
    // rendering: the zoom-in key is then disabled and pressing it changes nothing, and the page is
    // sharp at the last scale. A page of text zooms in to the highest level as ever.
    void zoomInBoundedBySizeLimit_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("bounded");
        QTest::newRow("largest page") << "T00004_00.WQP" << true;
        QTest::newRow("page of text") << "T00003_00.WQP" << false;
    }
    void zoomInBoundedBySizeLimit()
    {
        QFETCH(QString, entry);
        QFETCH(bool, bounded);
        m_view.reset();
        m_doc.reset();
        const QString path = m_home.filePath("frame.kvx");
        QFile::remove(path);
        QVERIFY(QFile::copy(m_book, path));
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        CReaderDoc doc;
        CReaderDocManager manager(&doc);
        CMainFrame frame(&doc, &manager);
        manager.SetCloseBook([&] { frame.OnBookClose(); });
        frame.resize(1000, 700);
        frame.show();
        manager.OpenDocumentFile(path);
        QVERIFY(doc.HasOpenBook());
        CReaderView* view = frame.View();
        QVERIFY(view->WaitForPage());
        if (!view->State().fitWidth)
            frame.OnCommand(ID_WIDTH);
        view->GoToPage(entry);
        QVERIFY(view->WaitForPage());
        view->viewport()->repaint();
        QAction* zoomIn = frame.Actions()->Action(ID_ZOOM_IN);
        const auto press = [&]
        {
            QTest::keyClick(view, Qt::Key_Plus, Qt::KeypadModifier);
            QTRY_VERIFY(!view->CommandUpdatePending());
        };
        QTRY_VERIFY(zoomIn->isEnabled());
        int presses = 0;
        for (; zoomIn->isEnabled() && presses < 40; ++presses)
            press();
        QVERIFY(presses > 0 && presses < 40);
        const ViewState at = view->State();
        const float maxScale = float(doc.Book()->PdfPage()->MaxDpi() / 96.0);
        if (bounded)
        {
            // Shown at the largest scale the limit allows, below the highest zoom level.
            QVERIFY2(at.scale <= maxScale && at.scale > maxScale * 0.99f,
                     qPrintable(QString("%1 of %2").arg(at.scale).arg(maxScale)));
            QVERIFY(CPageLayout::ZoomPercent(at.zoomLevel, at.settings.scaleStep) < CPageLayout::MAXSCALE);
        }
        else
            QCOMPARE(CPageLayout::ZoomPercent(at.zoomLevel, at.settings.scaleStep), CPageLayout::MAXSCALE);
        press();
        QCOMPARE(view->State().zoomLevel, at.zoomLevel);
        QCOMPARE(view->State().dest, at.dest);
        if (bounded)
        {
            // Sharp: rendered at the size shown, not a smaller rendering stretched.
            view->viewport()->repaint();
            QTRY_COMPARE(view->Core().Shown().render.size(), at.dest.size());
        }
        frame.OnBookClose();
    }

    // A locked and a damaged page say what is wrong, in words, with the page; the status bar
    // says the page cannot be shown, not that it is missing.
    void lockedAndDamagedPagesInWords_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("locked") << "T00005_00.WQP" << QString::fromUtf8("此页已加密，无法显示（第 5 页）");
        QTest::newRow("damaged") << "T00006_00.WQP"
                                 << QString::fromUtf8("此页已损坏，无法显示（第 6 页）：PDF 页面数据无法解释");
    }
    void lockedAndDamagedPagesInWords()
    {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        Go(entry);
        QVERIFY(!m_view->Core().Shown().pageShown);
        QCOMPARE(m_prompt->Shown(), QStringList{text});
        QTRY_COMPARE(m_frame->texts.value(PANE_PAGE), QString::fromUtf8("页面无法显示"));
    }
};

QTEST_MAIN(TestPdfPages)
#include "tst_pdfpages.moc"
