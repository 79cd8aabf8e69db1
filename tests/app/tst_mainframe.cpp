/*
 * Drives a real main frame through its commands, keys and timers and compares what the user would
 * see: menu texts, pane texts, the slider, the tree, the help window. init builds a new prompt,
 * document, manager and frame for each case, and cleanup takes them down in reverse; a case that
 * needs a book calls OpenBook on the one package written in initTestCase. Commands act at once,
 * but enabled states and check marks follow in a deferred update, so cases wait for
 * CommandUpdatePending to clear before reading them. The last case leaves the frame alone and
 * tests the desktop registration on files.
 */
#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QPointer>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QCommandLinkButton>
#include <QtTest>
#include <sys/stat.h>

#include "app/CContentsTreeCtrl.h"
#include "app/CDesktopRegistration.h"
#include "app/CFrameActions.h"
#include "app/CHelpWindow.h"
#include "app/CSettingsDialog.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "book/CBook.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "base/CReaderSettings.h"
#include "kit/CPageSlider.h"
#include "service/CPasswordStore.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CReaderView.h"
#include "view/CRecognizer.h"
#include "kit/CommandIds.h"

// Stands for the desktop's launcher.
class CUrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a case can tell which request opened which page.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this slot by its name, "Open", so the name and the QUrl parameter
    // must stay as they are.
    void Open(const QUrl& url) { opened.append(url); }
};

// The main frame: menus, tool bars, keys, page bar, status panes, contents panel, timers,
// full screen and the stored placement; and the desktop registration.
class TestMainFrame : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    // The declaration order of these four matters: members are destroyed in reverse, so the frame
    // goes before the manager and document whose raw pointers it was given.
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    // Separators become dashes, so a comparison covers the grouping of a menu as well as its
    // texts.
    static QStringList Items(const QMenu* menu)
    {
        QStringList texts;
        for (const QAction* a : menu->actions())
            texts.append(a->isSeparator() ? QString("—") : a->text());
        return texts;
    }
    // A separator gives 0, so one added to a bar changes the list and fails the comparison.
    static QList<int> Ids(const QToolBar* bar)
    {
        QList<int> ids;
        for (const QAction* a : bar->actions())
            ids.append(a->isSeparator() ? 0 : a->data().toInt());
        return ids;
    }
    // Returns once the first page has arrived, so callers may read the current entry and the
    // panes. A failed check here returns only from this helper: the case is marked failed, but its
    // remaining lines still run.
    void OpenBook()
    {
        m_manager->OpenDocumentFile(m_book);
        QVERIFY(m_doc->HasOpenBook());
        QVERIFY(m_frame->View()->WaitForPage());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Both scopes are moved into the temporary folder, so settings on the machine neither
        // reach the cases nor are changed by them. This has to happen before the first profile is
        // opened.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = m_home.filePath("book.qvx");
        // The three contents entries differ on purpose: a regular name, one in lower case, and one
        // with four digits where the others have five. bookOpenFillsContentsAndCloses counts on
        // all three being listed and on the second one leading to T00003_00.WQP.
        QVERIFY(CPackageBuilder()
                    .Metadata("水浒传", "施耐庵", "")
                    .Sections(1, 1, 0, 1, 3, 0, 1, 0)
                    .ContentItem(1, "T00001_00.WQP", "第一回")
                    .ContentItem(2, "t00003_00.wqp", "第二节")
                    .ContentItem(1, "T0002_00.WQP", "坏名字")
                    .Write(m_book));
    }
    void init()
    {
        // Each case opens its books afresh, not where an earlier case left them.
        QFile::remove(CReadingPositions::DefaultFile());
        // Made first and released last, so it is in place for the whole life of the document,
        // manager and frame.
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        // The manager exists before the frame, so its way back to the frame is set afterwards. The
        // lambda reads m_frame when it is called, not when it is made.
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_frame->resize(1200, 800);
        m_frame->show();
    }
    void cleanup()
    {
        // Reverse order of init: the frame holds pointers to the manager and document, and the
        // manager one to the document, so each user goes before what it uses.
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    void menus()
    {
        const QList<QAction*> popups = m_frame->menuBar()->actions();
        QStringList titles;
        for (const QAction* a : popups)
            titles.append(a->text());
        QCOMPARE(titles, (QStringList{"文件(&F)", "图书导航(&N)", "视图(&V)", "工具(&T)", "帮助(&H)"}));
        // The part after the tab is what Qt draws in the shortcut column; it belongs to the
        // action's text and so is compared too.
        QCOMPARE(Items(popups[0]->menu()), (QStringList{"打开图书(&O)...\tCtrl+O", "—", "打印(&P)...\tCtrl+P",
                                                       "打印预览(&V)...", "打印设置(&R)...", "—", "关闭图书",
                                                       "退出(&X)"}));
        QCOMPARE(Items(popups[1]->menu()), (QStringList{"封面", "封底", "目录页", "正文页", "彩页", "前附页", "后附页",
                                                       "—", "前页", "后页", "跳转", "返回上次位置"}));
        QCOMPARE(Items(popups[2]->menu()), (QStringList{"放大", "缩小", "—", "整页", "实际大小", "适合宽度", "全屏",
                                                       "—", "自动滚屏", "自动翻页", "旋转视图", "查找", "夜间模式", "—",
                                                       "导航区\tF3", "我的书桌"}));
        QCOMPARE(Items(popups[3]->menu()),
                 (QStringList{"增加书签", "识别", "剪切", "—", "撤销批注", "重做批注", "—", "优化显示", "设置",
                              "删除密码"}));
        QCOMPARE(Items(popups[4]->menu()), (QStringList{"帮助主题", "澄页公司主页", "关于"}));
        // Both automatic items carry the automatic-scrolling command.
        QCOMPARE(popups[2]->menu()->actions().at(8)->data().toInt(), int(ID_AUTO_SCROLL));
        // Positions count separators: in the list above, 自动滚屏 is item 8 and 自动翻页 item 9.
        // ID_AUTO_FLIP remains a separate command with its own tip and key, as toolBars and keys
        // check.
        QCOMPARE(popups[2]->menu()->actions().at(9)->data().toInt(), int(ID_AUTO_SCROLL));
        // The menu's size modes are the tool bar's own actions: one text, icon, key and check mark.
        CFrameActions* a = m_frame->Actions();
        const QList<QAction*> view = popups[2]->menu()->actions();
        const QList<QAction*> bar = a->ViewBar()->actions();
        for (const auto& [at, id] : {std::pair{3, int(ID_PAGE)}, {4, int(ID_NORMAL)}, {5, int(ID_WIDTH)}})
        {
            // Compares pointers, so a second action with the same text and command would fail.
            // That is what keeps the check mark and enabled state of menu and tool bar in step.
            QCOMPARE(view.at(at), a->Action(id));
            QVERIFY(bar.contains(view.at(at)));
            QVERIFY(!view.at(at)->icon().isNull());
        }
        // 放大, 缩小 and 旋转视图 carry commands of their own, with the tool bar's pictures.
        for (const int at : {0, 1, 10})
            QVERIFY2(!view.at(at)->icon().isNull(), qPrintable(view.at(at)->text()));
        // The start page's buttons (the samples, 打开图书, 帮助主题) each show an icon; the page is
        // made as the window's events run, no book being open.
        QTRY_VERIFY(m_frame->findChild<QWidget*>("startPage"));
        const auto buttons = m_frame->findChild<QWidget*>("startPage")->findChildren<QCommandLinkButton*>();
        // Without a minimum, the loop below would pass on a page that has no buttons at all.
        QVERIFY(buttons.size() >= 2);
        for (const QCommandLinkButton* button : buttons)
            QVERIFY2(!button->icon().isNull(), qPrintable(button->text()));
    }

    void toolBars()
    {
        CFrameActions* a = m_frame->Actions();
        // The commands are spelled as numbers, so a changed value in CommandIds.h shows up here;
        // comparing against the constants would hide it. The lists hold no 0, which means these
        // bars have no separators.
        QCOMPARE(Ids(a->FileBar()), (QList<int>{57601, 57607, 1045, 4016, 4035}));
        QCOMPARE(Ids(a->NavigationBar()), (QList<int>{32778, 32779, 32780, 32781, 32782, 32783}));
        QCOMPARE(Ids(a->ViewBar()), (QList<int>{32784, 32785, 32786, 32787, 32788, 32789, 32790, 32791, 32792}));
        QCOMPARE(Ids(a->AnnotationBar()), (QList<int>{32793, 32794, 32795, 32796, 32797, 166, 32798, 32799, 32800}));
        QCOMPARE(a->Action(ID_AUTO_SCROLL)->toolTip(), QString("滚屏并跳转下一页"));
        QCOMPARE(a->Action(ID_AUTO_FLIP)->toolTip(), QString("翻页"));
        QCOMPARE(a->Action(ID_SAME_SIZE)->toolTip(), QString("同样大小"));
        // The annotation bar is not part of this check, so an action without an icon there would
        // go unnoticed.
        for (QAction* action : a->FileBar()->actions() + a->NavigationBar()->actions() + a->ViewBar()->actions())
            QVERIFY2(!action->icon().isNull(), qPrintable(action->toolTip()));
        // Made without a parent and held by the unique_ptr, so this case deletes the bar; the
        // frame's own bars are only borrowed.
        std::unique_ptr<QToolBar> full(a->MakeFullScreenBar(nullptr));
        QCOMPARE(Ids(full.get()), (QList<int>{32779, 32780, 32782, 32783, 32787, 57607, 32788, 32793, 32794, 32795,
                                              32796}));
    }

    void keys_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("keys");
        QTest::newRow("go to") << int(ID_NAVIGATOR_GOTO) << "Ctrl+G";
        QTest::newRow("whole page") << int(ID_PAGE) << "Ctrl+H";
        QTest::newRow("open") << int(ID_FILE_OPEN) << "Ctrl+O";
        QTest::newRow("rotate") << int(ID_VIEW_ROTATE) << "Ctrl+R";
        QTest::newRow("fit width") << int(ID_WIDTH) << "Ctrl+W";
        QTest::newRow("optimised") << int(ID_TOOLS_GRAY) << "Ctrl+Y";
        QTest::newRow("night") << int(ID_VIEW_NIGHT) << "Ctrl+Shift+N";
        QTest::newRow("undo annotation") << int(ID_EDIT_UNDO) << "Ctrl+Z";
        QTest::newRow("redo annotation") << int(ID_EDIT_REDO) << "Ctrl+Shift+Z";
        QTest::newRow("auto flip") << int(ID_AUTO_FLIP) << "Ctrl+Shift+Space";
        QTest::newRow("first") << int(ID_FIRST) << "Home";
        QTest::newRow("last") << int(ID_LAST) << "End";
        QTest::newRow("page up") << int(ID_NAVIGATOR_PRE) << "PgUp";
        QTest::newRow("page down") << int(ID_NAVIGATOR_NEXT) << "PgDown";
        // Two keys for one command, in this order. Qt treats the first as the primary one and
        // shows it in menus and tips.
        QTest::newRow("full screen") << int(ID_VIEW_FULLSCREEN) << "Esc; F4";
        QTest::newRow("help") << int(ID_HELP_TOPICS) << "F1";
        QTest::newRow("actual size") << int(ID_NORMAL) << "F2";
        QTest::newRow("quit") << int(ID_APP_EXIT) << "Ctrl+Q";
        QTest::newRow("navigator") << int(ID_VIEW_NAVIGATOR) << "F3";
        // Qt's portable text for the plus key of the number pad: the keypad modifier "Num", a
        // joining plus, then the key itself. The plus key of the main block would read "+".
        QTest::newRow("zoom in") << int(ID_ZOOM_IN) << "Num++";
        QTest::newRow("thumbnails page") << int(ID_PAGEBAR_PAGE4) << "Ctrl+5";
    }
    void keys()
    {
        QFETCH(int, command);
        QFETCH(QString, keys);
        QAction* a = m_frame->Actions()->Action(command);
        QVERIFY(a);
        // The whole list is compared as one text, so an extra, missing or reordered key fails, not
        // just a wrong one.
        QCOMPARE(QKeySequence::listToString(a->shortcuts()), keys);
    }

    void pageBarAndStatusBar()
    {
        auto* tabs = m_frame->findChild<QTabWidget*>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->tabText(0), QString("目录"));
        QCOMPARE(tabs->tabText(1), QString("我的书签"));
        QCOMPARE(tabs->tabText(2), QString("离线书架"));
        QCOMPARE(tabs->tabText(3), QString("在线书架"));
        QCOMPARE(tabs->tabText(4), QString("缩略图"));
        // With no book open the shelf is in front; opening a book brings the contents page
        // forward, and closing it returns here.
        QCOMPARE(m_frame->CurrentPage(), int(CMainFrame::PageOfflineShelf));
        QCOMPARE(m_frame->findChild<QDockWidget*>()->windowTitle(), QString("我的书桌"));
        QCOMPARE(m_frame->PaneText(PANE_LABEL), QString("澄页书馆"));
        QVERIFY(m_frame->statusBar()->minimumHeight() >= 25);
        QCOMPARE(m_frame->Slider()->width(), 300);
        // The disabled states below are set by the deferred update; read earlier, they would be
        // whatever the actions and panes were created with.
        QTRY_VERIFY(!m_frame->View()->CommandUpdatePending());
        QVERIFY(!m_frame->PaneEnabled(PANE_PAGE));
        QVERIFY(!m_frame->PaneEnabled(PANE_ZOOM));
        QVERIFY(!m_frame->Actions()->Action(ID_NEXT)->isEnabled()); // disabled commands look disabled
        QVERIFY(!m_frame->Actions()->Action(ID_VIEW_FULLSCREEN)->isEnabled());
    }

    // 工具 → 删除密码 with no book open: the question, and on 是 every saved login goes.
    void deletePasswordsWithoutBook()
    {
        QVERIFY(!m_frame->Doc()->HasOpenBook());
        {
            // The inner block ends this store before the command runs, and the last check builds
            // another one. The case therefore sees what was really kept outside the objects, not a
            // list held in memory.
            CPasswordStore store;
            store.AddOrUpdate({"http://lib/", "reader", PasswordDigest("x")});
        }
        QAction* action = m_frame->Actions()->Action(ID_TOOLS_DELETE_PASSWORD);
        QTRY_VERIFY(action->isEnabled());
        CScriptedPrompt prompt;
        // The answer has to be queued before the trigger, because the question is asked and
        // answered inside that call; Shown is read directly after it.
        prompt.Answer(true);
        action->trigger();
        QCOMPARE(prompt.Shown(), QStringList{"确认要删除吗？"});
        QVERIFY(CPasswordStore().Entries().isEmpty());
    }

    void navigatorToggles()
    {
        QAction* nav = m_frame->Actions()->Action(ID_VIEW_NAVIGATOR);
        // The check mark is only right after an update, whereas the panel's visibility changes
        // within OnCommand. That is why the visibility checks below do not wait and the check mark
        // ones do.
        QTRY_VERIFY(!m_frame->View()->CommandUpdatePending());
        QVERIFY(nav->isChecked());
        m_frame->OnCommand(ID_VIEW_NAVIGATOR);
        QVERIFY(!m_frame->findChild<QDockWidget*>()->isVisible());
        QTRY_VERIFY(!m_frame->View()->CommandUpdatePending());
        QVERIFY(!nav->isChecked());
        m_frame->OnCommand(ID_VIEW_NAVIGATOR);
        QVERIFY(m_frame->findChild<QDockWidget*>()->isVisible());
        QTRY_VERIFY(nav->isChecked());
    }

    void contentsPanel_data()
    {
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<int>>("codes");
        // Level 2 does not nest: all three entries hang directly under the root. The letter T
        // gives kind 4, so t00003_00.wqp becomes MakePageCode(4, 3) in spite of its lower case,
        // while T0002_00.WQP, one digit short, becomes 0 and still keeps its row.
        QTest::newRow("levels are siblings, lower case, bad name")
            << "<content><item level='1' pageno='T00001_00.WQP'>一</item><item level='2' pageno='t00003_00.wqp'>二"
               "</item><item level='1' pageno='T0002_00.WQP'>三</item></content>"
            << QStringList{"一", "二", "三"} << QList<int>{MakePageCode(4, 1), MakePageCode(4, 3), 0};
        // The text breaks off after a complete item tag, yet no entry is kept; the tree holds just
        // the root with the book's title.
        QTest::newRow("not well-formed") << "<content><item level='1'>" << QStringList{} << QList<int>{};
        QTest::newRow("unknown letter") << "<content><item level='1' pageno='Q00001_00.WQP'>Q</item></content>"
                                        << QStringList{"Q"} << QList<int>{0};
    }
    void contentsPanel()
    {
        QFETCH(QString, contents);
        QFETCH(QStringList, entries);
        QFETCH(QList<int>, codes);
        CContentsTreeCtrl tree;
        tree.UpdateCatalog("书名", contents);
        QCOMPARE(tree.topLevelItemCount(), 1);
        QTreeWidgetItem* root = tree.topLevelItem(0);
        QCOMPARE(root->text(0), QString("书名"));
        QCOMPARE(root->childCount(), int(entries.size()));
        for (int i = 0; i < root->childCount(); ++i)
        {
            QCOMPARE(root->child(i)->text(0), entries.at(i));
            // Checks the flat shape: an entry placed below another one would be counted here
            // instead of under the root.
            QCOMPARE(root->child(i)->childCount(), 0);
            QCOMPARE(CContentsTreeCtrl::PageCodeOf(root->child(i)), codes.at(i));
        }
        QSignalSpy selected(&tree, &CContentsTreeCtrl::PageCodeSelected);
        tree.setCurrentItem(root);
        // Exactly one signal for one change of the current item; a second would turn the page
        // twice.
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toInt(), 0); // the root sends code 0
    }

    void timersWithoutBookStopBoth()
    {
        QVERIFY(m_frame->TimerActive(TIMER_CONTENTS) && m_frame->TimerActive(TIMER_SHELF));
        // The handler is called by hand, so the case does not depend on the timer's interval. With
        // no book, one call for the contents timer must stop the shelf timer as well.
        m_frame->OnTimer(TIMER_CONTENTS);
        QVERIFY(!m_frame->TimerActive(TIMER_CONTENTS) && !m_frame->TimerActive(TIMER_SHELF));
        QCOMPARE(m_frame->Contents()->topLevelItemCount(), 0);
    }

    void bookOpenFillsContentsAndCloses()
    {
        OpenBook();
        QVERIFY(m_frame->TimerActive(TIMER_CONTENTS));
        QCOMPARE(m_frame->windowTitle(), QString("水浒传      作者：施耐庵"));
        QCOMPARE(m_frame->PaneText(PANE_PAGE), QString("封面第1页"));
        QCOMPARE(m_frame->PaneText(PANE_TOTAL), QString("总页数(6)"));
        // Stands for the timer running out: this one call fills the tree, brings the contents page
        // forward and stops the timer.
        m_frame->OnTimer(TIMER_CONTENTS);
        QVERIFY(!m_frame->TimerActive(TIMER_CONTENTS));
        QCOMPARE(m_frame->CurrentPage(), int(CMainFrame::PageContents));
        QCOMPARE(m_frame->Contents()->topLevelItem(0)->text(0), QString("水浒传"));
        QCOMPARE(m_frame->Contents()->topLevelItem(0)->childCount(), 3);
        // Slider positions start at 0, so the six pages of the total give a maximum of 5.
        QCOMPARE(m_frame->Slider()->maximum(), 5);
        // Selecting an entry turns to its page.
        m_frame->Contents()->setCurrentItem(m_frame->Contents()->topLevelItem(0)->child(1));
        // The entry was written as t00003_00.wqp; the book reports the name in upper case.
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("T00003_00.WQP"));
        QTRY_VERIFY(!m_frame->View()->CommandUpdatePending());
        // The slider follows in the deferred update, hence the wait above. Position 4 is the fifth
        // of the six pages.
        QCOMPARE(m_frame->SliderPosition(), 4);
        QVERIFY(m_frame->Actions()->Action(ID_BOOK_CLOSE)->isEnabled());
        m_frame->OnCommand(ID_BOOK_CLOSE);
        QVERIFY(!m_doc->HasOpenBook());
        QCOMPARE(m_frame->Contents()->topLevelItemCount(), 0);
        QCOMPARE(m_frame->CurrentPage(), int(CMainFrame::PageOfflineShelf));
        QCOMPARE(m_frame->windowTitle(), QString("澄页阅读器"));
        // Waited for, since the action was enabled a moment ago and only the next update disables
        // it.
        QTRY_VERIFY(!m_frame->Actions()->Action(ID_NEXT)->isEnabled());
    }

    void endsOfTheBookAreTold_data()
    {
        QTest::addColumn<int>("jump");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("notice");
        QTest::newRow("Space on the last page") << int(ID_LAST) << int(Qt::Key_Space) << "已经是最后一页";
        QTest::newRow("Left on the first page") << int(ID_FIRST) << int(Qt::Key_Left) << "已经是第一页";
    }
    void endsOfTheBookAreTold()
    {
        QFETCH(int, jump);
        QFETCH(int, key);
        QFETCH(QString, notice);
        OpenBook();
        // Goes to the end the row names, so the key press that follows asks for a page beyond it.
        m_frame->OnCommand(jump);
        QVERIFY(m_frame->View()->WaitForPage());
        const QString entry = m_doc->Book()->CurrentImageEntry();
        QTest::keyClick(m_frame->View(), Qt::Key(key));
        // The page must stay the same, without wrapping round to the other end; the notice is the
        // only effect.
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), entry);
        QCOMPARE(m_frame->MessagePaneText(), notice);
    }

    // A book another reader holds: told in the status bar, and no note tool is offered.
    void heldBookOffersNoNoteTools()
    {
        // Opened before the reader opens the same file, so this archive gets the writable hold and
        // the reader's own attempt comes second. The IsReadOnly check proves that; without it the
        // case could pass or fail for another reason.
        CZipArchive other; // stands for the other running reader
        QVERIFY(other.Open(m_book));
        QVERIFY(!other.IsReadOnly());
        // What the pane said when the book told it: the notice goes by itself after a while,
        // which a loaded machine may reach before the first page has come.
        QStringList shown;
        // Qt calls directly connected slots in the order they were connected. The frame was built
        // in init, before this line, so its pane has to be filled already when the lambda reads
        // it.
        const QMetaObject::Connection told = connect(m_doc.get(), &CReaderDoc::StatusNotice, this,
                                                     [&] { shown.append(m_frame->MessagePaneText()); });
        OpenBook();
        // The lambda holds a reference to a local list, so the connection must not outlive this
        // function.
        disconnect(told);
        QVERIFY2(shown.contains(QString("此书已在另一个窗口中打开，本窗口只能阅读")), qPrintable(shown.join('|')));
        for (int id : {ID_NOTES_ARROW, ID_NOTES_LINE, ID_NOTES_FREELINE, ID_NOTES_RECT, ID_NOTES_TEXT})
            QVERIFY2(!m_frame->Actions()->Action(id)->isEnabled(), qPrintable(QString::number(id)));
        // Only writing is ruled out; turning pages still works in a book opened for reading.
        QVERIFY(m_frame->Actions()->Action(ID_NEXT)->isEnabled());
    }

    void activatingAContentsEntryGivesThePageTheKeys()
    {
        OpenBook();
        m_frame->show();
        // Keyboard focus can only be checked on a window that is really up, so the case waits for
        // it first.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        m_frame->OnTimer(TIMER_CONTENTS);
        CContentsTreeCtrl* tree = m_frame->Contents();
        QTreeWidgetItem* chapter = tree->topLevelItem(0)->child(1);
        tree->setFocus();
        tree->setCurrentItem(chapter);
        QVERIFY(tree->hasFocus()); // walking the tree keeps the keys in the tree
        // Emitted by hand in place of Enter or a double click. Unlike the mere change of current
        // item above, it moves the focus to the page.
        emit tree->itemActivated(chapter, 0);
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("T00003_00.WQP"));
        QVERIFY(m_frame->View()->hasFocus());
    }

    void samePathReopens()
    {
        OpenBook();
        m_frame->OnCommand(ID_NEXT);
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("B00001_00.WQP"));
        const CBook* first = m_doc->Book();
        Q_UNUSED(first);
        // The page comes from the stored reading positions. init deletes that file before each
        // case but not between these two openings, so the second one finds B00001_00.WQP.
        OpenBook(); // the same path: closed and opened again, at the page last shown
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("B00001_00.WQP"));
        QVERIFY(m_frame->TimerActive(TIMER_CONTENTS));
    }

    void fullScreen()
    {
        // The command is called directly here, past the disabled action, so the handler itself has
        // to refuse when no book is open.
        m_frame->OnCommand(ID_VIEW_FULLSCREEN); // no book: nothing
        QVERIFY(!m_frame->IsFullScreenMode());
        OpenBook();
        m_frame->OnCommand(ID_VIEW_FULLSCREEN);
        QVERIFY(m_frame->IsFullScreenMode());
        QVERIFY(!m_frame->menuBar()->isVisible());
        QVERIFY(!m_frame->statusBar()->isVisible());
        QTRY_VERIFY(!m_frame->View()->CommandUpdatePending());
        QVERIFY(m_frame->Actions()->Action(ID_FULLSCREEN_TOOL)->isChecked());
        // The same command leaves the mode again, and the bars hidden on the way in must come
        // back.
        m_frame->OnCommand(ID_VIEW_FULLSCREEN);
        QVERIFY(!m_frame->IsFullScreenMode());
        QVERIFY(m_frame->menuBar()->isVisible());
        QVERIFY(m_frame->statusBar()->isVisible());
    }

    void closingStoresPlacement()
    {
        m_frame->showNormal();
        m_frame->setGeometry(60, 70, 900, 700);
        // close only hides the frame, which is still owned by m_frame, so it can be shown and
        // closed a second time below.
        m_frame->close();
        const auto stored = CWindowPlacement::Parse(CReaderSettings::WindowPos());
        QVERIFY(stored);
        QCOMPARE(stored->flags, 0u);
        // Only the size is compared, since a window manager may shift the position.
        QCOMPARE(stored->normal.size(), QSize(900, 700));
        m_frame->showMaximized();
        m_frame->close();
        // The flags tell the two ways of closing apart: 0 after a normal window, 2 after a
        // maximised one. ShowPlaced in the new frame below reads the stored value back and has to
        // come up maximised.
        QCOMPARE(CWindowPlacement::Parse(CReaderSettings::WindowPos())->flags, 2u);
        // A second frame on the same document and manager. It is a local, so it is gone before
        // cleanup releases those two.
        CMainFrame again(m_doc.get(), m_manager.get());
        again.ShowPlaced();
        QVERIFY(again.isMaximized());
    }

    // The desktop's choice for web pages, as `xdg-mime query default text/html` answers it: a
    // stand-in program on PATH prints what the case sets.
    void SetHtmlDefault(const QString& desktopFile, const QString& entry = QString())
    {
        const QString bin = m_home.filePath("bin");
        QDir().mkpath(bin);
        QFile script(bin + "/xdg-mime");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho '" + desktopFile.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // PATH is replaced, not extended, so no other xdg-mime can be found. The script gets by
        // without it: it names /bin/sh in full, and echo is built into the shell. Callers save
        // PATH beforehand and put it back.
        qputenv("PATH", bin.toUtf8());
        const QString apps = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir().mkpath(apps);
        // Clears what an earlier row left under this name, so a row without an entry text really
        // means "not installed". For an empty name the path is the folder itself, which this call
        // does not delete.
        QFile::remove(apps + '/' + desktopFile);
        if (!entry.isEmpty())
        {
            QFile file(apps + '/' + desktopFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(entry.toUtf8());
        }
    }

    // F1 opens the help in the desktop's browser only when the desktop names an installed
    // graphical one; otherwise (none set, not installed, a terminal program, which xdg-open would
    // run in the reader's terminal) in the reader's own window. The home page follows the same
    // rule, with the bundled page in place of the web site.
    void helpOpensInTheBrowserOnlyWhenThereIsOne_data()
    {
        QTest::addColumn<QString>("desktopFile");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("browser");
        const QString graphical = "[Desktop Entry]\nType=Application\nName=Web\nExec=web %u\n";
        QTest::newRow("none set") << "" << "" << false;
        // xdg-mime names a desktop file, but none of that name is written, so the name alone must
        // not count as a browser.
        QTest::newRow("not installed") << "ghost.desktop" << "" << false;
        // Differs from the last row only in the Terminal key, which makes that key the sole reason
        // for the opposite result.
        QTest::newRow("terminal program") << "lynx.desktop" << graphical + "Terminal=true\n" << false;
        QTest::newRow("graphical browser") << "web.desktop" << graphical + "Terminal=false\n" << true;
    }
    void helpOpensInTheBrowserOnlyWhenThereIsOne()
    {
        QFETCH(QString, desktopFile);
        QFETCH(QString, entry);
        QFETCH(bool, browser);
        const QByteArray path = qgetenv("PATH");
        SetHtmlDefault(desktopFile, entry);
        CUrlRecorder launcher;
        // File addresses now go to the recorder, so no real program is started and the case can
        // count the requests.
        QDesktopServices::setUrlHandler("file", &launcher, "Open");
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QTest::keyClick(m_frame->View(), Qt::Key_F1);
        m_frame->OnCommand(ID_HELP_HOMEPAGE);
        // The handler and PATH are put back before the first check on the results. A failing check
        // returns at once, and Qt would be left with a handler object that has gone out of scope.
        QDesktopServices::unsetUrlHandler("file");
        qputenv("PATH", path);
        auto* help = m_frame->findChild<CHelpWindow*>();
        if (browser)
        {
            // F1 came first and the home page second, so the order of the two addresses is fixed.
            QCOMPARE(launcher.opened.size(), 2);
            QCOMPARE(launcher.opened.at(0).fileName(), QString("index.html"));
            QCOMPARE(launcher.opened.at(1).fileName(), QString("home.html"));
            QVERIFY(!help);
            return;
        }
        QVERIFY(launcher.opened.isEmpty());
        QVERIFY(help);
        QVERIFY(help->isVisible());
        // Both requests used the same window, so it shows the page asked for last.
        QCOMPARE(help->Browser()->source().fileName(), QString("home.html"));
        QCOMPARE(m_frame->findChildren<CHelpWindow*>().size(), 1); // one window for both
    }

    // F1 reaches the page of the place it is pressed in: the tool in force on the page, a panel
    // of the page bar, a dialog.
    void helpKeyOpensThePageOfThePlace_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("page");
        QTest::newRow("no tool") << "view" << "index.html";
        QTest::newRow("cut tool") << "cut" << "cut.html";
        QTest::newRow("line tool") << "line" << "annotations.html";
        QTest::newRow("recognition tool") << "ocr" << "cut.html";
        QTest::newRow("bookmarks panel") << "bookmarks" << "bookmarks.html";
        QTest::newRow("settings dialog") << "settings" << "settings.html";
    }
    void helpKeyOpensThePageOfThePlace()
    {
        QFETCH(QString, place);
        QFETCH(QString, page);
        const QByteArray path = qgetenv("PATH");
        // No default browser is set, so the help opens in the reader's own window, where the page
        // can be read back.
        SetHtmlDefault(QString());
        OpenBook();
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QWidget* target = m_frame->View();
        const CRecognizer::Entry entry = CRecognizer::GetEntry();
        // Restores the recogniser's entry on every way out, including a failed check; the entry is
        // shared by the whole process and would otherwise reach later cases.
        const auto restoreEntry = qScopeGuard([entry] { CRecognizer::SetEntry(entry); });
        std::unique_ptr<CSettingsDialog> dialog;
        if (place == "cut")
            m_frame->OnCommand(ID_CUT_TOOL);
        else if (place == "line")
            m_frame->OnCommand(ID_NOTES_LINE);
        else if (place == "ocr")
        {
            // Recognition shares the text-selection tool; on an image page it means recognition.
            CRecognizer::SetEntry([](const char*, const char*) { return 0; });
            // The entry set above only has to exist for the command to select the tool; it returns
            // 0 and recognises nothing.
            m_frame->OnCommand(ID_TOOLS_OCR);
            QCOMPARE(m_frame->View()->State().tool, int(TOOL_SELECT));
        }
        else if (place == "bookmarks")
        {
            auto* pages = m_frame->findChild<QTabWidget*>();
            // Tab 1 is 我的书签, as pageBarAndStatusBar checks. The panel gets the focus and the key
            // goes to it, so the help must go by the panel and not by the page view.
            pages->setCurrentIndex(1);
            target = pages->currentWidget();
            target->setFocus();
        }
        else if (place == "settings")
        {
            dialog = std::make_unique<CSettingsDialog>(0, 1, 10, QString(), QString(), 1, m_frame->View(), m_frame.get());
            dialog->show();
            QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
            target = dialog.get();
        }
        // Sent to the widget chosen above; for the tool rows that is still the view, and only the
        // tool in force differs.
        QTest::keyClick(target, Qt::Key_F1);
        qputenv("PATH", path);
        auto* help = m_frame->findChild<CHelpWindow*>();
        QVERIFY(help);
        QCOMPARE(help->Browser()->source().fileName(), page);
        // A matching source name alone would not show that the page has any content.
        QVERIFY(!help->Browser()->toPlainText().isEmpty());
    }

    // A modal dialog blocks the reader's windows: the help F1 opens from inside one must still
    // follow a click, and stays open once the dialog has gone.
    void helpFromAModalDialogIsUsable()
    {
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([path] { qputenv("PATH", path); });
        SetHtmlDefault(QString());
        auto dialog = std::make_unique<CSettingsDialog>(0, 1, 10, QString(), QString(), 1,
                                                        m_frame->View(), m_frame.get());
        // Set before show, because changing the modality of a visible window has no effect until
        // it is shown again.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        QTest::keyClick(dialog.get(), Qt::Key_F1);
        // A QPointer turns null when its object is deleted, so the check after the dialog's end
        // can tell a closed help window from a destroyed one without touching freed memory.
        QPointer<CHelpWindow> help = m_frame->findChild<CHelpWindow*>();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help.data()));
        QTextBrowser* browser = help->Browser();
        QCOMPARE(browser->source().fileName(), QString("settings.html"));
        QTextCursor link = browser->document()->find(QString::fromUtf8("快捷键"));
        QVERIFY(!link.isNull());
        // Moves one character into the found text. A cursor at its very start lies on the edge,
        // where the click could fall just outside the link.
        link.setPosition(link.selectionStart() + 1);
        // cursorRect counts from the browser's viewport, while the click below needs a point in
        // the help window.
        const QPoint at = browser->viewport()->mapTo(help.data(), browser->cursorRect(link).center());
        // Sent to the QWindow, not to the widget: events given straight to a widget go round the
        // check for modal windows, and the case would pass even if the dialog blocked the help.
        QTest::mouseClick(help->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE(browser->source().fileName(), QString("shortcuts.html"));
        dialog->accept();
        dialog.reset();
        QVERIFY(help);
        QVERIFY(help->isVisible());
    }

    // Every command with keys appears in the help's table of shortcuts with exactly those keys,
    // and every row of the table names a command that has them: the table cannot drift from the
    // program.
    void shortcutTableMatchesTheActions()
    {
        QFile file(CReaderSettings::InstallFolder() + "/help/shortcuts.html");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QMap<int, QStringList> table;
        // Takes the command's number and the row's content. The dot does not match a line break,
        // so a row of the table must stay on one line to be seen at all.
        static const QRegularExpression row("<tr data-id=\"(\\d+)\">(.*?)</tr>");
        static const QRegularExpression key("<kbd>(.*?)</kbd>");
        for (auto m = row.globalMatch(html); m.hasNext();)
        {
            const auto r = m.next();
            QStringList keys;
            for (auto k = key.globalMatch(r.captured(2)); k.hasNext();)
                keys.append(k.next().captured(1));
            // Both sides are sorted, so order does not count: F4 and Esc in the page and Esc and
            // F4 in the program both become Esc, F4.
            keys.sort();
            // insert would silently replace an earlier row with the same number, so a duplicate is
            // caught first.
            QVERIFY2(!table.contains(r.captured(1).toInt()), qPrintable(r.captured(1)));
            table.insert(r.captured(1).toInt(), keys);
        }
        QMap<int, QStringList> actions;
        // Searches the whole tree below the frame, which also takes in actions that sit in no menu
        // or bar.
        for (const QAction* a : m_frame->findChildren<QAction*>())
        {
            QStringList keys;
            for (const QKeySequence& k : a->shortcuts())
                keys.append(k.toString(QKeySequence::PortableText));
            if (keys.isEmpty())
                continue;
            keys.sort();
            // Several actions may carry one command, but then their keys must be equal; otherwise
            // the map would keep whichever came last.
            QVERIFY2(!actions.contains(a->data().toInt()) || actions.value(a->data().toInt()) == keys,
                     qPrintable(a->text()));
            actions.insert(a->data().toInt(), keys);
        }
        // Guards the loops below, which would pass without testing anything if no actions were
        // found.
        QVERIFY(actions.size() > 30);
        // A command missing from the table yields an empty list, which cannot equal its keys, so a
        // missing row fails here just like a wrong one.
        for (auto it = actions.cbegin(); it != actions.cend(); ++it)
            QVERIFY2(table.value(it.key()) == it.value(),
                     qPrintable(QString("%1: %2 in the program, %3 in the table")
                                    .arg(it.key()).arg(it.value().join(' '), table.value(it.key()).join(' '))));
        // The other direction: a row left behind for a command that has lost its keys.
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            QVERIFY2(actions.contains(it.key()), qPrintable(QString("%1 has no keys in the program").arg(it.key())));
    }

    // Every page the help's contents and pages link to is there, and every help page a place of
    // the window names exists with the anchor it names.
    void helpLinksLead_data()
    {
        QTest::addColumn<QString>("page");
        // One row per page found, so a new help page is covered without a change here.
        for (const QString& name : QDir(CReaderSettings::InstallFolder() + "/help").entryList({"*.html"}))
            QTest::newRow(qPrintable(name)) << name;
    }
    void helpLinksLead()
    {
        QFETCH(QString, page);
        const QDir help(CReaderSettings::InstallFolder() + "/help");
        QFile file(help.filePath(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // The file part allows no colon or hash, so web addresses and links within the same page
        // are passed over. A link to cut.html#area gives cut.html as the first capture and area as
        // the third.
        static const QRegularExpression link("href=\"([^\":#]+)(#([^\"]+))?\"");
        for (auto m = link.globalMatch(html); m.hasNext();)
        {
            const auto l = m.next();
            QFile target(help.filePath(l.captured(1)));
            QVERIFY2(target.open(QIODevice::ReadOnly), qPrintable(l.captured(0)));
            // Without an anchor, it is enough that the target opens; with one, its text must hold
            // an element of that id.
            if (!l.captured(3).isEmpty())
                QVERIFY2(QString::fromUtf8(target.readAll()).contains("id=\"" + l.captured(3) + "\""),
                         qPrintable(l.captured(0)));
        }
        QVERIFY(html.contains("lang=\"zh-CN\""));
    }

    void desktopRegistration()
    {
        const QString mimeapps = CDesktopRegistration::ConfigFolder() + "/mimeapps.list";
        QDir().mkpath(CDesktopRegistration::ConfigFolder());
        QFile list(mimeapps);
        QVERIFY(list.open(QIODevice::WriteOnly));
        // Prepared as a user's own file: one of the reader's types already has another program,
        // and text/plain has nothing to do with the reader. Both lines must survive registering
        // and unregistering.
        list.write("[Default Applications]\napplication/x-qvx-reader-document=other.desktop;\ntext/plain=ed.desktop;\n");
        list.close();
        CDesktopRegistration::Register("/opt/qvx reader/bin/qvx-reader");
        const QString data = CDesktopRegistration::DataFolder();
        QFile entry(data + "/applications/qvx-reader.desktop");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(entry.readAll());
        // This path contains a space, so the desktop entry must quote it; the path without one
        // further down is written bare.
        QVERIFY(text.contains("Exec=\"/opt/qvx reader/bin/qvx-reader\" %f\n"));
        QVERIFY(text.contains("Exec=\"/opt/qvx reader/bin/qvx-reader\" -p %f\n"));
        QVERIFY(text.contains("MimeType=application/x-qvx-reader-document;application/x-qvx-hvx;application/x-qvx-kvx;"
                              "application/x-qvx-zidevev;"));
        QFile mime(data + "/mime/packages/qvx-reader.xml");
        QVERIFY(mime.open(QIODevice::ReadOnly));
        const QString types = QString::fromUtf8(mime.readAll());
        for (const char* glob : {"*.qvx", "*.hvx", "*.kvx", "*.qvz"})
            QVERIFY2(types.contains(QString("<glob pattern=\"%1\"/>").arg(glob)), glob);
        // One description for each of the four types, whose file patterns the loop above has
        // checked.
        QCOMPARE(types.count("<comment>澄页图书"), 4);
        QVERIFY(!types.contains("Reader.Document") && !types.contains("QVX EBOOK"));

        // Registered once: a second start of the same program writes nothing; a start from
        // another folder puts that path in the entry.
        const QString entryPath = data + "/applications/qvx-reader.desktop";
        const QDateTime written = QFileInfo(entryPath).lastModified();
        // The modification time alone could miss a rewrite within the clock's resolution; the
        // inode number also shows when the file was replaced by a new one.
        const auto inode = [](const QString& path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
        };
        const auto before = inode(entryPath);
        CDesktopRegistration::Register("/opt/qvx reader/bin/qvx-reader");
        QCOMPARE(inode(entryPath), before);
        QCOMPARE(QFileInfo(entryPath).lastModified(), written);
        CDesktopRegistration::Register("/srv/clone/build-release/bin/qvx-reader");
        // The entry is replaced by a new file, not written over. The old one is still held open
        // through entry, so its inode number cannot have been given to the new file.
        QVERIFY(inode(entryPath) != before);
        entry.close();
        // Closed and opened again, because the earlier handle still belongs to the replaced file
        // and would return its old text.
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(entry.readAll()).contains("Exec=/srv/clone/build-release/bin/qvx-reader %f\n"));
        entry.close();
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QString defaults = QString::fromUtf8(list.readAll());
        list.close();
        QVERIFY(defaults.contains("application/x-qvx-reader-document=other.desktop;")); // not touched
        QVERIFY(!defaults.contains("application/x-qvx-reader-document=qvx-reader.desktop;"));
        // This type had no default before, so the reader has become its default, while the type
        // with another program above kept it.
        QVERIFY(defaults.contains("application/x-qvx-zidevev=qvx-reader.desktop;"));
        QVERIFY(defaults.contains("text/plain=ed.desktop;"));

        CDesktopRegistration::Unregister();
        QVERIFY(!QFile::exists(data + "/applications/qvx-reader.desktop"));
        QVERIFY(!QFile::exists(data + "/mime/packages/qvx-reader.xml"));
        QVERIFY(list.open(QIODevice::ReadOnly));
        const QString after = QString::fromUtf8(list.readAll());
        QVERIFY(after.contains("application/x-qvx-reader-document=other.desktop;"));
        // Searches the whole file, so a default of the reader left behind for any type fails.
        QVERIFY(!after.contains("qvx-reader.desktop"));
    }
};

// This variant creates a QApplication, which widgets need before they can be built.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
