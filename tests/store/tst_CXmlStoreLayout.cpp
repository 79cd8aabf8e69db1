/*
 * Checks the layout object that turns attribute records into XML bytes and back, and the static
 * helpers that save such bytes to a file and load them. One shared layout constant serves the
 * tests, which work on bytes in memory except for files(), which uses a temporary folder. Read is
 * judged by three separate results: its return value, the values it collects, and an optional flag
 * that tells whether the whole list was there. A test with a matching _data function runs once for
 * each row of that table.
 */
#include <QStandardPaths>
#include <QStringEncoder>
#include <QXmlStreamReader>
#include <QTemporaryDir>
#include <QtTest>

#include "store/CXmlStoreLayout.h"

namespace
{
// The names nest in the written document: Root encloses Head and List, HeadId sits in Head, Rec in
// List. Read matches the hand-written documents below by the same names, so a change here also
// changes which of them yield records.
constexpr CXmlStoreLayout kLayout("Root", "Head", "HeadId", "List", "Rec");

// Records as "a,b|c,d" so table rows stay readable.
QString Flatten(const QList<QStringList>& records)
{
    QStringList rows;
    for (const QStringList& r : records)
        rows.append(r.join(u','));
    // An empty list gives an empty string. A comma or bar inside a value would look like a
    // separator, so the tables compared through this keep both out of their values.
    return rows.join(u'|');
}
} // namespace

class TestXmlStoreLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void writeExactBytes_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("expected");
        // The last tab already belongs to the list element, which follows at that depth whether it
        // is empty or filled.
        const QByteArray head = "<?xml version='1.0' encoding='UTF-8'?>\n"
                                "<Root Version=\"1.0\">\n"
                                "\t<Head>\n"
                                "\t\t<HeadId value=\"\"/>\n"
                                "\t</Head>\n"
                                "\t";
        QTest::newRow("no records") << 0 << head + "<List/>\n</Root>\n";
        // B stands before A because the test passes them in that order: attributes are written as
        // given, not sorted.
        QTest::newRow("one record") << 1
                                    << head + "<List>\n\t\t\t<Rec B=\"0\" A=\"x0\"/>\n\t</List>\n"
                                              "</Root>\n";
        QTest::newRow("two records")
            << 2
            << head + "<List>\n\t\t\t<Rec B=\"0\" A=\"x0\"/>\n\t\t\t<Rec B=\"1\" A=\"x1\"/>\n"
                      "\t</List>\n</Root>\n";
    }
    void writeExactBytes()
    {
        QFETCH(int, count);
        QFETCH(QByteArray, expected);
        QList<CXmlStoreLayout::Record> records;
        for (int i = 0; i < count; ++i)
            records.append({{"B", QString::number(i)}, {"A", QStringLiteral("x%1").arg(i)}});
        // Compares whole byte strings, so a change of indentation, quote style or final newline
        // fails too.
        QCOMPARE(kLayout.Write(records), expected);
    }

    // Markup characters, line breaks, tabs and Chinese text come back unchanged.
    void valuesRoundTrip()
    {
        // An XML parser turns a literal tab or line break inside an attribute into a space, so
        // these survive only if they are written as character references.
        const QString awkward = QStringLiteral("甲 & <乙> \"丙\" '丁'\n\t\r末");
        // B is empty but must still be written, because Read stops at a record that lacks a wanted
        // attribute.
        const QByteArray bytes = kLayout.Write({{{"A", awkward}, {"B", QString()}}});
        QList<QStringList> records;
        QVERIFY(kLayout.Read(bytes, {"A", "B"}, records));
        QCOMPARE(records, (QList<QStringList>{{awkward, QString()}}));
    }

    // Characters XML 1.0 does not allow are left out, so strict readers accept the whole file.
    void writtenDocumentStaysWellFormed_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("read");
        // The literal is split because \x takes in as many hex digits as follow: unsplit, 01b
        // would be read as one character, 0x1B.
        QTest::newRow("start of heading") << QStringLiteral("a\x01" "b") << "ab";
        QTest::newRow("null") << QString(QStringLiteral("a%1b")).arg(QChar(0)) << "ab";
        QTest::newRow("vertical tab, form feed, escape")
            << QStringLiteral("\x0B\x0C甲\x1B") << QStringLiteral("甲");
        QTest::newRow("U+FFFE and U+FFFF") << QStringLiteral("a\uFFFEb\uFFFF") << "ab";
        // The high surrogate is followed by b instead of a low surrogate, so it stands for no
        // character. It alone is dropped and b stays.
        QTest::newRow("lone high surrogate") << (QStringLiteral("a") + QChar(0xD800) + u'b') << "ab";
        QTest::newRow("lone low surrogate at end") << (QStringLiteral("ab") + QChar(0xDC00)) << "ab";
        // Each half of a pair is a surrogate too, so the filter has to look at both units together
        // before it drops one.
        QTest::newRow("surrogate pair kept")
            << QString::fromUtf8("\U00020BB7\U0001F600") << QString::fromUtf8("\U00020BB7\U0001F600");
        // A byte-order mark left first once the controls before it are gone is text, kept.
        QTest::newRow("controls before a byte-order mark")
            << QStringLiteral("\x1D\uFEFF\x1D") << QStringLiteral("\uFEFF");
        QTest::newRow("tab, line feed, return kept") << QStringLiteral("a\tb\nc\rd")
                                                     << QStringLiteral("a\tb\nc\rd");
    }
    void writtenDocumentStaysWellFormed()
    {
        QFETCH(QString, value);
        QFETCH(QString, read);
        const QByteArray bytes = kLayout.Write({{{"A", value}, {"B", QStringLiteral("x")}}});
        // Read accepts some broken documents, such as one cut short after a whole record, so its
        // success would not prove these bytes well formed. A plain stream reader does.
        QXmlStreamReader strict(bytes);
        while (!strict.atEnd())
            strict.readNext();
        QVERIFY2(!strict.hasError(), qPrintable(strict.errorString()));
        QList<QStringList> records;
        QVERIFY(kLayout.Read(bytes, {"A", "B"}, records));
        QCOMPARE(records, (QList<QStringList>{{read, QStringLiteral("x")}}));
    }

    // Stored documents are decoded by what they declare.
    void readByDeclaredEncoding_data()
    {
        QTest::addColumn<QByteArray>("document");
        const QString text = QStringLiteral("<?xml version='1.0' encoding='%1'?>"
                                            "<Root><List><Rec A='朱镕基' B='第二章'/></List></Root>");
        // The character 镕 is not in GB2312 itself, so the rows declared GB2312 and EUC-CN come out
        // right only if they are decoded with the larger set. GB18030 gives these characters the
        // same bytes as GBK, so one encoder serves the six labels.
        for (const char* label : {"GB2312", "gbk", "GB18030", "cp936", "EUC-CN", "x-gbk"})
        {
            QStringEncoder gb("GB18030");
            QTest::newRow(label) << QByteArray(gb(text.arg(label)));
        }
        QTest::newRow("UTF-8") << text.arg("UTF-8").toUtf8();
        // The label UTF-16 leaves the byte order open; the mark at the start settles it.
        QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        QTest::newRow("UTF-16 with byte-order mark") << QByteArray(utf16(text.arg("UTF-16")));
    }
    void readByDeclaredEncoding()
    {
        QFETCH(QByteArray, document);
        QList<QStringList> records;
        QVERIFY(kLayout.Read(document, {"A", "B"}, records));
        QCOMPARE(Flatten(records), QStringLiteral("朱镕基,第二章"));
    }

    // Whether the document held the whole list: only then can a reader tell what is missing.
    void completeness_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("complete");
        QTest::newRow("whole list") << QByteArray("<Root><List><Rec A='1' B='2'/></List></Root>")
                                    << true;
        QTest::newRow("empty list") << QByteArray("<Root><List/></Root>") << true;
        QTest::newRow("no list") << QByteArray("<Root/>") << false;
        QTest::newRow("other root") << QByteArray("<Other><List/></Other>") << false;
        // Read stops at the second record, which has no B. The first is kept, but the list no
        // longer counts as whole.
        QTest::newRow("record cut short")
            << QByteArray("<Root><List><Rec A='1' B='2'/><Rec A='3'/></List></Root>") << false;
        QTest::newRow("not well-formed") << QByteArray("<Root><List>") << false;
    }
    void completeness()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, complete);
        QList<QStringList> records;
        // Starts as the opposite of the expected value, so a Read that leaves the flag untouched
        // fails in every row.
        bool whole = !complete;
        kLayout.Read(document, {"A", "B"}, records, &whole);
        QCOMPARE(whole, complete);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("records");

        QTest::newRow("empty input") << QByteArray() << false << QString();
        QTest::newRow("not xml") << QByteArray("hello, world") << false << QString();
        // A file cut short keeps the records that were written whole.
        QTest::newRow("unclosed root")
            << QByteArray("<Root><List><Rec A='1' B='2'/></List>") << true << "1,2";
        QTest::newRow("cut inside a record")
            << QByteArray("<Root><List><Rec A='1' B='2'/><Rec A='3' B='4'/><Rec A='5' B='6") << true << "1,2|3,4";
        QTest::newRow("cut inside the head") << QByteArray("<Root><Head><Id value=''/") << false << QString();
        // The length is given because the first byte is zero, where a plain C string would end and
        // leave empty input.
        QTest::newRow("binary noise") << QByteArray("\x00\xff\xfe<\x01", 5) << false << QString();
        QTest::newRow("no records") << QByteArray("<Root/>") << true << QString();
        // The second record has B before A, yet gives 3,4: values follow the order of the names
        // asked for, not that of the document.
        QTest::newRow("all complete")
            << QByteArray("<Root><List><Rec A='1' B='2'/><Rec B='4' A='3'/></List></Root>") << true
            << "1,2|3,4";
        // The third record is whole but is not returned, because reading ended at the second.
        QTest::newRow("second lacks B stops reading")
            << QByteArray("<Root><List><Rec A='1' B='2'/><Rec A='3'/><Rec A='5' B='6'/></List>"
                          "</Root>")
            << true << "1,2";
        QTest::newRow("first lacks A gives nothing")
            << QByteArray("<Root><List><Rec B='2'/><Rec A='3' B='4'/></List></Root>") << true
            << QString();
        // The record inside Head has both attributes and is still passed over, since it is not in
        // a List.
        QTest::newRow("extra attributes and other nodes ignored")
            << QByteArray("<Root><Head><Rec A='h' B='h'/></Head><List><!-- c --><Other/>"
                          "<Rec A='1' Z='9' B='2'>text</Rec></List></Root>")
            << true << "1,2";
        QTest::newRow("records of a second list follow")
            << QByteArray("<Root><List><Rec A='1' B='2'/></List><List><Rec A='3' B='4'/></List>"
                          "</Root>")
            << true << "1,2|3,4";
        // Another root is no error for the return value; the completeness flag is what tells it
        // apart from an empty list.
        QTest::newRow("other root ignored")
            << QByteArray("<Other><List><Rec A='1' B='2'/></List></Other>") << true << QString();
        QTest::newRow("earlier form: BOM, double quotes, CRLF, entities")
            << QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root "
                          "Version=\"1.0\">\r\n\t<List>\r\n\t\t\t<Rec A=\"&lt;&amp;\" "
                          "B=\"\xE4\xB9\x99\"/>\r\n\t</List>\r\n</Root>\r\n")
            << true << QStringLiteral("<&,乙");
    }
    void read()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, parsed);
        QFETCH(QString, records);
        // Starts with a leftover record, so Read has to clear the list even when it returns false.
        QList<QStringList> got{{QStringLiteral("stale")}};
        QCOMPARE(kLayout.Read(document, {"A", "B"}, got), parsed);
        QCOMPARE(Flatten(got), records);
    }

    void files()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("store.xml"));
        QByteArray bytes;
        QVERIFY(!CXmlStoreLayout::ReadFile(path, bytes));

        QVERIFY(CXmlStoreLayout::WriteFile(path, "first"));
        QVERIFY(CXmlStoreLayout::WriteFile(path, "second"));
        QVERIFY(CXmlStoreLayout::ReadFile(path, bytes));
        QCOMPARE(bytes, QByteArray("second"));
        // The replacement leaves no temporary file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("store.xml")});

        // WriteFile does not create a missing folder; it reports failure.
        QVERIFY(
            !CXmlStoreLayout::WriteFile(dir.filePath(QStringLiteral("missing/store.xml")), "x"));
    }
};

// No widget is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestXmlStoreLayout)
#include "tst_CXmlStoreLayout.moc"
