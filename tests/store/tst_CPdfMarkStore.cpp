/*
 * Checks how CPdfMarkStore merges, reads and writes marks. Qt Test feeds the rows of addMark_data
 * and read_data to the slots of the same name, while the other slots build one store each and look
 * at its results. Marks are compared as text from Describe, so a failed comparison prints every
 * field. Stores with a fixed content come from Filled, which goes through Document and the reading
 * constructor, so the AddMark and save tests also depend on reading.
 */
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "store/CPdfMarkStore.h"

namespace
{
// Red sits in the lowest byte and blue in the third, so kBlue is 16711680 in a document's decimal
// Color.
constexpr int kRed = 0x0000FF;
constexpr int kBlue = 0xFF0000;
// One million stands for scale 1.0. Coordinates at kScale2 therefore count half as much as the
// same numbers at kScale1.
constexpr int kScale1 = 1000000;
constexpr int kScale2 = 2000000;

// Leaves coversText at CPdfMark's own default. The pen of 2 turns up again in the bytes
// saveExactBytes expects.
CPdfMark Mark(int left, int top, int width, int height, int color = kRed, int size = kScale1)
{
    CPdfMark mark;
    mark.left = left;
    mark.top = top;
    mark.width = width;
    mark.height = height;
    mark.pen = 2;
    mark.color = color;
    mark.size = size;
    return mark;
}

// List order shows in the result, so a comparison also checks where AddMark put a mark. Colour is
// in hexadecimal, the rest in decimal: kBlue reads "cff0000". An empty list gives an empty string.
QString Describe(const QList<CPdfMark>& marks)
{
    QStringList parts;
    for (const CPdfMark& m : marks)
        parts.append(QStringLiteral("%1,%2,%3,%4 c%5 s%6 p%7 t%8")
                         .arg(m.left)
                         .arg(m.top)
                         .arg(m.width)
                         .arg(m.height)
                         .arg(m.color, 0, 16)
                         .arg(m.size)
                         .arg(m.pen)
                         .arg(m.coversText));
    return parts.join(u" | ");
}

// The marks go in as raw XML, so a row can leave out an attribute or hold text that is no number.
QByteArray Document(const QByteArray& marks)
{
    return "<BookPdfMark Version='1.0'><Book><BookID value=''/></Book><Page>" + marks +
           "</Page></BookPdfMark>";
}
} // namespace

class TestPdfMarkStore : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other slots. Test mode points QStandardPaths at separate test folders, away
    // from the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The rows fix these rules: a mark without area is dropped, a mark equal to or inside a stored
    // one of its colour is dropped, and a mark that holds a stored one takes its place but goes to
    // the end of the list.
    void addMark_data()
    {
        QTest::addColumn<QList<CPdfMark>>("stored");
        QTest::addColumn<CPdfMark>("added");
        QTest::addColumn<QList<CPdfMark>>("expected");

        const CPdfMark a = Mark(10, 10, 50, 20);
        QTest::newRow("into empty store") << QList<CPdfMark>{} << a << QList<CPdfMark>{a};
        QTest::newRow("width 0") << QList<CPdfMark>{a} << Mark(0, 0, 0, 5) << QList<CPdfMark>{a};
        QTest::newRow("height 0") << QList<CPdfMark>{} << Mark(0, 0, 5, 0) << QList<CPdfMark>{};
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits. An area worked out in int would make
        // this mark look empty and drop it.
        QTest::newRow("area beyond 32 bits is not zero")
            << QList<CPdfMark>{} << Mark(0, 0, 65536, 65536)
            << QList<CPdfMark>{Mark(0, 0, 65536, 65536)};
        QTest::newRow("same rectangle same colour")
            << QList<CPdfMark>{a} << a << QList<CPdfMark>{a};
        const CPdfMark aBlue = Mark(10, 10, 50, 20, kBlue);
        QTest::newRow("same rectangle other colour")
            << QList<CPdfMark>{a} << aBlue << QList<CPdfMark>{a, aBlue};
        // Scale 2.0 over (10, 10, 30, 20) equals scale 1.0 over (5, 5, 15, 10).
        const CPdfMark small = Mark(5, 5, 10, 5, kRed, kScale1);
        QTest::newRow("equal at another scale")
            << QList<CPdfMark>{small} << Mark(10, 10, 20, 10, kRed, kScale2)
            << QList<CPdfMark>{small};
        // The stored mark spans 10 to 60 across and 10 to 30 down; the added one spans 20 to 30
        // and 15 to 20, so it adds nothing.
        QTest::newRow("inside an existing mark")
            << QList<CPdfMark>{a} << Mark(20, 15, 10, 5) << QList<CPdfMark>{a};
        QTest::newRow("inside a mark of another colour")
            << QList<CPdfMark>{aBlue} << Mark(20, 15, 10, 5)
            << QList<CPdfMark>{aBlue, Mark(20, 15, 10, 5)};
        const CPdfMark b1 = Mark(10, 10, 5, 5);
        const CPdfMark b2 = Mark(30, 30, 5, 5);
        const CPdfMark big = Mark(0, 0, 100, 100);
        // The added mark spans 0 to 100 both ways and holds b1 and b2, yet only b1 goes. One call
        // removes at most one mark here.
        QTest::newRow("holding two removes the first only")
            << QList<CPdfMark>{b1, b2} << big << QList<CPdfMark>{b2, big};
        // At scale 1.0 the added mark spans 0 to 20 both ways, which holds the stored one at 5 to
        // 15 by 5 to 10.
        QTest::newRow("holding one at another scale")
            << QList<CPdfMark>{small} << Mark(0, 0, 40, 40, kRed, kScale2)
            << QList<CPdfMark>{Mark(0, 0, 40, 40, kRed, kScale2)};
        // The scan removes b1 and stops there, so it does not reach the stored mark equal to the
        // added one. That is why the result holds the same mark twice.
        QTest::newRow("scan ends at the mark given way")
            << QList<CPdfMark>{b1, big} << big << QList<CPdfMark>{big, big};
        QTest::newRow("partial overlap") << QList<CPdfMark>{a} << Mark(40, 20, 50, 20)
                                         << QList<CPdfMark>{a, Mark(40, 20, 50, 20)};
        // The stored mark ends at 10 + 50 = 60, just where the added one starts. A shared edge is
        // not containment, so both stay.
        QTest::newRow("touching edges") << QList<CPdfMark>{a} << Mark(60, 10, 50, 20)
                                        << QList<CPdfMark>{a, Mark(60, 10, 50, 20)};
        // A size of 0 gives no scale to convert by.
        const CPdfMark unscaled = Mark(10, 10, 50, 20, kRed, 0);
        QTest::newRow("stored mark without scale is not compared")
            << QList<CPdfMark>{unscaled} << a << QList<CPdfMark>{unscaled, a};
        // The unscaled mark is skipped and does not end the scan: the match behind it is still
        // found and the added mark dropped.
        QTest::newRow("stored mark without scale, then a match")
            << QList<CPdfMark>{unscaled, a} << a << QList<CPdfMark>{unscaled, a};
    }
    void addMark()
    {
        QFETCH(QList<CPdfMark>, stored);
        QFETCH(CPdfMark, added);
        QFETCH(QList<CPdfMark>, expected);
        // Filled through a document: AddMark would already merge the stored marks.
        CPdfMarkStore store = Filled(stored);
        QCOMPARE(Describe(store.Items()), Describe(stored));
        // The result is 1 in every row, also when the mark was dropped, so it does not tell
        // whether the list changed.
        QCOMPARE(store.AddMark(added), 1);
        QCOMPARE(Describe(store.Items()), Describe(expected));
    }

    void newMarkStartsUncovered()
    {
        CPdfMarkStore store;
        CPdfMark mark = Mark(1, 2, 3, 4);
        // Set on purpose: AddMark must store 0 whatever the caller passes in. SetCoversText is
        // what the save tests use to turn it on.
        mark.coversText = 1;
        store.AddMark(mark);
        QCOMPARE(store.Items().size(), 1);
        QCOMPARE(store.Items()[0].coversText, 0);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two marks")
            << Document("<Mark Left='1' Top='2' Width='3' Height='4' Size='5' Pen='6' Color='7'/>"
                        "<Mark Left='8' Top='9' Width='10' Height='11' Size='12' Pen='13' "
                        "Color='16711680'/>")
            << "1,2,3,4 c7 s5 p6 t0 | 8,9,10,11 cff0000 s12 p13 t0";
        // Reading stops at the first incomplete mark. The third one is complete but is not taken,
        // and the first is kept.
        QTest::newRow("second lacks Pen")
            << Document("<Mark Left='1' Top='2' Width='3' Height='4' Size='5' Pen='6' Color='7'/>"
                        "<Mark Left='8' Top='9' Width='10' Height='11' Size='12' Color='7'/>"
                        "<Mark Left='1' Top='2' Width='3' Height='4' Size='5' Pen='6' Color='7'/>")
            << "1,2,3,4 c7 s5 p6 t0";
        // Leading blanks and a sign are accepted and digits count up to the first other character,
        // so ' 12px' gives 12 and '0x10' gives 0. Text without digits gives 0, and a number too
        // large for int stops at 2147483647.
        QTest::newRow("numbers like atoi")
            << Document("<Mark Left=' 12px' Top='-3' Width='+4' Height='x' Size='99999999999' "
                        "Pen='' Color='0x10'/>")
            << "12,-3,4,0 c0 s2147483647 p0 t0";
        QTest::newRow("marks outside Page ignored")
            << QByteArray("<BookPdfMark><Mark Left='1' Top='2' Width='3' Height='4' Size='5' "
                          "Pen='6' Color='7'/></BookPdfMark>")
            << QString();
        QTest::newRow("not well-formed") << QByteArray("<BookPdfMark><Page>") << QString();
        QTest::newRow("garbage") << QByteArray("%PDF-1.4\n") << QString();
    }
    void read()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        QCOMPARE(Describe(CPdfMarkStore(document).Items()), expected);
    }

    void saveExactBytes()
    {
        CPdfMarkStore store = Filled({Mark(10, 20, 30, 4, 0xFF, kScale1), Mark(1, 1, 1, 1),
                                      Mark(-5, 7, 100, 3, 0x00FF00, 1500000)});
        // Only marks 0 and 2 are flagged. The middle one stays unflagged and must be missing from
        // the saved bytes.
        store.SetCoversText(0, 1);
        store.SetCoversText(2, 1);
        QByteArray out;
        QCOMPARE(store.SaveToBuffer(out), 1);
        const QByteArray expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<BookPdfMark Version=\"1.0\">\n"
            "\t<Book>\n"
            "\t\t<BookID value=\"\"/>\n"
            "\t</Book>\n"
            "\t<Page>\n"
            "\t\t\t<Mark Left=\"10\" Top=\"20\" Width=\"30\" Height=\"4\" Size=\"1000000\" "
            "Pen=\"2\" Color=\"255\"/>\n"
            "\t\t\t<Mark Left=\"-5\" Top=\"7\" Width=\"100\" Height=\"3\" Size=\"1500000\" "
            "Pen=\"2\" Color=\"65280\"/>\n"
            "\t</Page>\n"
            "</BookPdfMark>\n";
        QCOMPARE(out, expected);
        // The flag itself is not in the document, so marks saved with coversText 1 come back with
        // the default.
        QCOMPARE(
            Describe(CPdfMarkStore(out).Items()),
            Describe({Mark(10, 20, 30, 4, 0xFF, kScale1), Mark(-5, 7, 100, 3, 0x00FF00, 1500000)}));
    }

    void saveWithNoCoveringMarkWritesEmptyPage()
    {
        CPdfMarkStore store;
        store.AddMark(Mark(1, 2, 3, 4));
        QByteArray out;
        QCOMPARE(store.SaveToBuffer(out), 1);
        // Having marks but none flagged still counts as a save: the result is 1 and the page is
        // empty. Only a store without marks gives 0, as in emptyStoreWritesNothing.
        QVERIFY2(out.contains("\t<Page/>\n</BookPdfMark>"), out.constData());
        QVERIFY(CPdfMarkStore(out).Items().isEmpty());
    }

    void emptyStoreWritesNothing()
    {
        CPdfMarkStore store;
        store.AddMark(Mark(1, 2, 3, 4));
        QCOMPARE(store.RemoveAll(), 1);
        QVERIFY(store.Items().isEmpty());
        // Preset content shows that a save with nothing to write leaves the caller's buffer alone
        // instead of clearing it.
        QByteArray out("untouched");
        QCOMPARE(store.SaveToBuffer(out), 0);
        QCOMPARE(out, QByteArray("untouched"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T00001_00.XML"));
        QCOMPARE(store.SaveToFile(path), 0);
        QVERIFY(!QFile::exists(path));
    }

    void saveToFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("T00001_00.XML"));
        CPdfMarkStore store;
        store.AddMark(Mark(1, 2, 3, 4));
        store.SetCoversText(0, 1);
        QCOMPARE(store.SaveToFile(path), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray buffer;
        store.SaveToBuffer(buffer);
        QCOMPARE(file.readAll(), buffer);
        // The folder does not exist, so the write fails with -1. That differs from 0, which means
        // there was nothing to write.
        QCOMPARE(store.SaveToFile(dir.filePath(QStringLiteral("missing/T.XML"))), -1);
    }

private:
    // A store holding exactly these marks, whatever the merge rule would make of them.
    static CPdfMarkStore Filled(const QList<CPdfMark>& marks)
    {
        // Numbers are written in decimal, as the reader expects. coversText has no attribute, so
        // its value in the given marks is lost.
        QByteArray body;
        for (const CPdfMark& m : marks)
            body += QStringLiteral("<Mark Left='%1' Top='%2' Width='%3' Height='%4' Size='%5' "
                                   "Pen='%6' Color='%7'/>")
                        .arg(m.left)
                        .arg(m.top)
                        .arg(m.width)
                        .arg(m.height)
                        .arg(m.size)
                        .arg(m.pen)
                        .arg(m.color)
                        .toUtf8();
        return CPdfMarkStore(Document(body));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPdfMarkStore)
#include "tst_CPdfMarkStore.moc"
