/*
 * Checks how a mouse drag over a page becomes a rectangle of source pixels, and what is then done
 * with those pixels: copied to the clipboard as an image, or handed to a recogniser whose text is
 * copied instead. The arithmetic and the pixel extraction are tested directly on CRegionTool, the
 * rest through a live CReaderView. A fake recogniser runs on a worker thread and reports through
 * globals, so cases poll g_calls or call Wait() before they look at the outcome. The clipboard,
 * the recogniser entry and the call count outlive a case, which is why init() and cleanup() reset
 * them.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSettings>
#include <QtTest>
#include <atomic>

#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "tests/support/ViewSettingEdit.h"
#include "book/CPackageWriter.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/ForeignPdfs.h"
#include "tests/support/TestPackages.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CPageViewCore.h"
#include "view/CShownPage.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"
#include "view/CRegionTool.h"

namespace
{
// Keeps messages in order of arrival, so comparing the whole list with a single entry also fails
// when a notice is repeated or an unexpected one slips in.
class CNoticeFrame final : public CQuietFrameLink
{
public:
    QStringList notices;
    void ShowStatusMessage(const QString& text) override { notices << text; }
};

// A recogniser that records what it was given and answers a fixed text, leaving a file of its
// own beside the input as the real one may.
// Counted once the call has recorded everything: the test polls it from the GUI thread while
// the recogniser's worker writes.
std::atomic<int> g_calls{0};
QString g_input;
QSize g_inputSize;
// Returns 0 on success and -1 on failure. The input must be a bitmap of one bit per pixel; an
// image that fails to load has depth 0 and is refused by the same check.
int FakeRecogniser(const char* input, const char* output)
{
    // Declared first and so destroyed last: the count rises on the early returns too, and only
    // after the output file below has been closed by its own destructor. A test that sees the new
    // count can therefore read g_input and g_inputSize.
    struct Counted
    {
        ~Counted() { ++g_calls; }
    } counted;
    g_input = QString::fromLocal8Bit(input);
    QImage image(g_input);
    g_inputSize = image.size();
    if (image.depth() != 1)
        return -1;
    // The test of a recognised region later expects the whole folder to be gone, this extra file
    // included.
    QFile(QFileInfo(g_input).dir().filePath("ocr.chr")).open(QIODevice::WriteOnly);
    QFile text(QString::fromLocal8Bit(output));
    if (!text.open(QIODevice::WriteOnly))
        return -1;
    text.write("识别结果");
    return 0;
}
} // namespace

// The cut and recognition drags: the source-rectangle arithmetic, the bitmap on the clipboard,
// and when recognition is offered and run.
class TestCut : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CNoticeFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    QPoint PageOrigin() { return m_view->Core().PageRect().topLeft(); }
    void Drag(QPoint from, QPoint to)
    {
        QWidget* vp = m_view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    }
    // The first text page as the book holds it, decoded by Qt.
    static QImage PageAsDecoded(QSize size = QSize(300, 400), const char* format = "PNG")
    {
        // Brought to RGB32 because QImage's equality also compares formats, so equal pixels in
        // another format would not match.
        return QImage::fromData(CPackageBuilder::DrawPage("T00001_00.WQP", size, format, 85))
            .convertToFormat(QImage::Format_RGB32);
    }
    // 200 %: the normal mode at level 5 of 20 % steps.
    void ZoomTo200()
    {
        // The step is set before the level so that the result does not hang on a stored setting:
        // 100 % plus 5 steps of 20 % is 200 %.
        SetViewSetting(*m_view, &ViewSettings::scaleStep, 20);
        m_view->Core().SetZoomLevel(5);
        QCOMPARE(m_view->State().scale, 2.0f);
    }

private Q_SLOTS:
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
    void init()
    {
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CNoticeFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        m_view->resize(800, 600);
        m_view->show();
        // Paper would tint the copied pixels, and several cases compare them with the bare page.
        // cutIncludesThePaper() turns it on again for itself.
        m_view->Core().SetPaper(false);
        m_doc->OnOpenDocument(m_book);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->BookOpen());
        QVERIFY(m_view->WaitForPage());
        // The clipboard is shared by the whole process; cases that expect nothing to be copied
        // would otherwise find the image or text of an earlier one.
        QGuiApplication::clipboard()->clear();
        g_calls = 0;
    }
    void cleanup()
    {
        // The order matters: the worker is finished first, then anything it posted to the GUI
        // thread is delivered while the view still exists, and only then are the recogniser entry
        // and the view taken away.
        CRecognizer::Instance().Wait();
        QCoreApplication::processEvents();
        CRecognizer::SetEntry(nullptr);
        // The view was built on raw pointers to the document and the frame, so both must outlive
        // it.
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    // A percent of 0 marks a fit mode. In the "fit width" row the origin is 10 * 300 / 450 = 6.67,
    // rounded to 7, and 20 * 400 / 600 = 13.33, rounded to 13; the size is 100 / 1.5 and 50 / 1.5,
    // truncated to 66 x 33.
    void imageArithmetic_data()
    {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<QPoint>("moving");
        QTest::addColumn<QRect>("page");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<float>("scale");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QRect>("expected");
        // 200 %: 100 x 100 window pixels are 50 x 50 page pixels.
        QTest::newRow("200 %") << QPoint(40, 60) << QPoint(140, 160) << QRect(0, 0, 600, 800)
                               << QSize(300, 400) << 2.0f << 200 << QRect(20, 30, 50, 50);
        // The same two corners in the other order must give the same rectangle, so the result does
        // not depend on the direction of the drag.
        QTest::newRow("dragged backwards")
            << QPoint(140, 160) << QPoint(40, 60) << QRect(0, 0, 600, 800) << QSize(300, 400)
            << 2.0f << 200 << QRect(20, 30, 50, 50);
        // The page begins left of and above the window, so the anchor is 240, 160 into the drawn
        // page, which halves to 120, 80.
        QTest::newRow("scrolled page")
            << QPoint(40, 60) << QPoint(140, 160) << QRect(-200, -100, 600, 800) << QSize(300, 400)
            << 2.0f << 200 << QRect(120, 80, 50, 50);
        // 41 and 61 halve to 20.5 and 30.5 and become 21 and 31. The size comes from the drag's
        // own length, 100 window pixels, and stays 50.
        QTest::newRow("rounds half up")
            << QPoint(41, 61) << QPoint(141, 161) << QRect(0, 0, 600, 800) << QSize(300, 400)
            << 2.0f << 200 << QRect(21, 31, 50, 50);
        // Origin and size are rounded differently: 10 / 1.3 = 7.69 goes up to 8, while 100 / 1.3 =
        // 76.92 and 50 / 1.3 = 38.46 are cut to 76 and 38.
        QTest::newRow("130 % truncates the size")
            << QPoint(10, 10) << QPoint(110, 60) << QRect(0, 0, 390, 520) << QSize(300, 400) << 1.3f
            << 130 << QRect(8, 8, 76, 38);
        // Fit modes: the origin through the page's drawn size, the size through the scale.
        QTest::newRow("fit width") << QPoint(110, 20) << QPoint(210, 70) << QRect(100, 0, 450, 600)
                                   << QSize(300, 400) << 1.5f << 0 << QRect(7, 13, 66, 33);
        // Without movement the size is 0 x 0, an empty rectangle; clickCopiesNothing() checks what
        // the view makes of it.
        QTest::newRow("a click") << QPoint(50, 50) << QPoint(50, 50) << QRect(0, 0, 600, 800)
                                 << QSize(300, 400) << 2.0f << 200 << QRect(25, 25, 0, 0);
    }
    void imageArithmetic()
    {
        QFETCH(QPoint, anchor);
        QFETCH(QPoint, moving);
        QFETCH(QRect, page);
        QFETCH(QSize, source);
        QFETCH(float, scale);
        QFETCH(int, percent);
        QFETCH(QRect, expected);
        const QRect r =
            CRegionTool::ImageSourceRect(anchor, moving, page, source, {scale, percent});
        QCOMPARE(r.topLeft(), expected.topLeft());
        QCOMPARE(r.size(), expected.size());
    }

    // The drag runs right and upwards, so its corners are first put in order: 30, 20 to 80, 45.
    // Less the page origin 10, 5 that is 20, 15 with size 50 x 25, and doubling gives 40, 30 with
    // size 100 x 50.
    void pdfArithmetic()
    {
        // The render bitmap at twice the page's drawn size: window pixels double, rounded.
        const QRect r = CRegionTool::PdfSourceRect(QPoint(30, 45), QPoint(80, 20),
                                                   QRect(10, 5, 300, 400), QSize(600, 800));
        QCOMPARE(r, QRect(40, 30, 100, 50));
    }

    void extractFillsOutsideWhite()
    {
        QImage source(10, 10, QImage::Format_RGB32);
        source.fill(Qt::black);
        // Only the top left 5 x 5 pixels of the part lie over the source. Pixel 9, 9 would be
        // source pixel 14, 14, outside the image, and must come out white at the size asked for.
        const QImage part = CRegionTool::Extract(source, QRect(5, 5, 10, 10));
        QCOMPARE(part.size(), QSize(10, 10));
        QCOMPARE(part.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(part.pixel(9, 9), qRgb(255, 255, 255));
    }

    void cutAt200PercentCopiesThePixels()
    {
        ZoomTo200();
        QVERIFY(m_view->OnCommand(ID_TOOLS_CUT));
        QCOMPARE(m_view->State().tool, int(TOOL_CUT));
        // Read after the zoom, since a change of scale can move the page in the window.
        const QPoint origin = PageOrigin();
        Drag(origin + QPoint(40, 60), origin + QPoint(140, 160));
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(50, 50));
        const QImage expected = PageAsDecoded().copy(QRect(20, 30, 50, 50));
        QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(m_frame->notices, QStringList{"成功拷贝到剪贴板"});
        QVERIFY(!m_view->Dragging());
        QVERIFY(m_prompt->Shown().isEmpty()); // a notice, never a box
    }

    // With the paper on, the cut is of the page on its paper, as shown; at night the page shows
    // no paper and the cut has none.
    void cutIncludesThePaper_data()
    {
        QTest::addColumn<bool>("night");
        QTest::newRow("day") << false;
        QTest::newRow("night") << true;
    }
    void cutIncludesThePaper()
    {
        QFETCH(bool, night);
        // The paper is one flat colour, so the expected pixel can be worked out without knowing
        // where the paper image starts on the page. Its three channels differ, which would show
        // channels being swapped.
        const QRgb tan = qRgb(230, 200, 150);
        const QString paperFile = m_home.filePath("paper.png");
        QImage paper(64, 64, QImage::Format_RGB32);
        paper.fill(tan);
        QVERIFY(paper.save(paperFile));
        SetViewSetting(*m_view, &ViewSettings::background, paperFile);
        m_view->Core().SetPaper(true);
        if (night)
            m_view->Core().OnViewNight();
        m_view->Refresh();
        QVERIFY(m_view->WaitForPage());
        QVERIFY(m_view->OnCommand(ID_TOOLS_CUT));
        const QPoint origin = PageOrigin();
        const QRect rect(QPoint(20, 30), QSize(60, 60));
        // QRect::bottomRight() is the last pixel inside, here 79, 89. One more each way ends the
        // drag at 80, 90 and makes it the full 60 x 60.
        Drag(origin + rect.topLeft(), origin + rect.bottomRight() + QPoint(1, 1));
        const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        // OnViewNight() toggles, so this second call leaves night mode before the checks below,
        // any of which returns from the case when it fails.
        if (night)
            m_view->Core().OnViewNight();
        QVERIFY(!copied.isNull());
        const QImage source = PageAsDecoded();
        const double scale = m_view->State().scale;
        // Window offsets are divided by the scale to find the region's origin in the decoded page;
        // the size is taken from the copy itself.
        const QRect from(qRound(rect.x() / scale), qRound(rect.y() / scale), copied.width(), copied.height());
        int white = 0;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x)
            {
                const QRgb page = source.pixel(from.topLeft() + QPoint(x, y));
                const QRgb cut = copied.pixel(x, y);
                // By day the paper multiplies the page: a white pixel becomes 230, 200, 150 and a
                // black one stays black. The comparison below allows 2 levels of difference for
                // rounding.
                const QRgb expected = night ? page
                                            : qRgb(qRed(page) * qRed(tan) / 255, qGreen(page) * qGreen(tan) / 255,
                                                   qBlue(page) * qBlue(tan) / 255);
                QVERIFY2(std::abs(qRed(cut) - qRed(expected)) <= 2 && std::abs(qBlue(cut) - qBlue(expected)) <= 2,
                         qPrintable(QString("%1,%2").arg(x).arg(y)));
                white += page == qRgb(255, 255, 255);
            }
        QVERIFY(white > 0); // the region holds paper to see
    }

    // A page shown smaller than it is is kept only at the size shown; a cut reads it again and
    // copies the page's own pixels at full resolution, turned as shown.
    void cutOfAPageShownSmallHasItsFullResolution_data()
    {
        QTest::addColumn<bool>("turned");
        QTest::newRow("upright") << false;
        QTest::newRow("turned") << true;
    }
    void cutOfAPageShownSmallHasItsFullResolution()
    {
        QFETCH(bool, turned);
        const QSize size(1200, 1600);
        const QString book = m_home.filePath("large.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 1, 0, 0, 0).PageImages(size, "JPEG").Write(book));
        m_doc->OnOpenDocument(book);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        if (!m_view->State().fitPage) // the book may open in the mode it was left in
            QVERIFY(m_view->OnCommand(ID_PAGE));
        if (turned)
            QVERIFY(m_view->OnCommand(ID_ROTATE));
        // Grabbing paints the viewport at once; the next line then waits for a display image of
        // exactly the drawn size.
        m_view->viewport()->grab();
        QTRY_COMPARE(m_view->Core().Shown().display.size(), m_view->State().dest.size());
        const QSize shown = m_view->Core().Shown().display.size();
        // Guards the premise that the page is shown much reduced. Turned, it is 1600 x 1200 in a
        // window of 800 x 600, at most half size, so its area is at most a quarter and three times
        // that is still below the full area.
        QVERIFY(qint64(shown.width()) * shown.height() * 3 < qint64(size.width()) * size.height());
        QVERIFY(m_view->Core().Shown().Untouched().isNull());

        QVERIFY(m_view->OnCommand(ID_TOOLS_CUT));
        const QPoint origin = PageOrigin();
        m_frame->notices.clear(); // a slow open may have said "正在读取页面…"
        // The clipboard is read straight after the release without waiting, so the cut must have
        // read the page again by the time the drag returns.
        Drag(origin + QPoint(40, 60), origin + QPoint(140, 160));
        const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(m_frame->notices, QStringList{"成功拷贝到剪贴板"});
        const double scale = m_view->State().scale;
        // The turned page sets this bound: 800 / 1600 is 0.5, whereas the upright one is held to
        // 600 / 1600, or 0.375. At 0.375 the 100 window pixels of the drag become 266 page pixels.
        QVERIFY(scale <= 0.5f);
        QCOMPARE(copied.size(), QSize(int(100 / scale), int(100 / scale)));
        QImage page = PageAsDecoded(size, "JPEG");
        if (turned)
            page = page.transformed(QTransform().rotate(-90)); // counter-clockwise by default
        // The expected region comes from the same function the rows of imageArithmetic() pin down,
        // so what is tested here is the resolution, the rotation and the pixels. page.size() is
        // already that of the turned page.
        const QRect rect = CRegionTool::ImageSourceRect(origin + QPoint(40, 60), origin + QPoint(140, 160),
                                                        m_view->Core().PageRect(), page.size(),
                                                        m_view->Core().RegionScaling());
        QCOMPARE(copied, page.copy(rect));
        // Nothing of full size stays once the cut is made.
        QVERIFY(m_view->Core().Shown().Untouched().isNull());
    }

    void clickCopiesNothing()
    {
        ZoomTo200();
        QVERIFY(m_view->OnCommand(ID_TOOLS_CUT));
        const QPoint p = PageOrigin() + QPoint(50, 50);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        QVERIFY(m_frame->notices.isEmpty());
    }

    void recognitionNeedsThePluginAndAnUnturnedPage()
    {
        // No recogniser is set at this point, since cleanup() clears the entry after each case.
        QVERIFY(!m_view->StateOf(ID_TOOLS_OCR).enabled);
        CRecognizer::SetEntry(&FakeRecogniser);
        QVERIFY(m_view->StateOf(ID_TOOLS_OCR).enabled);
        QVERIFY(m_view->OnCommand(ID_TOOLS_OCR));
        QCOMPARE(m_view->State().tool, int(TOOL_SELECT));
        QVERIFY(m_view->StateOf(ID_TEXT_SELECT).checked);
        // The page is turned while the selection tool is active: disabling the command is not
        // enough, the tool must be dropped as well.
        QVERIFY(m_view->OnCommand(ID_ROTATE));
        QVERIFY(!m_view->StateOf(ID_TOOLS_OCR).enabled);
        QVERIFY(!m_view->StateOf(ID_TEXT_SELECT).enabled);
        QCOMPARE(m_view->State().tool, int(TOOL_NONE));
        // Three more quarter turns complete the circle, and the page counts as unturned again.
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_view->OnCommand(ID_ROTATE));
        QVERIFY(m_view->StateOf(ID_TOOLS_OCR).enabled);
    }

    void recognitionOfARegion()
    {
        CRecognizer::SetEntry(&FakeRecogniser);
        ZoomTo200();
        QVERIFY(m_view->OnCommand(ID_TOOLS_OCR));
        const QPoint origin = PageOrigin();
        // A click is an empty region: nothing reaches the recogniser.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          origin + QPoint(30, 30));
        // A recognition started by mistake gets the chance to run and be counted before the count
        // is compared with 0.
        QTest::qWait(0);
        CRecognizer::Instance().Wait();
        QCoreApplication::processEvents();
        QCOMPARE(g_calls.load(), 0);

        // 200 x 60 window pixels at 200 % are the 100 x 30 page pixels expected as the input size
        // below.
        Drag(origin + QPoint(20, 20), origin + QPoint(220, 80));
        QTRY_COMPARE(g_calls.load(), 1);
        // Polled separately from the count, because the text reaches the clipboard only after the
        // recogniser has returned.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("识别结果"));
        QCOMPARE(g_inputSize, QSize(100, 30));
        QCOMPARE(m_frame->notices, QStringList{"成功拷贝到剪贴板"});
        // The private folder and everything in it are gone.
        QTRY_VERIFY(!CRecognizer::Instance().Busy());
        QVERIFY(!QFileInfo::exists(g_input));
        // Checking the folder also covers the ocr.chr file that the fake left beside its input.
        QVERIFY(!QFileInfo::exists(QFileInfo(g_input).path()));
    }

    // A book of images may hold PDF pages; one whose owner forbids copying is shown, but
    // neither recognised nor cut ("此页不允许拷贝文字"), as in a PDF-kind book; its neighbour
    // that allows copying is.
    void copyForbiddingPdfPageIsNeitherRecognisedNorCut_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("forbidden");
        QTest::newRow("识别, copying forbidden") << int(ID_TOOLS_OCR) << true;
        QTest::newRow("剪切, copying forbidden") << int(ID_CUT_TOOL) << true;
        QTest::newRow("识别, copying allowed") << int(ID_TOOLS_OCR) << false;
        QTest::newRow("剪切, copying allowed") << int(ID_CUT_TOOL) << false;
    }
    void copyForbiddingPdfPageIsNeitherRecognisedNorCut()
    {
        QFETCH(int, tool);
        QFETCH(bool, forbidden);
        QString error;
        const QByteArray plain = ForeignPdfs::HandWritten({{"Closed", "text"}}, 24, 30, QSizeF(300, 400));
        // Made from the same PDF with text extraction denied, so the two pages differ in their
        // permissions and not in what they show.
        const QByteArray noCopy = ForeignPdfs::Qpdf(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"}, error);
        QVERIFY2(!noCopy.isEmpty(), qPrintable(error));
        const QString path = m_home.filePath("pdf-pages.hvx");
        QVERIFY(CPackageWriter::Write(path, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                      {{"T00001_00.WQP", plain}, {"T00002_00.WQP", noCopy}}));
        m_doc->OnOpenDocument(path);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        // Both pages are in one book. The rows that allow copying stay on the first page, which
        // shows that a forbidding neighbour does not affect it.
        if (forbidden)
        {
            m_view->GoToPage("T00002_00.WQP");
            QVERIFY(m_view->WaitForPage());
        }
        QVERIFY(m_view->Core().Shown().pageShown);
        // Set in all four rows, so a refusal comes from the page's permissions and not from a
        // missing recogniser.
        CRecognizer::SetEntry(&FakeRecogniser);
        QVERIFY(m_view->OnCommand(tool));
        m_frame->notices.clear();
        const QPoint origin = PageOrigin();
        Drag(origin + QPoint(20, 20), origin + QPoint(220, 120));
        // The count of 0 below means something only once a recognition under way would have
        // finished.
        CRecognizer::Instance().Wait();
        QCoreApplication::processEvents();
        if (forbidden)
        {
            QCOMPARE(m_frame->notices, QStringList{"此页不允许拷贝文字"});
            QCOMPARE(g_calls.load(), 0);
            QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
            QVERIFY(QGuiApplication::clipboard()->image().isNull());
        }
        else if (tool == ID_TOOLS_OCR)
            QTRY_COMPARE(g_calls.load(), 1);
        else
            QTRY_VERIFY(!QGuiApplication::clipboard()->image().isNull());
    }

    void oversizedRegionIsRefused()
    {
        CRecognizer::SetEntry(&FakeRecogniser);
        // One bit per pixel keeps this at about 2.5 MB where 32 bits would need 80 MB. The pixels
        // are left unset, as the refusal is about the size.
        QImage huge(5000, 4001, QImage::Format_Mono);
        QCOMPARE(CRecognizer::Instance().Start(huge, {}), CRecognizer::Refusal::TooLarge);
        // A null image is told apart from one that is too large. In both cases the answer is
        // Start()'s own return value and the recogniser is not called.
        QCOMPARE(CRecognizer::Instance().Start(QImage(), {}), CRecognizer::Refusal::Empty);
        QCOMPARE(g_calls.load(), 0);
    }
};

QTEST_MAIN(TestCut)
#include "tst_cut.moc"
