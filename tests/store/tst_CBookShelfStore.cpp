/*
 * Exercises a book shelf kept in an XML file: its exact output, tolerant reading, delayed writes,
 * and what happens when two stores change the same file. Memory is checked through Items() and
 * Removed(), the disk by raw bytes or by opening a second store on the same path. A store may
 * write once more when it is destroyed, so the inner braces and reset() calls decide when that
 * last write happens and are part of each scenario. initTestCase redirects the lock folder before
 * a store exists, and init gives each test a path with no file behind it.
 */
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include "store/CBookShelfStore.h"
#include "tests/support/CScriptedPrompt.h"

// Lets QCOMPARE print a whole item when two differ. It has to stand in the namespace of
// CBookShelfItem, where argument-dependent lookup finds it, and not in the unnamed one below. The
// test framework frees the returned string.
char* toString(const CBookShelfItem& item)
{
    return QTest::toString(QStringList{item.bookId, item.bookName, item.author, item.publishHouse,
                                       QString::number(item.totalPage), item.borrowTime,
                                       item.deadLine, item.path, item.type,
                                       QString::number(item.bookType), item.title}
                               .join(u','));
}

namespace
{
// Two calls with the same arguments give equal items, so whole items can be compared. The page
// count, type and texts also appear in the bytes expected by writtenFileExactBytes; change both
// together.
CBookShelfItem Book(const QString& id, const QString& name = QString())
{
    CBookShelfItem item;
    item.bookId = id;
    item.bookName = name.isEmpty() ? QStringLiteral("书") + id : name;
    item.author = QStringLiteral("作者");
    item.publishHouse = QStringLiteral("出版社");
    item.totalPage = 120;
    item.path = QStringLiteral("/books/") + id + QStringLiteral(".hvx");
    item.type = QStringLiteral("OffLine");
    item.bookType = 200;
    item.title = item.path;
    return item;
}

// Joined in list order, so one comparison checks content, order and duplicates. An empty list
// gives an empty string.
QString Ids(const QList<CBookShelfItem>& items)
{
    QStringList ids;
    for (const CBookShelfItem& item : items)
        ids.append(item.bookId);
    return ids.join(u',');
}

// A missing file and an empty one both give an empty array; tests that care about the difference
// ask QFile::exists.
QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole file, and closes it on return so that a store opened next sees all the bytes.
// A failing check here leaves only this helper, not the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Leaves out the Type attribute, which a complete record needs. Callers pass it in extra, with its
// leading space, or omit it to get a record at which reading stops.
QByteArray BookElement(const QByteArray& id, const QByteArray& extra = QByteArray())
{
    return "<Book BookId='" + id +
           "' BookName='n' Author='a' PublishHouse='p' TotalPage='1' "
           "BookType='200' BorrowTime='' DeadLine='' Title='t' Path='p'" +
           extra + "/>";
}
} // namespace

class TestBookShelfStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The shelf lock lives in the runtime folder: keep it away from other tests and from a
        // reader running on this machine.
        QVERIFY(m_tmp.isValid());
        // Child processes inherit the variable, which is how the lock holder started in
        // writeDuringLockWaitIsMadeLater meets this process at the same lock.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path()));
    }

    void init()
    {
        // Replacing the pointer deletes the previous test's folder with whatever shelf, side files
        // or damaged copies it held.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("local_bookshelf.xml"));
    }

    void writtenFileExactBytes()
    {
        {
            CBookShelfStore store(m_path);
            // Nothing has been written at this path yet, and a missing file counts as not loaded.
            QVERIFY(!store.IsLoaded());
            CBookShelfItem first = Book(QStringLiteral("B1"), QStringLiteral("红楼梦"));
            first.borrowTime = QStringLiteral("2024-01-01");
            first.deadLine = QStringLiteral("2024-02-01");
            // The result 1 means the id was new to the list; an update of an existing entry gives
            // 0.
            QCOMPARE(store.AddOrUpdate(first), 1);
            CBookShelfItem second = Book(QStringLiteral("B2"), QStringLiteral("A & \"B\""));
            // This entry carries an ampersand and quotes in its name and an ampersand in its path,
            // so the expected bytes below also cover escaping.
            second.type = QStringLiteral("OnLine");
            second.bookType = 500;
            second.path = QStringLiteral("http://lib.example/b?id=2&x=1");
            second.title = QStringLiteral("qvx-book://lib.example/2");
            QCOMPARE(store.AddOrUpdate(second), 1);
        }
        // The escaped bytes are the UTF-8 form of the Chinese texts set above. Attribute order,
        // tabs and the empty UserID are part of the comparison, so a change of layout alone fails
        // the test.
        const QByteArray expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<BookShelf Version=\"1.0\">\n"
            "\t<User>\n"
            "\t\t<UserID value=\"\"/>\n"
            "\t</User>\n"
            "\t<BookList>\n"
            "\t\t\t<Book BookId=\"B1\" BookName=\"\xE7\xBA\xA2\xE6\xA5\xBC\xE6\xA2\xA6\" "
            "Author=\"\xE4\xBD\x9C\xE8\x80\x85\" "
            "PublishHouse=\"\xE5\x87\xBA\xE7\x89\x88\xE7\xA4\xBE\" "
            "TotalPage=\"120\" BookType=\"200\" BorrowTime=\"2024-01-01\" DeadLine=\"2024-02-01\" "
            "Path=\"/books/B1.hvx\" Title=\"/books/B1.hvx\" Type=\"OffLine\"/>\n"
            "\t\t\t<Book BookId=\"B2\" BookName=\"A &amp; &quot;B&quot;\" "
            "Author=\"\xE4\xBD\x9C\xE8\x80\x85\" "
            "PublishHouse=\"\xE5\x87\xBA\xE7\x89\x88\xE7\xA4\xBE\" "
            "TotalPage=\"120\" BookType=\"500\" BorrowTime=\"\" DeadLine=\"\" "
            "Path=\"http://lib.example/b?id=2&amp;x=1\" Title=\"qvx-book://lib.example/2\" "
            "Type=\"OnLine\"/>\n"
            "\t</BookList>\n"
            "</BookShelf>\n";
        // Read after the block has ended, so it includes whatever the store wrote on destruction.
        QCOMPARE(FileBytes(m_path), expected);

        // Every field, borrow and due dates included, survives a restart.
        CBookShelfStore reread(m_path);
        QVERIFY(reread.IsLoaded());
        QCOMPARE(reread.Items().size(), 2);
        QCOMPARE(reread.Items()[0].borrowTime, QStringLiteral("2024-01-01"));
        QCOMPARE(reread.Items()[0].deadLine, QStringLiteral("2024-02-01"));
        QCOMPARE(reread.Items()[1].publishHouse, QStringLiteral("出版社"));
        QCOMPARE(reread.Items()[1].path, QStringLiteral("http://lib.example/b?id=2&x=1"));
        QCOMPARE(reread.Items()[1].bookType, 500);
    }

    void read_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("ids");
        const QByteArray open = "<BookShelf Version='1.0'><BookList>";
        const QByteArray close = "</BookList></BookShelf>";
        QTest::newRow("complete") << open + BookElement("A", " Type='OffLine'") +
                                         BookElement("B", " Type='OffLine'") + close
                                  << true << "A,B";
        // Reading ends at the first incomplete record: B is dropped and so is C, although C is
        // whole. A stays, and the file still counts as loaded.
        QTest::newRow("second lacks Type")
            << open + BookElement("A", " Type='OffLine'") + BookElement("B") +
                   BookElement("C", " Type='OffLine'") + close
            << true << "A";
        QTest::newRow("no BookList")
            << QByteArray("<BookShelf Version='1.0'/>") << true << QString();
        // The list is never closed, but the records before the error are kept and the file counts
        // as loaded.
        QTest::newRow("not well-formed")
            << open + BookElement("A", " Type='OffLine'") + "</BookShelf>" << true << "A";
        // The length is given because the data contains zero bytes, at which a plain literal would
        // end.
        QTest::newRow("garbage") << QByteArray("PK\x03\x04\x00\x00", 6) << false << QString();
    }
    void read()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, loaded);
        QFETCH(QString, ids);
        WriteBytes(m_path, document);
        CBookShelfStore store(m_path);
        // Needed beside the ids: a shelf without a list and garbage both give no books, and only
        // this flag tells them apart.
        QCOMPARE(store.IsLoaded(), loaded);
        QCOMPARE(Ids(store.Items()), ids);
    }

    void numbersReadLikeAtoi_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << QByteArray("350") << 350;
        QTest::newRow("trailing text") << QByteArray("12pages") << 12;
        // Leading blanks are skipped and a sign is accepted, so a negative count is read as it
        // stands and not raised to 0.
        QTest::newRow("leading blanks and sign") << QByteArray("  -7") << -7;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("letters") << QByteArray("abc") << 0;
    }
    void numbersReadLikeAtoi()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        WriteBytes(m_path, "<BookShelf><BookList><Book BookId='A' BookName='n' Author='a' "
                           "PublishHouse='p' TotalPage='" +
                               text + "' BookType='" + text +
                               "' BorrowTime='' DeadLine='' Title='t' Path='p' Type='x'/>"
                               "</BookList></BookShelf>");
        CBookShelfStore store(m_path);
        // Text without digits gives 0 but does not cost the record: the book is still on the
        // shelf.
        QCOMPARE(store.Items().size(), 1);
        QCOMPARE(store.Items()[0].totalPage, value);
        QCOMPARE(store.Items()[0].bookType, value);
    }

    void updateInPlaceWritesLater()
    {
        {
            CBookShelfStore store(m_path);
            store.AddOrUpdate(Book(QStringLiteral("A")));
            store.AddOrUpdate(Book(QStringLiteral("B")));
            // Both adds have reached the file by now; these bytes show below that the rename has
            // not.
            const QByteArray before = FileBytes(m_path);

            CBookShelfItem renamed = Book(QStringLiteral("A"), QStringLiteral("新名"));
            QCOMPARE(store.AddOrUpdate(renamed), 0);
            QCOMPARE(Ids(store.Items()), QStringLiteral("A,B"));
            // Compares every field, which proves that the update replaced the entry at its old
            // position instead of appending a second one.
            QCOMPARE(store.Items()[0], renamed);
            QCOMPARE(FileBytes(m_path), before);

            // The key compares case-sensitively: another spelling is another entry.
            QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("a"))), 1);
            QCOMPARE(Ids(store.Items()), QStringLiteral("A,B,a"));
        }
        CBookShelfStore reread(m_path);
        // A and a both survive the write and the reading, although merging with the file's entries
        // ignores case.
        QCOMPARE(Ids(reread.Items()), QStringLiteral("A,B,a"));
        QCOMPARE(reread.Items()[0].bookName, QStringLiteral("新名"));
    }

    void removeByBookId()
    {
        CBookShelfStore store(m_path);
        store.AddOrUpdate(Book(QStringLiteral("A")));
        store.AddOrUpdate(Book(QStringLiteral("B")));

        // The result is 0 here, where nothing matched, and also below, where A is removed. Only
        // the list and Removed() show which it was.
        QCOMPARE(store.RemoveByBookId(QStringLiteral("b")), 0); // case matters here
        QCOMPARE(Ids(store.Items()), QStringLiteral("A,B"));
        QVERIFY(store.Removed().isEmpty());

        QCOMPARE(store.RemoveByBookId(QStringLiteral("A")), 0);
        QCOMPARE(Ids(store.Items()), QStringLiteral("B"));
        // The removed item is remembered, because later writes must keep it out even if the file
        // lists it again.
        QCOMPARE(Ids(store.Removed()), QStringLiteral("A"));
        // The first store is still alive, so this shows that a removal is written at once and does
        // not wait for its end.
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B"));
    }

    void removingLastEntryDeletesFile()
    {
        CBookShelfStore store(m_path);
        store.AddOrUpdate(Book(QStringLiteral("A")));
        QVERIFY(QFile::exists(m_path));
        QCOMPARE(store.RemoveByBookId(QStringLiteral("A")), 0);
        // An empty shelf is represented by having no file, not by a file with an empty list.
        QVERIFY(!QFile::exists(m_path));
        // Saving an empty list reports 0, nothing written, and must not bring the file back.
        QCOMPARE(store.SaveToFile(), 0);
        QVERIFY(!QFile::exists(m_path));
    }

    void clearConfirmed_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("OK") << true << 0 << QString() << false;
        QTest::newRow("Cancel") << false << -1 << "A,B" << true;
    }
    void clearConfirmed()
    {
        QFETCH(bool, ok);
        QFETCH(int, result);
        QFETCH(QString, left);
        QFETCH(bool, fileKept);
        CScriptedPrompt prompt;
        CBookShelfStore store(m_path);
        store.AddOrUpdate(Book(QStringLiteral("A")));
        store.AddOrUpdate(Book(QStringLiteral("B")));
        const QByteArray before = FileBytes(m_path);

        // Scripted before the call, because ClearConfirmed asks its question and acts on the
        // answer before it returns.
        prompt.Answer(ok);
        QCOMPARE(store.ClearConfirmed(), result);
        QCOMPARE(prompt.Shown(), QStringList{QStringLiteral("是否要清空书架？")});
        QCOMPARE(Ids(store.Items()), left);
        QCOMPARE(QFile::exists(m_path), fileKept);
        // After a cancel the file must be untouched, not merely present or rewritten with the same
        // books.
        if (fileKept)
            QCOMPARE(FileBytes(m_path), before);
    }

    // Two running copies share the file: neither loses the other's books.
    void mergeWithAnotherCopy()
    {
        // Both are opened before the file exists, so each starts empty and can learn of the
        // other's book only when it writes. Pointers let the test choose which one ends first.
        auto first = std::make_unique<CBookShelfStore>(m_path);
        auto second = std::make_unique<CBookShelfStore>(m_path);
        first->AddOrUpdate(Book(QStringLiteral("A")));
        second->AddOrUpdate(Book(QStringLiteral("B")));
        // The second store's write finds A in the file and appends it after its own B, in memory
        // as well as on disk.
        QCOMPARE(Ids(second->Items()), QStringLiteral("B,A"));
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,A"));

        first.reset(); // writes at exit: takes in B, keeps its own order first
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("A,B"));
        second.reset(); // has both already, so writes its own order
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,A"));
    }

    // Merging and deleting compare book ids ignoring case; the in-memory entry wins.
    void mergeIgnoresCase()
    {
        CBookShelfStore mine(m_path);
        mine.AddOrUpdate(Book(QStringLiteral("abc"), QStringLiteral("mine")));
        // Stands for another copy's write: one id that differs only in case from the entry in
        // memory, and one that is new.
        WriteBytes(m_path, "<BookShelf><BookList>" + BookElement("ABC", " Type='x'") +
                               BookElement("Other", " Type='x'") + "</BookList></BookShelf>");
        QCOMPARE(mine.SaveToFile(), 1);
        // ABC is taken as the same book as abc and dropped, while Other is unknown and joins at
        // the end.
        QCOMPARE(Ids(mine.Items()), QStringLiteral("abc,Other"));
        QCOMPARE(mine.Items()[0].bookName, QStringLiteral("mine"));

        mine.RemoveByBookId(QStringLiteral("abc"));
        // Puts ABC back after the removal of abc, so the next write can keep it out only by
        // matching the remembered id without regard to case.
        WriteBytes(m_path, "<BookShelf><BookList>" + BookElement("ABC", " Type='x'") +
                               BookElement("Other", " Type='x'") + "</BookList></BookShelf>");
        QCOMPARE(mine.SaveToFile(), 1);
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("Other"));
    }

    // A deleted book stays deleted at every later write, even when another copy writes it back.
    void removedEntriesApplyAtEveryWrite()
    {
        CBookShelfStore mine(m_path);
        mine.AddOrUpdate(Book(QStringLiteral("A")));
        mine.AddOrUpdate(Book(QStringLiteral("B")));
        {
            // Loads A and B before the removal below, so its list is out of date when it ends at
            // the closing brace.
            CBookShelfStore other(m_path);
            mine.RemoveByBookId(QStringLiteral("A"));
        } // the other copy still lists A, but sees that A left the file: it stays deleted
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B"));
        // Causes one more write after the removal; A must not come back with it.
        mine.AddOrUpdate(Book(QStringLiteral("C")));
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,C"));
        {
            CBookShelfStore other(m_path);
            mine.RemoveByBookId(QStringLiteral("B"));
            // Shelving B again makes it this copy's own change, not an outdated entry. Its list
            // was loaded as B,C, which is the order found in the file afterwards.
            other.AddOrUpdate(Book(QStringLiteral("B"))); // shelved again there: it stays
        }
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,C"));
    }

    // Putting a deleted book on the shelf again keeps it there.
    void readdedBookStays()
    {
        {
            CBookShelfStore store(m_path);
            store.AddOrUpdate(Book(QStringLiteral("A")));
            store.AddOrUpdate(Book(QStringLiteral("B")));
            store.RemoveByBookId(QStringLiteral("A"));
            // A left the list when it was removed, so this counts as new and goes to the end: B,A.
            QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("A"))), 1);
            // Had A stayed among the removed items, the next write would have taken it off the
            // shelf again.
            QVERIFY(store.Removed().isEmpty());
            QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,A"));
        }
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("B,A"));
    }

    // A shelf file that cannot be read whole when the store writes says nothing about what another
    // copy deleted: the store writes its own list back, with any entries it could read.
    void damagedFileAtWriteKeepsTheShelf_data()
    {
        QTest::addColumn<QByteArray>("damaged"); // "missing" for no file at all
        QTest::addColumn<QString>("kept");
        const QByteArray open = "<BookShelf Version='1.0'><BookList>";
        const QByteArray close = "</BookList></BookShelf>";
        const QByteArray whole = open + BookElement("A", " Type='OffLine'") +
                                 BookElement("B", " Type='OffLine'") + close;
        QTest::newRow("missing") << QByteArray("missing") << "A,B,C";
        QTest::newRow("empty") << QByteArray() << "A,B,C";
        QTest::newRow("truncated") << whole.left(whole.size() / 2) << "A,B,C";
        QTest::newRow("garbage") << QByteArray("\x00\x13\xff garbage", 11) << "A,B,C";
        QTest::newRow("other document") << QByteArray("<html><body/></html>") << "A,B,C";
        QTest::newRow("shelf without list") << QByteArray("<BookShelf Version='1.0'/>") << "A,B,C";
        // N is whole and joins after the store's own books. Reading then stops at B, which lacks
        // its Type, so the absence of A from this file must not count as a deletion.
        QTest::newRow("record cut short")
            << open + BookElement("N", " Type='OffLine'") + BookElement("B") + close << "A,B,C,N";
    }
    void damagedFileAtWriteKeepsTheShelf()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, kept);
        {
            CBookShelfStore store(m_path);
            store.AddOrUpdate(Book(QStringLiteral("A")));
            store.AddOrUpdate(Book(QStringLiteral("B")));
            // Damaged only after A and B are both in memory and in the file, so the next write has
            // books to lose.
            if (damaged == "missing")
                QVERIFY(QFile::remove(m_path));
            else
                WriteBytes(m_path, damaged);
            QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("C"))), 1);
            QCOMPARE(Ids(store.Items()), kept);
            QCOMPARE(Ids(CBookShelfStore(m_path).Items()), kept);
            // Damages the file a second time, so that the store's last write meets the same state
            // as the add did.
            if (damaged == "missing")
                QVERIFY(QFile::remove(m_path));
            else
                WriteBytes(m_path, damaged);
        } // and at exit
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), kept);
    }

    // A shelf cut to 80 %: two whole records and a torn third. The two stay beside the book
    // shelved now, and the damaged file is kept aside once.
    void truncatedShelfKeepsWholeRecords()
    {
        {
            CBookShelfStore store(m_path);
            for (const char* id : {"A", "B", "C"})
                store.AddOrUpdate(Book(QString::fromLatin1(id)));
        }
        const QByteArray whole = FileBytes(m_path);
        const QByteArray cut = whole.left(whole.size() * 8 / 10);
        // Guards the choice of 80 %: the cut must fall after the second record has begun and
        // before the list is closed. That B is whole and C is not follows from the ids read below.
        QVERIFY(cut.contains("BookId=\"B\"") && !cut.contains("</BookList>"));
        WriteBytes(m_path, cut);
        {
            CBookShelfStore store(m_path);
            QCOMPARE(Ids(store.Items()), QStringLiteral("A,B"));
            QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("N"))), 1);
            WriteBytes(m_path, cut); // damaged again before the store's last write
        }
        // N was in neither cut file, so it comes from the store's own list; A and B were not taken
        // as deleted.
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("A,B,N"));
        const QStringList aside =
            QFileInfo(m_path).dir().entryList({QFileInfo(m_path).fileName() + ".damaged-*"}, QDir::Files);
        // The file was damaged with the same bytes twice, yet one copy is enough; a second would
        // mean one more for each write that meets the damage.
        QCOMPARE(aside.size(), 1);
        QCOMPARE(FileBytes(QFileInfo(m_path).dir().filePath(aside[0])), cut);
    }

    // A write of the other shelf asked for while this one waits for the lock (held by another
    // copy) is made once the lock is free.
    void writeDuringLockWaitIsMadeLater()
    {
        const QString otherPath = m_path + ".online";
        QFile::remove(otherPath);
        CBookShelfStore store(m_path);
        // A different file but the same lock, since the lock belongs to the runtime folder and not
        // to a shelf.
        CBookShelfStore other(otherPath);
        store.AddOrUpdate(Book(QStringLiteral("A")));
        {
            QProcess holder; // another copy holding the shelf lock for a while
            holder.start(SHELF_STRESS, {m_path, "hold", "600"});
            // The helper prints only once it has the lock. Without this wait the store could get
            // the lock first and there would be nothing to wait for.
            QVERIFY(holder.waitForReadyRead(10000));
            // During the wait for the lock the event loop runs, and with it a change of the other
            // shelf.
            QTimer::singleShot(100, [&] { other.AddOrUpdate(Book(QStringLiteral("C"))); });
            // The lock is held for about 600 ms and the timer fires after 100, so C is added while
            // this call is still waiting.
            QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("B"))), 1);
            QVERIFY(holder.waitForFinished(10000));
        }
        QCOMPARE(Ids(CBookShelfStore(m_path).Items()), QStringLiteral("A,B"));
        // The postponed write needs the event loop, which this macro keeps running while it tries
        // again for up to 2 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(Ids(CBookShelfStore(otherPath).Items()), QStringLiteral("C"), 2000);
        QVERIFY(!other.WritePending());
    }

    // Shelves written where the code page is GB2312 are read by their declaration.
    void gb2312ShelfFile()
    {
        // GB18030 extends GB2312, so these characters get the same bytes in both and the
        // declaration in the file holds true.
        QStringEncoder gb("GB18030");
        WriteBytes(m_path, gb(QStringLiteral("<?xml version='1.0' encoding='GB2312'?><BookShelf>"
                                             "<BookList><Book BookId='A' BookName='红楼梦' "
                                             "Author='曹雪芹' PublishHouse='人民文学出版社' "
                                             "TotalPage='1' BookType='200' BorrowTime='' "
                                             "DeadLine='' Title='t' Path='p' Type='OffLine'/>"
                                             "</BookList></BookShelf>")));
        {
            // Nothing is changed in this block; the store's write at its end is what turns the
            // file into UTF-8.
            CBookShelfStore store(m_path);
            QCOMPARE(store.Items().size(), 1);
            QCOMPARE(store.Items()[0].bookName, QStringLiteral("红楼梦"));
            QCOMPARE(store.Items()[0].publishHouse, QStringLiteral("人民文学出版社"));
        }
        // Written back as UTF-8 under a UTF-8 declaration.
        QVERIFY(FileBytes(m_path).startsWith("<?xml version='1.0' encoding='UTF-8'?>"));
        QVERIFY(FileBytes(m_path).contains(QStringLiteral("曹雪芹").toUtf8()));
    }

    void unwritableFolderReportsNothingWritten()
    {
        // The subfolder does not exist and the store is not expected to create it, so a write has
        // nowhere to go.
        const QString path = m_dir->filePath(QStringLiteral("missing/local_bookshelf.xml"));
        CBookShelfStore store(path);
        // Still 1, because the result speaks of the list and not of the file; SaveToFile is the
        // call that reports 0.
        QCOMPARE(store.AddOrUpdate(Book(QStringLiteral("A"))), 1);
        QCOMPARE(store.SaveToFile(), 0);
        QCOMPARE(Ids(store.Items()), QStringLiteral("A"));
    }

private:
    // Lives for the whole run as the runtime folder holding the lock, whereas m_dir is replaced
    // before each test and m_path points into it.
    QTemporaryDir m_tmp;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// No widgets are needed, but the core application still supplies the event loop that the lock wait
// and the postponed write depend on.
QTEST_GUILESS_MAIN(TestBookShelfStore)
#include "tst_CBookShelfStore.moc"
