/*
 * Follows a book link from the HTTP reply that carries a descriptor, through the parsing of that
 * descriptor, to the document opened from it. Replies come from a small local server with a
 * settable header or from a library service run over packages built in initTestCase; other
 * descriptors are written straight to disk. Messages meant for the user are collected by a
 * scripted prompt and compared as text. The document tests rely on the book folder set once at the
 * start, while servers, prompts and documents are made anew in each test.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <httplib.h>
#include <thread>

#include "book/CBook.h"
#include "document/CBookDescriptorFile.h"
#include "document/CReaderDoc.h"
#include "base/CReaderSettings.h"
#include "service/CLoanStore.h"
#include "service/CServiceExchange.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
// Answers every request with one header line of the test's choice and a fixed body.
class CHeaderServer
{
public:
    // Binds before the thread starts, so the port is known as soon as the constructor returns. The
    // loop then waits until the server is listening, so that neither a first request nor an early
    // stop can come too soon.
    CHeaderServer()
    {
        m_server.Get(".*",
                     [this](const httplib::Request&, httplib::Response& response)
                     {
                         // Requests are handled on the server's own threads while the test sets
                         // the header from its thread.
                         std::lock_guard lock(m_mutex);
                         response.set_header("Content-Disposition", m_disposition);
                         response.set_content(
                             "<qvz><bookid>b1</bookid><startpage>3</startpage><url>http://x/</url>"
                             "<booktype>12</booktype></qvz>",
                             "text/xml");
                     });
        // The system picks a free port, so tests running side by side do not collide.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop makes listen_after_bind return, which lets join finish. The thread must be joined
    // before its member is destroyed, or the program would be terminated.
    ~CHeaderServer()
    {
        m_server.stop();
        m_thread.join();
    }
    // Takes effect from the next request on; the server need not be restarted.
    void SetDisposition(const std::string& value)
    {
        std::lock_guard lock(m_mutex);
        m_disposition = value;
    }
    QString Url() const { return QString("http://127.0.0.1:%1/qvz/b1").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_disposition;
    int m_port = 0;
};
} // namespace

class TestDescriptorLookup : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_home;
    QTemporaryDir m_packages;

    // Opening for writing empties an existing file, so the rows of read can reuse one name. The
    // file is closed when the function returns, so the text is on disk before the caller uses the
    // path.
    QString WriteDescriptor(const QString& name, const QByteArray& text)
    {
        const QString path = m_home.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Must come before WriteBookFolder below, which would otherwise write to the real user
        // profile.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        // The base name of each package is the book id used in the links, such as "first" in
        // qvz/first. The three extensions give the three kinds that documentByBookType tells
        // apart.
        QVERIFY(CPackageBuilder()
                    .Metadata("三国演义", "罗贯中", "")
                    .Sections(1, 0, 0, 1, 4, 0, 1, 0)
                    .Write(m_packages.filePath("first.qvx")));
        QVERIFY(CPackageBuilder()
                    .Metadata("水浒传", "施耐庵", "")
                    .Sections(1, 0, 0, 1, 4, 0, 1, 0)
                    .Write(m_packages.filePath("plain.hvx")));
        QVERIFY(CPackageBuilder().Metadata("红楼梦", "", "").Write(m_packages.filePath("pdf.kvx")));
        QDir().mkpath(m_home.filePath("books"));
        CReaderSettings::WriteBookFolder(m_home.filePath("books"));
        CServiceExchange::SetTimeouts(5, 1);
    }

    // "ok" is the return value of Read, 1 or 0. The numbers are checked for failed reads as well,
    // which shows what the fields hold then.
    void read_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("startPage");
        QTest::addColumn<int>("bookType");
        QTest::newRow("one element per line, joined")
            << QByteArray("<?xml "
                          "version=\"1.0\"?><qvz><bookid>b</bookid><startpage>12</"
                          "startpage><url>http://s/</url><booktype>2</booktype></qvz>")
            << 1 << 12 << 2;
        QTest::newRow("empty start page")
            << QByteArray(
                   "<qvz><bookid>b</bookid><startpage/><url>u</url><booktype>0</booktype></qvz>")
            << 1 << 0 << 0;
        // The same leading-number rule applies to both fields: "abc" gives 0 and "7x" gives 7, and
        // neither makes the read fail.
        QTest::newRow("letters give 0")
            << QByteArray("<qvz><bookid>b</bookid><startpage>abc</startpage><url>u</"
                          "url><booktype>7x</booktype></qvz>")
            << 1 << 0 << 7;
        // A missing element fails the read, but the start page found before that is still filled
        // in.
        QTest::newRow("no booktype")
            << QByteArray("<qvz><bookid>b</bookid><startpage>4</startpage><url>u</url></qvz>") << 0
            << 4 << 0;
        QTest::newRow("not xml") << QByteArray("<qvz><bookid>b") << 0 << 0 << 0;
        // Here the complete descriptor is followed by a broken tag. The text as a whole is not
        // well formed, so even the values 1 and 2 in front of the break are not taken over.
        QTest::newRow("split start tag")
            << QByteArray("<qvz><bookid>b</bookid><startpage>1</startpage><url>u</url><booktype>2</"
                          "booktype></qvz><qvz")
            << 0 << 0 << 0;
    }
    void read()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, ok);
        QFETCH(int, startPage);
        QFETCH(int, bookType);
        CBookDescriptorFile descriptor;
        QCOMPARE(descriptor.Read(WriteDescriptor("read.qvz", text)), ok);
        QCOMPARE(descriptor.startPage, startPage);
        QCOMPARE(descriptor.bookType, bookType);
    }

    // An empty name stands for a refused reply. A different extension is replaced by .qvz, while a
    // name with no dot, with a path separator, with a NUL or of excessive length is turned down
    // altogether.
    void fileNameRule_data()
    {
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QString>("name");
        QTest::newRow(".qvz") << QByteArray("attachment; filename=b1.qvz") << "b1.qvz";
        QTest::newRow("other extension") << QByteArray("attachment; filename=b1.txt") << "b1.qvz";
        QTest::newRow("no dot") << QByteArray("attachment; filename=b1") << "";
        QTest::newRow("parent folder") << QByteArray("attachment; filename=../../etc/x.qvz") << "";
        QTest::newRow("separator") << QByteArray("attachment; filename=a/b.qvz") << "";
        // The length is given explicitly because a QByteArray made from a plain C string would end
        // at the embedded NUL. sizeof counts that NUL and the closing one, and the -1 drops the
        // latter.
        QTest::newRow("NUL") << QByteArray("attachment; filename=a\0b.qvz",
                                           sizeof("attachment; filename=a\0b.qvz") - 1)
                             << "";
        QTest::newRow("10,000 characters")
            << "attachment; filename=" + QByteArray(10000, 'n') + ".qvz"
            << "";
    }
    void fileNameRule()
    {
        QFETCH(QByteArray, disposition);
        QFETCH(QString, name);
        CHeaderServer server;
        server.SetDisposition(disposition.toStdString());
        QString file;
        // The return value and the name are tied together: true exactly when the row expects a
        // file name.
        QCOMPARE(CReaderDoc::GetTargetQVZ(server.Url(), file), !name.isEmpty());
        if (name.isEmpty())
            return;
        QCOMPARE(QFileInfo(file).fileName(), name);
        // The file must not land in the folder the program happens to run in.
        QVERIFY(!file.startsWith(QDir::currentPath()));
        CBookDescriptorFile descriptor;
        // Reading the file back shows that the reply's body was saved, since 3 is the start page
        // the server sends.
        QCOMPARE(descriptor.Read(file), 1);
        QCOMPARE(descriptor.startPage, 3);
        QVERIFY(QFile::remove(file));
    }

    // Separates two sorts of failure. A reply that is an error status or a redirect gives false,
    // whereas a server that cannot be reached raises CInternetError, so callers have to handle
    // both.
    void statusAndTransport()
    {
        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        service.AddFault(QString("first:qvz:status500"));
        QString file;
        QVERIFY(!CReaderDoc::GetTargetQVZ(service.BaseUrl() + "qvz/first?type=2", file));
        // Without this the status 500 fault would still be set and could hide what the redirect
        // does.
        service.ClearFaults();
        service.AddFault(QString("first:qvz:redirect"));
        QVERIFY(!CReaderDoc::GetTargetQVZ(service.BaseUrl() + "qvz/first?type=2", file));
        // The address is taken while the service is still running, then used once nothing listens
        // there.
        const QString base = service.BaseUrl();
        service.Stop();
        QVERIFY_THROWS_EXCEPTION(CInternetError,
                                 CReaderDoc::GetTargetQVZ(base + "qvz/first", file));
    }

    // The type in the link selects both the way of opening and the kind: 0, 11 and 21 read online,
    // 2 and 12 download, and the unlisted 99 is treated like 0. A kind of 0 means that no book is
    // open afterwards, and "shown" lists the messages expected on the way.
    void documentByBookType_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("kind");
        QTest::newRow("0 online") << "first" << 0 << QStringList{} << int(KindOnlineFirst);
        QTest::newRow("11 online plain") << "plain" << 11 << QStringList{} << int(KindOnlinePlain);
        QTest::newRow("21 online pdf") << "pdf" << 21 << QStringList{} << int(KindOnlinePdf);
        QTest::newRow("99 default online") << "first" << 99 << QStringList{} << int(KindOnlineFirst);
        QTest::newRow("0 online, not on the service")
            << "nosuch" << 0 << QStringList{"找不到这本书，请与管理员联系", "打开在线图书失败"} << 0;
        QTest::newRow("2 download") << "first" << 2 << QStringList{} << int(KindLocalFirst);
        QTest::newRow("12 download plain") << "plain" << 12 << QStringList{} << int(KindLocalPlain);
    }
    void documentByBookType()
    {
        QFETCH(QString, book);
        QFETCH(int, type);
        QFETCH(QStringList, shown);
        QFETCH(int, kind);
        CLibraryService service(m_packages.path());
        QVERIFY(service.Start() > 0);
        CScriptedPrompt prompt;
        CReaderDoc doc;
        // A "qvx-book://" link arrives without its scheme.
        const QString link =
            QString("%1qvz/%2?type=%3&start=2").arg(service.BaseUrl().mid(7), book).arg(type);
        // True means the link was dealt with, not that a book was opened: the row for "nosuch"
        // returns true as well.
        QVERIFY(doc.OnOpenDocument(link));
        QCOMPARE(prompt.Shown(), shown);
        QCOMPARE(doc.HasOpenBook(), kind != 0);
        if (kind == 0)
            return;
        QCOMPARE(doc.bookKind, kind);
        // The start=2 of the link arrives as the name of a page entry, with the number padded to
        // five digits.
        QCOMPARE(doc.startPageEntry, QString("T00002_00.WQP"));
        if (kind == KindOnlineFirst || kind == KindOnlinePlain || kind == KindOnlinePdf)
        {
            // Read where it is; closing gives the loan back (the plain kind has none).
            QCOMPARE(doc.isOnline, 1);
            QCOMPARE(doc.bookKey, book);
            QCOMPARE(doc.GetBookLocation(), service.BaseUrl());
            QCOMPARE(service.Loans("guest", book), kind == KindOnlinePlain ? 0 : 1);
            // Loans are counted before and after the close. For "first" they go from 1 to 0 with
            // one return; for "plain" they are 0 both times, so the return count is checked too.
            doc.CloseDocument();
            QCOMPARE(service.Loans("guest", book), 0);
            QCOMPARE(service.Returns(book), kind == KindOnlinePlain ? 0 : 1);
            return;
        }
        // The file is named after the book id, and the extension follows the type: type 12 on
        // "plain" gives plain.hvx, type 2 on "first" gives first.qvx.
        QCOMPARE(doc.GetBookLocation(),
                 m_home.filePath("books") + "/" + book + (type == 12 ? ".hvx" : ".qvx"));
        QCOMPARE(doc.DownloadedId(), book);
        // The loan stays known, so the shelf can give the book back.
        const auto loan = CLoanStore::Find(doc.GetBookLocation());
        QVERIFY(loan);
        QCOMPARE(loan->bookId, book);
        QCOMPARE(loan->service, service.BaseUrl());
        // A downloaded plain book does hold a loan, unlike the same book read online.
        QCOMPARE(service.Loans("guest", book), 1);
        doc.CloseDocument();
    }

    void failedLinks()
    {
        CHeaderServer server;
        server.SetDisposition("attachment");
        CScriptedPrompt prompt;
        CReaderDoc doc;
        // Links arrive without their scheme.
        QVERIFY(doc.OnOpenDocument(server.Url().mid(7)));
        QCOMPARE(prompt.Shown(), QStringList{"获取服务器信息失败。\n" + server.Url()});
        QVERIFY(!doc.HasOpenBook());
        // Shown collects messages until it is cleared, so the next comparison would otherwise see
        // the first one too.
        prompt.Clear();
        QVERIFY(doc.OnOpenDocument("127.0.0.1:1/qvz/b1"));
        QCOMPARE(prompt.Shown(), QStringList{"获取服务器信息失败。\nhttp://127.0.0.1:1/qvz/b1\n"
                                             "无法连接图书馆服务器（127.0.0.1:1：连接被拒绝或网络不通）"});
        QCOMPARE(doc.isBookOpen, 0);
    }

    // The bad descriptor has just a book id, so reading it fails and the file stays. The good one
    // is read in full and is deleted even though the book it names cannot be opened afterwards.
    void descriptorFileIsDeletedOnlyAfterRead()
    {
        CScriptedPrompt prompt;
        CReaderDoc doc;
        const QString bad = WriteDescriptor("bad.qvz", "<qvz><bookid>b</bookid></qvz>");
        doc.OnOpenDocument(bad);
        QCOMPARE(prompt.Shown(), QStringList{"打开图书信息文件失败"});
        QVERIFY(QFile::exists(bad));
        prompt.Clear();
        const QString good = WriteDescriptor(
            "good.qvz", "<qvz>\n<bookid>b</bookid>\n<startpage>0</startpage>\n<url>http://"
                        "127.0.0.1:1/</url>\n<booktype>0</booktype>\n</qvz>\n");
        doc.OnOpenDocument(good);
        // No service there: the borrow's network error, then the kind's failure.
        QCOMPARE(prompt.Shown().size(), 2);
        QCOMPARE(prompt.Shown().last(), QString("打开在线图书失败"));
        QVERIFY(!QFile::exists(good));
        QVERIFY(doc.startPageEntry.isEmpty());
    }
};

QTEST_MAIN(TestDescriptorLookup)
#include "tst_descriptorlookup.moc"
