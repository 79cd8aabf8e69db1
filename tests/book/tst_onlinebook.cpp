#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include <thread>

#include "book/BookFactory.h"
#include "service/CServiceLoan.h"
#include "book/CBook.h"
#include "book/CNotesArchive.h"
#include "book/COnlineHvxBook.h"
#include "book/COnlineZidEvev.h"
#include "book/platform/COnlineZipArchive.h"
#include "book/platform/CZipArchive.h"
#include "base/CReaderSettings.h"
#include "service/CPasswordStore.h"
#include "service/CServiceExchange.h"
#include "store/CBookMarkStore.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/TestPackages.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
QStringList PageNames(int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QString::asprintf("T%05d_00.WQP", i);
    return names;
}

// Answers ranged fetches from bytes in memory, with one fault switched on.
class CFakeTransport : public COnlineRangeTransport
{
public:
    enum Fault
    {
        None,
        WrongRange,   // Content-Range names other bytes than asked
        ShortBody,    // the body is shorter than the range
        DropAfterDir, // every request after the directory fails
        IgnoreRange,  // 200 with the whole body
    };
    CFakeTransport(QByteArray package, Fault fault) : m_package(std::move(package)), m_fault(fault) {}

    // A negative from asks for the end of the package, as an HTTP suffix range does. Otherwise
    // from and length name the bytes, and the fault chosen at construction decides how the reply
    // departs from them.
    Reply Fetch(qint64 from, qint64 length) override
    {
        Reply reply;
        ++m_calls;
        const qint64 size = m_package.size();
        // Opening the big archive takes two requests, the tail and the rest of the directory, so
        // calls 1 and 2 pass and call 3 is the first to fail.
        if (m_fault == DropAfterDir && m_calls > 2)
        {
            reply.transportError = true;
            reply.errorText = "connection dropped";
            return reply;
        }
        // The passed length is replaced here. With 1000 bytes, from = -300 becomes 300 bytes from
        // 700, and from = -5000 is cut to all 1000 bytes from 0.
        if (from < 0)
        {
            length = std::min(-from, size);
            from = size - length;
        }
        if (m_fault == IgnoreRange)
        {
            // The body is the slice asked for, while wholeLength and received give the full size,
            // so traffic counts as if the whole package had been sent.
            reply.status = 200;
            reply.body = m_package.mid(from, length);
            reply.wholeLength = size;
            reply.received = size;
            return reply;
        }
        reply.status = 206;
        // The shift moves both ends of the header but not the body: 100 bytes from 0 are announced
        // as 1-100 instead of 0-99. Length and body still agree, so just the position gives the
        // mismatch away.
        const qint64 shift = m_fault == WrongRange ? 1 : 0;
        reply.contentRange = QByteArray("bytes ") + QByteArray::number(from + shift) + "-" +
                             QByteArray::number(from + shift + length - 1) + "/" + QByteArray::number(size);
        reply.body = m_package.mid(from, m_fault == ShortBody ? length - 1 : length);
        reply.received = reply.body.size();
        return reply;
    }
    // The copy shares package and fault but counts its calls from 0, so under DropAfterDir it
    // answers two requests of its own before failing.
    std::unique_ptr<COnlineRangeTransport> Clone() const override
    {
        return std::make_unique<CFakeTransport>(m_package, m_fault);
    }

private:
    QByteArray m_package;
    Fault m_fault;
    int m_calls = 0;
};

// A file that cannot be opened and an empty file both give an empty array; badReplies checks for
// that before using the package.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The package with one field of name's central directory record set to value (little endian,
// four bytes at offset within the record).
QByteArray WithDirectoryField(QByteArray package, const QByteArray& name, int offset, quint32 value)
{
    for (qsizetype at = package.indexOf("PK\x01\x02"); at >= 0; at = package.indexOf("PK\x01\x02", at + 4))
        if (package.mid(at + 46, name.size()) == name)
        {
            for (int i = 0; i < 4; ++i)
                package[at + offset + i] = char((value >> (8 * i)) & 0xff);
            break;
        }
    return package;
}
// The four-byte field at offset of name's central directory record; 0 when it is not there.
quint32 DirectoryField(const QByteArray& package, const QByteArray& name, int offset)
{
    for (qsizetype at = package.indexOf("PK\x01\x02"); at >= 0; at = package.indexOf("PK\x01\x02", at + 4))
        if (package.mid(at + 46, name.size()) == name)
        {
            quint32 value = 0;
            for (int i = 0; i < 4; ++i)
                value |= quint32(quint8(package[at + offset + i])) << (8 * i);
            return value;
        }
    return 0;
}
} // namespace

class TestOnlineBook : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_dir;
    std::unique_ptr<CLibraryService> m_service;

    QString Packages() const { return m_dir.filePath("packages"); }

    static PackageMetadata Meta(const QString& identifier, int pages)
    {
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, pages, 0, 0, 0);
        m.identifier = identifier;
        return m;
    }

private slots:
    void initTestCase()
    {
        // These settings come before any service or book exists, so that paths built on the home
        // folder lead into the temporary folder and not to the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        QDir().mkpath(Packages());
        // b1 has page 2 missing; big has a central directory larger than the first fetch.
        QVERIFY(TestPackages::Make(Packages() + "/b1.qvx", Meta("ID-B1", 3), {"T00001_00.WQP", "T00003_00.WQP"}));
        QVERIFY(TestPackages::Make(Packages() + "/p1.hvx", Meta("ID-P1", 2), PageNames(2)));
        // Each of the 1500 directory records takes at least 46 bytes plus a 13-character name,
        // 88,500 bytes in all.
        QVERIFY(TestPackages::Make(Packages() + "/big.hvx", Meta("ID-BIG", 1500), PageNames(1500)));
        CServiceExchange::SetTimeouts(5, 5);
    }

    void init()
    {
        m_turns = std::make_unique<CBookTurns>();
        m_service = std::make_unique<CLibraryService>(Packages());
        QVERIFY(m_service->Start() > 0);
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/ZidEvevs").removeRecursively();
    }
    void cleanup() { m_service.reset(); }

    // The service address gets exactly one "/" before the action, with or without its own.
    void slashRule_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("rid");
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QString>("action");
        QTest::newRow("first kind, no slash") << int(KindOnlineFirst) << "b1" << false << "/readeraction?";
        QTest::newRow("first kind, slash") << int(KindOnlineFirst) << "b1" << true << "/readeraction?";
        QTest::newRow("plain kind, no slash") << int(KindOnlinePlain) << "p1" << false << "/hvxaction?";
        QTest::newRow("plain kind, slash") << int(KindOnlinePlain) << "p1" << true << "/hvxaction?";
    }
    void slashRule()
    {
        QFETCH(int, kind);
        QFETCH(QString, rid);
        QFETCH(bool, trailingSlash);
        QFETCH(QString, action);
        CScriptedPrompt prompt;
        QString base = m_service->BaseUrl();
        while (base.endsWith('/'))
            base.chop(1);
        if (trailingSlash)
            base += '/';
        auto book = MakeOnlineBook(kind, rid, base);
        QVERIFY(book->IsOpen());
        bool sawPackage = false;
        for (const QString& line : m_service->RequestLog())
        {
            QVERIFY2(!line.startsWith("GET //"), qPrintable(line));
            if (line.startsWith("GET " + action) && line.contains("verb=104") && line.contains("mode=online"))
                sawPackage = true;
        }
        QVERIFY(sawPackage);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // Opening costs the tail, the rest of the directory and the descriptor; a page one more.
    void requestCounts_data()
    {
        QTest::addColumn<QString>("rid");
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("openRequests");
        QTest::addColumn<int>("pageRequests");
        // A small package comes whole with the tail.
        QTest::newRow("package inside the tail") << "p1" << "T00002_00.WQP" << 1 << 0;
        QTest::newRow("directory beyond the tail") << "big" << "T00750_00.WQP" << 3 << 1;
    }
    void requestCounts()
    {
        QFETCH(QString, rid);
        QFETCH(QString, page);
        QFETCH(int, openRequests);
        QFETCH(int, pageRequests);
        CScriptedPrompt prompt;
        COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, rid, m_service->BaseUrl()));
        QVERIFY(book.IsOpen());
        QCOMPARE(m_service->PackageRequests(), openRequests);
        QCOMPARE(book.Traffic().requests.load(), qint64(openRequests));
        const qint64 before = book.Traffic().bytes;
        QCOMPARE(m_turns->GoTo(book, page), 1);
        QVERIFY(!m_turns->Last().image.isNull());
        QCOMPARE(m_service->PackageRequests(), openRequests + pageRequests);
        // The entry (stored, not deflated: images) and at most 1 KiB besides.
        QByteArray entry;
        CZipArchive local;
        QVERIFY(local.Open(Packages() + "/" + rid + ".hvx", CZipArchive::OpenMode::ReadOnly));
        QCOMPARE(local.ExtractFile(page, entry), 1);
        QVERIFY(book.Traffic().bytes - before <= entry.size() + 1024);
    }

    // Kinds 400 and 800 borrow and return once; the plain kind does neither.
    void returnsOnClose_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("rid");
        QTest::addColumn<int>("loans");
        QTest::newRow("first kind") << int(KindOnlineFirst) << "b1" << 1;
        QTest::newRow("plain kind") << int(KindOnlinePlain) << "p1" << 0;
    }
    void returnsOnClose()
    {
        QFETCH(int, kind);
        QFETCH(QString, rid);
        QFETCH(int, loans);
        CScriptedPrompt prompt;
        {
            auto book = MakeOnlineBook(kind, rid, m_service->BaseUrl());
            QVERIFY(book->IsOpen());
            QCOMPARE(m_service->Borrows(rid), loans);
            QCOMPARE(m_service->Loans("guest", rid), loans);
            if (loans)
                QCOMPARE(m_service->LastPackageCookie().startsWith("QVXSESSION="), true);
            book->Release();
            book->Release(); // the document may ask twice; the service hears once
        }
        QCOMPARE(m_service->Returns(rid), loans);
        QCOMPARE(m_service->Loans("guest", rid), 0);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // Two readings share one cache archive named after the identifier; an emptied bookmark list
    // leaves no bookmark entry in it.
    void cacheArchive()
    {
        CScriptedPrompt prompt;
        const QString cache = CNotesArchive::CachePathFor("ID-P1");
        QVERIFY(!QFileInfo::exists(cache));
        {
            COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "p1", m_service->BaseUrl()));
            QVERIFY(book.IsOpen());
            QVERIFY(QFileInfo(cache).isFile());
            book.BookMarks()->Add({QString::fromUtf8("第一页"), "T00001_00.WQP", "2026-12-18"});
        }
        {
            COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "p1", m_service->BaseUrl()));
            QVERIFY(book.IsOpen());
            QCOMPARE(book.BookMarks()->Items().size(), 1);
            QCOMPARE(book.BookMarks()->Items().first().name, QString::fromUtf8("第一页"));
            book.BookMarks()->RemoveByPage("T00001_00.WQP");
        }
        // An archive left with no entry is removed by its commit; one that stays has no list.
        CZipArchive archive;
        if (QFileInfo::exists(cache))
        {
            QVERIFY(archive.Open(cache, CZipArchive::OpenMode::ReadOnly));
            QVERIFY(!archive.FindFile("BookMark.XML"));
        }
        QVERIFY(prompt.Shown().isEmpty());
    }

    // A missing page answers 0, so sequencing goes past it.
    void missingPageSkipped()
    {
        CScriptedPrompt prompt;
        COnlineZidEvev book(std::make_unique<CServiceLoan>(KindOnlineFirst, "b1", m_service->BaseUrl()));
        QVERIFY(book.IsOpen());
        QCOMPARE(m_turns->GoTo(book, QString("T00002_00.WQP")), 0);
        QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
        QCOMPARE(book.GetPageNo(), 1);
        QCOMPARE(Turn(book, &CBook::GetNextPage), 1);
        QCOMPARE(book.GetPageNo(), 3);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // A refused guest is told to log in, the loan is returned, and the login dialog's answer
    // decides; a cancelled login leaves the book unopened without a further text.
    void loginLoop_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("logged in") << true;
        QTest::newRow("cancelled") << false;
    }
    void loginLoop()
    {
        QFETCH(bool, answer);
        m_service->SetGuest(false);
        m_service->AddUser("reader", "secret", 5);
        CScriptedPrompt prompt;
        if (answer)
            prompt.AnswerLogin("reader", "secret", false);
        COnlineZidEvev book(std::make_unique<CServiceLoan>(KindOnlineFirst, "b1", m_service->BaseUrl()));
        QCOMPARE(book.IsOpen(), answer);
        QCOMPARE(prompt.Shown().value(0), QString::fromUtf8("请输入用户名和密码"));
        QVERIFY(prompt.Shown().value(1).startsWith(QString::fromUtf8("登录:")));
        QCOMPARE(prompt.Shown().size(), 2);
        QCOMPARE(m_service->Loans("reader", "b1"), answer ? 1 : 0);
    }

    // A server that ignores Range still serves the book.
    void serverWithoutRanges()
    {
        m_service->SetRangeSupport(false);
        CScriptedPrompt prompt;
        COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "p1", m_service->BaseUrl()));
        QVERIFY(book.IsOpen());
        QCOMPARE(m_turns->GoTo(book, QString("T00002_00.WQP")), 1);
        QVERIFY(!m_turns->Last().image.isNull());
        QVERIFY(prompt.Shown().isEmpty());
    }

    // A page that cannot be fetched is told once, and reading goes on once the server is back.
    void fetchFailureToldOnce()
    {
        CScriptedPrompt prompt;
        COnlineHvxBook book(std::make_unique<CServiceLoan>(KindOnlinePlain, "big", m_service->BaseUrl()));
        QVERIFY(book.IsOpen());
        m_service->AddFault({"big", "104", "status500", 0});
        QCOMPARE(m_turns->GoTo(book, QString("T01000_00.WQP")), -1);
        QCOMPARE(m_turns->GoTo(book, QString("T01000_00.WQP")), -1);
        QCOMPARE(prompt.Shown(), QStringList{QString::fromUtf8("无法读取图书页面数据！")});
        m_service->ClearFaults();
        QCOMPARE(m_turns->GoTo(book, QString("T01000_00.WQP")), 1);
    }

    // Replies that do not match the request end in a failure, never in wrong bytes.
    void badReplies_data()
    {
        // The first two faults already spoil the first reply, so Open must refuse. The other two
        // let it obtain a complete directory.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("opens");
        QTest::newRow("wrong Content-Range") << int(CFakeTransport::WrongRange) << false;
        QTest::newRow("short body") << int(CFakeTransport::ShortBody) << false;
        QTest::newRow("dropped after the directory") << int(CFakeTransport::DropAfterDir) << true;
        QTest::newRow("range ignored") << int(CFakeTransport::IgnoreRange) << true;
    }
    // A directory that lies about an entry: the entry cannot be read, the others still can.
    void lyingDirectory_data()
    {
        // The offsets are those of a ZIP central directory record: 20 compressed size, 24
        // uncompressed size, 42 local header position. 0xFFFFFFF0 stays below 0xFFFFFFFF, the mark
        // that sends a reader to the Zip64 field.
        QTest::addColumn<int>("offset");
        QTest::addColumn<quint32>("value");
        QTest::newRow("size of 4 GiB") << 24 << quint32(0xFFFFFFF0);
        QTest::newRow("compressed size of 4 GiB") << 20 << quint32(0xFFFFFFF0);
        QTest::newRow("local header past the end") << 42 << quint32(0x7FFFFFF0);
    }
    void lyingDirectory()
    {
        QFETCH(int, offset);
        QFETCH(quint32, value);
        const QByteArray package =
            WithDirectoryField(ReadAll(Packages() + "/big.hvx"), "T00700_00.WQP", offset, value);
        COnlineZipArchive archive;
        // Opening must succeed in spite of the false value, which matters only once that entry is
        // read.
        QVERIFY(archive.Open(std::make_unique<CFakeTransport>(package, CFakeTransport::None)));
        QByteArray data;
        QCOMPARE(archive.ExtractFile("T00700_00.WQP", data), -1);
        QVERIFY(data.isEmpty());
        QCOMPARE(archive.ExtractFile("T00701_00.WQP", data), 1);
    }

    // Online entries are bounded as on disk, by what the directory declares and before a byte
    // is fetched or inflated: documents 64 MiB, pages 256 MiB, and no entry inflating more than
    // 1000 times its compressed size.
    void declaredSizeBounds_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<qint64>("declared"); // -1: 1001 times the compressed size
        QTest::addColumn<bool>("refused");
        QTest::newRow("descriptor of 100 MiB") << QByteArray("DOB.XML") << qint64(100) * 1024 * 1024 << true;
        QTest::newRow("page of 300 MiB") << QByteArray("T00700_00.WQP") << qint64(300) * 1024 * 1024 << true;
        QTest::newRow("page inflating 1001:1") << QByteArray("T00700_00.WQP") << qint64(-1) << true;
    }
    void declaredSizeBounds()
    {
        QFETCH(QByteArray, entry);
        QFETCH(qint64, declared);
        QFETCH(bool, refused);
        QByteArray package = ReadAll(Packages() + "/big.hvx");
        const quint32 compressed = DirectoryField(package, entry, 20);
        QVERIFY(compressed > 0);
        package = WithDirectoryField(package, entry, 24, declared < 0 ? compressed * 1001 : quint32(declared));
        COnlineZipArchive archive;
        QVERIFY(archive.Open(std::make_unique<CFakeTransport>(package, CFakeTransport::None)));
        const qint64 requests = archive.Traffic()->requests;
        QByteArray data;
        QCOMPARE(archive.ExtractFile(QString::fromLatin1(entry), data), refused ? -1 : 1);
        QVERIFY(archive.LastError().contains("过大"));
        QCOMPARE(archive.Traffic()->requests.load(), requests);
        // A reader of another thread (reading ahead) is held to the same bounds.
        const QString key = COnlineZipArchive::RegisterSource(archive);
        std::thread([&] { QCOMPARE(COnlineZipArchive::ReadSource(key, QString::fromLatin1(entry), data), -1); }).join();
        COnlineZipArchive::UnregisterSource(key);
        QCOMPARE(archive.ExtractFile("T00701_00.WQP", data), 1);
    }

    void badReplies()
    {
        QFETCH(int, fault);
        QFETCH(bool, opens);
        const QByteArray package = ReadAll(Packages() + "/big.hvx");
        QVERIFY(!package.isEmpty());
        COnlineZipArchive archive;
        QCOMPARE(archive.Open(std::make_unique<CFakeTransport>(package, CFakeTransport::Fault(fault))), opens);
        if (!opens)
            return;
        QByteArray data;
        // Opening has used calls 1 and 2, so under DropAfterDir this read is call 3 and fails.
        const int expected = fault == CFakeTransport::DropAfterDir ? -1 : 1;
        QCOMPARE(archive.ExtractFile("T01500_00.WQP", data), expected);
        if (expected == 1)
        {
            CZipArchive local;
            QByteArray want;
            QVERIFY(local.Open(Packages() + "/big.hvx", CZipArchive::OpenMode::ReadOnly));
            QCOMPARE(local.ExtractFile("T01500_00.WQP", want), 1);
            QCOMPARE(data, want);
        }
        // An unknown name is settled from the directory already in memory, so the answer is 0 even
        // after the connection has dropped.
        QCOMPARE(archive.ExtractFile("NOPE.WQP", data), 0);
    }
};

// The Q_OBJECT class is defined in a source file, so its generated moc code has to be included
// after it; without that the program would not link.
QTEST_MAIN(TestOnlineBook)
#include "tst_onlinebook.moc"
