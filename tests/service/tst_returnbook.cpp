/*
 * Downloads a book from an in-process library service, shelves it, and gives it back through the
 * shelf list's return command. The loan is remembered under the package path before the list is
 * used, because that record ties a shelf row to the service, book and user. The checks after the
 * command look at the same event from several sides: the service's loan count, the local loan
 * record, the list, the store and the package file. One test covers an accepted return, the other
 * a table of refusals, a lost service and a login.
 */
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include "base/CReaderSettings.h"
#include "kit/CommandIds.h"
#include "service/CDownBook.h"
#include "service/CLoanStore.h"
#include "store/CBookShelfStore.h"
#include "store/ui/CBookShelfListBox.h"
#include "tests/store/ui/CFakePanelHost.h"
#include "tests/support/CScriptedPrompt.h"
#include "tools/qvx-library/CLibraryService.h"

namespace
{
// Progress is ignored and the flag starts false with nothing here setting it, so a download runs
// to its end. CancelFlag points into the object, which must therefore outlive the download.
class CNoProgress final : public CProgress
{
public:
    void SetRange(qint64) override {}
    void SetPosition(qint64) override {}
    const std::atomic_bool* CancelFlag() const override { return &cancel; }
    std::atomic_bool cancel{false};
};

// Keeps menu order, so a comparison with a list fails on a moved entry as well as on a missing or
// extra one.
QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    return texts;
}
} // namespace

class TestReturnBook : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
        QDir().mkpath(m_dir.filePath("packages"));
        // The id used for the downloads below, b1, is this file's base name. The file closes at
        // the end of the function, before a test starts a service on the folder.
        QFile package(m_dir.filePath("packages/b1.hvx"));
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(QByteArray(3000, 'p'));
    }

    void returnFromShelf_data()
    {
        QTest::addColumn<bool>("deleteFile");
        QTest::newRow("file kept") << false;
        QTest::newRow("file deleted") << true;
    }
    void returnFromShelf()
    {
        QFETCH(bool, deleteFile);
        CLibraryService service(m_dir.filePath("packages"));
        QVERIFY(service.Start() > 0);
        QTemporaryDir books;
        CDownBookJob job;
        job.bookFolder = books.path();
        job.serviceAddress = service.BaseUrl();
        job.bookId = "b1";
        job.kind = ServiceRequests::PlainKind;
        CNoProgress progress;
        QCOMPARE(DownBook(job, progress), 1);
        const QString path = job.GetPackagePath(".hvx");
        // DownBook fills in job.userId, so the loan is recorded only after the download. The path
        // is the key that Find and Forget use later.
        CLoanStore::Remember(path, {job.serviceAddress, job.bookId, job.userId});
        QCOMPARE(service.Loans("guest", "b1"), 1);

        CBookShelfStore store(books.filePath("local_bookshelf.xml"));
        CBookShelfItem item;
        item.bookId = "b1";
        item.bookName = "书";
        item.path = path;
        item.type = "OffLine";
        item.bookType = 200;
        store.AddOrUpdate(item);
        CBookShelfItem other = item;
        // Same book data under another id and path, with no loan remembered and no package file:
        // its menu must lack the return entry.
        other.bookId = "b2";
        other.path = books.filePath("b2.hvx");
        store.AddOrUpdate(other);
        CFakePanelHost host;
        host.offline = &store;
        CBookShelfListBox list(ShelfOffline, &host);
        list.resize(240, 300);
        // Fills the rows now instead of waiting for a timer; the row rectangles used below need
        // both the rows and a shown list.
        list.OnFillTimer();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));

        auto menu = list.ContextMenuFor(list.visualItemRect(list.item(1)).center());
        QCOMPARE(MenuTexts(menu.get()), (QStringList{"删除", "清空", "详细信息"}));
        menu = list.ContextMenuFor(list.visualItemRect(list.item(0)).center());
        QCOMPARE(MenuTexts(menu.get()), (QStringList{"删除", "清空", "详细信息", "归还图书"}));

        CScriptedPrompt prompt;
        prompt.Answer(deleteFile);
        QVERIFY(list.OnCommand(CBookShelfListBox::ID_SHELF_RETURN_BOOK));
        QCOMPARE(service.Returns("b1"), 1);
        QCOMPARE(service.Loans("guest", "b1"), 0);
        QCOMPARE(prompt.Shown(), QStringList{"图书已归还。是否同时删除图书文件？"});
        QCOMPARE(list.count(), 1);
        QCOMPARE(store.Items().size(), 1);
        QCOMPARE(QFile::exists(path), !deleteFile);
        QVERIFY(!CLoanStore::Find(path));
    }

    // Only an accepted return forgets the loan and the row; a refusal and an unreachable
    // service keep both and say so. A login made without saving the password is returned as
    // that user, with the password asked for, never with the guest's.
    void returnOutcomes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("stopService");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("returned");
        // Compared as a prefix of the first message only, so a row may leave out the rest of a
        // long text.
        QTest::addColumn<QString>("firstShown");
        QTest::newRow("refused 203") << "b1:108:refuse=203" << false << false << false
                                     << "图书馆没有接受归还，图书仍在借阅中\nrefused（代码 203）";
        // A refused login asks for one (the scripted login is refused too, the next declined).
        QTest::newRow("refused 208") << "b1:108:refuse=208" << false << false << false
                                     << "登录:用户验证失败，请确认（用户 guest）";
        QTest::newRow("unreachable") << "" << true << false << false << "无法归还图书，图书仍在借阅中";
        QTest::newRow("login not saved") << "" << false << true << true << "登录:这本书是用户 reader 借的，请输入密码以归还图书";
    }
    void returnOutcomes()
    {
        QFETCH(QString, fault);
        QFETCH(bool, stopService);
        QFETCH(bool, loggedIn);
        QFETCH(bool, returned);
        QFETCH(QString, firstShown);
        CLibraryService service(m_dir.filePath("packages"));
        service.AddUser("reader", "secret", 5);
        // Without guest access the download has to ask for a login, which is how the job ends up
        // belonging to reader.
        if (loggedIn)
            service.SetGuest(false);
        QVERIFY(service.Start() > 0);
        QTemporaryDir books;
        CDownBookJob job;
        job.bookFolder = books.path();
        job.serviceAddress = service.BaseUrl();
        job.bookId = "b1";
        job.kind = ServiceRequests::PlainKind;
        CNoProgress progress;
        {
            // This prompt's script serves the download alone; it ends before the second prompt
            // exists, so that one's Shown list holds only messages from the return.
            CScriptedPrompt login;
            login.AnswerLogin("reader", "secret", false);
            QCOMPARE(DownBook(job, progress), 1);
        }
        const QString user = loggedIn ? "reader" : "guest";
        QCOMPARE(job.userId, user);
        const QString path = job.GetPackagePath(".hvx");
        CLoanStore::Remember(path, {job.serviceAddress, job.bookId, job.userId});
        // The fault and the stop come after the download, so the book is really on loan when the
        // return fails.
        if (!fault.isEmpty())
            QVERIFY(service.AddFault(fault));
        if (stopService)
            service.Stop();

        CBookShelfStore store(books.filePath("local_bookshelf.xml"));
        CBookShelfItem item;
        item.bookId = "b1";
        item.bookName = "书";
        item.path = path;
        item.type = "OffLine";
        item.bookType = 200;
        store.AddOrUpdate(item);
        CFakePanelHost host;
        host.offline = &store;
        CBookShelfListBox list(ShelfOffline, &host);
        list.OnFillTimer();
        list.setCurrentRow(0);

        CScriptedPrompt prompt;
        prompt.AnswerLogin("reader", "secret", false);
        prompt.Answer(false); // keep the file
        // True in the failing rows too: it means the command was handled, not that the book was
        // returned.
        QVERIFY(list.OnCommand(CBookShelfListBox::ID_SHELF_RETURN_BOOK));
        QVERIFY(!prompt.Shown().isEmpty());
        QVERIFY2(prompt.Shown().first().startsWith(firstShown), qPrintable(prompt.Shown().join('|')));
        QCOMPARE(prompt.Shown().contains("图书已归还。是否同时删除图书文件？"), returned);
        QCOMPARE(bool(CLoanStore::Find(path)), !returned);
        QCOMPARE(list.count(), returned ? 0 : 1);
        QCOMPARE(store.Items().size(), returned ? 0 : 1);
        if (!stopService)
            QCOMPARE(service.Loans(user, "b1"), returned ? 0 : 1);
        QVERIFY(QFile::exists(path));
        // Rows that kept the loan would otherwise leave its record behind after their folder is
        // gone.
        CLoanStore::Forget(path);
    }
};

QTEST_MAIN(TestReturnBook)
#include "tst_returnbook.moc"
