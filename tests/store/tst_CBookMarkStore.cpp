/*
 * Pins down the bookmark store: the exact XML it writes, what it accepts when reading, and how
 * adding and removing change its list. Documents are built in memory or in temporary folders,
 * loaded through the store's constructor and compared either as whole items or as a short
 * name@page string. Writing and reading are also checked against each other, so a change to the
 * format has to be made on both sides. The delete-all question is answered by a scripted prompt
 * instead of a user.
 */
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include "store/CBookMarkStore.h"
#include "tests/support/CScriptedPrompt.h"

// Readable failure output for list comparisons.
char* toString(const CBookMarkItem& item)
{
    // QTest::toString allocates the text with new[]; QCOMPARE frees it after printing the failure.
    return QTest::toString(item.name + u'@' + item.page + u'@' + item.createTime);
}

namespace
{
const CBookMarkItem kFirst{QStringLiteral("第一章"), QStringLiteral("T00001_00.WQP"),
                           QStringLiteral("2024-03-01")};
// The name holds &, < and >, so writing and reading it back exercises the XML escaping.
const CBookMarkItem kSecond{QStringLiteral("Preface & <notes>"), QStringLiteral("B00002_00.WQP"),
                            QStringLiteral("2024-03-02")};

QString Pages(const CBookMarkStore& store)
{
    // Leaves out the creation time. Order counts: two marks give "a@T1|b@T2", and an empty store
    // gives an empty string.
    QStringList pages;
    for (const CBookMarkItem& item : store.Items())
        pages.append(item.name + u'@' + item.page);
    return pages.join(u'|');
}

QByteArray Document(const QByteArray& marks)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<BookMark Version=\"1.0\"><Marks>" + marks +
           "</Marks></BookMark>";
}
} // namespace

class TestBookMarkStore : public QObject
{
    Q_OBJECT
private slots:
    // Points QStandardPaths at its test locations, so that a run stays away from the user's own
    // settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void saveExactBytes()
    {
        CBookMarkStore store;
        store.Add(kFirst);
        store.Add(kSecond);
        QByteArray out;
        QCOMPARE(store.SaveToBuffer(out), 1);
        // The Chinese name is spelled as UTF-8 bytes, three per character, to check the encoding
        // itself. Note that & and < are escaped in attribute values but > is written as it is.
        const QByteArray expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<BookMark Version=\"1.0\">\n"
            "\t<Book>\n"
            "\t\t<BookID value=\"\"/>\n"
            "\t</Book>\n"
            "\t<Marks>\n"
            "\t\t\t<Mark Name=\"\xE7\xAC\xAC\xE4\xB8\x80\xE7\xAB\xA0\" Pageno=\"T00001_00.WQP\" "
            "CreateTime=\"2024-03-01\"/>\n"
            "\t\t\t<Mark Name=\"Preface &amp; &lt;notes>\" Pageno=\"B00002_00.WQP\" "
            "CreateTime=\"2024-03-02\"/>\n"
            "\t</Marks>\n"
            "</BookMark>\n";
        QCOMPARE(out, expected);

        const CBookMarkStore back(out);
        QCOMPARE(back.Items(), (QList<CBookMarkItem>{kFirst, kSecond}));
    }

    void saveToFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("BookMark.XML"));
        CBookMarkStore store;
        // An empty store returns 0 and does not create the file. 1 means written, and -1, at the
        // end of this test, means the file could not be written.
        QCOMPARE(store.SaveToFile(path), 0);
        QVERIFY(!QFile::exists(path));

        store.Add(kFirst);
        QCOMPARE(store.SaveToFile(path), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray buffer;
        store.SaveToBuffer(buffer);
        QCOMPARE(file.readAll(), buffer);
        QCOMPARE(CBookMarkStore(path).Items(), QList<CBookMarkItem>{kFirst});

        // The folder "missing" does not exist and the store does not create it.
        QCOMPARE(store.SaveToFile(dir.filePath(QStringLiteral("missing/BookMark.XML"))), -1);
    }

    void emptyStoreWritesNothing()
    {
        CBookMarkStore store;
        // Filled beforehand to show that an empty store leaves the caller's buffer alone instead
        // of clearing it.
        QByteArray out("untouched");
        QCOMPARE(store.SaveToBuffer(out), 0);
        QCOMPARE(out, QByteArray("untouched"));
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two marks") << Document("<Mark Name='a' Pageno='T1' CreateTime='d'/>"
                                               "<Mark Name='b' Pageno='T2' CreateTime='d'/>")
                                   << "a@T1|b@T2";
        // Reading stops at the first incomplete mark and keeps those before it: b lacks Pageno, so
        // c is dropped too although it is complete.
        QTest::newRow("second lacks Pageno")
            << Document("<Mark Name='a' Pageno='T1' CreateTime='d'/><Mark Name='b' "
                        "CreateTime='d'/><Mark Name='c' Pageno='T3' CreateTime='d'/>")
            << "a@T1";
        // The same rule applied to the first mark leaves nothing, even though b is complete.
        QTest::newRow("first lacks CreateTime")
            << Document("<Mark Name='a' Pageno='T1'/><Mark Name='b' Pageno='T2' CreateTime='d'/>")
            << QString();
        QTest::newRow("book id and version ignored")
            << QByteArray("<BookMark Version='9'><Book><BookID value='X'/></Book><Marks>"
                          "<Mark Name='a' Pageno='T1' CreateTime='d'/></Marks></BookMark>")
            << "a@T1";
        QTest::newRow("marks outside Marks ignored")
            << QByteArray("<BookMark><Mark Name='a' Pageno='T1' CreateTime='d'/></BookMark>")
            << QString();
        // The Mark element is never closed, so the document is malformed and even the mark already
        // seen is discarded.
        QTest::newRow("not well-formed")
            << QByteArray("<BookMark><Marks><Mark Name='a' Pageno='T1' CreateTime='d'></Marks>")
            << QString();
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n") << QString();
    }
    void read()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, expected);
        QCOMPARE(Pages(CBookMarkStore(document)), expected);
    }

    // Bookmark documents written where the code page is GB2312 read right and, once a bookmark
    // changes, are written back as UTF-8 with the same names.
    void gb2312DocumentReadAndWrittenBack()
    {
        // GB18030 extends GB2312. The name contains 镕, which GB2312 itself lacks, so a document
        // declared as GB2312 must be decoded with the wider character set or that character is
        // lost.
        QStringEncoder gb("GB18030");
        const QByteArray stored = gb(QStringLiteral(
            "<?xml version='1.0' encoding='GB2312'?><BookMark Version='1.0'><Marks>"
            "<Mark Name='第一章 朱镕基' Pageno='T00001_00.WQP' CreateTime='2024-03-01'/>"
            "</Marks></BookMark>"));
        CBookMarkStore store(stored);
        QCOMPARE(Pages(store), QStringLiteral("第一章 朱镕基@T00001_00.WQP"));
        store.Add(kSecond);
        QByteArray saved;
        QCOMPARE(store.SaveToBuffer(saved), 1);
        QVERIFY(saved.startsWith("<?xml version='1.0' encoding='UTF-8'?>"));
        QVERIFY(saved.contains(QStringLiteral("第一章 朱镕基").toUtf8()));
        // Compares the reread file with the store in memory, so both the old name and the newly
        // added one must survive the change of encoding.
        QCOMPARE(Pages(CBookMarkStore(saved)), Pages(store));
    }

    void missingFileGivesEmptyStore()
    {
        QTemporaryDir dir;
        QVERIFY(CBookMarkStore(dir.filePath(QStringLiteral("none.xml"))).Items().isEmpty());
    }

    // The store keeps what it is given; one bookmark per page is the document's business.
    void addAppendsWithoutReplacing()
    {
        CBookMarkStore store;
        QCOMPARE(store.Add(kFirst), 1);
        // A different name and date on the same page: neither add may replace the other, and both
        // return 1.
        CBookMarkItem samePage = kSecond;
        samePage.page = kFirst.page;
        QCOMPARE(store.Add(samePage), 1);
        QCOMPARE(store.Items(), (QList<CBookMarkItem>{kFirst, samePage}));
    }

    void removeByPage()
    {
        CBookMarkStore store;
        // Shares its page with kFirst, which gives the removal below two candidates.
        CBookMarkItem again = kFirst;
        again.name = QStringLiteral("again");
        store.Add(kFirst);
        store.Add(kSecond);
        store.Add(again);

        // The return value is 0 whether or not a mark was found, so the list itself has to be
        // checked after each call.
        QCOMPARE(store.RemoveByPage(QStringLiteral("t00001_00.wqp")), 0); // case matters
        QCOMPARE(store.Items().size(), 3);
        QCOMPARE(store.RemoveByPage(kFirst.page), 0);
        // One call removes only the first match: of kFirst, kSecond and again, the last stays
        // although it has the same page.
        QCOMPARE(store.Items(), (QList<CBookMarkItem>{kSecond, again}));
        QCOMPARE(store.RemoveByPage(QStringLiteral("X00009_00.WQP")), 0);
        QCOMPARE(store.Items().size(), 2);
    }

    void removeAllConfirmed_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("left");
        QTest::newRow("OK") << true << 1 << 0;
        // Cancel returns -1 and leaves both marks in place.
        QTest::newRow("Cancel") << false << -1 << 2;
    }
    void removeAllConfirmed()
    {
        QFETCH(bool, ok);
        QFETCH(int, result);
        QFETCH(int, left);
        CScriptedPrompt prompt;
        // The answer must be queued before RemoveAllConfirmed asks its question.
        prompt.Answer(ok);
        CBookMarkStore store;
        store.Add(kFirst);
        store.Add(kSecond);
        QCOMPARE(store.RemoveAllConfirmed(), result);
        QCOMPARE(prompt.Shown(), QStringList{QStringLiteral("是否要删除所有书签？")});
        QCOMPARE(store.Items().size(), left);
    }
};

QTEST_GUILESS_MAIN(TestBookMarkStore)
#include "tst_CBookMarkStore.moc"
