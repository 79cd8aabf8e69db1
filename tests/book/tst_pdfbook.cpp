#include <QtTest>
#include <QBuffer>
#include <QLinearGradient>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <thread>

#include "tests/support/CBookTurns.h"

#include "book/BookFactory.h"
#include "book/CLocalPdfBook.h"
#include "book/PageFailureText.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CZipArchive.h"
#include "store/CPdfMarkStore.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/ForeignPdfs.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"

// The PDF-kind book over packages of one-page PDFs drawn in code: rendering at scale, the
// character list and its text, the marks stored with their page, and pages it must refuse.
class TestPdfBook : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_home;
    QString m_book; // T1: two lines; T2: one line; T3: empty page
    std::unique_ptr<CScriptedPrompt> m_prompt;

    QString Copy(const QString& name)
    {
        const QString path = m_home.filePath(name);
        QFile::remove(path);
        return QFile::copy(m_book, path) ? path : QString();
    }
    static QString PageText(CBook& book)
    {
        QString text;
        book.GetText(text, 0, 0, 100000, 100000);
        return text;
    }
    static CPdfMark MarkOver(const QRect& r, float scale)
    {
        CPdfMark m;
        m.left = r.left();
        m.top = r.top();
        m.width = r.width();
        m.height = r.height();
        m.pen = 2;
        m.color = 0x0000FF;
        m.size = int(scale * 1000000);
        return m;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_book = m_home.filePath("book.kvx");
        QVERIFY(PdfPages::MakePackage(m_book, {{QString::fromUtf8("中文测试"), "Hello World"},
                                               {QString::fromUtf8("第二页")},
                                               {}}));
    }
    void init()
    {
        m_turns = std::make_unique<CBookTurns>();
        m_prompt = std::make_unique<CScriptedPrompt>();
    }
    void cleanup() { m_prompt.reset(); }

    void opensAsPdfKind()
    {
        QCOMPARE(LocalKindFromPath("a.KVX"), int(KindLocalPdf));
        auto book = MakeLocalBook(KindLocalPdf, m_book);
        QVERIFY(book && book->IsOpen());
        QVERIFY(book->HasTextLayer());
        QCOMPARE(Turn(*book, &CBook::GetFirstPage), 1);
        QCOMPARE(book->CurrentImageEntry(), QString("T00001_00.WQP"));
        // The decoded page is the page at 96 dpi: 300 x 400 points.
        QCOMPARE(m_turns->Last().image.width(), 400);
        QVERIFY(qAbs(m_turns->Last().image.height() - 533) <= 1);
    }

    // Characters on one baseline share a bottom and follow each other; a new line starts below.
    void charListAndText()
    {
        CLocalPdfBook book(m_book);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        const QVector<PDFCHAR> chars = book.GetCharList()->Chars();
        QCOMPARE(chars.size(), 14); // 4 Chinese, 10 Latin letters
        QCOMPARE(QChar(chars[0].code), QString::fromUtf8("中").at(0));
        QCOMPARE(chars[1].bottom, chars[0].bottom);
        QVERIFY(chars[1].left >= chars[0].right - 1);
        QVERIFY(chars[4].top >= chars[0].bottom);
        QCOMPARE(PageText(book), QString::fromUtf8("中文测试\nHello World"));
        // Only what lies wholly inside counts.
        QString text;
        book.GetText(text, chars[0].left, chars[0].top, chars[1].right, chars[1].bottom);
        QCOMPARE(text, QString::fromUtf8("中文"));
        book.GetText(text, 0, 0, 30, 30);
        QCOMPARE(text, QString());
    }

    // The page the loader brought is kept parsed: a render at scale 2 is twice the size, and the
    // character list follows the text scale.
    void rendersAtScale()
    {
        CLocalPdfBook book(m_book);
        QVERIFY(!book.PdfPage()); // nothing loaded yet
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        const PDFCHAR at1 = book.GetCharList()->Chars().at(0);
        const auto doc = book.PdfPage();
        QVERIFY(doc);
        QImage target;
        QCOMPARE(doc->Render(192.0, 192.0, target, nullptr), 1);
        QCOMPARE(target.width(), 800);
        QVERIFY(qAbs(target.height() - 1067) <= 1);
        book.SetTextScale(2.0f);
        const PDFCHAR at2 = book.GetCharList()->Chars().at(0);
        QVERIFY(qAbs(at2.left - 2 * at1.left) <= 2);
        QVERIFY(qAbs(at2.bottom - 2 * at1.bottom) <= 2);
        QCOMPARE(PageText(book), QString::fromUtf8("中文测试\nHello World"));
        // The kept page is parsed once: a re-render uses the same document.
        QCOMPARE(doc->Render(144.0, 144.0, target, nullptr), 1);
        QCOMPARE(book.PdfPage(), doc);
    }

    // Pages are drawn pixel for pixel as pdftoppm draws them at the same resolution, one after
    // another: screen-sized ones into the buffers pages gone have handed back (nothing of the
    // page before shows through), and pages larger than a worker keeps into bitmaps of their own.
    void drawnAsPdftoppm_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::newRow("screen-sized") << 144.0; // whole pixels: pdftoppm rounds a page's size up
        QTest::newRow("larger than kept") << 720.0;
    }
    void drawnAsPdftoppm()
    {
        QFETCH(double, dpi);
        if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QSKIP("pdftoppm is not installed");
        const QList<QByteArray> pages = {PdfPages::Page({QString::fromUtf8("中文测试"), "Hello World"}),
                                         PdfPages::Page({"", QString::fromUtf8("第二页 on the second line")})};
        QList<QImage> expected;
        QList<std::shared_ptr<CPdfPageDocument>> parsed;
        for (int i = 0; i < pages.size(); ++i)
        {
            const QString pdf = m_home.filePath(QString("drawn%1.pdf").arg(i)), png = m_home.filePath(QString("drawn%1").arg(i));
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pages[i]) == pages[i].size());
            file.close();
            QProcess tool;
            tool.start("pdftoppm", {"-r", QString::number(dpi), "-aa", "yes", "-aaVector", "yes", "-png", "-singlefile", pdf, png});
            QVERIFY(tool.waitForFinished(60000) && tool.exitCode() == 0);
            expected.append(QImage(png + ".png").convertToFormat(QImage::Format_RGB32));
            QVERIFY(!expected.last().isNull());
            int code = 0;
            parsed.append(CPdfPageDocument::Parse(pages[i], code));
            QVERIFY(parsed.last());
        }
        QVERIFY(expected[0] != expected[1]);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i < pages.size(); ++i)
            {
                QImage image;
                QCOMPARE(parsed[i]->Render(dpi, dpi, image, nullptr), 1);
                QCOMPARE(image.format(), QImage::Format_RGB32);
                QCOMPARE(image, expected[i]);
            }
    }

    // A page rendered in bands side by side, each band parsing the page anew on a thread of its
    // own, is the page rendered whole, pixel for pixel: no seam where bands meet, whatever the
    // producer (text at fractional positions, CJK outlines, vector shapes, an image, a shading).
    void drawnInPartsAsWhole_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<int>("parts");
        QString error;
        const QByteArray hand = ForeignPdfs::HandWritten({{"tight", "leading", "here"}, {"second", "line"}}, 11, 10);
        const QByteArray cjk = ForeignPdfs::Cairo({QString::fromUtf8("第一行中文文字"), QString::fromUtf8("第二行紧排文字")},
                                                  14, 15, error);
        QVERIFY2(!cjk.isEmpty(), qPrintable(error));
        const QByteArray man = ForeignPdfs::ManPage(".TH DEMO 1\n.SH NAME\ndemo \\- a page in bands\n", error);
        QVERIFY2(!man.isEmpty(), qPrintable(error));
        QByteArray drawn;
        {
            QBuffer buffer(&drawn);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter p(&writer);
            QImage photo(64, 48, QImage::Format_RGB32);
            for (int y = 0; y < photo.height(); ++y)
                for (int x = 0; x < photo.width(); ++x)
                    photo.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 3));
            p.drawImage(QRect(300, 500, 5000, 3700), photo);
            QLinearGradient fade(0, 4500, 0, 9000);
            fade.setColorAt(0, Qt::darkBlue);
            fade.setColorAt(1, Qt::yellow);
            p.setBrush(fade);
            p.setPen(QPen(Qt::red, 30));
            p.drawEllipse(QRect(1000, 4500, 6000, 4500));
            p.setFont(QFont("WenQuanYi Zen Hei", 18));
            p.drawText(QPoint(400, 10500), QString::fromUtf8("图文并排 Shapes and a picture"));
        }
        for (const int parts : {2, 3, 7})
        {
            QTest::addRow("hand-written, %d", parts) << hand << parts;
            QTest::addRow("cairo CJK, %d", parts) << cjk << parts;
            QTest::addRow("groff, %d", parts) << man << parts;
            QTest::addRow("image and shading, %d", parts) << drawn << parts;
        }
    }
    void drawnInPartsAsWhole()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(int, parts);
        int code = 0;
        const std::shared_ptr<CPdfPageDocument> page = CPdfPageDocument::Parse(pdf, code);
        QVERIFY(page);
        // Over the size from which a page is parted (a megapixel), at an odd height.
        const QSizeF pt = page->PageSizePoints();
        const int width = int(std::ceil(std::sqrt(1.3e6 * pt.width() / pt.height())));
        const QSize size(width, int(width * pt.height() / pt.width()) | 1);
        QImage whole, parted;
        QCOMPARE(page->RenderSized(size, whole), 1);
        std::atomic<int> threads{0};
        const CPdfPageDocument::RunParts run = [&threads](int count, const std::function<void(int)>& part)
        {
            std::vector<std::thread> bands;
            for (int i = 0; i < count; ++i)
                bands.emplace_back([&part, i] { part(i); });
            threads += count;
            for (std::thread& t : bands)
                t.join();
        };
        QCOMPARE(page->RenderSized(size, parted, parts, run), 1);
        QCOMPARE(threads.load(), parts);
        QCOMPARE(parted.size(), size);
        QCOMPARE(parted.format(), QImage::Format_RGB32);
        QCOMPARE(parted, whole);
        // A small page is not worth parting: rendered whole, the runner not asked.
        QImage small;
        QCOMPARE(page->RenderSized(QSize(300, 400), small, parts, run), 1);
        QCOMPARE(threads.load(), parts);
    }

    // Loading a page renders it and nothing more: its characters are taken once, on the first
    // question, at the load's resolution; another scale scales them, never takes them again.
    void charactersTakenWhenAsked()
    {
        const QByteArray data = PdfPages::Page({QString::fromUtf8("中文测试"), "Hello World"});
        CPagewrightImage loader;
        QImage image;
        QCOMPARE(loader.LoadMemory(data, image, 192, 1), 1);
        const std::shared_ptr<CPdfPageDocument> doc = loader.PdfDocument();
        QVERIFY(doc && !doc->TextReady());
        QCOMPARE(doc->RenderCount(), 1);
        QVector<PDFCHAR> at192;
        loader.GetAllChar(at192);
        QVERIFY(doc->TextReady());
        QCOMPARE(at192.size(), 14);
        QVERIFY(at192[3].right <= image.width() && at192[3].right > image.width() / 4);
        QString text;
        loader.GetText(text, 0, 0, image.width(), image.height());
        QCOMPARE(text, QString::fromUtf8("中文测试\nHello World"));
        const QVector<PDFCHAR> at96 = doc->CharsAt(96.0, 96.0);
        QCOMPARE(at96.size(), at192.size());
        for (int i = 0; i < at96.size(); ++i)
            QVERIFY(qAbs(at192[i].left - 2 * at96[i].left) <= 2 && qAbs(at192[i].bottom - 2 * at96[i].bottom) <= 2);
        // A page loaded again through the book at another scale: the same document, one render more.
        QCOMPARE(loader.LoadMemory(data, image, 96, 1), 1);
        QCOMPARE(loader.PdfDocument(), doc);
        QCOMPARE(doc->RenderCount(), 2);
        QCOMPARE(loader.GetCharCount(), 14);
        QVector<PDFCHAR> again;
        loader.GetAllChar(again);
        QCOMPARE(again[0].left, at96[0].left);
    }

    // After a zoom the book's list is the page's characters at the rendering's scale, and a
    // selection there gives the same text.
    void textScaleFollowsRendering()
    {
        CLocalPdfBook book(m_book);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        const QVector<PDFCHAR> at1 = book.GetCharList()->Chars();
        QImage target;
        QCOMPARE(book.PdfPage()->Render(288.0, 288.0, target, nullptr), 1);
        book.SetTextScale(3.0f);
        QCOMPARE(book.TextScale(), 3.0f);
        QVERIFY(book.ReadyCharList());
        const QVector<PDFCHAR> at3 = book.GetCharList()->Chars();
        QCOMPARE(at3.size(), at1.size());
        QVERIFY(qAbs(at3[13].right - 3 * at1[13].right) <= 3);
        QString text;
        book.GetText(text, at3[0].left, at3[0].top, at3[3].right, at3[3].bottom);
        QCOMPARE(text, QString::fromUtf8("中文测试"));
        book.SetTextScale(1.0f);
        QCOMPARE(book.GetCharList()->Chars()[13].right, at1[13].right);
    }

    void marksStoredReloadedAndCleared()
    {
        const QString path = Copy("marks.kvx");
        QRect line1;
        {
            CLocalPdfBook book(path);
            Turn(book, &CBook::GetFirstPage);
            QVERIFY(book.PageMarks());
            QVERIFY(!book.HasPdfMarks());
            const QVector<PDFCHAR> c = book.GetCharList()->Chars();
            line1 = QRect(QPoint(c[0].left - 1, c[0].top - 1), QPoint(c[3].right + 1, c[3].bottom + 1));
            book.PageMarks()->AddMark(MarkOver(line1, 1.0f));
            book.PageMarks()->SetCoversText(0, 1);
            QCOMPARE(Turn(book, &CBook::GetNextPage), 1); // left: stored
            QVERIFY(book.Archive().FindFile("T00001_00.XML"));
        }
        {
            CLocalPdfBook book(path);
            Turn(book, &CBook::GetFirstPage);
            QVERIFY(book.HasPdfMarks());
            QCOMPARE(book.PageMarks()->Items().at(0).left, line1.left());
            // Left without being drawn: the marks stay as they were.
            Turn(book, &CBook::GetNextPage);
        }
        {
            CLocalPdfBook book(path);
            Turn(book, &CBook::GetFirstPage);
            QVERIFY(book.HasPdfMarks());
            book.ClearPdfMarks();
            QVERIFY(!book.HasPdfMarks());
            Turn(book, &CBook::GetNextPage);
            QVERIFY(!book.Archive().FindFile("T00001_00.XML"));
        }
        CLocalPdfBook book(path);
        Turn(book, &CBook::GetFirstPage);
        QVERIFY(!book.HasPdfMarks());
    }

    // A mark that covers no character is shown while the page is, but never stored.
    void markOverEmptyPaperNotStored()
    {
        const QString path = Copy("empty.kvx");
        {
            CLocalPdfBook book(path);
            Turn(book, &CBook::GetFirstPage);
            book.PageMarks()->AddMark(MarkOver(QRect(300, 450, 60, 20), 1.0f));
            book.PageMarks()->SetCoversText(0, 0);
            QVERIFY(book.HasPdfMarks());
            Turn(book, &CBook::GetNextPage);
        }
        CLocalPdfBook book(path);
        Turn(book, &CBook::GetFirstPage);
        QVERIFY(!book.HasPdfMarks());
    }

    void refusesBadPages_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("code");
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4 nothing else") << int(CPagewrightImage::ErrorPdfDamaged);
        QByteArray cut = PdfPages::Page({"abc"});
        cut.truncate(cut.size() / 3);
        QTest::newRow("truncated") << cut << int(CPagewrightImage::ErrorPdfDamaged);
    }
    // A password-protected page is refused as encrypted (qpdf encrypts a page made here).
    void refusesLockedPage()
    {
        const QString plain = m_home.filePath("plain.pdf"), locked = m_home.filePath("locked.pdf");
        QFile out(plain);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(PdfPages::Page({"secret"}));
        out.close();
        QProcess qpdf;
        qpdf.start("qpdf", {"--encrypt", "user", "owner", "256", "--", plain, locked});
        if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0)
            QSKIP("qpdf is not installed");
        QFile in(locked);
        QVERIFY(in.open(QIODevice::ReadOnly));
        CPagewrightImage loader;
        QImage image;
        QCOMPARE(loader.LoadMemory(in.readAll(), image, 96, 1), int(CPagewrightImage::ErrorPdfEncrypted));
        QVERIFY(image.isNull());
    }

    void refusesBadPages()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, code);
        CPagewrightImage loader;
        QImage out;
        QCOMPARE(loader.LoadMemory(data, out, 96, 1), code);
        QVERIFY(out.isNull());
        QCOMPARE(loader.GetCharCount(), 0);
        // And the book shows the loader's code, no page.
        const QString path = m_home.filePath("bad.kvx");
        QVERIFY(CPackageWriter::Write(path, TestPackages::Metadata(0, 0, 0, 1, 1, 0, 0, 0), {{"T00001_00.WQP", data}}));
        CLocalPdfBook book(path);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 0);
        QVERIFY(m_turns->Last().image.isNull());
        QCOMPARE(m_prompt->Shown().join('\n'), PageFailureText(code, 1));
    }
};

QTEST_MAIN(TestPdfBook)
#include "tst_pdfbook.moc"
