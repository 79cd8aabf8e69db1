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
#include "view/CPagePrinter.h"
#include "view/CReaderView.h"

namespace
{
const QSize kPage(300, 400);

// The printed page cut out of the paper (the bounding box of what is not white) and scaled to
// the page's size, in grey.
QImage PrintedPage(const QString& pdf)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdf);
    if (!document || document->numPages() != 1)
        return {};
    const QImage paper = document->page(0)->renderToImage(150, 150).convertToFormat(QImage::Format_Grayscale8);
    QRect box;
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x)
            if (qGray(paper.pixel(x, y)) < 200)
                box |= QRect(x, y, 1, 1);
    if (box.isEmpty())
        return {};
    // The drawn frame lies 2 px inside the page's edge.
    return paper.copy(box).scaled(kPage - QSize(5, 5), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

double Difference(const QImage& printed, const QString& entry)
{
    const QImage page = QImage::fromData(CPackageBuilder::DrawPage(entry, kPage, "PNG", 100))
                            .convertToFormat(QImage::Format_Grayscale8)
                            .copy(QRect(QPoint(2, 2), kPage - QSize(5, 5)));
    double sum = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            sum += std::abs(qGray(page.pixel(x, y)) - qGray(printed.pixel(x, y)));
    return sum / (page.width() * page.height());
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

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath("config"));
        m_book = m_dir.filePath("book.hvx");
        QVERIFY(CPackageBuilder().Sections(0, 0, 0, 1, 3, 0, 0, 0).PageImages(kPage).Write(m_book));
    }

    void printsTheFirstPageOnceItHasArrived()
    {
        const QString pdf = m_dir.filePath("printed.pdf");
        QFile::remove(pdf);
        CPagePrinter::SetDefaultPrinterFile(pdf);
        CReaderApp app;
        QVERIFY(app.InitInstance({"-p", m_book}));
        CReaderView* view = app.Frame()->View();
        QVERIFY(view->BookOpen());
        // The page is still on its way from the loader: nothing is printed yet.
        QVERIFY(!app.PrintFinished());
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!app.Frame()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(app.PrintFinished(), 20000);
        QCOMPARE(app.ExitCode(), 0);
        const QString shown = app.Doc()->Book()->CurrentImageEntry();
        QCOMPARE(shown, QString("T00001_00.WQP"));
        app.ExitInstance();
        CPagePrinter::SetDefaultPrinterFile(QString());

        const QImage printed = PrintedPage(pdf);
        QVERIFY2(!printed.isNull(), "one page with the book's page on it");
        const double first = Difference(printed, "T00001_00.WQP");
        const double second = Difference(printed, "T00002_00.WQP");
        QVERIFY2(first < second, qPrintable(QString("%1 vs %2").arg(first).arg(second)));
        QVERIFY2(first < 12, qPrintable(QString::number(first)));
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
