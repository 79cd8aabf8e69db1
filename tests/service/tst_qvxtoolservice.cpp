/*
 * Runs the command-line tool as a separate process against a library service inside the test, and
 * compares its exit code and printed text. Tool() starts it with a home folder of the test's own,
 * and this process is pointed at the same folder, so both sides see one profile and one set of
 * saved logins. That set lives on from test to test, which is why the tests that save a login
 * delete it again before they end. Exit code 0 stands for success, 1 for a request that failed and
 * 2 for a command refused as given.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "book/platform/CZipArchive.h"

#include "base/CReaderSettings.h"
#include "service/CPasswordStore.h"
#include "tests/support/PdfPages.h"
#include "tests/support/TestPackages.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
struct Run
{
    // Stays -1 when the tool could not be started or did not finish in time, which no expected
    // code matches.
    int exitCode = -1;
    QString out;
    QString err;
};
} // namespace

class TestQvxToolService : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // Holds only b1.qvx; the online tests serve folders of their own.
    QTemporaryDir m_packages;

    // Runs the tool to its end and collects both outputs. The result is an empty Run if it takes
    // longer than 60 seconds.
    Run Tool(const QStringList& args, const QByteArray& input = {})
    {
        QProcess process;
        // Starts from the full environment, so that the tool still finds what it needs to run, and
        // replaces only the places where settings and runtime files go.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("QVX_LOG_QUIET", "1");
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        process.setProcessEnvironment(env);
        process.start(QVXTOOL_PATH, args);
        process.write(input);
        // Ends the tool's standard input. Without it a command that reads an answer or a password
        // would wait for more until the time runs out; with no input given it meets the end at
        // once.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    // Qt's test mode would hold for this process only, while the environment reaches the child
    // processes as well. It must be set before anything here opens the profile.
    void initTestCase()
    {
        // This process reads and writes the same profile as the tools it starts.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
        QFile package(m_packages.filePath("b1.qvx"));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(QByteArray(2500, 'p'));
    }

    void descriptor()
    {
        const QString path = m_home.filePath("d.qvz");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The quotation mark in the book id is there for the output, which must write it as \" to
        // remain valid JSON.
        file.write("<qvz><bookid>b\"1</bookid><startpage>5</startpage><url>http://s/</"
                   "url><booktype>22</booktype></qvz>");
        file.close();
        Run run = Tool({"descriptor", path});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(
            run.out,
            QString(
                "{\"booktype\":22,\"startpage\":5,\"url\":\"http://s/\",\"bookid\":\"b\\\"1\"}\n"));
        run = Tool({"descriptor", m_home.filePath("missing.qvz")});
        QCOMPARE(run.exitCode, 1);
        // Only the last line of standard error is compared, since other lines may come before it.
        QCOMPARE(run.err.trimmed().split('\n').last(), QString("打开图书信息文件失败"));

        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        // The descriptor may also be an address: the service builds it from the query, so type=2
        // and start=7 come back as booktype and startpage.
        run = Tool({"descriptor", service.BaseUrl() + "qvz/b1?type=2&start=7"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QString("{\"booktype\":2,\"startpage\":7,\"url\":\"%1\",\"bookid\":\"b1\"}\n")
                     .arg(service.BaseUrl()));
    }

    void downloadLoginAndPasswords()
    {
        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        service.SetGuest(false);
        service.AddUser("reader", "secret", 5);
        const QString books = m_home.filePath("books");
        const QStringList base{"download", "--service", service.BaseUrl(), "--rid", "b1",
                               "--kind",   "qvx",       "--dir",           books};

        // Without --user there is nobody to answer the login, which counts as cancelled: exit code
        // 1 and both messages on standard output.
        Run run = Tool(base);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString("login: 请输入用户名和密码\nmessage: 读者取消操作\n"));

        run =
            Tool(base + QStringList{"--user", "reader", "--password", "secret", "--save-password"});
        QCOMPARE(run.exitCode, 0);
        // The login line appears here too: the first borrow goes out as guest, is refused, and
        // only then are the given name and password used.
        QCOMPARE(run.out, QString("login: 请输入用户名和密码\nstored: %1/b1.qvx\n").arg(books));
        QVERIFY(run.err.contains("警告：--password 给出的密码在 ps 中对本机所有用户可见"));
        QCOMPARE(QFileInfo(books + "/b1.qvx").size(), qint64(2500));

        run = Tool({"passwords", "list"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out,
                 QString("{\"server\":\"%1\",\"user\":\"reader\"}\n").arg(service.BaseUrl()));
        QVERIFY(!run.out.contains("secret"));

        // The saved login is used without asking.
        run = Tool(base);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith("stored: "));

        // delete asks and reads the answer: none or "n" keeps the logins, --yes does not ask.
        for (const QByteArray& answer : {QByteArray(), QByteArray("n\n")})
        {
            run = Tool({"passwords", "delete"}, answer);
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.out, QString("message: 确认要删除吗？\n"));
            QCOMPARE(Tool({"passwords", "list"}).out.count('\n'), 1);
        }
        run = Tool({"passwords", "delete"}, "y\n");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Tool({"passwords", "list"}).out, QString());
        // The "y" above removed the login, so it is saved once more to give --yes something to
        // delete.
        run = Tool(base + QStringList{"--user", "reader", "--password", "secret", "--save-password"});
        QCOMPARE(run.exitCode, 0);
        run = Tool({"passwords", "delete", "--yes"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(Tool({"passwords", "list"}).out, QString());
    }

    // The password from a file or standard input; without a terminal, --user alone is refused
    // rather than sent empty.
    void downloadPasswordSources()
    {
        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        service.SetGuest(false);
        service.AddUser("reader", "secret", 5);
        const QString books = m_home.filePath("books2");
        const QStringList base{"download", "--service", service.BaseUrl(), "--rid", "b1", "--kind",
                               "qvx",      "--dir",     books,             "--user", "reader"};
        const QString file = m_home.filePath("password.txt");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The line end is not part of the password, as the login only succeeds with plain
        // "secret".
        out.write("secret\n");
        out.close();
        Run run = Tool(base + QStringList{"--password-file", file});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(!run.err.contains("警告"));
        run = Tool(base + QStringList{"--password-file", "-"}, "secret\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // A wrong password fails, which shows that the one from standard input is really used and
        // that no saved login steps in.
        run = Tool(base + QStringList{"--password-file", "-"}, "wrong\n");
        QCOMPARE(run.exitCode, 1);
        QProcess probe;
        // Finds out whether this process has a controlling terminal, by trying to open it. With
        // one, the tool could ask there and wait for somebody to type, so the check for the
        // refusal is made only without.
        probe.start("sh", {"-c", "exec 3</dev/tty"});
        probe.waitForFinished();
        if (probe.exitCode() != 0)
        {
            run = Tool(base);
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.err.contains("没有终端可以输入密码"));
        }
    }

    // Two runs that overlap keep both logins: each writes only its own change, merged into the
    // store as it is on disk then. Listing writes nothing.
    void overlappingSavesKeepBoth()
    {
        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        service.SetGuest(false);
        service.AddUser("reader", "secret", 5);
        {
            // This store must be opened before the tool runs and closed after it, so that it knows
            // nothing of the login saved in between. If it wrote back its own list as a whole,
            // that login would be lost.
            CPasswordStore window; // read before the other run saves
            window.AddOrUpdate({"http://other.example/", "me", PasswordDigest("x")});
            const Run run = Tool({"download", "--service", service.BaseUrl(), "--rid", "b1", "--kind", "qvx", "--dir",
                                  m_home.filePath("books3"), "--user", "reader", "--password-file", "-",
                                  "--save-password"},
                                 "secret\n");
            QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        }
        const QString profile = CReaderSettings::OpenProfile()->fileName();
        QFile before(profile);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        // The time is kept along with the bytes, because rewriting the same content would leave
        // the bytes equal and still be a write.
        const QDateTime stamp = QFileInfo(profile).lastModified();
        const Run run = Tool({"passwords", "list"});
        // Exactly two lines, which relies on the tests before this one having left no login
        // behind.
        QCOMPARE(run.out.count('\n'), 2);
        QVERIFY(run.out.contains("http://other.example/"));
        QVERIFY(run.out.contains(service.BaseUrl()));
        QFile after(profile);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        QCOMPARE(QFileInfo(profile).lastModified(), stamp);
        // Leaves the shared profile without logins for whatever runs next.
        QVERIFY(Tool({"passwords", "delete", "--yes"}).exitCode == 0);
    }

    // An online book in place of PACKAGE: the book's own output, then its traffic on standard
    // error; the borrowed first kind is returned at exit.
    void onlineBook()
    {
        QTemporaryDir folder;
        QVERIFY(TestPackages::Make(folder.filePath("ob.qvx"), TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP"}));
        CLibraryService service(folder.path());
        QVERIFY(service.Start() > 0);
        const QStringList online = {"--online", service.BaseUrl(), "--rid", "ob", "--kind", "400"};
        Run run = Tool(QStringList{"info"} + online);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.startsWith("{\"open\":true,\"kind\":400,"));
        // Anchored at the end, so the traffic must be the last line on standard error, after
        // anything else written there.
        const QRegularExpressionMatch traffic =
            QRegularExpression("requests: (\\d+) bytes: (\\d+)\n$").match(run.err);
        QVERIFY2(traffic.hasMatch(), qPrintable(run.err));
        // The tool's own count must agree with the service's. This is checked after the first run
        // because the service goes on counting through the later ones.
        QCOMPARE(traffic.captured(1).toInt(), service.PackageRequests());
        QVERIFY(traffic.captured(2).toLongLong() > 0);
        // One return and no open loan: the tool borrowed the book as guest and gave it back before
        // it ended.
        QCOMPARE(service.Returns("ob"), 1);
        QCOMPARE(service.Loans("guest", "ob"), 0);

        run = Tool(QStringList{"walk"} + online + QStringList{"first", "next"});
        QCOMPARE(run.exitCode, 0);
        // One line per step, each beginning with the number and name of the page reached.
        QCOMPARE(run.out.count('\n'), 2);
        QVERIFY(run.out.startsWith("1 T00001_00.WQP"));

        // A page of the online book rendered through the page loader, as the package holds it;
        // a page the package lacks is said so.
        const QString png = folder.filePath("t2.png");
        run = Tool(QStringList{"render"} + online + QStringList{"T00002_00.WQP", "-o", png});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        CZipArchive package;
        QByteArray stored;
        // The expected picture is taken straight from the package file, without the service or the
        // page loader, so the two ways of reading check each other.
        QVERIFY(package.Open(folder.filePath("ob.qvx"), CZipArchive::OpenMode::ReadOnly));
        QCOMPARE(package.ExtractFile("T00002_00.WQP", stored), 1);
        const QImage expected = QImage::fromData(stored).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!expected.isNull());
        // Both pictures are brought to the same pixel format first, since QImage compares formats
        // as well as pixels.
        QCOMPARE(QImage(png).convertToFormat(QImage::Format_RGB32), expected);
        run = Tool(QStringList{"render"} + online + QStringList{"T00009_00.WQP", "-o", png});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("no such entry: T00009_00.WQP"), qPrintable(run.err));
        // --online without --rid names no book, so the command is refused with 2 and not with the
        // 1 of a failed request.
        QCOMPARE(Tool(QStringList{"info", "--online", service.BaseUrl(), "--kind", "400"}).exitCode, 2);
    }

    // The text commands of PDF-kind books read an online book as they read a package.
    void onlinePdfBookText()
    {
        QTemporaryDir folder;
        // Two pages of text: the first has three characters, the second mixes Chinese with the
        // word "Reader". The checks below count and search exactly these.
        QVERIFY(PdfPages::MakePackage(folder.filePath("pb.kvx"), {{"第一页"}, {"第二页 Reader"}}));
        CLibraryService service(folder.path());
        QVERIFY(service.Start() > 0);
        const QStringList online = {"--online", service.BaseUrl(), "--rid", "pb", "--kind", "800"};
        Run run = Tool(QStringList{"text"} + online + QStringList{"T00002_00.WQP"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains("第二页"), qPrintable(run.out));
        QVERIFY(run.err.contains("requests: "));
        run = Tool(QStringList{"chars"} + online + QStringList{"T00001_00.WQP"});
        QCOMPARE(run.exitCode, 0);
        // One line for each character of the first page, 第一页.
        QCOMPARE(run.out.count('\n'), 3);
        // Typed in lower case while the page has "Reader": the search ignores case and prints the
        // page name first, followed by a tab.
        run = Tool(QStringList{"search"} + online + QStringList{"reader"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY(run.out.startsWith("T00002_00.WQP\t"));
        // Finding nothing is reported through exit code 1, so a script can tell it from a hit.
        QCOMPARE(Tool(QStringList{"search"} + online + QStringList{"不在书里"}).exitCode, 1);
    }
};

QTEST_MAIN(TestQvxToolService) // test packages draw their page images
#include "tst_qvxtoolservice.moc"
