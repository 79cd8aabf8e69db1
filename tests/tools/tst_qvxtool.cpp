/*
 * Runs the command-line tool at QVXTOOL_PATH as a separate process and checks its exit codes, its
 * output and what it does to files on disk. A small book is built once in a temporary directory,
 * and the tests either read it or copy it. A test that needs a journal, cached notes or a broken
 * package prepares its own file first, then starts the tool on it. The processes share the
 * environment set at the start, so the journal left by a killed child is the one the tool later
 * finds.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "book/CNotesArchive.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CZipArchive.h"
#include "tests/support/TestPackages.h"

namespace
{
struct Run
{
    int code = -1;
    QByteArray out, err;
};

// Blocks until the tool ends, for up to 60 seconds, then collects both streams. The environment is
// read anew on each call, so the XDG_STATE_HOME set in initTestCase reaches the tool.
Run Tool(const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt in the tool picks its platform plugin from this variable, so no display server is needed.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QVXTOOL_PATH, args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stores a layer as a reader does and dies before it closes the book, leaving a journal.
bool JournalLayerAndDie(const QString& package, const QByteArray& layer)
{
    // The journal must outlive a writer that never closed the book. SIGKILL runs no destructors or
    // exit handlers, so a forked child can die that way while the test goes on.
    const pid_t pid = fork();
    if (pid == 0)
    {
        auto* archive = new CZipArchive; // never closed
        // A failed open or write leaves through _exit(3), which skips the exit handlers copied
        // from the test process. The parent sees a normal exit and returns false.
        if (!archive->Open(package) || !archive->PutEntry("T00003_00.ANN", layer))
            ::_exit(3);
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // True only for death by signal, that is, after the layer was stored. Status starts at 0,
    // which reads as a normal exit, so a wait that fills nothing in also gives false.
    return WIFSIGNALED(status);
}
} // namespace

class TestQvxTool : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_book;

private Q_SLOTS:
    void initTestCase()
    {
        // XDG_STATE_HOME keeps the tool's journals out of the real state folder.
        qputenv("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
        m_book = m_dir.filePath("book.hvx");
        // One page each under A, C, Y and Z and text pages 3 to 6 make 1 + 1 + 4 + 1 + 1 = 8. The
        // missing T00004 and the undecodable T00005 still count.
        PackageMetadata m = TestPackages::Metadata(1, 0, 1, 3, 6, 1, 1, 0);
        m.contents = {{1, "T00003_00.WQP", QString::fromUtf8("第一章")}};
        // T00004 missing on purpose; T00005 is no image.
        QVERIFY(TestPackages::Make(m_book, m,
                                   {"A00001_00.WQP", "C00001_00.WQP", "T00003_00.WQP",
                                    "T00006_00.WQP", "Y00001_00.WQP", "Z00001_00.WQP"},
                                   {{"T00005_00.WQP", "not an image"}}));
    }

    void info()
    {
        const Run r = Tool({"info", m_book});
        QCOMPARE(r.code, 0);
        // Checked on the raw bytes because a parsed QJsonObject no longer shows the order in which
        // the keys were written.
        QVERIFY(r.out.startsWith("{\"open\":true,\"kind\":200,\"title\":"));
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["title"].toString(), QString::fromUtf8("测试图书"));
        QCOMPARE(o["textStart"].toInt(), 3);
        QCOMPARE(o["textEnd"].toInt(), 6);
        QCOMPARE(o["totalPages"].toInt(), 8);
        QVERIFY(o["contents"].toString().contains(QString::fromUtf8("第一章")));
        QVERIFY(o["bookmarks"].toArray().isEmpty());
    }

    void infoKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        // Both rows copy the same .hvx bytes, so the kind can only follow from the file name, and
        // upper case counts too.
        QTest::newRow("qvx upper case") << "B.QVX" << 100;
        QTest::newRow("hvx") << "b.hvx" << 200;
    }
    void infoKinds()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const QString copy = m_dir.filePath(name);
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_book, copy));
        const Run r = Tool({"info", copy});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["kind"].toInt(), kind);
    }

    // Code 1 means the command was understood but failed on the package; code 2 means the command
    // line itself was wrong: no arguments, an unknown step or an unknown command.
    void exitCodes()
    {
        const Run missing = Tool({"info", m_dir.filePath("none.hvx")});
        QCOMPARE(missing.code, 1);
        // The default of true makes a missing key or unreadable JSON fail the check too.
        QCOMPARE(QJsonDocument::fromJson(missing.out).object()["open"].toBool(true), false);
        QCOMPARE(Tool({}).code, 2);
        QCOMPARE(Tool({"walk", m_book, "sideways"}).code, 2);
        QCOMPARE(Tool({"frobnicate", m_book}).code, 2);
    }

    void walk()
    {
        // Ten steps give ten lines. A line starts with 1 and the entry when a page is shown, with
        // 0 and the position when the step fails, and with = for pos. Positions count from 0, so
        // pos=3 is page 4/8, and it is answered even though T00004 is missing.
        const Run r = Tool({"walk", m_book, "first", "next", "next", "next", "pos=3", "goto=Y00001_00.WQP",
                            "prev", "B", "last", "T"});
        // Two steps fail, yet the exit code stays 0: failed steps show only in the lines.
        QCOMPARE(r.code, 0);
        const QStringList lines = QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts);
        const QStringList expected = {
            QString::fromUtf8("1 A00001_00.WQP 1/8 封面第1页"),
            QString::fromUtf8("1 C00001_00.WQP 2/8 目录第1页"),
            QString::fromUtf8("1 T00003_00.WQP 3/8 正文第3页"),
            "0 4 5", // T4 missing, T5 cannot be decoded: the walk stops there
            QString::fromUtf8("= 4 4 4/8 正文第4页"),
            QString::fromUtf8("1 Y00001_00.WQP 7/8 附录第1页"),
            QString::fromUtf8("1 T00006_00.WQP 6/8 正文第6页"),
            "0 4 6", // no preface: the jump changes nothing
            QString::fromUtf8("1 Z00001_00.WQP 8/8 封底第1页"),
            QString::fromUtf8("1 T00003_00.WQP 3/8 正文第3页"),
        };
        QCOMPARE(lines, expected);
        // The sentence naming the page that could not be decoded and why.
        QVERIFY(QString::fromUtf8(r.err).contains(QRegularExpression("^此页已损坏，无法显示（第 5 页）：\\S+$",
                                                                     QRegularExpression::MultilineOption)));
    }

    void packExtractRender()
    {
        const QString image = m_dir.filePath("p.jpg");
        {
            // The inner scope closes the file, which flushes it, before the tool reads it.
            QFile f(image);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(TestPackages::PageImage("p", 40, 50, "JPEG"));
        }
        const QString contents = m_dir.filePath("toc.txt");
        {
            QFile f(contents);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Each line holds level, target and title, separated by tabs. A target may be short or
            // a full entry name; T:2 must come out as T00002_00.WQP, as checked below.
            f.write(QString::fromUtf8("1\tT:2\t第一章\n2\tT00003_00.WQP\t第一节\n").toUtf8());
        }
        const QString out = m_dir.filePath("packed.qvx");
        // The three T images take numbers 2, 3 and 4. Skipping T:3 leaves its entry out but keeps
        // its number and place, so the text ends at 4, the count is 5, and the walk goes from
        // T00002 to T00004 at 4/5.
        Run r = Tool({"pack", out, "--title", QString::fromUtf8("三国"), "--creator", QString::fromUtf8("罗贯中"),
                      "--text-start", "2", "--contents", contents, "--skip", "T:3", "A:" + image, "T:" + image,
                      "T:" + image, "T:" + image, "Z:" + image});
        QCOMPARE(r.code, 0);
        r = Tool({"info", out});
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["kind"].toInt(), 100);
        QCOMPARE(o["title"].toString(), QString::fromUtf8("三国"));
        QCOMPARE(o["textStart"].toInt(), 2);
        QCOMPARE(o["textEnd"].toInt(), 4);
        QCOMPARE(o["pageCount"].toInt(), 5);
        QVERIFY(o["contents"].toString().contains("pageno=\"T00002_00.WQP\""));
        r = Tool({"walk", out, "first", "next", "next"});
        QCOMPARE(QString::fromUtf8(r.out).split('\n')[2], QString::fromUtf8("1 T00004_00.WQP 4/5 正文第4页"));

        const QString dob = m_dir.filePath("dob.xml");
        QCOMPARE(Tool({"extract", out, "DOB.XML", "-o", dob}).code, 0);
        QFile f(dob);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("<?xml version='1.0' encoding='GBK'?>"));
        QCOMPARE(Tool({"extract", out, "NOPE.XML"}).code, 1);

        const QString png = m_dir.filePath("page.png");
        QCOMPARE(Tool({"render", out, "T00002_00.WQP", "-o", png}).code, 0);
        QCOMPARE(QImage(png).size(), QSize(40, 50));
        // This names the packed book as its output again, so checks that read that book belong
        // above it.
        QCOMPARE(Tool({"pack", out, "A:" + contents}).code, 1); // not an image
    }

    // The reading commands apply a journal in memory only; commit writes it.
    void readingNeverWrites()
    {
        const QString book = m_dir.filePath("journaled.hvx");
        QFile::remove(book);
        QVERIFY(QFile::copy(m_book, book));
        CAnnContainer layer;
        layer.AddRectangle({2, 2}, {30, 40}, qRgb(255, 0, 0), 3);
        QByteArray layerBytes;
        QVERIFY(layer.SaveToBuffer(layerBytes));
        const QString plain = m_dir.filePath("plain.png");
        // Rendered before the journal exists, as the picture without the rectangle.
        QCOMPARE(Tool({"render", book, "T00003_00.WQP", "-o", plain}).code, 0);
        QVERIFY(JournalLayerAndDie(book, layerBytes));
        // Taken after the child has died, so a later difference can only come from the tool.
        const QByteArray before = Bytes(book);

        Run r = Tool({"info", book});
        QCOMPARE(r.code, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out).object()["pending"].toInt(), 1);
        r = Tool({"extract", book, "T00003_00.ANN"});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.out, layerBytes);
        const QString drawn = m_dir.filePath("drawn.png");
        QCOMPARE(Tool({"render", book, "T00003_00.WQP", "-o", drawn}).code, 0);
        // Image comparison also looks at the pixel format, so both are brought to one format and
        // only the drawing can make them differ.
        QVERIFY(QImage(drawn).convertToFormat(QImage::Format_RGB32) !=
                QImage(plain).convertToFormat(QImage::Format_RGB32));
        QCOMPARE(Tool({"walk", book, "first", "goto=T00003_00.WQP", "next", "last"}).code, 0);
        QCOMPARE(Bytes(book), before);

        r = Tool({"journal", "list"});
        QCOMPARE(r.code, 0);
        const QJsonObject listed = QJsonDocument::fromJson(r.out.split('\n').first()).object();
        QCOMPARE(listed["package"].toString(), QFileInfo(book).canonicalFilePath());
        QVERIFY(listed["present"].toBool());
        QCOMPARE(listed["entries"].toArray(), QJsonArray{"T00003_00.ANN"});

        r = Tool({"commit", book});
        QCOMPARE(r.code, 0);
        QVERIFY(Bytes(book) != before);
        QCOMPARE(QJsonDocument::fromJson(Tool({"info", book}).out).object()["pending"].toInt(), 0);
        QCOMPARE(Tool({"extract", book, "T00003_00.ANN"}).out, layerBytes);
        // The state folder is shared by the whole run, so this holds only while no other test
        // leaves a journal behind.
        QVERIFY(Tool({"journal", "list"}).out.isEmpty());
    }

    // Notes kept in the annotation cache while the package was read only are what the reader
    // shows: extract and info show them too.
    void cachedNotesShown()
    {
        const QString book = m_dir.filePath("cached.hvx");
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0);
        // The identifier is the link between package and cache: the cache path is derived from it.
        m.identifier = "qvxtool-cache";
        QVERIFY(TestPackages::Make(book, m, {"T00001_00.WQP", "T00002_00.WQP"}));
        const QString cache = CNotesArchive::CachePathFor(m.identifier);
        QVERIFY(QDir().mkpath(QFileInfo(cache).absolutePath()));
        CAnnContainer layer;
        layer.AddLine({1, 1}, {40, 50}, qRgb(255, 0, 0), 2);
        QByteArray layerBytes;
        QVERIFY(layer.SaveToBuffer(layerBytes));
        {
            CZipArchive archive;
            QVERIFY(archive.Create(cache));
            // The package was made with page images only, so the layer and the bookmark read back
            // below must come from the cache.
            QVERIFY(archive.PutEntry("T00001_00.ANN", layerBytes));
            QVERIFY(archive.PutEntry("BookMark.XML",
                                     "<BookMark Version=\"1.0\"><Marks><Mark Name=\"cached\" Pageno=\"T00002_00.WQP\" "
                                     "CreateTime=\"2027-01-01\"/></Marks></BookMark>"));
            QVERIFY(archive.Close());
        }
        const Run extract = Tool({"extract", book, "T00001_00.ANN"});
        QVERIFY2(extract.code == 0, extract.err.constData());
        QCOMPARE(extract.out, layerBytes);
        const Run info = Tool({"info", book});
        QCOMPARE(info.code, 0);
        QVERIFY2(info.out.contains("\"name\":\"cached\""), info.out.constData());
        // The path comes from CachePathFor and not from m_dir, so the test removes the file
        // itself.
        QVERIFY(QFile::remove(cache));
    }

    // Two contents are special: an empty one creates no file, and "build" makes a real archive
    // with a page but no DOB.XML. Other contents are written as they are.
    void infoSaysWhyNotOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "none.hvx" << QByteArray() << "no such file";
        QTest::newRow("not a zip") << "junk.hvx" << QByteArray("not an archive") << "not a readable package";
        QTest::newRow("no descriptor") << "nodob.hvx" << QByteArray("build") << "the package has no DOB.XML";
        // The content is no archive either, so this row also fixes that the file name is judged
        // before the content.
        QTest::newRow("other extension") << "book.txt" << QByteArray("x") << "not a package file name";
    }
    void infoSaysWhyNotOpen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(name);
        if (content == "build")
        {
            CZipArchive archive;
            QVERIFY(archive.Create(path));
            QVERIFY(archive.PutEntry("T00001_00.WQP", TestPackages::PageImage("x")));
            QVERIFY(archive.Close());
        }
        else if (!content.isEmpty())
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const Run r = Tool({"info", path});
        QCOMPARE(r.code, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o["open"].toBool(true), false);
        // Only the start is compared, so the tool may add detail after the reason.
        QVERIFY2(o["reason"].toString().startsWith(reason), qPrintable(o["reason"].toString()));
    }
};

QTEST_MAIN(TestQvxTool)
#include "tst_qvxtool.moc"
