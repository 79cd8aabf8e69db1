/*
 * Drives the bookmark panel through its list, commands, menus and dialogs, and compares what the
 * list shows with what the store holds. A fake host logs the calls the panel makes and supplies
 * the open-book state and the store, while a scripted prompt answers yes/no questions in advance.
 * Rows and stored bookmarks are flattened to "name|page|date" strings so that order and content
 * are compared together. Code that blocks in a dialog or menu needs its answer, or its ModalDriver
 * action, set up before the call.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

#include "store/CBookMarkStore.h"
#include "store/ui/CBookMarkInfoDialog.h"
#include "store/ui/CBookMarkListBox.h"
#include "store/ui/CBookMarkNameDialog.h"
#include "store/ui/CBookMarkPanel.h"
#include "store/ui/CBookMarkRowDelegate.h"
#include "kit/CommandIds.h"
#include "tests/store/ui/CFakePanelHost.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/CScriptedPrompt.h"

namespace
{
CBookMarkItem Mark(const QString& name, const QString& page, const QString& date = "2025-03-01")
{
    return CBookMarkItem{name, page, date};
}

// Flattens the rows in display order. Marks() uses the same format, so comparing the two results
// shows that list and store agree in content and in order.
QStringList Rows(const CBookMarkListBox& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i)
    {
        const CBookMarkItem item = list.RowItem(i);
        rows.append(item.name + "|" + item.page + "|" + item.createTime);
    }
    return rows;
}

QStringList Marks(const CBookMarkStore& store)
{
    QStringList marks;
    for (const CBookMarkItem& item : store.Items())
        marks.append(item.name + "|" + item.page + "|" + item.createTime);
    return marks;
}

// A null menu gives an empty list, so a missing menu shows up as a failed comparison and not as a
// crash.
QList<int> MenuIds(const QMenu* menu)
{
    QList<int> ids;
    if (menu)
        for (const QAction* action : menu->actions())
            ids.append(action->data().toInt());
    return ids;
}

// Text as an input method commits it, one call per piece, so the edit's validator sees each.
void Commit(QLineEdit* edit, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(edit, &event);
}

// How far c lies from a towards b (0..1) when it is a blend of the two, else -1.
double BlendOf(const QColor& c, const QColor& a, const QColor& b)
{
    // Projects c onto the line from a to b in RGB space. With white as a, blue (0,0,255) as b and
    // c = (128,128,255), d is (-255,-255,0) and v is (-127,-127,0), so t = 64770 / 130050, about
    // 0.5. The colours a and b must differ, since their squared distance is the divisor.
    const double d[3] = {double(b.red() - a.red()), double(b.green() - a.green()),
                         double(b.blue() - a.blue())};
    const double v[3] = {double(c.red() - a.red()), double(c.green() - a.green()),
                         double(c.blue() - a.blue())};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / len2;
    // A colour may stray from the line by 24 per channel, which leaves room for rounding. Red
    // between white and blue also projects to t = 0.5, but its green and blue channels lie 127.5
    // off the line, so it is rejected.
    for (int i = 0; i < 3; ++i)
        if (std::abs(v[i] - t * d[i]) > 24.0)
            return -1.0;
    // Clamped because a colour within the tolerance can project slightly before a or beyond b.
    return std::clamp(t, 0.0, 1.0);
}

// Finds a button by its exact caption, the first match winning. The result is null when there is
// none, and the callers here click it unchecked, so the caption must be one that the dialog really
// has.
QAbstractButton* Button(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}
} // namespace

class TestBookMarkPanel : public QObject
{
    Q_OBJECT
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CFakePanelHost> m_host;
    std::unique_ptr<CBookMarkStore> m_store;
    std::unique_ptr<CBookMarkPanel> m_panel;

    CBookMarkListBox& List() { return *m_panel->ListBox(); }

    // A book is open with two bookmarks, listed.
    void OpenBookWithTwoMarks()
    {
        // These go straight into the store, past the panel, so no prompt is shown and the host's
        // call log stays empty. The list doesn't follow the store by itself: it takes the
        // bookmarks over in Refill(), which therefore comes last, after the book is marked open.
        m_store->Add(Mark("序言", "B00001_00.WQP"));
        m_store->Add(Mark("第一章", "T00001_00.WQP"));
        m_host->bookOpen = true;
        List().Refill();
    }

private slots:
    // Sends the writable standard locations to test directories, so a run doesn't touch the user's
    // own data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // Not passed to the panel, yet the questions of the code under test arrive here, so it has
        // to exist before anything can ask one.
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_host = std::make_unique<CFakePanelHost>();
        m_store = std::make_unique<CBookMarkStore>();
        // The host gets a plain pointer and doesn't own the store. fillTimer sets it to null to
        // play a book whose store is not made yet.
        m_host->bookMarks = m_store.get();
        m_panel = std::make_unique<CBookMarkPanel>(m_host.get());
        m_panel->resize(240, 300);
        // What the document does with the name: the bookmark of the page on display.
        m_host->onAddBookMark = [this](const QString& name)
        {
            // The page and date are fixed, so a bookmark made through the add command gives a
            // predictable row: "name|T00002_00.WQP|2025-04-02". m_panel is read when the callback
            // runs, not when it is set.
            return m_panel->AddBookMark(
                CBookMarkPanel::MakeItem("T00002_00.WQP", name, QDate(2025, 4, 2)), m_store.get());
        };
    }

    void cleanup()
    {
        // The panel goes first because it works on plain pointers to the host and, through it, to
        // the store. Both must outlive it.
        m_panel.reset();
        m_store.reset();
        m_host.reset();
        m_prompt.reset();
    }

    void makeItemDatesToday()
    {
        const CBookMarkItem item =
            CBookMarkPanel::MakeItem("T00003_00.WQP", "标题", QDate(2024, 1, 9));
        QCOMPARE(item, Mark("标题", "T00003_00.WQP", "2024-01-09"));
        // Without a date argument the item gets the current day, in the same yyyy-MM-dd form as
        // the fixed date above.
        QCOMPARE(CBookMarkPanel::MakeItem("A00001_00.WQP", "x").createTime,
                 QDate::currentDate().toString("yyyy-MM-dd"));
    }

    void addNewPageAppendsAndSelects()
    {
        OpenBookWithTwoMarks();
        // No bookmark exists for this page, so nothing is asked, the result is 1 and the new row
        // goes to the end. The store must end up in the same order as the list.
        QCOMPARE(m_panel->AddBookMark(Mark("新", "T00009_00.WQP", "2025-04-02"), m_store.get()), 1);
        QVERIFY(m_prompt->Shown().isEmpty());
        QCOMPARE(Rows(List()),
                 QStringList({"序言|B00001_00.WQP|2025-03-01", "第一章|T00001_00.WQP|2025-03-01",
                              "新|T00009_00.WQP|2025-04-02"}));
        // Rows count from zero, so 2 is the third row, the one just added.
        QCOMPARE(List().currentRow(), 2);
        QCOMPARE(Marks(*m_store), Rows(List()));
        QCOMPARE(m_host->calls, QStringList{"ShowPanel 1"});
    }

    // The PDF page view names a bookmark after the selected text, past the dialog's limit.
    void nameFromSelectedTextIsNotLimited()
    {
        m_host->bookOpen = true;
        const QString text = "这是一段从PDF页面上选中的很长很长的文字，超过二十个字节";
        // Checks the sample itself: if it fitted into 20 bytes, the test would pass without
        // proving anything. The limit belongs to the name dialog's edit, and AddBookMark() takes a
        // longer name unchanged.
        QVERIFY(CBookMarkNameDialog::GbkLength(text) > 20);
        QCOMPARE(m_panel->AddBookMark(Mark(text, "T00004_00.WQP"), m_store.get()), 1);
        QCOMPARE(List().RowItem(0).name, text);
        QCOMPARE(m_store->Items().at(0).name, text);
    }

    void replacementQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("rows");
        // Declining gives 0 and leaves name and date of the old bookmark as they were. Accepting
        // gives 1 and drops the old bookmark for the new one, which brings its own name and date.
        QTest::newRow("no keeps everything")
            << false << 0
            << QStringList{"序言|B00001_00.WQP|2025-03-01", "第一章|T00001_00.WQP|2025-03-01"};
        QTest::newRow("yes moves it to the end")
            << true << 1
            << QStringList{"序言|B00001_00.WQP|2025-03-01", "新名字|T00001_00.WQP|2025-04-02"};
    }

    void replacementQuestion()
    {
        QFETCH(bool, yes);
        QFETCH(int, answer);
        QFETCH(QStringList, rows);
        OpenBookWithTwoMarks();
        // The answer has to be queued first, because the question is asked and answered inside
        // AddBookMark().
        m_prompt->Answer(yes);
        QCOMPARE(m_panel->AddBookMark(Mark("新名字", "T00001_00.WQP", "2025-04-02"), m_store.get()),
                 answer);
        // The question quotes the name of the bookmark already on the page, not the name that is
        // about to replace it.
        QCOMPARE(m_prompt->Shown(), QStringList{"该页已经有书签了\n名称是:第一章\n是否要替换？"});
        QCOMPARE(Rows(List()), rows);
        // The store keeps one bookmark for the page, the same as the list, in the same order.
        QCOMPARE(Marks(*m_store), rows);
        // The panel comes to the front whatever the answer.
        QCOMPARE(m_host->calls, QStringList{"ShowPanel 1"});
        if (yes)
        {
            QCOMPARE(List().currentRow(), 1);
            // A round trip through the saved form: a second store built from the bytes must list
            // the same bookmarks in the same order, so a replaced one can't come back on loading.
            QByteArray saved;
            QCOMPARE(m_store->SaveToBuffer(saved), 1);
            QCOMPARE(Marks(CBookMarkStore(saved)), rows);
        }
    }

    void addCommandAsksForTheName()
    {
        m_host->bookOpen = true;
        // Scheduled before OnCommand(), which doesn't return until the dialog is closed. The
        // action runs inside that call, from the dialog's own event loop.
        ModalDriver::WhenModal(
            [](QWidget* dialog)
            {
                QCOMPARE(dialog->windowTitle(), QString("请输入书签名"));
                auto* edit = dialog->findChild<QLineEdit*>("name");
                // A failed check here leaves the lambda and not the test function, although it
                // still marks the test as failed.
                QVERIFY(edit);
                QVERIFY(edit->text().isEmpty());
                Commit(edit, "重要的一页");
                Button(dialog, "确定")->click();
            });
        QVERIFY(List().OnCommand(ID_BOOKMARK_ADD));
        // The checks in the lambda count for nothing if no dialog came up, so this has to be
        // verified separately.
        QVERIFY(ModalDriver::Ran());
        // The order shows the path of the command: it hands the name to the host, the host's
        // callback calls AddBookMark() on the panel, and the panel then asks to be brought to the
        // front.
        QCOMPARE(m_host->calls, QStringList({"AddBookMark 重要的一页", "ShowPanel 1"}));
        QCOMPARE(Rows(List()), QStringList{"重要的一页|T00002_00.WQP|2025-04-02"});
        QCOMPARE(Marks(*m_store), Rows(List()));
    }

    void addCommandCancelled()
    {
        m_host->bookOpen = true;
        ModalDriver::WhenModal(
            [](QWidget* dialog)
            {
                // A name is typed first, so the test shows that Cancel discards it. With an empty
                // edit it could not tell a cancelled name from a missing one.
                Commit(dialog->findChild<QLineEdit*>("name"), "不要");
                Button(dialog, "取消")->click();
            });
        List().OnCommand(ID_BOOKMARK_ADD);
        QVERIFY(ModalDriver::Ran());
        // The host hears nothing at all, neither the name nor a request to show the panel.
        QVERIFY(m_host->calls.isEmpty());
        QCOMPARE(List().count(), 0);
    }

    void nameLimitCountedInGbk_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("name");
        const QString ten = "一二三四五六七八九十";
        const QString twenty = "abcdefghijklmnopqrst";
        QStringList chinese;
        // Split into single characters, so that the limit is met one commit at a time. Ten Chinese
        // characters take 10 x 2 = 20 bytes, and the eleventh would make 22.
        for (QChar c : ten + "十")
            chinese.append(c);
        QStringList letters;
        for (QChar c : twenty + "u")
            letters.append(c);
        QTest::newRow("10 Chinese fit, the 11th cannot be entered") << chinese << ten;
        QTest::newRow("20 letters fit, the 21st cannot be entered") << letters << twenty;
        // Nine Chinese characters take 18 bytes, "a" and "b" fill up to 20, and "c" would be the
        // 21st.
        QTest::newRow("9 Chinese and 2 letters fit, a third does not")
            << QStringList{"一二三四五六七八九", "a", "b", "c"} << QString("一二三四五六七八九ab");
        // After 19 letters one byte is free. The Chinese character would make 21 and is refused,
        // but the letter after it still fits, so a refusal doesn't lock the edit.
        QTest::newRow("a Chinese character needs two free bytes")
            << QStringList{"abcdefghijklmnopqrs", "书", "t"} << QString("abcdefghijklmnopqrst");
        // The first piece takes 4 bytes and the second 18, together 22. The second is not cut to
        // the part that would fit: the edit keeps its former text.
        QTest::newRow("a longer piece at once is refused whole")
            << QStringList{"一二", "三四五六七八九十一"} << QString("一二");
    }

    void nameLimitCountedInGbk()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QString, name);
        CBookMarkNameDialog dialog;
        for (const QString& piece : pieces)
            Commit(dialog.Edit(), piece);
        QCOMPARE(dialog.Name(), name);
        QVERIFY(CBookMarkNameDialog::GbkLength(dialog.Name()) <= 20);
    }

    void gbkLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("letters") << QString("abc") << 3;
        QTest::newRow("Chinese") << QString("书签名") << 6;
        // Two bytes for each of the Chinese characters and one for the digit: 2 + 1 + 2 = 5.
        QTest::newRow("mixed") << QString("第1章") << 5;
        // A single character of four UTF-8 bytes, which QString holds as two UTF-16 units. It has
        // no GBK code, and is expected to count as 4.
        QTest::newRow("outside GBK") << QString::fromUtf8("\xF0\x9F\x93\x96") << 4;
        QTest::newRow("empty") << QString() << 0;
    }

    void gbkLength()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(CBookMarkNameDialog::GbkLength(text), bytes);
    }

    void emptyNameKeepsTheDialogOpen()
    {
        CBookMarkNameDialog dialog;
        // Shown without exec(), so the clicks below return straight to the test and no ModalDriver
        // action is needed.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Button(&dialog, "确定")->click();
        QCOMPARE(m_prompt->Shown(), QStringList{"请输入书签名"});
        QVERIFY(dialog.isVisible());
        // A QDialog's result is Rejected from the start, so this says that the dialog was not
        // accepted. That it is still open is shown by the visibility check.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        Commit(dialog.Edit(), "有名字");
        Button(&dialog, "确定")->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Still the one message from the first click: the second click, with a name present, had
        // nothing to complain about.
        QCOMPARE(m_prompt->Shown().size(), 1);
    }

    void deleteAsks_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("no") << false
                            << QStringList{"序言|B00001_00.WQP|2025-03-01",
                                           "第一章|T00001_00.WQP|2025-03-01"};
        QTest::newRow("yes") << true << QStringList{"第一章|T00001_00.WQP|2025-03-01"};
    }

    void deleteAsks()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        OpenBookWithTwoMarks();
        List().setCurrentRow(0);
        m_prompt->Answer(yes);
        // Emptied so that the comparison at the end sees what the command itself caused.
        m_host->calls.clear();
        List().OnCommand(ID_BOOKMARK_DELETE);
        QCOMPARE(m_prompt->Shown(), QStringList{"确认要删除吗？"});
        QCOMPARE(Rows(List()), left);
        QCOMPARE(Marks(*m_store), left);
        // A removal is stored at once, like an addition.
        QCOMPARE(m_host->calls, yes ? QStringList{"BookMarksChanged"} : QStringList{});
    }

    void deleteWithoutSelectionDoesNothing()
    {
        OpenBookWithTwoMarks();
        // Row -1 means no current row. Both commands must return without a question or a dialog.
        // No ModalDriver action is waiting here, so a details dialog would block the test.
        List().setCurrentRow(-1);
        List().OnCommand(ID_BOOKMARK_DELETE);
        List().OnCommand(ID_BOOKMARK_DETAILS);
        QVERIFY(m_prompt->Shown().isEmpty());
        QCOMPARE(List().count(), 2);
    }

    void clearAsksTwice_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("rowsLeft");
        const QString first = "确认要清空吗？";
        const QString second = "是否要删除所有书签？";
        // "No" to the first question ends the command at once, so the second is not asked. The
        // rows go when both answers are yes.
        QTest::newRow("no to the first") << QList<bool>{false} << QStringList{first} << 2;
        QTest::newRow("cancel at the second")
            << QList<bool>{true, false} << QStringList{first, second} << 2;
        QTest::newRow("both confirmed")
            << QList<bool>{true, true} << QStringList{first, second} << 0;
    }

    void clearAsksTwice()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(QStringList, asked);
        QFETCH(int, rowsLeft);
        OpenBookWithTwoMarks();
        List().setCurrentRow(1);
        // Answers are used up in the order given: {true, false} confirms the first question and
        // declines the second.
        for (bool answer : answers)
            m_prompt->Answer(answer);
        m_host->calls.clear();
        List().OnCommand(ID_BOOKMARK_CLEAR);
        QCOMPARE(m_prompt->Shown(), asked);
        QCOMPARE(List().count(), rowsLeft);
        QCOMPARE(m_store->Items().size(), rowsLeft);
        QCOMPARE(m_host->calls, rowsLeft == 0 ? QStringList{"BookMarksChanged"} : QStringList{});
    }

    void contextMenu()
    {
        OpenBookWithTwoMarks();
        m_panel->show();
        // Item positions come from the laid-out view, so the panel is really shown before
        // visualItemRect() is used.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        List().setCurrentRow(0);
        const QPoint onSecond = List().visualItemRect(List().item(1)).center();
        std::unique_ptr<QMenu> menu = List().ContextMenuFor(onSecond);
        // Over a row the menu offers four commands. The ids travel in each action's data, which is
        // how MenuIds() reads them.
        QCOMPARE(MenuIds(menu.get()), QList<int>({32771, 32772, 32773, 32774}));
        QCOMPARE(menu->actions()[0]->text(), QString("增加"));
        QCOMPARE(menu->actions()[3]->text(), QString("详情"));
        QCOMPARE(List().currentRow(), 1); // the row under the cursor is selected

        // Twenty pixels below the second row there is no item, so adding is the one command that
        // still makes sense.
        const QPoint below(10, List().visualItemRect(List().item(1)).bottom() + 20);
        menu = List().ContextMenuFor(below);
        QCOMPARE(MenuIds(menu.get()), QList<int>{32771});
        // An empty list must behave like the free area below the rows, even close to the top,
        // where a row used to be.
        List().RemoveAllRows();
        menu = List().ContextMenuFor(QPoint(10, 10));
        QCOMPARE(MenuIds(menu.get()), QList<int>{32771});
    }

    // The whole way: a right click on a row, "删除" from the menu, Yes.
    void rightClickMenuRunsItsCommand()
    {
        OpenBookWithTwoMarks();
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QStringList entries;
        // Has to be queued before the mouse press, since the press opens the menu and doesn't
        // return until the menu is gone.
        ModalDriver::WhenPopup(
            [&entries](QWidget* popup)
            {
                auto* menu = qobject_cast<QMenu*>(popup);
                QVERIFY(menu);
                for (QAction* action : menu->actions())
                    entries << action->text();
                // The entry is made active and confirmed with the Return key, as a user would do
                // it. That also closes the menu, so its loop ends.
                menu->setActiveAction(menu->actions()[1]); // "删除"
                QTest::keyClick(menu, Qt::Key_Return);
            });
        // The question comes after the menu closes but still within the same mouse press, so its
        // answer must be ready beforehand.
        m_prompt->Answer(true);
        QTest::mousePress(List().viewport(), Qt::RightButton, Qt::NoModifier,
                          List().visualItemRect(List().item(0)).center());
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(entries, QStringList({"增加", "删除", "清空", "详情"}));
        QCOMPARE(m_prompt->Shown(), QStringList{"确认要删除吗？"});
        QCOMPARE(Rows(List()), QStringList{"第一章|T00001_00.WQP|2025-03-01"});
    }

    void doubleClickGoesToThePage()
    {
        OpenBookWithTwoMarks();
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        const QPoint onFirst = List().visualItemRect(List().item(0)).center();
        // A real double click begins with a single one, so that is sent too. The exact comparison
        // below then shows that the single click doesn't navigate and that the double click does
        // so once.
        QTest::mouseClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, onFirst);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, Qt::NoModifier, onFirst);
        QCOMPARE(m_host->calls, QStringList{"GoToPage B00001_00.WQP"});
    }

    void enterGoesToThePage()
    {
        OpenBookWithTwoMarks();
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        List().setFocus();
        List().setCurrentRow(1);
        // Return on the list takes the user to a page as a double click does, with exactly one
        // call to the host.
        QTest::keyClick(&List(), Qt::Key_Return);
        QCOMPARE(m_host->calls.size(), 1);
        QVERIFY(m_host->calls.first().startsWith("GoToPage "));
    }

    void detailsDialog()
    {
        OpenBookWithTwoMarks();
        List().setCurrentRow(1);
        QStringList seen;
        // The lambda writes into a local by reference, which is sound because OnCommand() blocks
        // until the dialog closes and the local outlives it.
        ModalDriver::WhenModal(
            [&seen](QWidget* dialog)
            {
                auto* info = qobject_cast<CBookMarkInfoDialog*>(dialog);
                QVERIFY(info);
                seen << info->windowTitle();
                // The fields are looked up by name and collected in this order, after the window
                // title, so the list compared at the end has to follow it.
                for (const char* field : {"name", "page", "createTime"})
                {
                    QVERIFY(info->Field(field)->isReadOnly());
                    seen << info->Field(field)->text();
                }
                Button(info, "关闭")->click();
            });
        List().OnCommand(ID_BOOKMARK_DETAILS);
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(seen, QStringList({"书签详细信息", "第一章", "T00001_00.WQP", "2025-03-01"}));
    }

    void fillTimer()
    {
        QVERIFY(List().FillTimerActive()); // started with the panel
        m_store->Add(Mark("序言", "B00001_00.WQP"));

        // No book: the tick stops the timer and fills nothing.
        List().OnFillTimer();
        // With no book open there is nothing to wait for, so the timer stops even though the store
        // already holds a bookmark.
        QVERIFY(!List().FillTimerActive());
        QCOMPARE(List().count(), 0);

        // A book whose store is not made yet: the timer runs on.
        m_host->bookOpen = true;
        m_host->bookMarks = nullptr;
        // The tick before has stopped the timer, so it must be started again before the case of a
        // missing store can be tried. OnFillTimer() is called directly to get a tick without
        // waiting.
        m_panel->RestartFillTimer();
        List().OnFillTimer();
        QVERIFY(List().FillTimerActive());
        QCOMPARE(List().count(), 0);

        // The store exists: filled, and the timer stops.
        m_host->bookMarks = m_store.get();
        // From here the real timer does the work: the test runs the event loop for up to three
        // seconds until a tick finds the store, fills the list and stops.
        QTRY_VERIFY_WITH_TIMEOUT(!List().FillTimerActive(), 3000);
        QCOMPARE(Rows(List()), QStringList{"序言|B00001_00.WQP|2025-03-01"});
    }

    void showingThePanelRefills()
    {
        m_store->Add(Mark("序言", "B00001_00.WQP"));
        m_host->bookOpen = true;
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QCOMPARE(List().count(), 1);
        m_panel->hide();
        // Added while the panel is hidden. The list must pick it up on the next show, going from
        // one row to two.
        m_store->Add(Mark("第一章", "T00001_00.WQP"));
        m_panel->show();
        QCOMPARE(List().count(), 2);
        m_panel->hide();
        // With the book closed, showing the panel empties the list, although the store still holds
        // both bookmarks.
        m_host->bookOpen = false;
        m_panel->show();
        QCOMPARE(List().count(), 0);
    }

    void rowDrawing_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("plain") << false << false << QColor(Qt::white);
        // Selection changes the fill. Focus leaves the fill alone and adds the frame that the
        // corner pixels are checked for.
        QTest::newRow("selected") << true << false << QColor(80, 200, 200);
        QTest::newRow("selected and focused") << true << true << QColor(80, 200, 200);
        QTest::newRow("focused") << false << true << QColor(Qt::white);
    }

    void rowDrawing()
    {
        QFETCH(bool, selected);
        QFETCH(bool, focused);
        QFETCH(QColor, fill);
        List().AppendRow(Mark("书签名称", "T00001_00.WQP"));
        QStyleOptionViewItem option;
        option.initFrom(&List());
        option.rect = QRect(0, 0, 200, 24);
        // Fixed colours in place of those of the desktop's theme, so that exact pixel values can
        // be expected.
        option.palette.setColor(QPalette::Base, Qt::white);
        option.palette.setColor(QPalette::Text, Qt::black);
        // Overwrites the state that initFrom() took from the widget, so that nothing but the two
        // flags of the test row varies.
        option.state = QStyle::State_Enabled;
        if (selected)
            option.state |= QStyle::State_Selected;
        if (focused)
            option.state |= QStyle::State_HasFocus;
        QImage image(200, 24, QImage::Format_RGB32);
        // Grey is neither of the two fills, so a pixel that the delegate leaves unpainted fails
        // the comparison.
        image.fill(Qt::gray);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            CBookMarkRowDelegate().paint(&painter, option, List().model()->index(0, 0));
        }
        QCOMPARE(image.pixelColor(150, 12), fill); // right of the text
        QCOMPARE(image.pixelColor(0, 0), focused ? QColor(255, 0, 0) : fill);
        QCOMPARE(image.pixelColor(199, 23), focused ? QColor(255, 0, 0) : fill);
        QCOMPARE(image.pixelColor(1, 12), fill); // the text begins two pixels in
        // Every pixel is the fill, the name's blue, or a blend of the two at the glyphs' edges.
        int blue = 0, other = 0;
        // The loops leave out the outermost rows and the first two columns, where the red focus
        // frame may lie and would count as a foreign colour.
        for (int y = 1; y < 23; ++y)
            for (int x = 2; x < 140; ++x)
            {
                const QColor c = image.pixelColor(x, y);
                if (c == fill)
                    continue;
                // Above 0.8 a pixel counts as solid blue, and from 0 to 0.8 it is a glyph edge and
                // not counted. On the fill (80,200,200), the pixel (40,100,228) gives 24740 /
                // 49425, about 0.5, and is such an edge.
                if (BlendOf(c, fill, QColor(0, 0, 255)) > 0.8)
                    ++blue;
                else if (BlendOf(c, fill, QColor(0, 0, 255)) < 0)
                    ++other;
            }
        // Proves that a name was drawn at all. Without it, a blank row would pass the check for
        // foreign colours.
        QVERIFY2(blue > 20, qPrintable(QString("blue pixels %1").arg(blue)));
        QCOMPARE(other, 0);
    }
};

QTEST_MAIN(TestBookMarkPanel)
#include "tst_bookmarkpanel.moc"
