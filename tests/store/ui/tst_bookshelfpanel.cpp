/*
 * Drives a book shelf panel, its list box and its row painter against real store files, with a
 * recording fake in place of the main frame. init builds a new folder, prompt, host, two stores
 * and an offline panel for each test, and cleanup takes them down. Books reach the list through a
 * store and the fill timer, or through the panel's own methods; the tests then compare rows, store
 * entries, files and recorded host calls. To act as another copy of the reader, some tests hold
 * the lock file or change the shelf file through a second store or process.
 */
#include <QAbstractButton>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "book/CLocalHvxBook.h"
#include "store/CBookShelfStore.h"
#include "store/CShelfLock.h"
#include "store/ui/CBookInfoDialog.h"
#include "store/ui/CBookShelfListBox.h"
#include "store/ui/CBookShelfPanel.h"
#include "store/ui/CBookShelfRowDelegate.h"
#include "kit/CommandIds.h"
#include "tests/store/ui/CFakePanelHost.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/TestPackages.h"

namespace
{
// Builds an entry whose texts come from the id, so that a mixed-up row or field shows in a
// comparison: Book("A") has the name 书A, the author 作者A and the path /books/A.hvx. No such book
// file is needed, since the fake host just records the request to open it.
CBookShelfItem Book(const QString& id, int kind = 200, const QString& name = QString())
{
    CBookShelfItem item;
    item.bookId = id;
    item.bookName = name.isEmpty() ? QString("书") + id : name;
    item.author = "作者" + id;
    item.publishHouse = "出版社" + id;
    item.totalPage = 120;
    item.path = "/books/" + id + ".hvx";
    // Kinds 400, 500 and 800 count as online; any other number, known or not, becomes OffLine.
    item.type = (kind == 400 || kind == 500 || kind == 800) ? "OnLine" : "OffLine";
    item.bookType = kind;
    // title holds an address, not the name of the book, which is in bookName. MakeItem fills it
    // from an address argument in the same way.
    item.title = item.path;
    return item;
}

// Reads the entries attached to the rows and not the row texts, which can be out of date after an
// update (see updateInPlace).
QStringList RowIds(const CBookShelfListBox& list)
{
    QStringList ids;
    for (int i = 0; i < list.count(); ++i)
        ids.append(list.RowItem(i).bookId);
    return ids;
}

// Shows what the store holds in memory. To see what is on disk, the tests open another store on
// the same path.
QStringList StoreIds(const CBookShelfStore& store)
{
    QStringList ids;
    for (const CBookShelfItem& item : store.Items())
        ids.append(item.bookId);
    return ids;
}

// Searches nested widgets too and needs the exact text; returns null if no button has it.
QAbstractButton* Button(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Paints one row of a list into an image of its own.
QImage PaintRow(const CBookShelfListBox& list, int row, QStyle::State state)
{
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.rect = QRect(0, 0, 220, 24);
    // Fixed colours replace those of the desktop theme, because CountInk and rowDrawing judge
    // pixels by value.
    option.palette.setColor(QPalette::Base, Qt::white);
    option.palette.setColor(QPalette::Text, Qt::black);
    // initFrom also copies the widget's own state, focus included, so the state is overwritten to
    // hold just what the caller asked for.
    option.state = QStyle::State_Enabled | state;
    QImage image(220, 24, QImage::Format_RGB32);
    // The delegate does not paint grey backgrounds itself, so grey left over marks a row it did
    // not draw; rowWithoutEntryIsNotDrawn depends on this.
    image.fill(Qt::gray);
    QPainter painter(&image);
    CBookShelfRowDelegate().paint(&painter, option, list.model()->index(row, 0));
    return image;
}

// Pixels of the name: clearly darker than the white fill, counted by whether blue dominates.
void CountInk(const QImage& image, int& blue, int& grey)
{
    blue = grey = 0;
    // The bounds leave out the one-pixel frame and the right part of the row, so a focus frame is
    // not counted as text.
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 2; x < 160; ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200)
                continue;
            // Pure blue (0, 0, 255) and a half-blended edge (128, 128, 255) count as blue; black
            // and neutral greys count as grey. A pixel that fits neither test is not counted.
            if (c.blue() - c.red() > 60 && c.blue() - c.green() > 60)
                ++blue;
            else if (std::abs(c.red() - c.blue()) < 20 && std::abs(c.green() - c.blue()) < 20)
                ++grey;
        }
}
} // namespace

class TestBookShelfPanel : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    // init makes these anew for each test and data row. The panel gets a plain pointer to the host
    // and the host plain pointers to the stores, so the order in which they are destroyed matters.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CFakePanelHost> m_host;
    std::unique_ptr<CBookShelfStore> m_offline;
    std::unique_ptr<CBookShelfStore> m_online;
    std::unique_ptr<CBookShelfPanel> m_panel;

    QString OfflinePath() const { return m_dir->filePath("local_bookshelf.xml"); }
    CBookShelfListBox& List() { return *m_panel->ListBox(); }

    // The offline shelf holds three books, and its list shows them.
    void ThreeBooks()
    {
        for (const char* id : {"A", "B", "C"})
            m_offline->AddOrUpdate(Book(id));
        // Calls the timer's slot directly instead of waiting for a tick. The list fills once, so
        // this helper has to run before anything else has filled it.
        List().OnFillTimer();
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C"}));
    }

    bool RunCopy(const QStringList& args)
    {
        QProcess copy;
        copy.start(SHELF_STRESS, args);
        // False if the program cannot start, runs longer than 30 seconds, crashes or exits with a
        // code other than 0.
        return copy.waitForFinished(30000) && copy.exitStatus() == QProcess::NormalExit &&
               copy.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first lookup of a standard path, so that the test locations are
        // used from the start.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tmp.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_tmp.path())); // the shelf lock of this test alone
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_host = std::make_unique<CFakePanelHost>();
        m_offline = std::make_unique<CBookShelfStore>(OfflinePath());
        m_online = std::make_unique<CBookShelfStore>(m_dir->filePath("online_bookshelf.xml"));
        // The host must know its stores before the list's fill timer ticks; with no store the
        // timer would just run on.
        m_host->offline = m_offline.get();
        m_host->online = m_online.get();
        m_host->activePage = CDataPanelHost::PageOfflineShelf;
        m_panel = std::make_unique<CBookShelfPanel>(ShelfOffline, m_host.get());
        m_panel->resize(240, 300);
        // Tests that hold the lock file themselves make the list wait until this limit runs out,
        // so it is kept short.
        List().SetLockTimeout(100);
    }

    void cleanup()
    {
        // The panel goes first, while the host and stores it uses still exist. The folder goes
        // last, because a store can still write its file when it is destroyed, as placeBook shows.
        // Between the store resets and the host reset the host's pointers are stale, so nothing
        // may ask it for a store there.
        m_panel.reset();
        m_offline.reset();
        m_online.reset();
        m_host.reset();
        m_prompt.reset();
        m_dir.reset();
    }

    void kindsAndPages()
    {
        // Plain numbers pin the values behind the names: pages 2 and 3, list kinds 1 and 2. Other
        // tests rely on them, such as placeBook with its "ShowPanel 2".
        QCOMPARE(m_panel->Page(), 2);
        QCOMPARE(List().Kind(), 1);
        CBookShelfPanel online(ShelfOnline, m_host.get());
        QCOMPARE(online.Page(), 3);
        QCOMPARE(online.ListBox()->Kind(), 2);
    }

    void fillTimerFillsOnce()
    {
        // The timer already runs when the panel has just been made; nothing else has to start it.
        QVERIFY(List().FillTimerActive());
        m_offline->AddOrUpdate(Book("A"));
        m_online->AddOrUpdate(Book("N", 400));
        // No store yet (no document): the timer runs on.
        m_host->offline = nullptr;
        List().OnFillTimer();
        QVERIFY(List().FillTimerActive());
        QCOMPARE(List().count(), 0);
        m_host->offline = m_offline.get();
        // This time a real tick has to do the filling, so the test lets events run for up to three
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!List().FillTimerActive(), 3000);
        QCOMPARE(RowIds(List()), QStringList{"A"}); // its own kind's store only
        QCOMPARE(List().item(0)->text(), QString("书A"));
    }

    void fillTimerWaitsForTheLock()
    {
        m_offline->AddOrUpdate(Book("A"));
        QLockFile other(CShelfLock::LockFilePath()); // another copy of the reader holds it
        // Two QLockFile objects exclude each other even inside one process, so this one blocks the
        // list as another program would.
        QVERIFY(other.tryLock(0));
        List().OnFillTimer();
        // Without the lock the list stays empty and the timer stays on, so a later tick tries
        // again.
        QVERIFY(List().FillTimerActive());
        QCOMPARE(List().count(), 0);
        other.unlock();
        List().OnFillTimer();
        QVERIFY(!List().FillTimerActive());
        QCOMPARE(RowIds(List()), QStringList{"A"});
    }

    void addAndUpdateUnderTheLock()
    {
        ThreeBooks();
        QLockFile other(CShelfLock::LockFilePath());
        QVERIFY(other.tryLock(0));
        // A wait that runs out skips the change and says nothing.
        QCOMPARE(m_panel->AddItem(Book("D")), 1);
        // Both calls return 1 although nothing was changed, so the result does not tell a caller
        // whether the lock was taken.
        QCOMPARE(m_panel->UpdateItem(Book("B", 200, "改名")), 1);
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C"}));
        QCOMPARE(List().RowItem(1).bookName, QString("书B"));
        other.unlock();
        QCOMPARE(m_panel->AddItem(Book("D")), 1);
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C", "D"}));
        QVERIFY(m_prompt->Shown().isEmpty());
    }

    void updateInPlace()
    {
        ThreeBooks();
        // Keeps the id of row B but changes kind, name and publisher. The row must still be found,
        // take over the whole entry and keep its place.
        CBookShelfItem changed = Book("B", 100, "新书名");
        changed.publishHouse = "新出版社";
        QCOMPARE(m_panel->UpdateItem(changed), 1);
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C"}));
        QCOMPARE(List().RowItem(1), changed);
        QCOMPARE(List().item(1)->text(), QString("书B")); // the row text stays; the entry is drawn
        QCOMPARE(m_panel->UpdateItem(Book("Z")), 1);      // no such row: nothing
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C"}));
    }

    void placeBook()
    {
        ThreeBooks();
        // A new book: the store writes it, the list appends it; the frame's timer path leaves
        // the page bar alone.
        QCOMPARE(m_panel->PlaceBook(*m_offline, Book("D"), false), 1);
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C", "D"}));
        QVERIFY(m_host->calls.isEmpty());
        // Opening a shelved book again updates its entry in place, and brings the page to front.
        CBookShelfItem again = Book("B", 200, "再次打开");
        // PlaceBook returns 0 for a book the store already has and 1 for one it adds. The last
        // argument asks for the panel's page to be shown, which the host records as ShowPanel 2.
        QCOMPARE(m_panel->PlaceBook(*m_offline, again, true), 0);
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(List().RowItem(1), again);
        QCOMPARE(StoreIds(*m_offline), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(m_host->calls, QStringList{"ShowPanel 2"});
        // The update reaches the file when the store writes last, at exit.
        m_host->offline = nullptr;
        // The host's pointer was cleared first, so the panel, which is still alive, finds no store
        // rather than a destroyed one. Destroying the store makes it write the changed entry for
        // B.
        m_offline.reset();
        CBookShelfStore after(OfflinePath());
        QCOMPARE(StoreIds(after), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(after.Items()[1], again);
    }

    // Another copy of the reader deleted A, this store then dropped it at a write; opening A again
    // here puts it back on the shelf with its one row.
    void reopenedAfterAnotherCopyDeletedIt()
    {
        ThreeBooks();
        {
            // Ends with this block, so the removal of A is in the file before m_offline writes
            // again.
            CBookShelfStore other(OfflinePath());
            other.RemoveByBookId("A");
        }
        // Writing D makes m_offline compare itself with the file, find A gone and drop it. The
        // list is not told and keeps its row for A.
        QCOMPARE(m_panel->PlaceBook(*m_offline, Book("D"), false), 1);
        QCOMPARE(StoreIds(*m_offline), QStringList({"B", "C", "D"}));
        CBookShelfItem reopened = Book("A", 200, "又打开了");
        // Returns 1 because the store no longer had A.
        QCOMPARE(m_panel->PlaceBook(*m_offline, reopened, false), 1);
        // A is now last in the store but still first in the list: its old row is updated in place,
        // so there is no second row for the same book.
        QCOMPARE(StoreIds(*m_offline), QStringList({"B", "C", "D", "A"}));
        QCOMPARE(RowIds(List()), QStringList({"A", "B", "C", "D"}));
        QCOMPARE(List().RowItem(0), reopened);
    }

    // A book whose descriptor gives no title is listed by its file name.
    void namelessBookShowsFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no title") << QString() << "/books/无名之书.hvx" << "无名之书.hvx";
        QTest::newRow("blank title") << "  " << "/books/无名之书.hvx" << "无名之书.hvx";
        // Backslashes have to count as separators on every platform; file name handling on Linux
        // would take the whole path as one name.
        QTest::newRow("backslashes") << QString() << "D:\\书库\\旧书.qvx" << "旧书.qvx";
        QTest::newRow("title given") << "红楼梦" << "/books/hlm.hvx" << "红楼梦";
    }
    void namelessBookShowsFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, shown);
        CBookShelfItem item = Book("A");
        item.bookName = name;
        item.path = path;
        QCOMPARE(CBookShelfRowDelegate::DisplayName(item), shown);
        List().AppendRow(item);
        QCOMPARE(List().item(0)->text(), shown);
        int bluePixels = 0, greyPixels = 0;
        CountInk(PaintRow(List(), 0, {}), bluePixels, greyPixels);
        // Font rendering differs between machines, so this only proves that some name was drawn;
        // the text itself is checked above.
        QVERIFY2(greyPixels > 20, qPrintable(QString::number(greyPixels)));
    }

    void makeItemFromAnOpenBook()
    {
        const QString package = m_dir->filePath("book.hvx");
        const PackageMetadata metadata = TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0);
        QVERIFY(TestPackages::Make(package, metadata, {"T00001_00.WQP", "T00002_00.WQP"}));
        CLocalHvxBook book(package);
        QVERIFY(book.IsOpen());
        // The second argument becomes the path and the third the title; the kind and the last
        // argument are the online or offline side of the entry.
        const CBookShelfItem item =
            CBookShelfPanel::MakeItem(book, package, "file://" + package, KindLocalPlain, false);
        QCOMPARE(item.bookId, book.GetIdentifier());
        QCOMPARE(item.bookName, book.GetTitle());
        QCOMPARE(item.author, book.GetCreator());
        QCOMPARE(item.publishHouse, book.GetPublisher());
        QCOMPARE(item.totalPage, 2);
        // Without this, the comparisons above would also pass if both sides were empty.
        QVERIFY(!item.bookId.isEmpty() && !item.bookName.isEmpty());
        QCOMPARE(item.path, package);
        QCOMPARE(item.title, "file://" + package);
        QCOMPARE(item.bookType, 200);
        QCOMPARE(item.type, QString("OffLine"));
        // An open book supplies no loan dates, so MakeItem leaves both fields empty.
        QVERIFY(item.borrowTime.isEmpty() && item.deadLine.isEmpty());
        QCOMPARE(
            CBookShelfPanel::MakeItem(book, "http://x/b", "qvx-book://b", KindOnlinePlain, true)
                .type,
            QString("OnLine"));
    }

    void blueNames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("blue");
        // Of the kinds listed, 100 and 400 are drawn in blue; the rest, including the unknown 0,
        // keep the normal text colour.
        QTest::newRow("100 local first kind") << 100 << true;
        QTest::newRow("400 online first kind") << 400 << true;
        QTest::newRow("200 local plain") << 200 << false;
        QTest::newRow("500 online plain") << 500 << false;
        QTest::newRow("800 online PDF") << 800 << false;
        QTest::newRow("900 local PDF") << 900 << false;
        QTest::newRow("0 unknown") << 0 << false;
    }

    void blueNames()
    {
        QFETCH(int, kind);
        QFETCH(bool, blue);
        // An off-black colour, so that a delegate returning a fixed black instead of the colour it
        // was given would fail.
        const QColor text(10, 10, 10);
        QCOMPARE(CBookShelfRowDelegate::NameColour(Book("A", kind), text),
                 blue ? QColor(0, 0, 255) : text);
        List().AppendRow(Book("A", kind, "蓝色还是黑色的书名"));
        int bluePixels = 0, greyPixels = 0;
        // NameColour was checked by itself above; this checks that painting really uses it. Ink of
        // the other colour must be absent altogether.
        CountInk(PaintRow(List(), 0, {}), bluePixels, greyPixels);
        if (blue)
            QVERIFY2(bluePixels > 20 && greyPixels == 0,
                     qPrintable(QString("%1 %2").arg(bluePixels).arg(greyPixels)));
        else
            QVERIFY2(greyPixels > 20 && bluePixels == 0,
                     qPrintable(QString("%1 %2").arg(bluePixels).arg(greyPixels)));
    }

    void rowDrawing_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("frame");
        // The state travels as an int and is turned back into style flags in the test. Selection
        // changes the fill, focus changes just the frame, and with both the focus colour wins at
        // the edge.
        QTest::newRow("plain") << int(QStyle::State_None) << QColor(Qt::white) << QColor(Qt::white);
        QTest::newRow("selected") << int(QStyle::State_Selected) << QColor(200, 200, 88)
                                  << QColor(200, 200, 88);
        QTest::newRow("focused") << int(QStyle::State_HasFocus) << QColor(Qt::white)
                                 << QColor(128, 128, 0);
        QTest::newRow("both") << int(QStyle::State_Selected | QStyle::State_HasFocus)
                              << QColor(200, 200, 88) << QColor(128, 128, 0);
    }

    void rowDrawing()
    {
        QFETCH(int, state);
        QFETCH(QColor, fill);
        QFETCH(QColor, frame);
        List().AppendRow(Book("A"));
        const QImage image = PaintRow(List(), 0, QStyle::State(state));
        // The points are chosen for a 220 by 24 image: x 200 lies right of the short name and
        // shows the fill, while x 0 and the corner (219, 0) lie on the frame.
        QCOMPARE(image.pixelColor(200, 12), fill);
        QCOMPARE(image.pixelColor(0, 12), frame);
        QCOMPARE(image.pixelColor(219, 0), frame);
        QCOMPARE(image.pixelColor(1, 12), fill); // the name begins two pixels in
    }

    void rowWithoutEntryIsNotDrawn()
    {
        // Added as a bare list item and not through AppendRow, so it has a text but no book entry.
        // The delegate must leave it untouched even when it is selected.
        new QListWidgetItem("没有数据", &List());
        const QImage image = PaintRow(List(), 0, QStyle::State_Selected);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::gray));
    }

    void contextMenu()
    {
        ThreeBooks();
        m_panel->show();
        // The row positions used below come from the visible layout, so the window has to be shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        std::unique_ptr<QMenu> menu =
            List().ContextMenuFor(List().visualItemRect(List().item(2)).center());
        QVERIFY(menu);
        QStringList entries;
        // Each action carries its command id as data, the same number that OnCommand takes.
        for (const QAction* action : menu->actions())
            entries.append(QString("%1 %2").arg(action->text()).arg(action->data().toInt()));
        QCOMPARE(entries, QStringList({"删除 32775", "清空 32776", "详细信息 32777"}));
        // The commands act on the current row, so asking for the menu must first make the row
        // under the pointer current.
        QCOMPARE(List().currentRow(), 2);
        // Below the last entry: no menu at all.
        QVERIFY(!List().ContextMenuFor(
            QPoint(10, List().visualItemRect(List().item(2)).bottom() + 20)));
    }

    void rightClickMenuRunsItsCommand()
    {
        ThreeBooks();
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        // Has to be set up before the mouse press: the menu runs inside that press, which does not
        // return until the menu is closed.
        ModalDriver::WhenPopup(
            [](QWidget* popup)
            {
                auto* menu = qobject_cast<QMenu*>(popup);
                QVERIFY(menu);
                menu->setActiveAction(menu->actions()[0]); // "删除"
                QTest::keyClick(menu, Qt::Key_Return);
            });
        // The answer is also prepared in advance, because the question comes up while the press is
        // still being handled.
        m_prompt->Answer(true);
        QTest::mousePress(List().viewport(), Qt::RightButton, Qt::NoModifier,
                          List().visualItemRect(List().item(2)).center());
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(RowIds(List()), QStringList({"A", "B"}));
        // Below the last row nothing opens.
        ModalDriver::WhenPopup([](QWidget* popup) { popup->close(); }, 300);
        QTest::mousePress(List().viewport(), Qt::RightButton, Qt::NoModifier,
                          QPoint(10, List().visualItemRect(List().item(1)).bottom() + 30));
        // Waits longer than the 300 given to WhenPopup, so the driver has given up by the time Ran
        // is checked and cannot catch a popup of a later test.
        QTest::qWait(400);
        QVERIFY(!ModalDriver::Ran());
    }

    void deleteAsks_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("activePage");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("cancel") << false << 2 << QStringList({"A", "B", "C"});
        QTest::newRow("ok") << true << 2 << QStringList({"A", "C"});
        // The user confirms, but page 1 is not a shelf page, so the books stay.
        QTest::newRow("ok, but no shelf page in front")
            << true << 1 << QStringList({"A", "B", "C"});
    }

    void deleteAsks()
    {
        QFETCH(bool, ok);
        QFETCH(int, activePage);
        QFETCH(QStringList, left);
        ThreeBooks();
        m_host->activePage = activePage;
        List().setCurrentRow(1);
        m_prompt->Answer(ok);
        QVERIFY(List().OnCommand(ID_SHELF_DELETE));
        // The question appears in all three rows, so the check of the page in front comes after
        // it. Clearing works the other way round (see clear_data).
        QCOMPARE(m_prompt->Shown(), QStringList{"确认要删除吗？"});
        QCOMPARE(RowIds(List()), left);
        QCOMPARE(StoreIds(*m_offline), left);
        QCOMPARE(StoreIds(CBookShelfStore(OfflinePath())), left); // written at once
    }

    void deletingTheLastEntryDeletesTheFile()
    {
        m_offline->AddOrUpdate(Book("A"));
        List().OnFillTimer();
        QVERIFY(QFile::exists(OfflinePath()));
        List().setCurrentRow(0);
        m_prompt->Answer(true);
        List().OnCommand(ID_SHELF_DELETE);
        QCOMPARE(List().count(), 0);
        // An empty shelf is stored as no file at all, not as a file with an empty list.
        QVERIFY(!QFile::exists(OfflinePath()));
    }

    void clear_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("activePage");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("left");
        QTest::newRow("cancel") << false << 2 << QStringList{"是否要清空书架？"} << 3;
        QTest::newRow("ok") << true << 2 << QStringList{"是否要清空书架？"} << 0;
        // Here the page is checked first: with page 0 in front the question is not even asked.
        QTest::newRow("contents page in front") << true << 0 << QStringList{} << 3;
    }

    void clear()
    {
        QFETCH(bool, ok);
        QFETCH(int, activePage);
        QFETCH(QStringList, asked);
        QFETCH(int, left);
        ThreeBooks();
        m_host->activePage = activePage;
        m_prompt->Answer(ok);
        List().OnCommand(ID_SHELF_CLEAR);
        QCOMPARE(m_prompt->Shown(), asked);
        QCOMPARE(List().count(), left);
        QCOMPARE(m_offline->Items().size(), left);
        // The file must exist exactly when books are left.
        QCOMPARE(QFile::exists(OfflinePath()), left > 0);
    }

    void detailsAfterRestart()
    {
        CBookShelfItem book = Book("A");
        // Book leaves the loan dates empty, so they are set here to show that they survive the
        // file and reach the dialog.
        book.borrowTime = "2025-01-02";
        book.deadLine = "2025-02-02";
        m_offline->AddOrUpdate(book);
        // Restart: a new store reads the file, a new list fills from it.
        m_host->offline = nullptr;
        m_offline.reset();
        m_offline = std::make_unique<CBookShelfStore>(OfflinePath());
        m_host->offline = m_offline.get();
        CBookShelfPanel panel(ShelfOffline, m_host.get());
        panel.ListBox()->OnFillTimer();
        panel.ListBox()->setCurrentRow(0);
        QStringList seen;
        // The dialog runs inside OnCommand, which returns after it closes, so the action that
        // reads and closes it has to be scheduled first.
        ModalDriver::WhenModal(
            [&seen](QWidget* dialog)
            {
                auto* info = qobject_cast<CBookInfoDialog*>(dialog);
                QVERIFY(info);
                seen << info->windowTitle();
                // The order of these names fixes the order of the expected texts below, after the
                // window title.
                for (const char* field : {"bookName", "bookId", "author", "publishHouse",
                                          "totalPage", "path", "borrowTime", "deadLine"})
                {
                    QVERIFY(info->Field(field)->isReadOnly());
                    seen << info->Field(field)->text();
                }
                // Closing the dialog is the action's duty; otherwise the driver would reject it at
                // the time-out.
                Button(info, "关闭")->click();
            });
        panel.ListBox()->OnCommand(ID_SHELF_DETAILS);
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(seen, QStringList({"图书详细信息", "书A", "A", "作者A", "出版社A", "120",
                                    "/books/A.hvx", "2025-01-02", "2025-02-02"}));
    }

    void doubleClickReopens_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bookOpen");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("100 local") << 100 << false << QStringList{"OpenLocalBook /books/X.hvx 100"};
        // With a book open, CloseBook must be recorded before the call that opens the next one.
        QTest::newRow("200 local, a book open")
            << 200 << true << QStringList{"CloseBook", "OpenLocalBook /books/X.hvx 200"};
        QTest::newRow("900 local") << 900 << false << QStringList{"OpenLocalBook /books/X.hvx 900"};
        // Online kinds go through OpenOnlineBook, which also gets the book id; the entry's path
        // serves as the address.
        QTest::newRow("400 online, a book open")
            << 400 << true << QStringList{"CloseBook", "OpenOnlineBook /books/X.hvx X 400"};
        QTest::newRow("500 online")
            << 500 << false << QStringList{"OpenOnlineBook /books/X.hvx X 500"};
        QTest::newRow("800 online")
            << 800 << false << QStringList{"OpenOnlineBook /books/X.hvx X 800"};
        QTest::newRow("unknown kind opens locally")
            << 7 << false << QStringList{"OpenLocalBook /books/X.hvx 7"};
    }

    void doubleClickReopens()
    {
        QFETCH(int, kind);
        QFETCH(bool, bookOpen);
        QFETCH(QStringList, calls);
        m_offline->AddOrUpdate(Book("A"));
        // X goes in second, so that opening the first row instead of the clicked one would fail.
        m_offline->AddOrUpdate(Book("X", kind));
        List().OnFillTimer();
        m_host->bookOpen = bookOpen;
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        const QPoint onX = List().visualItemRect(List().item(1)).center();
        // A real double click begins with an ordinary press and release, so the test sends those
        // first. The single click must not open anything, or the call would be recorded twice.
        QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, onX);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, onX);
        QCOMPARE(m_host->calls, calls);
    }

    void mergeWithAnotherCopy()
    {
        m_offline->AddOrUpdate(Book("MINE"));
        List().OnFillTimer();
        // Another copy of the reader puts a book on the same shelf meanwhile.
        QVERIFY(RunCopy({OfflinePath(), "add", "OTHER", "别人的书"}));
        // Adding NEW makes this store write, and that write has to keep the book the other process
        // put in the file.
        QCOMPARE(m_panel->PlaceBook(*m_offline, Book("NEW"), false), 1);
        QCOMPARE(RowIds(List()), QStringList({"MINE", "NEW"})); // the list learns of it at restart
        // Both stay in the file, in file order after this copy's own.
        m_host->offline = nullptr;
        // As in placeBook, the host lets go of the store before it is destroyed, and the new store
        // then reads what is on disk.
        m_offline.reset();
        m_offline = std::make_unique<CBookShelfStore>(OfflinePath());
        // OTHER was added to the file before NEW but comes after it, because the store puts its
        // own books first.
        QCOMPARE(StoreIds(*m_offline), QStringList({"MINE", "NEW", "OTHER"}));
        m_host->offline = m_offline.get();
        CBookShelfPanel restarted(ShelfOffline, m_host.get());
        restarted.ListBox()->OnFillTimer();
        QCOMPARE(RowIds(*restarted.ListBox()), QStringList({"MINE", "NEW", "OTHER"}));
        // The name passed through a command line and the file of another process, so this also
        // checks that Chinese text arrives intact.
        QCOMPARE(restarted.ListBox()->RowItem(2).bookName, QString("别人的书"));
    }
};

// Widgets need a full application object, so this test cannot use the variant without a GUI.
QTEST_MAIN(TestBookShelfPanel)
#include "tst_bookshelfpanel.moc"
