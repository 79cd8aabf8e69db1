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
class CNoProgress final : public CProgress
{
public:
    void SetRange(qint64) override {}
    void SetPosition(qint64) override {}
    const std::atomic_bool* CancelFlag() const override { return &cancel; }
    std::atomic_bool cancel{false};
};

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
        other.bookId = "b2";
        other.path = books.filePath("b2.hvx");
        store.AddOrUpdate(other);
        CFakePanelHost host;
        host.offline = &store;
        CBookShelfListBox list(ShelfOffline, &host);
        list.resize(240, 300);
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
};

QTEST_MAIN(TestReturnBook)
#include "tst_returnbook.moc"
