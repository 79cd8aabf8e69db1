/*
 * Checks the conversions between a page's section and number, its packed integer code and its
 * entry names in a book, and also the page labels and the lenient decimal reader. Qt Test runs
 * entryNames, codeFromName and decimal once per row of the slot with the same name plus _data; the
 * other slots hold their few cases inline.
 */
#include <QtTest>

#include "base/PageAddress.h"
#include "base/TextNumber.h"

class TestPageAddress : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void entryNames_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("image");
        QTest::newRow("text 1") << 4 << 1 << "T00001_00.WQP";
        QTest::newRow("colour 3") << 8 << 3 << "X00003_00.WQP";
        QTest::newRow("five digits from 1") << 4 << 12345 << "T12345_00.WQP";
        QTest::newRow("five digits 19999") << 7 << 19999 << "Z19999_00.WQP";
        QTest::newRow("insert has no letter") << 5 << 1 << "";
        QTest::newRow("past end has no letter") << 9 << 1 << "";
    }
    void entryNames()
    {
        QFETCH(int, section);
        QFETCH(int, page);
        QFETCH(QString, image);
        const PageCode code = MakePageCode(section, page);
        // Two decimal digits stay free below the page: section 4, page 12345 gives (400000 +
        // 12345) * 100 = 41234500.
        QCOMPARE(code, (section * 100000 + page) * 100);
        QCOMPARE(PageImageEntryName(code), image);
        // Sections without a letter yield an empty name, so there is nothing to derive or read
        // back.
        if (!image.isEmpty())
        {
            // The first 10 characters run through the dot, so only the extension changes:
            // T00001_00.ANN.
            QCOMPARE(AnnotationEntryName(code), image.left(10) + "ANN");
            QCOMPARE(PdfMarkEntryName(code), image.left(10) + "XML");
            QCOMPARE(PageCodeFromEntryName(image), code);
        }
    }

    void codeFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::newRow("lower case") << "t00012_00.wqp" << MakePageCode(4, 12);
        QTest::newRow("12 characters") << "T0001_00.WQP" << 0;
        QTest::newRow("unknown letter") << "Q00001_00.WQP" << 0;
        // The digits after the underscore land in the code's two low places: 10000200 + 7 =
        // 10000207.
        QTest::newRow("part kept") << "A00002_07.WQP" << MakePageCode(1, 2) + 7;
    }
    void codeFromName()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(PageCodeFromEntryName(name), code);
    }

    void sectionAndPage()
    {
        int section = 0;
        QCOMPARE(SectionAndPageFromEntryName("Y00007_00.WQP", section), 7);
        QCOMPARE(section, 6);
        // Unlike PageCodeFromEntryName, which gives 0 for an unknown letter, this still returns
        // the page and overwrites the 6 left in section with 1.
        QCOMPARE(SectionAndPageFromEntryName("Q00003_00.WQP", section), 3);
        QCOMPARE(section, 1);
    }

    void labels()
    {
        QCOMPARE(SectionPageLabel(7, 2), QString::fromUtf8("封底第2页"));
        QCOMPARE(SectionPageLabel(4, 15), QString::fromUtf8("正文第15页"));
        QCOMPARE(SectionPageLabel(9, 3), QString::fromUtf8("未知3页"));
    }

    void decimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "42" << 42;
        QTest::newRow("blanks and sign") << "  -17x" << -17;
        QTest::newRow("plus") << "+5" << 5;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("stops at dot") << "3.9" << 3;
        // Too large a number stops at the int maximum instead of wrapping.
        QTest::newRow("saturates") << "99999999999999" << 2147483647;
    }
    void decimal()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(ReadDecimal(text), value);
    }
};

// Needs no GUI application, since only strings and integers are tested.
QTEST_GUILESS_MAIN(TestPageAddress)
#include "tst_pageaddress.moc"
