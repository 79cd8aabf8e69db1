/*
 * Feeds small hand-built descriptor documents to ReadDescriptorFields and checks the fields that
 * come back. The helpers compose a document as a QString and then encode it, so a test can set the
 * declared encoding and the real bytes independently. Most tests go one way, from bytes to fields;
 * the writer tests start from PackageMetadata, pass it through CPackageWriter::DescriptorXml and
 * read the result back. Tests with a _data method run once per row, and the rows hold the edge
 * cases: lengths just at and past a limit, odd labels, broken input.
 */
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>
#include <pugixml.hpp>

#include "book/CPackageDescriptor.h"
#include "book/CPackageWriter.h"
#include "log/CLog.h"

namespace
{
// GB18030 encodes the characters of GB2312 and GBK in the same bytes as those sets do, so one
// encoder serves documents under any of these labels. It is not among Qt's built-in converters, so
// the tests need a Qt that can look it up by name.
QByteArray Gb(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder(text);
}

// The declaration says GB2312 whatever the text holds, while the bytes are GB18030. The content
// argument lands after the manifest, directly under the root.
QByteArray Doc(const QString& manifest, const QString& metadata = {}, const QString& content = {})
{
    return Gb("<?xml version='1.0' encoding='GB2312'?>\n<dob Version='1.0' Id=''><metadata>" +
              metadata + "</metadata><manifest>" + manifest + "</manifest>" + content + "</dob>");
}

// Returns text, not bytes: the caller picks the encoding, which may differ from the label.
QString TitleDoc(const QString& label, const QString& title)
{
    return "<?xml version='1.0' encoding='" + label + "'?><dob><metadata><title>" + title +
           "</title></metadata></dob>";
}

// The byte-order mark is needed because the label "UTF-16" does not say which byte order follows.
QByteArray Utf16(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder(text);
}

// All text of the first contents item.
QString FirstHeading(const QString& contents)
{
    // XPath string() joins the text of all descendants, so a heading wrapped in further markup
    // such as <b> is still returned whole. With no such item the result is an empty string.
    pugi::xml_document doc;
    doc.load_string(contents.toUtf8().constData());
    return QString::fromStdString(pugi::xpath_query("string(/content/item[1])").evaluate_string(doc));
}
} // namespace

class TestDescriptor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void identifier_data()
    {
        // The T is added at a length of exactly ten; the rows with nine and eleven characters fix
        // both sides of that rule.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        QTest::newRow("10 gets T") << "1234567890" << "T1234567890";
        QTest::newRow("9 unchanged") << "123456789" << "123456789";
        QTest::newRow("11 unchanged") << "12345678901" << "12345678901";
    }
    void identifier()
    {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        const auto f = ReadDescriptorFields(Doc("", "<identifier>" + stored + "</identifier>"));
        QCOMPARE(f.identifier, read);
    }

    void gbkUnderGb2312Declaration()
    {
        // "镕" is outside GB2312 but inside GBK; readers decode GBK under a GB2312 label.
        const QString title = QString::fromUtf8("朱镕基讲话实录");
        // Decoding strictly by the declared GB2312 would lose the second character of the title,
        // so the comparison fails if the label is taken literally.
        const auto f = ReadDescriptorFields(
            Doc("", "<title>" + title + "</title><creator>作者</creator><publisher>人民出版社</publisher>"));
        QCOMPARE(f.title, title);
        QCOMPARE(f.creator, QString::fromUtf8("作者"));
        QCOMPARE(f.publisher, QString::fromUtf8("人民出版社"));
    }

    void sections()
    {
        const auto f = ReadDescriptorFields(Doc(
            "<section name='content_number' value='3'/>"              // no type: still counts
            "<section name='text_start_page' value=' 5x' type='i'/>"  // atoi
            "<section name='text_end_page' value='300' type='i'/>"
            "<section name='text_end_page' value='7' type='i'/>"      // second one loses
            "<section name='preface_number' type='i'/>"               // no value: 0
            "<section value='9' type='i'/>"                           // no name: skipped
            "<section name='Fore_cover_number' value='4' type='i'/>"  // case-sensitive
            "<section name='appendix_number' value='abc' type='i'/>"));
        // A missing type attribute does not disqualify a section, so the 3 is read.
        QCOMPARE(f.catalog, 3);
        // As with atoi, the leading space is skipped and reading stops at the x: " 5x" gives 5.
        QCOMPARE(f.textStart, 5);
        QCOMPARE(f.textEnd, 300);
        QCOMPARE(f.preface, 0);
        // The 4 stands under a name that differs only in its capital F, so the field keeps its
        // default.
        QCOMPARE(f.foreCover, 0);
        QCOMPARE(f.appendix, 0);
    }

    void contentsMarkup()
    {
        const auto f = ReadDescriptorFields(
            Doc("", "", "<content><item level='1' pageno='T00001_00.WQP'>第一章</item>"
                        "<item level='2' pageno='T00003_00.WQP'>第一节</item></content>"));
        // The contents come back as markup, not as plain text, and begin right at the element,
        // with no declaration before it.
        QVERIFY(f.contents.startsWith("<content>"));
        // The input used single quotes and the result has double ones: the element is written out
        // anew from the parsed tree, not copied from the source bytes.
        QVERIFY(f.contents.contains("pageno=\"T00001_00.WQP\""));
        QVERIFY(f.contents.contains(QString::fromUtf8("第一节")));
        QVERIFY(f.contents.endsWith("</content>"));
    }

    void notXmlGivesEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("\x01\x02 not xml <<<");
        QTest::newRow("empty") << QByteArray();
        // Sixty bytes end inside the root's start tag: the declaration and its newline take 40,
        // and the tag itself needs 25 more. The section is therefore never reached.
        QTest::newRow("truncated") << Doc("<section name='text_end_page' value='3' type='i'/>").left(60);
        // Well-formed, with a title at the usual depth, but under another root element; the title
        // must not be picked up.
        QTest::newRow("other root") << QByteArray("<?xml version='1.0'?><book><metadata><title>x</title></metadata></book>");
    }
    void notXmlGivesEmpty()
    {
        QFETCH(QByteArray, bytes);
        // Unusable input is reported only through default fields: empty strings and zero counts.
        const auto f = ReadDescriptorFields(bytes);
        QVERIFY(f.title.isEmpty());
        QCOMPARE(f.textEnd, 0);
        QVERIFY(f.contents.isEmpty());
    }

    void deepNestingDoesNotExhaustTheStack()
    {
        // Gathering the title's text by one recursive call per level would take 200,000 nested
        // calls here. The single x at the bottom must still be found.
        QByteArray deep = "<?xml version='1.0' encoding='GB2312'?><dob><metadata><title>";
        for (int i = 0; i < 200000; ++i)
            deep += "<b>";
        deep += "x";
        for (int i = 0; i < 200000; ++i)
            deep += "</b>";
        deep += "</title></metadata></dob>";
        QCOMPARE(ReadDescriptorFields(deep).title, QString("x"));
    }

    void writerRoundTrip()
    {
        PackageMetadata m;
        m.title = QString::fromUtf8("样书");
        // Ten characters long, so it is written as it stands and comes back with the T that
        // reading adds; the round trip is not an identity for this field.
        m.identifier = "7505730018";
        m.textStart = 1;
        m.textEnd = 300;
        m.contents = {{1, "T00001_00.WQP", QString::fromUtf8("序")}};
        const QByteArray bytes = CPackageWriter::DescriptorXml(m);
        QVERIFY(bytes.startsWith("<?xml version='1.0' encoding='GBK'?>"));
        const auto f = ReadDescriptorFields(bytes);
        QCOMPARE(f.title, m.title);
        QCOMPARE(f.identifier, QString("T7505730018"));
        QCOMPARE(f.textEnd, 300);
        QVERIFY(f.contents.contains(QString::fromUtf8("序")));
    }

    // The declaration says what the bytes are, so readers that know only GBK read it.
    void writerDeclaresWhatItWrites_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("label");
        // The label is the narrowest one that fits: GBK while the title can be written in it, even
        // when GB2312 would do, and GB18030 otherwise.
        QTest::newRow("GB2312 text") << QString::fromUtf8("样书") << QByteArray("GBK");
        QTest::newRow("GBK text") << QString::fromUtf8("朱镕基讲话实录") << QByteArray("GBK");
        // The first character lies beyond the 16-bit range; GBK has no code for it, GB18030 uses
        // four bytes.
        QTest::newRow("beyond GBK") << QString::fromUtf8("吉\U00020BB7野家") << QByteArray("GB18030");
        // No Chinese text at all, yet GBK is not enough: it has no codes for the marks « and ».
        QTest::newRow("Latin and marks") << QString::fromUtf8("Café «x»") << QByteArray("GB18030");
    }
    void writerDeclaresWhatItWrites()
    {
        QFETCH(QString, title);
        QFETCH(QByteArray, label);
        PackageMetadata m;
        m.title = title;
        const QByteArray bytes = CPackageWriter::DescriptorXml(m);
        QVERIFY2(bytes.startsWith("<?xml version='1.0' encoding='" + label + "'?>"),
                 bytes.left(60).constData());
        // Decoding by the very label the writer declared shows that the bytes are valid under it,
        // independently of what ReadDescriptorFields tolerates.
        QStringDecoder decoder(label.constData());
        QVERIFY(decoder.isValid());
        // The decoder's call returns a lazy proxy, and the conversion to QString does the
        // decoding. With auto here, hasError() below would be asked before a byte had been read.
        const QString decoded = decoder(bytes);
        QVERIFY(!decoder.hasError());
        QVERIFY(decoded.contains(title));
        QCOMPARE(ReadDescriptorFields(bytes).title, title);
    }

    void declaredEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString title = QString::fromUtf8("朱镕基讲话");
        // These rows differ only in the label; the title's bytes are the same, and all spellings
        // must lead to the same decoding.
        for (const char* label : {"gb2312", "GB2312", "gbk", "gb18030", "cp936", "EUC-CN", "x-gbk",
                                  "csGB2312", "windows-936", "GBK"})
            QTest::newRow(label) << Gb(TitleDoc(label, title));
        QTest::newRow("UTF-8") << TitleDoc("UTF-8", title).toUtf8();
        QTest::newRow("utf8") << TitleDoc("utf8", title).toUtf8();
        // Without a declaration or a byte-order mark, XML is UTF-8 by default.
        QTest::newRow("no declaration")
            << ("<dob><metadata><title>" + title + "</title></metadata></dob>").toUtf8();
        QTest::newRow("UTF-8 byte-order mark")
            << "\xEF\xBB\xBF" + TitleDoc("UTF-8", title).toUtf8();
        QTest::newRow("UTF-16LE byte-order mark")
            << Utf16(TitleDoc("UTF-16", title), QStringConverter::Utf16LE);
        QTest::newRow("UTF-16BE byte-order mark")
            << Utf16(TitleDoc("UTF-16", title), QStringConverter::Utf16BE);
        QTest::newRow("unknown label read as GB18030") << Gb(TitleDoc("x-mystery", title));
    }
    void declaredEncodings()
    {
        QFETCH(QByteArray, bytes);
        QCOMPARE(ReadDescriptorFields(bytes).title, QString::fromUtf8("朱镕基讲话"));
    }

    void unknownLabelLoggedOnce()
    {
        // A fresh random label per run keeps the count below independent of lines left in the log
        // by earlier runs, and of labels already seen in this process.
        const QString label =
            "x-unknown-" + QString::number(QRandomGenerator::global()->generate64(), 16);
        const QByteArray bytes = Gb(TitleDoc(label, QString::fromUtf8("书")));
        // Read twice on purpose: the title must come out both times, but the unknown label may be
        // logged only the first time.
        QCOMPARE(ReadDescriptorFields(bytes).title, QString::fromUtf8("书"));
        QCOMPARE(ReadDescriptorFields(bytes).title, QString::fromUtf8("书"));
        QFile log(CLog::Instance().FilePath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count(label.toUtf8()), 1);
    }

    // Texts from outside are cut to 1,024 characters, the last one an ellipsis.
    void textsBounded_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read");
        const QString ellipsis = QString(QChar(0x2026));
        const QString exact(1024, u'字');
        // One character over the limit: 1,023 are kept and the ellipsis makes 1,024.
        const QString longer = exact + u'尾';
        const QString huge(4 * 1024 * 1024, u'a');
        // The pair fills units 1,023 and 1,024. Keeping 1,023 units would leave half of it, so the
        // cut moves back to 1,022 and the result is 1,023 long with the ellipsis.
        const QString pairAtCut = QString(1022, u'a') + QString::fromUtf8("\U00020BB7") + "zz";
        for (const char* field : {"title", "creator", "publisher", "identifier", "heading"})
        {
            QTest::addRow("%s of 1024 kept", field) << field << exact << exact;
            QTest::addRow("%s of 1025 cut", field) << field << longer << exact.left(1023) + ellipsis;
            QTest::addRow("%s of 4M cut", field) << field << huge << huge.left(1023) + ellipsis;
            QTest::addRow("%s cut before a pair", field)
                << field << pairAtCut << QString(1022, u'a') + ellipsis;
        }
    }
    void textsBounded()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, read);
        const bool heading = field == "heading";
        const QString metadata = heading ? QString() : "<" + field + ">" + text + "</" + field + ">";
        // The tested heading sits in a <b> inside the item, so the limit must hold for nested text
        // too. The second item shows that cutting one heading loses neither its attributes nor the
        // items after it.
        const QString contents =
            "<content><item level='1' pageno='T00001_00.WQP'>" +
            (heading ? "<b>" + text + "</b>" : QString("x")) +
            "</item><item level='1' pageno='T00002_00.WQP'>second</item></content>";
        const DescriptorFields f = ReadDescriptorFields(Doc("", metadata, contents));
        const QMap<QString, QString> got{{"title", f.title},
                                         {"creator", f.creator},
                                         {"publisher", f.publisher},
                                         {"identifier", f.identifier},
                                         {"heading", FirstHeading(f.contents)}};
        QCOMPARE(got.value(field), read);
        QVERIFY(f.contents.contains("pageno=\"T00001_00.WQP\""));
        QVERIFY(f.contents.contains("second"));
    }
};

QTEST_GUILESS_MAIN(TestDescriptor)
#include "tst_descriptor.moc"
