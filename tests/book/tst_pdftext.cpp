#include <QtTest>

#include "book/CBookSearch.h"
#include "base/CPageCharList.h"
#include "book/platform/CPagewrightImage.h"
#include "tests/support/ForeignPdfs.h"

Q_DECLARE_METATYPE(QList<QStringList>)

namespace
{
// The page's characters at 96 dpi, through the PDF module.
QVector<PDFCHAR> CharsOf(const QByteArray& pdf)
{
    int code = 0;
    const auto page = CPdfPageDocument::Parse(pdf, code);
    return page ? page->CharsAt(96.0, 96.0) : QVector<PDFCHAR>();
}

QString WholeText(const QVector<PDFCHAR>& chars)
{
    CPageCharList list;
    list.Load(chars);
    return list.TextIn(0, 0, 1 << 20, 1 << 20);
}

int Count(const QString& text, QChar c)
{
    return static_cast<int>(text.count(c));
}

const QList<QStringList> kWords = {
    {"Tight", "leading", "here"}, {"second", "line", "of", "text"}, {"a", "com-"}, {"mand", "ends"}};
} // namespace

// The text of PDF pages from other producers, in reading order with its lines and word gaps:
// lines set close (boxes overlapping), words placed apart without space characters, CJK set
// solid, running heads in blocks apart, and pages turned by /Rotate.
class TestPdfText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesAndGaps_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QString>("expected");
        QString error;
        const QString words = "Tight leading here\nsecond line of text\na com-\nmand ends";
        // 12 pt type on 12 pt leading: the boxes of neighbouring lines overlap.
        const QByteArray hand = ForeignPdfs::HandWritten(kWords, 12, 12);
        QTest::newRow("hand-written, set solid, no spaces") << hand << words;
        QTest::newRow("hand-written, 11 on 10") << ForeignPdfs::HandWritten(kWords, 11, 10) << words;
        for (int turn : {90, 180, 270})
        {
            const QByteArray turned = ForeignPdfs::Qpdf(hand, {QString("--rotate=+%1").arg(turn)}, error);
            QVERIFY2(!turned.isEmpty(), qPrintable(error));
            QTest::newRow(qPrintable(QString("qpdf /Rotate %1").arg(turn))) << turned << words;
        }
        const QByteArray cjk = ForeignPdfs::Cairo({QString::fromUtf8("第一行中文文字"), QString::fromUtf8("第二行紧排文字"),
                                                   QString::fromUtf8("第三行")},
                                                  16, 16, error);
        QVERIFY2(!cjk.isEmpty(), qPrintable(error));
        QTest::newRow("cairo CJK set solid") << cjk << QString::fromUtf8("第一行中文文字\n第二行紧排文字\n第三行");
        const QByteArray plain = ForeignPdfs::Enscript("first words   set apart\nsecond line here\n", error);
        QVERIFY2(!plain.isEmpty(), qPrintable(error));
        QTest::newRow("enscript") << plain << "first words set apart\nsecond line here";
    }
    // The whole page's text is the expected text, line for line and gap for gap.
    void linesAndGaps()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QString, expected);
        const QString text = WholeText(CharsOf(pdf));
        QCOMPARE(Count(text, '\n'), Count(expected, '\n'));
        QCOMPARE(Count(text, ' '), Count(expected, ' '));
        QCOMPARE(text, expected);
    }

    // A man page through ghostscript: the three parts of the running head stand apart as lines
    // of their own, and no two words are glued.
    void manPageHeadAndWords()
    {
        QString error;
        const QByteArray pdf = ForeignPdfs::ManPage(
            ".TH DEMO 1 \"2024\" \"demo 1.0\" \"General Commands Manual\"\n.SH NAME\ndemo \\- show a page\n"
            ".SH DESCRIPTION\nThe first words of a paragraph.\n",
            error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        const QStringList lines = WholeText(CharsOf(pdf)).split('\n');
        QCOMPARE(lines.mid(0, 6), (QStringList{"DEMO(1)", "General Commands Manual", "DEMO(1)", "NAME",
                                               QString::fromUtf8("demo − show a page"), "DESCRIPTION"}));
        QCOMPARE(lines.value(6), QString("The first words of a paragraph."));
    }

    // On a page turned by /Rotate the runs of highlight and underline follow the lines: one
    // run a line, along the turned text, underlined on the glyphs' foot.
    void runsAlongTurnedLines_data()
    {
        QTest::addColumn<int>("turn");
        for (int turn : {0, 90, 180, 270})
            QTest::newRow(qPrintable(QString::number(turn))) << turn;
    }
    void runsAlongTurnedLines()
    {
        QFETCH(int, turn);
        QString error;
        QByteArray pdf = ForeignPdfs::HandWritten(kWords, 12, 12);
        if (turn != 0)
            pdf = ForeignPdfs::Qpdf(pdf, {QString("--rotate=+%1").arg(turn)}, error);
        QVERIFY2(!pdf.isEmpty(), qPrintable(error));
        CPageCharList list;
        list.Load(CharsOf(pdf));
        const QVector<CPageCharList::Run> runs = list.RunsIn(0, 0, 1 << 20, 1 << 20);
        QCOMPARE(runs.size(), 4);
        for (const CPageCharList::Run& run : runs)
        {
            QCOMPARE(run.dir, turn / 90);
            // Longer along the line than across it.
            if (turn % 180 == 0)
                QVERIFY(run.box.width() > run.box.height());
            else
                QVERIFY(run.box.height() > run.box.width());
        }
        // Each next line lies on the side the glyphs' feet point to.
        const QPointF step = QRectF(runs[1].box).center() - QRectF(runs[0].box).center();
        const QLineF foot = CPageCharList::Underline(QRectF(runs[0].box), runs[0].dir);
        const QPointF towards = foot.center() - QRectF(runs[0].box).center();
        QVERIFY(step.x() * towards.x() + step.y() * towards.y() > 0);
        // The underline runs the length of the run.
        QVERIFY(foot.length() >= std::max(runs[0].box.width(), runs[0].box.height()) - 1);
    }

    // Search finds a word hyphenated at a line end, the hyphen within the hit; a hyphen inside a
    // line stays a character to match.
    void searchJoinsHyphenatedWord()
    {
        const QVector<PDFCHAR> chars = CharsOf(ForeignPdfs::HandWritten(kWords, 12, 12));
        const QVector<CSearchHit> hits = BookSearch::FindInPage(chars, BookSearch::Normalised("command"));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(QChar(chars[hits[0].first].code), QChar('c'));
        QCOMPARE(hits[0].count, 8); // c o m - m a n d
        QCOMPARE(hits[0].snippet, QString("d line of text a com- mand ends"));
        const QVector<PDFCHAR> inLine = CharsOf(ForeignPdfs::HandWritten({{"well-known", "words"}}, 12, 12));
        QCOMPARE(BookSearch::FindInPage(inLine, BookSearch::Normalised("wellknown")).size(), 0);
        QCOMPARE(BookSearch::FindInPage(inLine, BookSearch::Normalised("well-known")).size(), 1);
    }

    // A 14400 pt page (the PDF maximum) is decoded smaller rather than refused, and renders at
    // its fit-width scale.
    void largestPageIsShown()
    {
        const QByteArray pdf = ForeignPdfs::HandWritten({{"poster"}}, 48, 48, QSizeF(14400, 14400));
        CPagewrightImage loader;
        QImage image;
        QCOMPARE(loader.LoadMemory(pdf, image, 96, 1), 1);
        QVERIFY(!image.isNull() && image.width() <= 2048 && image.width() >= 1024);
        const auto doc = loader.PdfDocument();
        QVERIFY(doc->MaxDpi() < 96.0 && doc->MaxDpi() > 10.0);
        QImage fit;
        const double dpi = 0.05 * 96.0;
        QCOMPARE(doc->Render(dpi, dpi, fit, nullptr), 1);
        QCOMPARE(fit.width(), 960);
        QImage atMax;
        QCOMPARE(doc->Render(doc->MaxDpi(), doc->MaxDpi(), atMax, nullptr), 1);
        QCOMPARE(doc->Render(doc->MaxDpi() * 1.05, doc->MaxDpi() * 1.05, atMax, nullptr),
                 int(CPagewrightImage::ErrorTooLarge));
        // Its text at 96 dpi, where the page is laid out.
        QCOMPARE(WholeText(doc->CharsAt(96.0, 96.0)), QString("poster"));
    }

    // A page locked by a password is refused as encrypted; one whose owner forbids copying shows,
    // says so, and is searched.
    void lockedAndCopyRestricted()
    {
        QString error;
        const QByteArray plain = ForeignPdfs::HandWritten(kWords, 12, 12);
        const QByteArray locked = ForeignPdfs::Qpdf(plain, {"--encrypt", "user", "owner", "256", "--"}, error);
        QVERIFY2(!locked.isEmpty(), qPrintable(error));
        CPagewrightImage loader;
        QImage image;
        QCOMPARE(loader.LoadMemory(locked, image, 96, 1), int(CPagewrightImage::ErrorPdfEncrypted));
        const QByteArray noCopy =
            ForeignPdfs::Qpdf(plain, {"--encrypt", "", "owner", "256", "--extract=n", "--"}, error);
        QVERIFY2(!noCopy.isEmpty(), qPrintable(error));
        QCOMPARE(loader.LoadMemory(noCopy, image, 96, 1), 1);
        QVERIFY(!loader.PdfDocument()->CopyAllowed());
        QCOMPARE(BookSearch::FindInPage(BookSearch::PageChars(noCopy), BookSearch::Normalised("leading")).size(), 1);
        QCOMPARE(loader.LoadMemory(plain, image, 96, 1), 1);
        QVERIFY(loader.PdfDocument()->CopyAllowed());
    }
};

QTEST_MAIN(TestPdfText)
#include "tst_pdftext.moc"
