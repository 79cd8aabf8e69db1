#include <QMessageBox>
#include <QPrinterInfo>
#include <QSettings>
#include <QtTest>
#include <poppler-qt6.h>

#include "app/CMainFrame.h"
#include "app/CReaderApp.h"
#include "book/CBook.h"
#include "document/CReaderDoc.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/PdfPages.h"
#include "view/CPagePrinter.h"
#include "view/CReaderView.h"

namespace
{
const QSize kPage(300, 400);
const QSize kInk(200, 200);

// What is drawn on a page: the bounding box of what is not white, scaled to kInk, in grey.
QImage Ink(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QRect box;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (qGray(grey.pixel(x, y)) < 200)
                box |= QRect(x, y, 1, 1);
    return box.isEmpty() ? QImage() : grey.copy(box).scaled(kInk, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The one page of a PDF file, rendered.
QImage OnlyPage(const QString& pdf)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->numPages() != 1)
        return {};
    return document->page(0)->renderToImage(150, 150);
}

QImage RenderedPdf(const QByteArray& bytes)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    return document && document->numPages() > 0 ? document->page(0)->renderToImage(150, 150) : QImage();
}

double Difference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < kInk.height(); ++y)
        for (int x = 0; x < kInk.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (kInk.width() * kInk.height());
}
} // namespace

// "qvx-reader -p BOOK" and "-pt BOOK PRINTER": the first page shown, once it has arrived from
// the page loader, goes to the printer and the process ends with the outcome as its status.
// Without a print system the default printer is Qt's PDF printer writing a file, through the
// same steps.
class TestCommandLinePrint : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_book;
    QString m_pdfBook;
    const QList<QStringList> m_pdfPages{{"第一页", "ONE one"}, {"第二页 更长的一行", "TWO", "two two"}};

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        m_book = m_dir.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 3, 0, 0, 0).PageImages(kPage).Write(m_book));
        m_pdfBook = m_dir.filePath("book.kvx");
        QVERIFY(PdfPages::MakePackage(m_pdfBook, m_pdfPages));
    }

    // The page the book opens on, printed once it is in; the printed page is compared with the
    // book's first and second pages and must be the first.
    void printsTheFirstPageOnceItHasArrived_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QImage>("first");
        QTest::addColumn<QImage>("second");
        QTest::newRow("image book") << m_book
                                    << QImage::fromData(CPackageBuilder::DrawPage("T00001_00.WQP", kPage, "PNG", 100))
                                    << QImage::fromData(CPackageBuilder::DrawPage("T00002_00.WQP", kPage, "PNG", 100));
        QTest::newRow("PDF book") << m_pdfBook << RenderedPdf(PdfPages::Page(m_pdfPages.at(0)))
                                  << RenderedPdf(PdfPages::Page(m_pdfPages.at(1)));
    }
    void printsTheFirstPageOnceItHasArrived()
    {
        QFETCH(QString, book);
        QFETCH(QImage, first);
        QFETCH(QImage, second);
        const QString pdf = m_dir.filePath("printed.pdf");
        QFile::remove(pdf);
        CPagePrinter::SetDefaultPrinterFile(pdf);
        CReaderApp app;
        QVERIFY(app.InitInstance({"-p", book}));
        CReaderView* view = app.Frame()->View();
        QVERIFY(view->BookOpen());
        // The page is still on its way from the loader: nothing is printed yet.
        QVERIFY(!app.PrintFinished());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!app.Frame()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.PrintFinished(), 20000);
        QCOMPARE(app.ExitCode(), 0);
        QCOMPARE(app.Doc()->Book()->CurrentImageEntry(), QString("T00001_00.WQP"));
        app.ExitInstance();
        CPagePrinter::SetDefaultPrinterFile(QString());

        const QImage printed = Ink(OnlyPage(pdf));
        QVERIFY2(!printed.isNull(), "one page with the book's page on it");
        const double toFirst = Difference(printed, Ink(first));
        const double toSecond = Difference(printed, Ink(second));
        QVERIFY2(toFirst < toSecond, qPrintable(QString("%1 vs %2").arg(toFirst).arg(toSecond)));
        QVERIFY2(toFirst < 15, qPrintable(QString::number(toFirst)));
    }

    void failuresEndWithAMessage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown printer") << QStringList{"-pt", "BOOK", "没有这台打印机", "drv", "port"}
                                         << "找不到打印机：没有这台打印机";
        QTest::newRow("a book that does not open") << QStringList{"-p", "MISSING"} << "";
    }
    void failuresEndWithAMessage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        args.replaceInStrings("BOOK", m_book).replaceInStrings("MISSING", m_dir.filePath("missing.hvx"));
        QStringList shown;
        const auto answer = [&shown](QWidget* dialog)
        {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                shown << box->text();
            dialog->close();
        };
        ModalDriver::WhenModal(answer, 20000);
        CReaderApp app;
        if (app.InitInstance(args))
            QTRY_VERIFY_WITH_TIMEOUT(app.PrintFinished(), 20000);
        QCOMPARE(app.ExitCode(), 1);
        QCOMPARE(shown.size(), 1);
        if (!message.isEmpty())
            QVERIFY2(shown.first().startsWith(message), qPrintable(shown.first()));
        app.ExitInstance();
    }

    void printWithoutABookIsAUsageError()
    {
        CReaderApp app;
        QVERIFY(!app.InitInstance({"-p"}));
        QCOMPARE(app.ExitCode(), 2);
        app.ExitInstance();
    }
};

QTEST_MAIN(TestCommandLinePrint)
#include "tst_cmdprint.moc"
