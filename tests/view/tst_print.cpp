/*
 * Prints pages at three depths: the printer class's static helpers on plain images and sizes, the
 * view core's printing into PDF files, and the view's own preview and direct print commands. One
 * small package is built before the first test, and each test or data row then opens it in a fresh
 * document, frame and view. Tests that need other pixels open a larger package or replace the
 * shown page's pictures under the page lock. Results are judged by exact rectangles, by pixels of
 * the painted paper, by the PDF's raw bytes, by Poppler's rendering of it, or by the messages the
 * scripted prompt recorded.
 */
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSettings>
#include <QtTest>
#include <poppler-qt6.h>

#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "document/CReaderDoc.h"
#include "kit/CommandIds.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CPagePrinter.h"
#include "view/CPageViewCore.h"
#include "view/CShownPage.h"
#include "view/CReaderView.h"

namespace
{
using CQuietFrame = CQuietFrameLink;

// Row by row: top left, top right, bottom left, bottom right. Any two of these, and each of them
// and white, differ by more than 40 in some channel, so Near at its default tolerance cannot take
// one for another.
const QRgb kQuadrant[4] = {qRgb(220, 30, 30), qRgb(30, 160, 30), qRgb(30, 30, 220),
                           qRgb(230, 200, 20)};

// A page of four coloured quadrants at the given resolution.
QImage Quadrants(QSize size, int dpi)
{
    // The pixels of a new image are uninitialised, so the four fills must cover all of it. The
    // right and lower parts take the remainder: a width of 601 splits into 300 and 301.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = size.width() / 2, h = size.height() / 2;
    p.fillRect(0, 0, w, h, QColor(kQuadrant[0]));
    p.fillRect(w, 0, size.width() - w, h, QColor(kQuadrant[1]));
    p.fillRect(0, h, w, size.height() - h, QColor(kQuadrant[2]));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(kQuadrant[3]));
    p.end();
    // QImage keeps its resolution in dots per metre and an inch is 0.0254 m, so 96 dpi becomes
    // 3780 and 150 dpi becomes 5906.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

// Compares channel by channel and ignores alpha; the tolerance leaves room for blended edges and
// for resampling in a PDF renderer.
bool Near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}
} // namespace

// Printing the page on display: the size arithmetic, the page and its layer in one place, a PDF
// file of exactly one page that shows the page, and a machine without printers.
class TestPrint : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Built once and opened in place by each test, not copied, so what one test leaves in the book
    // can be met by the next.
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CQuietFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

private Q_SLOTS:
    // The redirections come before any document exists, because QSettings::setPath has no effect
    // on QSettings objects already created. Settings then land in the temporary directory instead
    // of the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder()
                    .Sections(0, 0, 0, 1, 2, 0, 0, 0)
                    .PageImages(QSize(300, 400))
                    .Write(m_book));
    }
    // Runs before each data row too, not just once per test function. The page arrives after the
    // book is open, so the wait at the end is what lets a test use the shown page at once.
    void init()
    {
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CQuietFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        m_view->resize(600, 400);
        m_view->show();
        m_doc->OnOpenDocument(m_book);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->BookOpen());
        QVERIFY(m_view->WaitForPage());
    }
    void cleanup()
    {
        // The view goes first because it was given plain pointers to the document and the frame
        // and must not outlive them.
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    void paperRect_data()
    {
        QTest::addColumn<QSize>("bitmap");
        QTest::addColumn<int>("bitmapDpi");
        QTest::addColumn<int>("deviceDpi");
        QTest::addColumn<QSize>("printable");
        QTest::addColumn<QSize>("expected");
        // 600 / 150 = 4 device dots per pixel, so 300 x 400 becomes 1200 x 1600 and fits without
        // shrinking.
        QTest::newRow("natural size")
            << QSize(300, 400) << 150 << 600 << QSize(5000, 7000) << QSize(1200, 1600);
        // At 6 dots per pixel the page would be 12000 x 6000; limiting the width to 4800 scales
        // the height by the same factor, to 2400.
        QTest::newRow("wider than the paper")
            << QSize(2000, 1000) << 100 << 600 << QSize(4800, 7000) << QSize(4800, 2400);
        QTest::newRow("taller than the paper")
            << QSize(1000, 3000) << 100 << 600 << QSize(4800, 6000) << QSize(2000, 6000);
        // Both limits apply in turn: 12000 x 36000 is cut to 4800 x 14400 by the width, which is
        // still too tall, and then to 2000 x 6000 by the height.
        QTest::newRow("wider, then still taller")
            << QSize(1000, 3000) << 50 << 600 << QSize(4800, 6000) << QSize(2000, 6000);
    }
    void paperRect()
    {
        QFETCH(QSize, bitmap);
        QFETCH(int, bitmapDpi);
        QFETCH(int, deviceDpi);
        QFETCH(QSize, printable);
        QFETCH(QSize, expected);
        const QRect rc = CPagePrinter::PaperRect(bitmap, QSizeF(bitmapDpi, bitmapDpi),
                                                 QSizeF(deviceDpi, deviceDpi), printable);
        // The rectangle stays at the origin; placing it on the paper is left to Centred.
        QCOMPARE(rc, QRect(QPoint(0, 0), expected));
    }

    void layerCoincidesWithThePage()
    {
        // A white page with a black square; the layer frames the same square.
        QImage page(300, 400, QImage::Format_RGB32);
        page.fill(Qt::white);
        // The temporary painter ends with this statement, so the page is no longer being painted
        // on when it is printed.
        QPainter(&page).fillRect(100, 100, 100, 100, Qt::black);
        page.setDotsPerMeterX(3780); // 96 dpi
        page.setDotsPerMeterY(3780);
        CAnnContainer layer;
        layer.SetRect(QRectF(0, 0, 300, 400));
        QVERIFY(layer.AddRectangle(QPointF(100, 100), QPointF(200, 200), qRgb(255, 0, 0), 6) >= 0);
        QImage paper(1000, 1000, QImage::Format_RGB32);
        paper.fill(Qt::white);
        paper.setDotsPerMeterX(3780);
        paper.setDotsPerMeterY(3780);
        QVERIFY(CPagePrinter::Print(paper, page, QSizeF(96, 96), &layer));
        // Centred: (1000 - 300) / 2, (1000 - 400) / 2.
        const QPoint origin(350, 300);
        // Page and paper are both at 96 dpi, so one page pixel is one paper pixel and the square's
        // middle lands at (500, 450). Black there also shows that the layer's rectangle is an
        // outline, not a fill.
        QCOMPARE(paper.pixel(origin + QPoint(150, 150)), qRgb(0, 0, 0));
        QCOMPARE(paper.pixel(origin + QPoint(50, 50)), qRgb(255, 255, 255));
        // Points on the left, right and top edges of the square: a layer that was shifted or
        // scaled differently from the page would miss at least one of them.
        QVERIFY(Near(paper.pixel(origin + QPoint(100, 150)), qRgb(255, 0, 0)));
        QVERIFY(Near(paper.pixel(origin + QPoint(200, 150)), qRgb(255, 0, 0)));
        QVERIFY(Near(paper.pixel(origin + QPoint(150, 100)), qRgb(255, 0, 0)));
        QCOMPARE(paper.pixel(origin - QPoint(2, 2)), qRgb(255, 255, 255));
    }

    // A page shown smaller than it is is kept only at the size shown; printing reads it again and
    // puts the page on paper at full resolution.
    void printOfAPageShownSmallHasItsFullResolution()
    {
        const QString book = m_home.filePath("large.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1, 0, 0, 0).PageImages(QSize(1200, 1600), "JPEG").Write(book));
        m_doc->OnOpenDocument(book);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        if (!m_view->State().fitPage) // the book may open in the mode it was left in
            QVERIFY(m_view->OnCommand(ID_PAGE));
        // Grabbing paints the viewport; the reduced picture may come later, hence the retrying
        // comparison that follows.
        m_view->viewport()->grab();
        QTRY_COMPARE(m_view->Core().Shown().display.size(), m_view->State().dest.size());
        // Fitted into a view 400 high, a 1200 x 1600 page is at most about 300 wide, so the full
        // size cannot come from the picture on display.
        QVERIFY(m_view->Core().Shown().display.width() < 600);
        const QString pdf = m_home.filePath("large.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        QVERIFY(m_view->Core().Print(printer));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF stream's dictionary is not compressed along with its data, so the image's
        // dimensions can be searched for as plain text.
        const QByteArray bytes = file.readAll();
        // The one image on the page is the page's own, pixel for pixel.
        QVERIFY(bytes.contains("/Width 1200"));
        QVERIFY(bytes.contains("/Height 1600"));
        // The full picture read for printing is not kept with the shown page afterwards.
        QVERIFY(m_view->Core().Shown().Untouched().isNull());
    }

    void printToPdf_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("dpi");
        // 600 x 800 at 150 dpi is 4 x 5.33 inches, or 288 x 384 points, whatever the printer's
        // resolution.
        QTest::newRow("natural size") << QSize(600, 800) << 150;
        // 2400 pixels at 96 dpi are 25 inches, so the page has to shrink to the printable width.
        QTest::newRow("wider than the paper") << QSize(2400, 1000) << 96;
    }
    void printToPdf()
    {
        QFETCH(QSize, size);
        QFETCH(int, dpi);
        {
            // The lock covers only the exchange of the pictures and is released at the end of this
            // block, before printing starts.
            QMutexLocker lock(&m_doc->Book()->PageLock());
            // The page as shown and as decoded (printing takes the page at full resolution).
            {
                CShownPage& shown = m_view->Core().Shown();
                shown.display = Quadrants(size, dpi);
                shown.SetUntouched(shown.display);
            }
        }
        const QString pdf = m_home.filePath(QString("page-%1.pdf").arg(QTest::currentDataTag()));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        // Printing more copies or a range still prints the one page.
        printer.setFromTo(1, 5);
        m_view->Core().Print(printer);

        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
        QVERIFY(document);
        QCOMPARE(document->numPages(), 1);
        // At 72 dpi one pixel is one point, so positions computed in points index the image
        // directly.
        const QImage shown = document->page(0)->renderToImage(72, 72);
        QVERIFY(!shown.isNull());
        // Where the page lies on the paper, in points.
        const int res = printer.resolution();
        // The printable area is given relative to the sheet's corner, while the page is centred in
        // a rectangle starting at 0, 0. Adding the area's top left corner therefore gives the
        // place on the whole sheet, which is what Poppler renders.
        const QRect paint = printer.pageLayout().paintRectPixels(res);
        const QRect rc = CPagePrinter::Centred(
            CPagePrinter::PaperRect(size, QSizeF(dpi, dpi), QSizeF(res, res), paint.size()),
            QRect(QPoint(0, 0), paint.size()));
        const QRectF onPaper = QRectF(rc.translated(paint.topLeft())).adjusted(0, 0, 0, 0);
        const auto toPoints = [res](double v) { return v * 72.0 / res; };
        const QRectF page(toPoints(onPaper.left()), toPoints(onPaper.top()),
                          toPoints(onPaper.width()), toPoints(onPaper.height()));
        // Centred on the printable area: the margins on either side match.
        QVERIFY(std::abs((paint.width() - rc.right() - 1) - rc.left()) <= 1);
        // Each quadrant's colour at its middle; white just outside the page.
        const double qx[2] = {0.25, 0.75}, qy[2] = {0.25, 0.75};
        for (int i = 0; i < 4; ++i)
        {
            // The remainder picks the column and the quotient the row: i = 2 gives 0.25 across and
            // 0.75 down, the bottom left quadrant.
            const QPointF at(page.left() + page.width() * qx[i % 2],
                             page.top() + page.height() * qy[i / 2]);
            QVERIFY2(Near(shown.pixel(at.toPoint()), kQuadrant[i]), qPrintable(QString::number(i)));
        }
        QVERIFY(Near(shown.pixel(QPoint(int(page.left()) - 3, int(page.center().y()))),
                     qRgb(255, 255, 255), 5));
        QVERIFY(Near(shown.pixel(QPoint(int(page.center().x()), int(page.bottom()) + 3)),
                     qRgb(255, 255, 255), 5));
    }

    void previewShowsOnePage()
    {
        // Stays -1 unless the preview is really found, so a missing preview widget fails the
        // comparison below.
        int pages = -1;
        // Queued before the command is given, because the preview is modal: the callback has to
        // run from the dialog's own event loop, while the command is still in progress.
        QTimer::singleShot(0,
                           [&]
                           {
                               auto* dialog = qobject_cast<QPrintPreviewDialog*>(
                                   QApplication::activeModalWidget());
                               if (!dialog)
                                   return;
                               if (auto* preview = dialog->findChild<QPrintPreviewWidget*>())
                               {
                                   // Has the preview drawn now, so that the page count is current
                                   // when it is read.
                                   preview->updatePreview();
                                   pages = preview->pageCount();
                               }
                               // Closes the dialog so that the command can return.
                               dialog->reject();
                           });
        QVERIFY(m_view->OnCommand(ID_FILE_PRINT_PREVIEW));
        QCOMPARE(pages, 1);
    }

    void directPrintWithoutPrinters()
    {
        // The messages expected below appear only where the system offers no printer at all.
        if (!QPrinterInfo::availablePrinterNames().isEmpty())
            QSKIP("this machine has printers");
        const QString before = QDir::currentPath();
        m_view->OnFilePrint(true);
        QCOMPARE(m_prompt->Shown(), QStringList{"没有可用的打印机"});
        // The prompt collects its messages, so the first must go before the second list is
        // compared whole.
        m_prompt->Clear();
        // A printer named but not there is named in the message.
        m_view->OnFilePrint(true, "no-such-printer");
        QCOMPARE(m_prompt->Shown(), QStringList{"找不到打印机：no-such-printer"});
        // Neither failed attempt may leave the process in another working directory.
        QCOMPARE(QDir::currentPath(), before);
    }
};

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
