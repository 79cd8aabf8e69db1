#include <QStringEncoder>
#include <QtTest>

#include "book/CPackageDescriptor.h"
#include "book/CPackageWriter.h"

namespace
{
QByteArray Gb(const QString& text)
{
    QStringEncoder encoder("GB18030");
    return encoder(text);
}

QByteArray Doc(const QString& manifest, const QString& metadata = {}, const QString& content = {})
{
    return Gb("<?xml version='1.0' encoding='GB2312'?>\n<dob Version='1.0' Id=''><metadata>" +
              metadata + "</metadata><manifest>" + manifest + "</manifest>" + content + "</dob>");
}
} // namespace

class TestDescriptor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void identifier_data()
    {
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
        QCOMPARE(f.catalog, 3);
        QCOMPARE(f.textStart, 5);
        QCOMPARE(f.textEnd, 300);
        QCOMPARE(f.preface, 0);
        QCOMPARE(f.foreCover, 0);
        QCOMPARE(f.appendix, 0);
    }

    void contentsMarkup()
    {
        const auto f = ReadDescriptorFields(
            Doc("", "", "<content><item level='1' pageno='T00001_00.WQP'>第一章</item>"
                        "<item level='2' pageno='T00003_00.WQP'>第一节</item></content>"));
        QVERIFY(f.contents.startsWith("<content>"));
        QVERIFY(f.contents.contains("pageno=\"T00001_00.WQP\""));
        QVERIFY(f.contents.contains(QString::fromUtf8("第一节")));
        QVERIFY(f.contents.endsWith("</content>"));
    }

    void notXmlGivesEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("garbage") << QByteArray("\x01\x02 not xml <<<");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << Doc("<section name='text_end_page' value='3' type='i'/>").left(60);
        QTest::newRow("other root") << QByteArray("<?xml version='1.0'?><book><metadata><title>x</title></metadata></book>");
    }
    void notXmlGivesEmpty()
    {
        QFETCH(QByteArray, bytes);
        const auto f = ReadDescriptorFields(bytes);
        QVERIFY(f.title.isEmpty());
        QCOMPARE(f.textEnd, 0);
        QVERIFY(f.contents.isEmpty());
    }

    void deepNestingDoesNotExhaustTheStack()
    {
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
        m.identifier = "7505730018";
        m.textStart = 1;
        m.textEnd = 300;
        m.contents = {{1, "T00001_00.WQP", QString::fromUtf8("序")}};
        const QByteArray bytes = CPackageWriter::DescriptorXml(m);
        QVERIFY(bytes.startsWith("<?xml version='1.0' encoding='GB2312'?>"));
        const auto f = ReadDescriptorFields(bytes);
        QCOMPARE(f.title, m.title);
        QCOMPARE(f.identifier, QString("T7505730018"));
        QCOMPARE(f.textEnd, 300);
        QVERIFY(f.contents.contains(QString::fromUtf8("序")));
    }
};

QTEST_GUILESS_MAIN(TestDescriptor)
#include "tst_descriptor.moc"
