/*
 * Draws a red rectangle on one page of a generated package through a CLocalHvxBook, then opens the
 * same path through CReaderDoc and CReaderView and looks for the rectangle in the grabbed
 * viewport. The writer object plays the first window and has to stay alive through the checks,
 * since it is what keeps the document from annotating. The two data rows run the same checks and
 * differ only in which book object did the drawing.
 */
#include <QSettings>
#include <QtTest>

#include "book/CBook.h"
#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CReaderView.h"
#include "tests/support/TestProfile.h"

// A second window on a book another window holds shows the book's notes, committed and
// journaled, though it cannot take any.
class TestSecondWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;

    // Adds one for each pixel that is strongly red and weak in both other channels, so (255, 0, 0)
    // counts, while white fails on green and blue.
    static int RedPixels(const QImage& image)
    {
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
            {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
            }
        return red;
    }

private Q_SLOTS:
    void initTestCase()
    {
        UseTestProfile(m_home);
    }

    void heldBookShowsItsNotes_data()
    {
        QTest::addColumn<bool>("committed");
        QTest::newRow("journaled") << false;
        QTest::newRow("committed") << true;
    }
    void heldBookShowsItsNotes()
    {
        QFETCH(bool, committed);
        QFile::remove(CReadingPositions::DefaultFile());
        // Each row gets a package of its own, held-0.hvx or held-1.hvx, so notes from one row
        // cannot satisfy the other.
        const QString path = m_home.filePath(QString("held-%1.hvx").arg(committed));
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 3, 0, 1, 0).PageImages(QSize(300, 400)).Write(path));
        CScriptedPrompt prompt;
        const auto draw = [&](CLocalHvxBook& book) {
            book.SetSection(4);
            book.SetPageNo(2);
            auto layer = std::make_unique<CAnnContainer>();
            layer->AddRectangle({20, 20}, {280, 380}, qRgb(255, 0, 0), 5);
            book.HandLayer(std::move(layer));
            QCOMPARE(book.UpdateAnnotation(), 1);
        };
        // The inner scope destroys this book before the writer opens the package. In the journaled
        // row the writer draws and stays open instead.
        if (committed)
        {
            CLocalHvxBook book(path);
            draw(book);
        }
        CLocalHvxBook writer(path); // the first window, holding the book
        if (!committed)
            draw(writer);

        CReaderDoc doc;
        CQuietFrameLink frame;
        CReaderView view(&doc, &frame);
        view.resize(800, 600);
        view.show();
        doc.OnOpenDocument(path);
        doc.UpdateAllViews();
        QVERIFY(view.WaitForPage());
        QVERIFY(!doc.Book()->CanAnnotate());
        view.GoToPage("T00002_00.WQP");
        QVERIFY(view.WaitForPage());
        QVERIFY(view.AnnotationLayer());
        QCOMPARE(view.AnnotationLayer()->Count(), 1);
        // Retried because painting may come after the page is ready.
        QTRY_VERIFY(RedPixels(view.viewport()->grab().toImage()) > 200);
        view.GoToPage("T00003_00.WQP");
        QVERIFY(view.WaitForPage());
        // The neighbouring page must show no red at all, which proves the pixels counted before
        // came from the note and not from the page image.
        QCOMPARE(RedPixels(view.viewport()->grab().toImage()), 0);
    }
};

QTEST_MAIN(TestSecondWindow)
#include "tst_secondwindow.moc"
