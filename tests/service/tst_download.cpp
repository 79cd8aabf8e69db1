/*
 * Runs DownBook against a library service started inside the test process and checks what the
 * reader is shown, what lands in the book folder and what the service has counted. A test sets up
 * users or faults on the service, queues answers in a CScriptedPrompt, builds a job and calls
 * DownBook, which gives 1 for a stored package and 0 otherwise. The prompt has to exist before the
 * download, since it supplies the answers and records the messages. The packages are written once
 * for the whole run; the book folder, the service and the saved logins start afresh for every
 * test.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "base/CReaderSettings.h"
#include "service/CDownBook.h"
#include "service/CPasswordStore.h"
#include "service/CServiceExchange.h"
#include "tests/support/CScriptedPrompt.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
// Stands in for the progress display and can cancel from inside the download: the flag is raised
// while SetPosition is still running, so cancellation falls at a known byte position rather than
// at a moment that depends on timing. DownBook gets a pointer into this object through CancelFlag,
// so the object must outlive the call.
class CRecordingProgress final : public CProgress
{
public:
    void SetRange(qint64 maximum) override { range = maximum; }
    void SetPosition(qint64 position) override
    {
        positions.append(position);
        // The comparison is "at or past", because positions come in steps and may jump over the
        // chosen value. With cancelAt 0 the first report already cancels. Nothing lowers the flag
        // again, so a cancelled object cannot serve a second download.
        if (cancelAt >= 0 && position >= cancelAt)
            cancel = true;
    }
    const std::atomic_bool* CancelFlag() const override { return &cancel; }

    qint64 range = -1;
    QList<qint64> positions;
    qint64 cancelAt = -1; // the position at which the reader cancels; -1 never

    std::atomic_bool cancel{false};
};

// Bytes that differ from one kilobyte to the next, so a piece written in the wrong place shows.
QByteArray Scrambled(int size)
{
    // The generator fills whole 32-bit words, size / 4 of them; up to three bytes at the end of
    // another size would stay zero. kLarge is a multiple of four, so its bytes are all filled.
    QByteArray bytes(size, '\0');
    // The fixed seed makes two calls of the same size give equal bytes; largePackage relies on
    // this when it builds the expected content a second time.
    QRandomGenerator random(22);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A simple pattern that repeats every 256 bytes, so one kilobyte looks like the next. That is
// enough for checks of size and arrival; a test for misplaced pieces needs Scrambled.
QByteArray Bytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xff);
    return bytes;
}

// A failed QVERIFY here leaves only this helper: the test is marked as failed, but the caller runs
// on. The bytes reach the disk when the QFile is destroyed at the end.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

// 9437484 bytes: 9216 whole kilobytes and 300 bytes over, so the last piece is a partial one.
constexpr int kLarge = 9 * 1024 * 1024 + 300;

class TestDownload : public QObject
{
    Q_OBJECT
private:
    // Shared by the whole run and only read by the services started over it, so tests must not
    // change it.
    QTemporaryDir m_packages;
    QTemporaryDir* m_books = nullptr;
    CLibraryService* m_service = nullptr;

    // Builds a job as a caller would before any login: no user, password or cookie is set here, so
    // what the tests later read from those fields came from elsewhere. The job is passed to
    // DownBook by name because the download writes results back into it. Needs the folder and
    // service made by init().
    CDownBookJob Job(const QString& bookId, ServiceRequests::Kind kind = ServiceRequests::FirstKind)
    {
        CDownBookJob job;
        job.bookFolder = m_books->path();
        job.serviceAddress = m_service->BaseUrl().chopped(1); // the worker adds the "/"
        job.bookId = bookId;
        job.kind = kind;
        return job;
    }
    // Spells out the expected path by hand instead of asking the job, so that storedKinds can
    // check GetPackagePath against it.
    QString Stored(const QString& bookId, const QString& ext = ".qvx") const
    {
        return m_books->path() + "/" + bookId + ext;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first use of the profile, which init() makes: it moves the
        // standard locations to test folders, apart from those of the user running the tests.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_packages.isValid());
        Write(m_packages.filePath("b2500.qvx"), Bytes(2500));
        // 307200 bytes; the stall row in failures_data expects this total in its message, with
        // half of it received.
        Write(m_packages.filePath("big.qvx"), Bytes(300 * 1024));
        Write(m_packages.filePath("zero.qvx"), QByteArray());
        Write(m_packages.filePath("plain.hvx"), Bytes(5000));
        // Larger than what the file writes back to the disk at a time while more arrives.
        Write(m_packages.filePath("large.qvx"), Scrambled(kLarge));
        CServiceExchange::SetTimeouts(5, 1);
    }
    void init()
    {
        // loginLoopSavesAndReuses leaves a saved login in the profile. Left there, it could answer
        // for a later test that expects to be asked.
        CReaderSettings::OpenProfile()->remove("PasswdMgrt");
        m_books = new QTemporaryDir;
        // A new service also means new counts of borrows, returns and loans, and no faults left
        // from the test before, so the tests can compare exact numbers.
        m_service = new CLibraryService(m_packages.path());
        QVERIFY(m_service->Start() > 0);
    }
    void cleanup()
    {
        delete m_service;
        m_service = nullptr;
        delete m_books;
        m_books = nullptr;
    }

    // A fault reads book:verb:kind, where verb 103 is the borrow, 104 the package and 108 the
    // return. The returns column holds how many returns the service must have seen: a borrow
    // answered with status 500 or a redirect is followed by none, while a borrow refused with a
    // code, like a failed package, is followed by one.
    void failures_data()
    {
        QTest::addColumn<QString>("bookId");
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("returns");
        const auto row = [](const char* name, const char* book, QStringList faults,
                            QStringList shown, int returns)
        { QTest::newRow(name) << QString(book) << faults << shown << returns; };
        row("borrow status 500", "big", {"big:103:status500"}, {"获取授权失败"}, 0);
        row("borrow redirect", "big", {"big:103:redirect"}, {"获取授权失败"}, 0);
        row("borrow 203", "big", {"big:103:refuse=203"}, {"找不到这本书，请与管理员联系"}, 1);
        row("borrow 205", "big", {"big:103:refuse=205"}, {"该书已经被借完，请稍后再借"}, 1);
        row("borrow 206", "big", {"big:103:refuse=206"}, {"您的借阅配额已经用完，现在不能借阅"}, 1);
        row("borrow 207", "big", {"big:103:refuse=207"}, {"无效的借阅方式"}, 1);
        row("borrow 401", "big", {"big:103:refuse=401"}, {"发生系统错误，请稍后再来"}, 1);
        row("borrow other code", "big", {"big:103:refuse=999"}, {"未知错误"}, 1);
        row("unknown book", "nosuch", {}, {"找不到这本书，请与管理员联系"}, 1);
        // Code 302 asks for a login. No answer is queued in the prompt, so the login counts as
        // cancelled and a second message follows.
        row("login cancelled (302)", "big", {"big:103:refuse=302"},
            {"登录:请输入用户名和密码", "读者取消操作"}, 1);
        row("package status 500", "big", {"big:104:status500"}, {"下载图书失败"}, 1);
        row("package redirect", "big", {"big:104:redirect"}, {"下载图书失败"}, 1);
        row("package refused", "big", {"big:104:refuse=203"}, {"找不到图书,下载图书失败"}, 1);
        row("package shorter than announced", "big", {"big:104:short"}, {"下载图书失败"}, 1);
        row("package stalls", "big", {"big:104:stall"},
            {"下载中断：已收到 153600 / 307200 字节（服务器长时间没有送来数据）"}, 1);
        // The order of the messages matters: the refused return is reported first, the failed
        // download after it. Code 208 in the next row adds no message of its own.
        row("return refused 203", "big", {"big:104:status500", "big:108:refuse=203"},
            {"未知错误", "下载图书失败"}, 1);
        row("return refused 208 is silent", "big", {"big:104:status500", "big:108:refuse=208"},
            {"下载图书失败"}, 1);
    }
    void failures()
    {
        QFETCH(QString, bookId);
        QFETCH(QStringList, faults);
        QFETCH(QStringList, shown);
        QFETCH(int, returns);
        // The faults must be in place before DownBook, and a fault the service does not take ends
        // the row here instead of letting it run without one.
        for (const QString& fault : faults)
            QVERIFY(m_service->AddFault(fault));
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job(bookId);
        QCOMPARE(DownBook(job, progress), 0);
        QCOMPARE(prompt.Shown(), shown);
        QCOMPARE(m_service->Returns(bookId), returns);
        // Hidden files are listed too, so a temporary file left behind would be noticed.
        QVERIFY(QDir(m_books->path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        // Rows that make the return itself fail are left out, since there the loan need not be
        // gone.
        if (!faults.join(' ').contains(":108:"))
            QCOMPARE(m_service->Loans("guest", bookId), 0);
    }

    // A scheme the exchange does not speak is refused before anything is sent: the service sees no
    // borrow.
    void badAddress()
    {
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("big");
        job.serviceAddress = "ftp://127.0.0.1/";
        QCOMPARE(DownBook(job, progress), 0);
        QCOMPARE(prompt.Shown(), QStringList{"错误的地址"});
        QCOMPARE(m_service->Borrows("big"), 0);
    }

    void progressPositionsAndCookie()
    {
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 1);
        QCOMPARE(progress.range, qint64(2500));
        // Positions advance in full kilobytes even for the last, partial piece: 2500 bytes give
        // 1024, 2048 and 3072, so the final position may lie beyond the range.
        QCOMPARE(progress.positions, (QList<qint64>{1024, 2048, 3072}));
        QCOMPARE(QFileInfo(Stored("b2500")).size(), qint64(2500));
        QVERIFY(prompt.Shown().isEmpty());
        QVERIFY(job.cookie.startsWith("QVXSESSION="));
        // The cookie kept in the job is the one the package request carried, which ties the
        // package to the session of the borrow.
        QCOMPARE(m_service->LastPackageCookie(), job.cookie);
        // The job went in without the closing "/" and comes back with it.
        QCOMPARE(job.serviceAddress, m_service->BaseUrl());
        // After a stored package the loan stays open; returning it is left to the caller, as
        // quotaCountsLoans does with ReturnBook.
        QCOMPARE(m_service->Returns("b2500"), 0);
        QCOMPARE(m_service->Loans("guest", "b2500"), 1);
    }

    void storedKinds_data()
    {
        QTest::addColumn<QString>("bookId");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<qint64>("size");
        // A package of zero bytes is a successful download, not a failed one.
        QTest::newRow("empty package")
            << "zero" << int(ServiceRequests::FirstKind) << ".qvx" << qint64(0);
        QTest::newRow("plain kind")
            << "plain" << int(ServiceRequests::PlainKind) << ".hvx" << qint64(5000);
    }
    void storedKinds()
    {
        QFETCH(QString, bookId);
        QFETCH(int, kind);
        QFETCH(QString, ext);
        QFETCH(qint64, size);
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job(bookId, ServiceRequests::Kind(kind));
        QCOMPARE(DownBook(job, progress), 1);
        QCOMPARE(QFileInfo(job.GetPackagePath(PackageExtension(job.kind))).size(), size);
        QCOMPARE(job.GetPackagePath(ext), Stored(bookId, ext));
    }

    void existingPackage_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("writable is overwritten") << false;
        QTest::newRow("read-only is refused") << true;
    }
    void existingPackage()
    {
        QFETCH(bool, readOnly);
        // Three bytes, so the size alone tells afterwards whether the old file or the 2500-byte
        // package is there.
        Write(Stored("b2500"), "old");
        if (readOnly)
            QFile::setPermissions(Stored("b2500"), QFile::ReadOwner);
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), readOnly ? 0 : 1);
        QCOMPARE(prompt.Shown(),
                 readOnly ? QStringList{"本地图书文件已经存在且不可写"} : QStringList{});
        QCOMPARE(QFileInfo(Stored("b2500")).size(), readOnly ? qint64(3) : qint64(2500));
        // The refusal of a read-only file comes after the book was borrowed, so the loan has to be
        // given back.
        QCOMPARE(m_service->Returns("b2500"), readOnly ? 1 : 0);
    }

    // A link or a folder at the package's name is refused, before a byte is written: the file
    // outside the book folder keeps its bytes, the link stays a link, the loan is returned.
    void nonRegularTarget_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("symbolic link") << false;
        QTest::newRow("folder") << true;
    }
    void nonRegularTarget()
    {
        QFETCH(bool, folder);
        QTemporaryDir outside;
        const QString victim = outside.filePath("victim.txt");
        Write(victim, "precious");
        if (folder)
            QVERIFY(QDir().mkdir(Stored("b2500")));
        else
            QVERIFY(QFile::link(victim, Stored("b2500")));
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 0);
        QCOMPARE(prompt.Shown(), QStringList{"目标位置不是普通文件：" + Stored("b2500")});
        QCOMPARE(m_service->Returns("b2500"), 1);
        QFile file(victim);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
        // Holds for both rows: the link is still a link and was not replaced by a regular file,
        // and the folder never was one.
        QCOMPARE(QFileInfo(Stored("b2500")).isSymLink(), !folder);
        // Nothing else was left in the book folder (no temporary file).
        QCOMPARE(QDir(m_books->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    // Unlike the short row in failures, a package is already there: a body that ends early must
    // cost the reader neither the old file nor leave a second one beside it.
    void shortBodyLeavesOldPackage()
    {
        Write(Stored("big"), "old");
        m_service->AddFault(QString("big:104:short"));
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("big");
        QCOMPARE(DownBook(job, progress), 0);
        QFile file(Stored("big"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        QCOMPARE(QDir(m_books->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Cancelling is the reader's own wish, so no message follows, yet the loan is returned and the
    // old package stays.
    void cancelReturnsSilently()
    {
        Write(Stored("big"), "old");
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        progress.cancelAt = 0;
        CDownBookJob job = Job("big");
        QCOMPARE(DownBook(job, progress), 0);
        QVERIFY(prompt.Shown().isEmpty());
        QCOMPARE(m_service->Returns("big"), 1);
        QCOMPARE(QDir(m_books->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"big.qvx"});
    }

    // A package of several megabytes, taken as it arrives and written back to the disk while
    // more comes: stored byte for byte; cancelled past the first megabytes, it leaves the old
    // package as it was and no temporary file.
    void largePackage_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("stored whole") << false;
        QTest::newRow("cancelled after 6 MiB") << true;
    }
    void largePackage()
    {
        QFETCH(bool, cancel);
        Write(Stored("large"), "old");
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        if (cancel)
            progress.cancelAt = 6 * 1024 * 1024;
        CDownBookJob job = Job("large");
        QCOMPARE(DownBook(job, progress), cancel ? 0 : 1);
        QVERIFY(prompt.Shown().isEmpty());
        QFile file(Stored("large"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared as a truth value so that one line serves both rows: equal when stored,
        // different when cancelled.
        QCOMPARE(file.readAll() == Scrambled(kLarge), !cancel);
        QCOMPARE(file.size(), cancel ? qint64(3) : qint64(kLarge));
        QCOMPARE(QDir(m_books->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"large.qvx"});
        // Rounded up to whole kilobytes: (9437484 + 1023) / 1024 = 9217 reports, one for each full
        // piece and one for the last 300 bytes.
        if (!cancel)
            QCOMPARE(progress.positions.size(), (kLarge + 1023) / 1024);
        QCOMPARE(m_service->Returns("large"), cancel ? 1 : 0);
    }

    // With guests shut out the job borrows three times: as guest, with the wrong password and with
    // the right one. Each of the two refusals is followed by a return, which gives three borrows
    // and two returns.
    void loginLoopSavesAndReuses()
    {
        m_service->SetGuest(false);
        // Added as "Reader" but typed as "reader": the login must succeed whatever the case of the
        // name.
        m_service->AddUser("Reader", "secret", 5);
        CScriptedPrompt prompt;
        prompt.AnswerLogin("reader", "wrong", false);
        prompt.AnswerLogin("reader", "secret", true);
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 1);
        QCOMPARE(prompt.Shown(),
                 (QStringList{"登录:请输入用户名和密码", "登录:用户验证失败，请确认"}));
        QCOMPARE(m_service->Borrows("b2500"), 3);
        QCOMPARE(m_service->Returns("b2500"), 2);
        QCOMPARE(m_service->Loans("reader", "b2500"), 1);
        {
            CPasswordStore store;
            // The lookup uses the address in capitals, which must still find the entry; what is
            // stored is the digest, not the typed password.
            const auto entry = store.FindByServer(m_service->BaseUrl().toUpper());
            QVERIFY(entry);
            QCOMPARE(entry->user, QString("reader"));
            QCOMPARE(entry->password, PasswordDigest("secret"));
        }
        // The saved login is used at once the next time.
        prompt.Clear();
        CDownBookJob again = Job("plain", ServiceRequests::PlainKind);
        QCOMPARE(DownBook(again, progress), 1);
        QVERIFY(prompt.Shown().isEmpty());
        QCOMPARE(again.userId, QString("reader"));
    }

    void unsavedLoginIsNotStored()
    {
        m_service->SetGuest(false);
        m_service->AddUser("reader", "secret", 5);
        CScriptedPrompt prompt;
        prompt.AnswerLogin("reader", "secret", false);
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 1);
        CPasswordStore store;
        QVERIFY(store.Entries().isEmpty());
    }

    // An empty password field leaves the job's earlier password in place, here the guest digest.
    // The user "reader" is given the guest password so that this kept value logs in and the
    // download succeeds.
    void emptyTypedPasswordKeepsTheValue()
    {
        m_service->SetGuest(false, "guest");
        m_service->AddUser("reader", "guest", 5);
        CScriptedPrompt prompt;
        prompt.AnswerLogin("reader", "", false);
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 1);
        QCOMPARE(job.password, PasswordDigest(CReaderSettings::GuestPassword()));
    }

    // With a limit of one loan the second book is refused while the first is out; ReturnBook gives
    // the first back and the same request then succeeds.
    void quotaCountsLoans()
    {
        m_service->SetGuest(true, "guest", 1);
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob first = Job("b2500");
        QCOMPARE(DownBook(first, progress), 1);
        CDownBookJob second = Job("big");
        QCOMPARE(DownBook(second, progress), 0);
        QCOMPARE(prompt.Shown(), QStringList{"您的借阅配额已经用完，现在不能借阅"});
        ReturnBook(first);
        prompt.Clear();
        CDownBookJob third = Job("big");
        QCOMPARE(DownBook(third, progress), 1);
    }

    void requestLogHasNoPassword()
    {
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("b2500");
        QCOMPARE(DownBook(job, progress), 1);
        ReturnBook(job);
        const QString digest = PasswordDigest(CReaderSettings::GuestPassword());
        for (const QString& line : m_service->RequestLog())
            QVERIFY2(!line.contains(digest), qPrintable(line));
        // Shows that a password was in fact sent and masked; without this line the loop above
        // would also pass on a log that holds no password field.
        QVERIFY(m_service->RequestLog().join('\n').contains("password=***"));
    }

    void unreachableService()
    {
        CScriptedPrompt prompt;
        CRecordingProgress progress;
        CDownBookJob job = Job("big");
        // The address is read while the service still runs, then the service is stopped, so the
        // connection itself fails and no answer arrives.
        const QString base = m_service->BaseUrl();
        m_service->Stop();
        job.serviceAddress = base;
        QCOMPARE(DownBook(job, progress), 0);
        QCOMPARE(prompt.Shown().size(), 1);
        QVERIFY2(prompt.Shown()[0].startsWith("无法连接图书馆服务器（127.0.0.1:"), qPrintable(prompt.Shown()[0]));
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
