#include <QtTest>

#include "book/CPackageWriter.h"
#include "base/PageAddress.h"
#include "book/platform/CPagewrightImage.h"
#include "tests/support/ForeignPdfs.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"

namespace
{
struct Run
{
    int code = -1;
    QString out;
    QByteArray err;
};

Run Tool(const QStringList& args, const QString& path = QString(), const QString& program = QVXTOOL_PATH)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!path.isEmpty())
        env.insert("PATH", path + ':' + env.value("PATH"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    process.waitForFinished(60000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()), process.readAllStandardError()};
}
} // namespace

// qvxtool over PDF-kind packages: packing PDFs, info, render, text, chars and search.
class TestPdfTool : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book; // preface B1, text T1 T2, appendix Y1

private Q_SLOTS:
    void initTestCase()
    {
        m_book = m_home.filePath("sections.kvx");
        PackageMetadata m = TestPackages::Metadata(0, 1, 0, 1, 2, 1, 0, 0);
        QVERIFY(CPackageWriter::Write(
            m_book, m,
            {{"B00001_00.WQP", PdfPages::Page({QString::fromUtf8("序言里的关键词")})},
             {"T00001_00.WQP", PdfPages::Page({QString::fromUtf8("正文第一页"), "A KeyWord here"})},
             {"T00002_00.WQP", PdfPages::Page({QString::fromUtf8("没有")})},
             // Broken across two lines, and in another case.
             {"Y00001_00.WQP", PdfPages::Page({QString::fromUtf8("附录的关"), QString::fromUtf8("键词 keyword")})}}));
    }

    // Hits come in reading order across sections; white space and Latin case do not matter.
    void searchInReadingOrder()
    {
        const Run r = Tool({"search", m_book, QString::fromUtf8("关键词")});
        QCOMPARE(r.code, 0);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QString::fromUtf8("B00001_00.WQP\t前言第1页\t")));
        QVERIFY(lines[0].contains(QString::fromUtf8("关键词")));
        QVERIFY(lines[1].startsWith("Y00001_00.WQP\t"));
        const Run latin = Tool({"search", m_book, "key", "word"});
        QCOMPARE(latin.code, 0);
        const QStringList hits = latin.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(hits.size(), 2);
        QVERIFY(hits[0].startsWith("T00001_00.WQP\t"));
        QVERIFY(hits[1].startsWith("Y00001_00.WQP\t"));
        QCOMPARE(Tool({"search", m_book, "absent"}).code, 1);
    }

    // Without a usable PDF module beside the program a PDF-kind book is refused at open, saying
    // why, rather than opened with every page shown as damaged.
    void refusedWithoutUsableModule_data()
    {
        QTest::addColumn<QString>("module"); // the stand-in put beside the program; none when empty
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << QString::fromUtf8("找不到 libqvxpdf.so");
        QTest::newRow("older build") << "fake-pdf-old" << QString::fromUtf8("模块没有入口 qvx_pdf_module_v2");
        QTest::newRow("other version") << "fake-pdf-other" << QString::fromUtf8("模块接口版本为 3，本程序需要 2");
    }
    void refusedWithoutUsableModule()
    {
        QFETCH(QString, module);
        QFETCH(QString, reason);
        // The program looks beside itself and in its prefix's library folders: a prefix of its own.
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkdir("bin"));
        const QString tool = prefix.filePath("bin/qvxtool");
        QVERIFY(QFile::copy(QVXTOOL_PATH, tool));
        if (!module.isEmpty())
            QVERIFY(QFile::copy(QString(FAKE_PDF_MODULES "/%1/libqvxpdf.so").arg(module), prefix.filePath("bin/libqvxpdf.so")));
        const Run r = Tool({"info", m_book}, QString(), tool);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains("\"open\":false"), qPrintable(r.out));
        QVERIFY2(r.out.contains(QString::fromUtf8("\"reason\":\"PDF 支持模块缺失或版本不符：")), qPrintable(r.out));
        QVERIFY2(r.out.contains(reason), qPrintable(r.out));
        // A page's text is refused with the same reason.
        const Run text = Tool({"text", m_book, "T00001_00.WQP"}, QString(), tool);
        QCOMPARE(text.code, 1);
        QVERIFY2(QString::fromUtf8(text.err).contains(reason), text.err.constData());
        // The same program beside the real module opens the book.
        QVERIFY(Tool({"info", m_book}).out.contains("\"open\":true"));
    }

    void textCharsAndRender()
    {
        const Run chars = Tool({"chars", m_book, "T00001_00.WQP", "--scale", "2"});
        QCOMPARE(chars.code, 0);
        const QStringList lines = chars.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5 + 12); // 正文第一页, AKeyWordhere
        const QStringList first = lines[0].split(' ');
        QCOMPARE(first.size(), 5);
        QCOMPARE(first[4], QString::fromUtf8("正"));
        const QStringList fifth = lines[4].split(' ');
        // The first line's characters by their rectangle at that scale.
        const Run text = Tool({"text", m_book, "T00001_00.WQP", "--scale", "2", "--rect",
                               QString("%1,%2,%3,%4").arg(first[0], first[1], fifth[2], fifth[3])});
        QCOMPARE(text.code, 0);
        QCOMPARE(text.out, QString::fromUtf8("正文第一页\n"));
        QCOMPARE(Tool({"text", m_book, "T00001_00.WQP"}).out, QString::fromUtf8("正文第一页\nA KeyWord here\n"));
        const QString png = m_home.filePath("t1.png");
        QCOMPARE(Tool({"render", m_book, "T00001_00.WQP", "--scale", "2", "-o", png}).code, 0);
        QCOMPARE(QImage(png).width(), 800);
    }

    // A PDF of three pages packs into three text pages of a PDF-kind package, which opens.
    void packSplitsPdf()
    {
        const QString pdf = m_home.filePath("three.pdf");
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(PdfPages::Document({{"one"}, {"two"}, {"three"}}));
        }
        const QString out = m_home.filePath("packed.kvx");
        const Run pack = Tool({"pack", out, "--title", QString::fromUtf8("样书"), "T:" + pdf});
        QCOMPARE(pack.code, 0);
        const Run info = Tool({"info", out});
        QCOMPARE(info.code, 0);
        QVERIFY(info.out.contains("\"open\":true"));
        QVERIFY(info.out.contains("\"kind\":900"));
        QVERIFY(info.out.contains("\"textEnd\":3"));
        QCOMPARE(Tool({"text", out, "T00002_00.WQP"}).out, QString("two\n"));
        QCOMPARE(Tool({"text", out, "T00003_00.WQP"}).out, QString("three\n"));
        // Images do not go into a PDF-kind package, nor PDFs into an image one.
        QCOMPARE(Tool({"pack", m_home.filePath("x.hvx"), "T:" + pdf}).code, 1);
    }

    // Packing splits a PDF in one qpdf run, and every page keeps the file's permissions: a
    // page that forbids copying its text still does in the package.
    void packKeepsPermissionsInOneRun()
    {
        QString error;
        const QByteArray restricted = ForeignPdfs::Qpdf(PdfPages::Document({{"one"}, {"two"}, {"three"}}),
                                                        {"--encrypt", "", "owner", "256", "--extract=n", "--"}, error);
        QVERIFY2(!restricted.isEmpty(), qPrintable(error));
        const QString pdf = m_home.filePath("restricted.pdf");
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(restricted);
        }
        // A qpdf ahead of the real one on the path counts its runs.
        const QString bin = m_home.filePath("bin"), runs = m_home.filePath("qpdf-runs");
        QVERIFY(QDir().mkpath(bin));
        {
            QFile wrapper(bin + "/qpdf");
            QVERIFY(wrapper.open(QIODevice::WriteOnly));
            wrapper.write(QString("#!/bin/sh\necho run >> '%1'\nexec /usr/bin/qpdf \"$@\"\n").arg(runs).toUtf8());
            wrapper.setPermissions(wrapper.permissions() | QFileDevice::ExeOwner);
        }
        const QString out = m_home.filePath("restricted.kvx");
        const Run pack = Tool({"pack", out, "T:" + pdf}, bin);
        QCOMPARE(pack.code, 0);
        QFile counted(runs);
        QVERIFY(counted.open(QIODevice::ReadOnly));
        QCOMPARE(counted.readAll().count('\n'), 1);
        for (const QString entry : {"T00001_00.WQP", "T00003_00.WQP"})
        {
            const QString page = m_home.filePath("page.pdf");
            QCOMPARE(Tool({"extract", out, entry, "-o", page}).code, 0);
            QFile in(page);
            QVERIFY(in.open(QIODevice::ReadOnly));
            CPagewrightImage loader;
            QImage image;
            QCOMPARE(loader.LoadMemory(in.readAll(), image, 96, 1), 1);
            QVERIFY(!loader.PdfDocument()->CopyAllowed());
        }
        // Still searched.
        QCOMPARE(Tool({"search", out, "three"}).out.split('\n', Qt::SkipEmptyParts).size(), 1);
    }
};

QTEST_MAIN(TestPdfTool)
#include "tst_pdftool.moc"
