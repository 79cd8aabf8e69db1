/*
 * Drives the main window with simulated mouse and keyboard input and checks what each gesture did
 * to the view, the book and the annotation layer. init() builds a book file, a document, a manager
 * and a frame for every test row, and cleanup() takes the objects down again. Small helpers open a
 * book, draw on it or wait for a page, and Act() combines them into a recipe for each command. The
 * rows of the largest test are read from the frame's own actions, and RulesChangeNothing() closes
 * both table-driven command tests.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "app/CContentsTreeCtrl.h"
#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "base/CReaderSettings.h"
#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CAnnObject.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "kit/CommandIds.h"
#include "store/ui/CBookMarkListBox.h"
#include "store/ui/CBookMarkPanel.h"
#include "app/CHelpWindow.h"
#include "app/CSettingsDialog.h"
#include "kit/CColorButton.h"
#include "kit/CColourPopup.h"
#include "store/ui/CBookMarkNameDialog.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/PdfPages.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CFindBar.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "view/CViewCommandTable.h"

// What a reader does on the real main window: bring about the state that enables a command with
// the mouse or the keys, then press its key or click its tool-bar button at once, no menu opened
// in between. After each case every enabling rule runs twice and must leave the view as it was.
// Pages are 600 × 800; reading order A1 T1 T2 T3 Z1; the contents point at T1 and T3.
class TestCommandKeys : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    // init() writes the package at this path again before each test, so a drawing that one case
    // stored is not there for the next.
    QString m_book;
    // Made once in initTestCase() and shared by the text cases, which select and copy from it but
    // draw nothing on it.
    QString m_pdf;
    std::unique_ptr<CScriptedPrompt> m_prompt;
    // The manager holds on to the document and the frame to both, by raw pointers, so these
    // members stand in the order they depend on each other. Built in this order and destroyed in
    // reverse, none outlives what it was given.
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    // Scenarios of keyActsRightAfterItsState(), carried through its data table as int. A new one
    // needs a row there and a case in the switch: the switch has no default, so a scenario without
    // a case would check nothing but the enabling rules.
    enum Case
    {
        UndoDraw,
        RedoDraw,
        UndoMove,
        UndoDelete,
        UndoNote,
        NextThenFirst,
        LastThenPrevious,
        ToolBarTurns,
        FitPageAfterOpen,
        FitWidthTwice,
    };

    // Reaches through m_frame, as do the helpers below that use it, so it works between init() and
    // cleanup() and not in a data function, where m_frame is null.
    CReaderView& View() { return *m_frame->View(); }
    QWidget* Port() { return View().viewport(); }
    CAnnContainer* Layer() { return View().AnnotationLayer(); }
    // Empty without an open book, so that RulesChangeNothing() can compare the position in that
    // state too.
    QString Entry() { return m_doc->HasOpenBook() ? m_doc->Book()->CurrentImageEntry() : QString(); }
    QAction* Action(int id) { return m_frame->Actions()->Action(id); }
    // Whether the keys go to an area or a widget within it.
    static bool HasKeys(const QWidget* area)
    {
        const QWidget* focus = QApplication::focusWidget();
        // isAncestorOf() is false for a widget and itself, so the area having the focus directly
        // is tested apart. With no focus widget at all the answer is false.
        return focus && (focus == area || area->isAncestorOf(focus));
    }
    // A point at a fraction of the page's width and height, in the viewport coordinates that mouse
    // events take; this is why the scroll position is subtracted. With the page at (100, 0), 600 ×
    // 800 in size and not scrolled, OnPage(0.1, 0.1) gives (160, 80). The result fits the scale
    // and rotation of the moment, so it is to be computed right before the gesture.
    QPoint OnPage(double fx, double fy)
    {
        const QRect dest = View().State().dest.translated(-View().ScrollPosition());
        return dest.topLeft() + QPoint(int(fx * dest.width()), int(fy * dest.height()));
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Port(), Qt::LeftButton, Qt::NoModifier, from);
        // Four moves in equal steps, the last one on the end point itself, so the release adds no
        // distance. A drag by (40, 30) moves to (10, 8), (20, 15), (30, 23) and (40, 30) from its
        // start, as QPoint rounds the quotient.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(Port(), from + (to - from) * i / 4);
        QTest::mouseRelease(Port(), Qt::LeftButton, Qt::NoModifier, to);
        Pause();
    }
    // A reader's hands leave the event loop a turn between two gestures; the old refresh that
    // only a command ran has then long been done.
    static void Pause() { QTest::qWait(20); }
    // Sends the key to the frame, whichever widget has the focus; Qt Test tries the shortcuts
    // before it delivers a key, so the actions fire from here. Of a sequence of several chords the
    // first alone is sent. There is no Pause() as in Click(): a caller whose command takes effect
    // later has to wait for it.
    void Key(QKeySequence key)
    {
        const QKeyCombination k = key[0];
        QTest::keyClick(m_frame.get(), k.key(), k.keyboardModifiers());
    }
    void Click(int id, QToolBar* bar)
    {
        // The button is the one the bar made for the action; a bar without the action gives null
        // and the check below fails. A failed check leaves Click() but not its caller, which goes
        // on although the test is already marked as failed.
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(Action(id)));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        Pause();
    }
    void OpenBook()
    {
        m_manager->OpenDocumentFile(m_book);
        QVERIFY(m_doc->HasOpenBook());
        // The page has to be there before a gesture is aimed, since OnPage() computes from its
        // rectangle and Layer() belongs to it.
        QVERIFY(View().WaitForPage());
    }
    // Draws one rectangle; on a page shown at 600 × 800 it runs from (60, 80) to (240, 240). The
    // layer must be empty beforehand because the count is compared with exactly 1, so a second
    // call on the same page fails. Callers that go on to select or move the box click
    // ID_NOTES_ARROW first.
    void DrawBox()
    {
        Click(ID_NOTES_RECT, m_frame->Actions()->AnnotationBar());
        Drag(OnPage(0.1, 0.1), OnPage(0.4, 0.3));
        QCOMPARE(Layer()->Count(), 1);
    }
    // Every rule run twice on the state reached: nothing of the view, the book's position or the
    // layer's history moves.
    void RulesChangeNothing()
    {
        // Kept as a copy: a reference might follow the live state, and the comparison below would
        // then hold whatever the rules did.
        const ViewState state = View().State();
        const QString entry = Entry();
        const bool undo = View().Automation().CanUndo();
        // What StateOf() returns is dropped here, since side effects alone are under test. Going
        // through the command table means that a command added there is covered without a change
        // to this function.
        for (int pass = 0; pass < 2; ++pass)
            for (const CViewCommand& row : CViewCommandTable::Rows())
                View().StateOf(row.id);
        QVERIFY(View().State() == state);
        QCOMPARE(Entry(), entry);
        QCOMPARE(View().Automation().CanUndo(), undo);
    }

    // The main window's tool bars whose buttons the table clicks. The full-screen bar carries the
    // same actions as these.
    static QList<QToolBar*> Bars(const CMainFrame& frame)
    {
        const CFrameActions* a = frame.Actions();
        // The order is part of the test data: a row stores a bar's position in this list, taken
        // from one frame, and the test looks it up in the list of another. Position 0 is the file
        // bar and 3 the annotation bar.
        return {a->FileBar(), a->NavigationBar(), a->ViewBar(), a->AnnotationBar()};
    }
    QToolBar* Notes() { return m_frame->Actions()->AnnotationBar(); }
    void Turned() { QVERIFY(View().WaitForPage()); }
    void OpenText()
    {
        m_manager->OpenDocumentFile(m_pdf);
        // The text layer is asked for after the open book, as && stops before Book() is used when
        // the package did not open.
        QVERIFY(m_doc->HasOpenBook() && m_doc->Book()->HasTextLayer());
        QVERIFY(View().WaitForPage());
    }
    QString SelectedText() { return View().PageView()->SelectedText(); }
    // Drags the text tool over the whole page: its one line is selected.
    void SelectThePage()
    {
        Click(ID_TEXT_SELECT, Notes());
        Drag(OnPage(0.01, 0.01), OnPage(0.99, 0.99));
        // The expected text is the first page as initTestCase() writes it; the second page carries
        // other words, so a wrong page would show here.
        QCOMPARE(SelectedText(), QString::fromUtf8("中文测试"));
    }
    // Closes the next modal dialog, keeping the name of its class.
    static void RejectNextDialog(QString& className)
    {
        // To be called before the command, because a modal dialog holds up the press until this
        // callback rejects it. className is captured by reference and written while the dialog is
        // up, so the caller's string has to live until then. The cast relies on the modal widget
        // being a QDialog.
        ModalDriver::WhenModal([&className](QWidget* dialog) {
            className = QString::fromLatin1(dialog->metaObject()->className());
            static_cast<QDialog*>(dialog)->reject();
        });
    }
    int BookMarkRows()
    {
        auto* list = m_frame->BookMarkPanel()->findChild<CBookMarkListBox*>();
        // A missing list gives -1, which keeps it apart from a list that is there and empty.
        return list ? list->count() : -1;
    }

    // Brings about the state that enables command id as a reader would, calls press (its key or
    // its button, at once) and checks what the command did.
    void Act(int id, const QKeySequence& key, const std::function<void()>& press)
    {
        const auto undo = QKeySequence(Qt::CTRL | Qt::Key_Z);
        // A failed check in a case returns from Act() and no further, so the caller has to ask
        // QTest whether the test has failed before it goes on.
        switch (id)
        {
        case ID_FIRST:
        {
            OpenBook();
            const QString first = Entry();
            // On the first page the command would have nowhere to go, so a page is turned first;
            // the entry noted before that is where the press must lead back to.
            Key(QKeySequence(Qt::Key_PageDown));
            Turned();
            press();
            Turned();
            QCOMPARE(Entry(), first);
            break;
        }
        case ID_BACK:
        case ID_NAVIGATOR_PRE:
        {
            OpenBook();
            Key(QKeySequence(Qt::Key_End)); // a section's end, the book's last page
            Turned();
            const QString last = Entry();
            press();
            Turned();
            QVERIFY(Entry() != last);
            break;
        }
        case ID_NEXT:
        case ID_NAVIGATOR_NEXT:
        {
            OpenBook();
            const QString first = Entry();
            press();
            Turned();
            QVERIFY(Entry() != first);
            break;
        }
        case ID_LAST:
            OpenBook();
            press();
            Turned();
            // The book is asked whether anything follows, rather than compared with a fixed name,
            // so the case does not depend on which page comes last.
            QVERIFY(!m_doc->Book()->CanGoForward());
            break;
        case ID_NAVIGATOR_GOTO:
        {
            OpenBook();
            QString target;
            ModalDriver::WhenModal([&target](QWidget* dialog) {
                auto* go = qobject_cast<CGoToPageDialog*>(dialog);
                QVERIFY(go);
                go->SetChoice(3); // 正文
                go->SetPage(2);
                // Read before the click, since the click ends the dialog. Comparing it later shows
                // that the page the dialog announced is the page the view went to.
                target = go->TargetEntry();
                go->GoButton()->click();
            });
            press();
            // The modal dialog runs inside press(), so the callback must have run by now; no
            // waiting is needed here, unlike with the popup of the width button.
            QVERIFY(ModalDriver::Ran());
            Turned();
            QCOMPARE(Entry(), QString("T00002_00.WQP"));
            QCOMPARE(Entry(), target);
            break;
        }
        case ID_NAVIGATOR_BACK_TO_LAST:
        {
            OpenBook();
            const QString first = Entry();
            // Going back needs a jump to go back from, so the page dialog is answered with the
            // section's third page. The check on Entry() after it matters: had the jump failed,
            // the view would still be on the first page and the final comparison would hold
            // without the command.
            ModalDriver::WhenModal([](QWidget* dialog) {
                auto* go = static_cast<CGoToPageDialog*>(dialog);
                go->SetChoice(3); // 正文
                go->SetPage(3);
                go->GoButton()->click();
            });
            Key(QKeySequence(Qt::CTRL | Qt::Key_G)); // a jump
            Turned();
            QVERIFY(Entry() != first);
            // The window manager gives the keys back to the main window when the dialog goes;
            // offscreen there is none.
            QApplication::setActiveWindow(m_frame.get());
            press();
            Turned();
            QCOMPARE(Entry(), first);
            break;
        }
        case ID_ZOOM_IN:
        case ID_ZOOM_OUT:
        {
            OpenBook();
            const float before = View().State().scale;
            press();
            // The new scale may arrive after the press has returned, so it is polled for instead
            // of compared at once.
            if (id == ID_ZOOM_IN)
                QTRY_VERIFY(View().State().scale > before);
            else
                QTRY_VERIFY(View().State().scale < before);
            break;
        }
        case ID_ROTATE:
        case ID_VIEW_ROTATE:
            OpenBook();
            press();
            QTRY_VERIFY(View().State().rotation != 0);
            break;
        case ID_PAGE:
        {
            // One 整页 for the menu, Ctrl+H and the button: on, it wins over the width.
            OpenBook();
            // A book opens fitted to the width, as FitWidthTwice checks. A page of 600 × 800
            // fitted to the width of this 1200 × 800 window is taller than the view, so showing
            // the whole page has to lower the scale.
            const float width = View().State().scale;
            press();
            QVERIFY(View().State().fitPage && !View().State().fitWidth);
            QTRY_VERIFY(View().State().scale < width);
            break;
        }
        case ID_WIDTH:
            OpenBook();
            // Fitting to the width is already on after opening. Choosing the whole page first
            // switches it off, so the first press has something to turn on and the second one to
            // turn off.
            Click(ID_PAGE, m_frame->Actions()->ViewBar());
            QVERIFY(!View().State().fitWidth);
            press();
            QVERIFY(View().State().fitWidth && !View().State().fitPage);
            press();
            QVERIFY(!View().State().fitWidth);
            break;
        case ID_NORMAL:
        {
            // 实际大小 takes the zoom back to 100 % from any size mode or zoom.
            OpenBook();
            // This first click serves to learn the scale of the actual size. The keypad plus then
            // moves the zoom and Ctrl+W sets a size mode, so the press has both to undo: no size
            // mode left, zoom level 0 and the noted scale again.
            Click(ID_NORMAL, m_frame->Actions()->ViewBar());
            const float actual = View().State().scale;
            Key(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
            QTRY_VERIFY(View().State().scale > actual);
            Key(QKeySequence(Qt::CTRL | Qt::Key_W));
            QVERIFY(View().State().fitWidth);
            press();
            QVERIFY(!View().State().AnySizeMode());
            QCOMPARE(View().State().zoomLevel, 0);
            QTRY_COMPARE(View().State().scale, actual);
            break;
        }
        case ID_SAME_SIZE:
            OpenBook();
            press();
            QVERIFY(View().State().sameSize);
            break;
        case ID_HAND:
            OpenBook();
            press();
            QVERIFY(View().State().hand);
            break;
        case ID_AUTO_SCROLL:
            OpenBook();
            press();
            QVERIFY(View().State().autoScroll);
            break;
        case ID_AUTO_FLIP:
            OpenBook();
            press();
            QVERIFY(View().State().autoFlip);
            break;
        case ID_TOOLS_GRAY:
        case ID_VIEW_NIGHT:
        case ID_HAS_BACKGROUND:
        {
            OpenBook();
            // Reads the state anew on each call, so the same expression gives the value before and
            // after the press. The three commands run the same steps and differ in nothing but the
            // flag they flip.
            const auto flag = [this, id] {
                const ViewState& s = View().State();
                return id == ID_TOOLS_GRAY ? s.optimised : id == ID_VIEW_NIGHT ? s.night : s.paper;
            };
            // On a turned page with a note on it: the page is drawn again as it was, turned, the
            // note where it was.
            Key(QKeySequence(Qt::CTRL | Qt::Key_R));
            DrawBox();
            const QRect box = Layer()->ObjectBounds(0);
            const int rotation = View().State().rotation;
            // Night mode is kept from case to case, so the flag may start either way; the check is
            // for a flip and not for a fixed value.
            const bool before = flag();
            press();
            QCOMPARE(flag(), !before);
            Turned();
            QCOMPARE(View().State().rotation, rotation);
            // An upright page of 600 × 800 is taller than wide, and a quarter turn makes it wider
            // than tall. The rotation in the state alone would not show a redraw that drew the
            // page upright.
            QVERIFY2(View().Core().Shown().display.width() > View().Core().Shown().display.height(), "the page is upright again");
            QCOMPARE(Layer()->Count(), 1);
            QCOMPARE(Layer()->ObjectBounds(0), box);
            // The page drawn again is the same page: its drawing is still one step back.
            Key(undo);
            QCOMPARE(Layer()->Count(), 0);
            break;
        }
        case ID_NOTES_LINE:
        case ID_NOTES_FREELINE:
        case ID_NOTES_RECT:
            OpenBook();
            press();
            // One drag serves the three tools; what is checked is that it leaves one object, not
            // which kind.
            Drag(OnPage(0.1, 0.1), OnPage(0.4, 0.3));
            QCOMPARE(Layer()->Count(), 1);
            break;
        case ID_NOTES_TEXT:
            OpenBook();
            press();
            QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, OnPage(0.2, 0.2));
            QVERIFY(View().Automation().Editor() && View().Automation().Editor()->isVisible());
            break;
        case ID_NOTES_ARROW:
        {
            OpenBook();
            DrawBox();
            const QRect box = Layer()->ObjectBounds(0);
            press();
            // The click aims at the left side of the box, 3 pixels inside its bounds and at half
            // its height, not at its middle. The bounds are used as viewport coordinates, so
            // nothing may scroll or zoom between reading them and clicking.
            QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, QPoint(box.left() + 3, box.center().y()));
            QCOMPARE(Layer()->Selected(), 0);
            break;
        }
        case ID_LINE_WIDTH:
            // The button's own drop-down opens on the click; 5pt is chosen in it.
            OpenBook();
            ModalDriver::WhenPopup([](QWidget* popup) {
                for (QAction* a : static_cast<QMenu*>(popup)->actions())
                    if (a->text() == "5pt")
                        a->trigger();
                popup->close();
            });
            press();
            // A drop-down may open after the click has returned, so the callback is waited for.
            QTRY_VERIFY(ModalDriver::Ran());
            QCOMPARE(View().State().lineWidth, 5);
            // The width is checked in two places: in the view's state, and on a box drawn
            // afterwards, which shows that new objects take it.
            DrawBox();
            QCOMPARE(Layer()->Object(0)->Width(), 5.0);
            break;
        case ID_COLOR_BUTTON:
        {
            OpenBook();
            press();
            CColourPopup* popup = m_frame->Actions()->ColorButton()->Popup();
            QVERIFY(popup);
            popup->Choose(QColor(0, 0, 255));
            QCOMPARE(View().State().colour, qRgb(0, 0, 255));
            break;
        }
        case ID_CUT_TOOL:
            OpenBook();
            // Emptied first, so that an image left by an earlier case cannot pass for this one.
            QGuiApplication::clipboard()->clear();
            press();
            QCOMPARE(View().State().tool, int(TOOL_CUT));
            Drag(OnPage(0.1, 0.1), OnPage(0.4, 0.3));
            QTRY_VERIFY(!QGuiApplication::clipboard()->image().isNull());
            break;
        case ID_TEXT_SELECT:
            OpenText();
            press();
            QCOMPARE(View().State().tool, int(TOOL_SELECT));
            Drag(OnPage(0.01, 0.01), OnPage(0.99, 0.99));
            QCOMPARE(SelectedText(), QString::fromUtf8("中文测试"));
            break;
        case ID_COPY_TEXT:
            OpenText();
            SelectThePage();
            // A known text replaces whatever was on the clipboard; without it, the text copied by
            // an earlier row would satisfy the check even if this press did nothing.
            QGuiApplication::clipboard()->setText("before");
            press();
            QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("中文测试"));
            break;
        case ID_UNCOPY:
            OpenText();
            SelectThePage();
            press();
            QVERIFY(SelectedText().isEmpty());
            break;
        case ID_ADD_BOOKMARK_TOOL:
        case ID_TOOLS_BOOKMARK:
            OpenBook();
            QCOMPARE(BookMarkRows(), 0);
            ModalDriver::WhenModal([](QWidget* dialog) {
                auto* name = qobject_cast<CBookMarkNameDialog*>(dialog);
                QVERIFY(name);
                name->Edit()->setText("第一处");
                name->accept();
            });
            press();
            QVERIFY(ModalDriver::Ran());
            // The dialog is gone by now, but the list may take up the new bookmark a little later,
            // so the row is polled for. The count of 0 above makes sure that the row is the new
            // one.
            QTRY_COMPARE(BookMarkRows(), 1);
            break;
        case ID_FILE_PRINT:
        {
            // Nothing is printed offscreen: the print dialog coming up is the effect checked.
            OpenBook();
            QString dialog;
            RejectNextDialog(dialog);
            press();
            QVERIFY(ModalDriver::Ran());
            QCOMPARE(dialog, QString("CMyPrintDialog"));
            break;
        }
        case ID_TOOLS_SETTINGS:
        {
            OpenBook();
            QString dialog;
            RejectNextDialog(dialog);
            press();
            QVERIFY(ModalDriver::Ran());
            QCOMPARE(dialog, QString("CSettingsDialog"));
            break;
        }
        case ID_VIEW_FIND:
            OpenBook();
            press();
            QVERIFY(View().State().findOpen && View().FindBar()->isVisible());
            break;
        case ID_EDIT_UNDO:
            OpenBook();
            DrawBox();
            press();
            QCOMPARE(Layer()->Count(), 0);
            break;
        case ID_EDIT_REDO:
            OpenBook();
            DrawBox();
            Key(undo);
            // Shows that the undo took the box away; otherwise the count of 1 at the end would
            // hold without any redo.
            QCOMPARE(Layer()->Count(), 0);
            press();
            QCOMPARE(Layer()->Count(), 1);
            break;
        case ID_VIEW_FULLSCREEN:
            OpenBook();
            // The command is a toggle with several keys, and each key is tried in the direction a
            // reader uses it. Esc is for leaving, so F4 enters full screen first; the other keys
            // enter it. A button's row comes with an empty key and so takes the second branch too.
            if (key == QKeySequence(Qt::Key_Escape))
            {
                Key(QKeySequence(Qt::Key_F4));
                QVERIFY(m_frame->IsFullScreenMode());
                press();
                QVERIFY(!m_frame->IsFullScreenMode());
            }
            else
            {
                press();
                QVERIFY(m_frame->IsFullScreenMode());
            }
            break;
        case ID_FULLSCREEN_TOOL:
            OpenBook();
            press();
            QVERIFY(m_frame->IsFullScreenMode());
            break;
        case ID_VIEW_NAVIGATOR:
        {
            OpenBook();
            const bool before = m_frame->NavigatorVisible();
            press();
            QCOMPARE(m_frame->NavigatorVisible(), !before);
            QCOMPARE(m_frame->PagePanel(m_frame->CurrentPage())->isVisible(), !before);
            break;
        }
        case ID_PAGEBAR_PAGE0:
        case ID_PAGEBAR_PAGE1:
        case ID_PAGEBAR_PAGE2:
        case ID_PAGEBAR_PAGE3:
        case ID_PAGEBAR_PAGE4:
        {
            // The position of the id in this list is the number of its panel page.
            const int page = QList<int>{ID_PAGEBAR_PAGE0, ID_PAGEBAR_PAGE1, ID_PAGEBAR_PAGE2, ID_PAGEBAR_PAGE3,
                                        ID_PAGEBAR_PAGE4}
                                 .indexOf(id);
            // Starts from another page, so that a press without effect cannot pass: Ctrl+5 shows
            // page 4 before page 0 is tested, and Ctrl+1 shows page 0 before any of the others.
            Key(QKeySequence(Qt::CTRL | (page == 0 ? Qt::Key_5 : Qt::Key_1)));
            QVERIFY(m_frame->CurrentPage() != page);
            press();
            QCOMPARE(m_frame->CurrentPage(), page);
            break;
        }
        case ID_HELP_TOPICS:
            press();
            // With a desktop browser the page goes to it, out of the test's sight: then only the
            // command's having run (checked below) shows.
            if (CHelpWindow::DesktopBrowser().isEmpty())
            {
                auto* help = m_frame->findChild<CHelpWindow*>();
                QVERIFY(help);
                QTRY_VERIFY(help->isVisible());
                help->close();
            }
            break;
        case ID_FILE_OPEN:
            ModalDriver::WhenModal([this](QWidget* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                QVERIFY(files);
                files->selectFile(m_book);
                // Invoked by name because QFileDialog::accept() is protected.
                QMetaObject::invokeMethod(files, "accept");
            });
            press();
            QVERIFY(ModalDriver::Ran());
            QVERIFY(m_doc->HasOpenBook());
            QVERIFY(View().WaitForPage());
            break;
        case ID_APP_EXIT:
            // Quitting stores the book and lets it go, as closing the window does.
        {
            OpenBook();
            DrawBox();
            // Noted while the book is open, as after quitting there is no book left to ask.
            const QString layerEntry = m_doc->Book()->CurrentAnnotationEntry();
            press();
            QTRY_VERIFY(!m_frame->isVisible());
            QVERIFY(!m_doc->HasOpenBook());
            // A second document reads the file from disk, so the box found in it must have been
            // stored; the memory of the first document plays no part.
            CReaderDoc again;
            again.OpenLocalBook(m_book, KindLocalPlain);
            QVERIFY(again.HasOpenBook());
            // Held while the layer is extracted. Declared after the document, the locker is
            // destroyed before it, so the mutex is released while the book that owns it still
            // exists.
            QMutexLocker lock(&again.Book()->PageLock());
            const auto layer = again.Book()->ExtractAnnotation(layerEntry);
            QVERIFY(layer && layer->Count() == 1);
            break;
        }
        case ID_FILE_NEW:
            // A new document: the open book's file name is let go.
            OpenBook();
            // Makes sure there is a name to let go, so the empty name after the press is the
            // command's doing.
            QVERIFY(!m_doc->PathName().isEmpty());
            press();
            QVERIFY(m_doc->PathName().isEmpty());
            break;
        case ID_NEXT_PANE:
        case ID_PREV_PANE:
            OpenBook();
            // Both directions end at the same panel. With the find bar closed there are two stops,
            // the page and the page panel, so one step either way from the page leads to the
            // panel.
            View().setFocus();
            press();
            QVERIFY(HasKeys(m_frame->PagePanel(m_frame->CurrentPage())));
            break;
        case ID_MENU_BAR:
            press();
            QCOMPARE(m_frame->menuBar()->activeAction(), m_frame->menuBar()->actions().constFirst());
            // The first menu may have dropped down as well; left open, it would take the mouse and
            // keys of the steps that follow.
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            break;
        default:
            QFAIL(qPrintable(QString("command %1 has a key or a button and no case here").arg(id)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Has to come before the first QSettings object is made, since setPath() does not affect
        // objects that already exist. Both scopes lead into the temporary folder, so the tests
        // neither read nor change the settings of the person running them.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        CSettingsDialog::Install();
        m_pdf = m_home.filePath("text.kvx");
        QVERIFY(PdfPages::MakePackage(m_pdf, {{QString::fromUtf8("中文测试")}, {QString::fromUtf8("第二页")}}));
    }
    void init()
    {
        // The path of the book is the same in each test, so a stored position could open it where
        // an earlier case stopped. The tests take the page shown after opening as the first one.
        QFile::remove(CReadingPositions::DefaultFile());
        CReaderSettings::WriteBookFolder(m_home.filePath("books"));
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        m_book = m_home.filePath("book.hvx");
        QVERIFY(CPackageBuilder()
                    .Metadata("红楼梦", "曹雪芹", "人民文学出版社", "7-0200-0001")
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(600, 800))
                    .ContentItem(1, "T00001_00.WQP", "第一回")
                    .ContentItem(1, "T00003_00.WQP", "第三回")
                    .Write(m_book));
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        // The callback looks m_frame up when it runs, not now, so the frame has to be alive
        // whenever the manager closes a book.
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        m_frame->resize(1200, 800);
        m_frame->show();
        // Focus checks need a window that is shown and active. Offscreen no window manager
        // activates it, so the next step does; without an active window
        // QApplication::focusWidget() gives null and HasKeys() is false.
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        QApplication::setActiveWindow(m_frame.get());
    }
    void cleanup()
    {
        // The reverse order of init(), users before what they use. Leaving this to the assignments
        // in init() would replace the document first, while the old manager and frame still
        // pointed to it.
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    void keyActsRightAfterItsState_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::newRow("Ctrl+Z after drawing") << int(UndoDraw);
        QTest::newRow("Ctrl+Shift+Z after an undo") << int(RedoDraw);
        QTest::newRow("Ctrl+Z after a move") << int(UndoMove);
        QTest::newRow("Ctrl+Z after Delete") << int(UndoDelete);
        QTest::newRow("Ctrl+Z after a note") << int(UndoNote);
        QTest::newRow("Home after Page Down") << int(NextThenFirst);
        QTest::newRow("Page Up after End") << int(LastThenPrevious);
        QTest::newRow("后退 button after 前进 button") << int(ToolBarTurns);
        QTest::newRow("Ctrl+H after opening") << int(FitPageAfterOpen);
        QTest::newRow("Ctrl+W twice") << int(FitWidthTwice);
    }
    void keyActsRightAfterItsState()
    {
        QFETCH(int, scenario);
        OpenBook();
        // The page a freshly opened book shows; the scenarios that turn pages measure against it.
        const QString first = Entry();
        switch (scenario)
        {
        case UndoDraw:
            DrawBox();
            Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(Layer()->Count(), 0);
            break;
        case RedoDraw:
            DrawBox();
            Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
            QCOMPARE(Layer()->Count(), 1);
            break;
        case UndoMove:
        {
            DrawBox();
            const QRect before = Layer()->ObjectBounds(0);
            Click(ID_NOTES_ARROW, m_frame->Actions()->AnnotationBar());
            // A point on the left side of the box, where a drag with the arrow tool takes hold of
            // it.
            const QPoint edge(before.left() + 3, before.center().y());
            Drag(edge, edge + QPoint(40, 30));
            // Without this check a drag that missed the box would pass, as the bounds after the
            // undo would equal the earlier ones anyway.
            QVERIFY(Layer()->ObjectBounds(0) != before);
            Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(Layer()->ObjectBounds(0), before);
            break;
        }
        case UndoDelete:
        {
            DrawBox();
            const QRect box = Layer()->ObjectBounds(0);
            Click(ID_NOTES_ARROW, m_frame->Actions()->AnnotationBar());
            QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, QPoint(box.left() + 3, box.center().y()));
            QCOMPARE(Layer()->Selected(), 0);
            // Delete goes to the view itself, where the selected object is, and not to the frame
            // as with Key().
            QTest::keyClick(&View(), Qt::Key_Delete);
            QCOMPARE(Layer()->Count(), 0);
            Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(Layer()->Count(), 1);
            break;
        }
        case UndoNote:
        {
            Click(ID_NOTES_TEXT, m_frame->Actions()->AnnotationBar());
            QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, OnPage(0.2, 0.2));
            QPlainTextEdit* editor = View().Automation().Editor();
            QVERIFY(editor && editor->isVisible());
            editor->insertPlainText("批注"); // typed through the input method
            // The object carries the text while the editor is still open, so what is typed reaches
            // the layer at once and not when the note is ended.
            QCOMPARE(Layer()->Object(0)->Text(), QString("批注"));
            // Sent to the frame, past the editor and its own text undo. One step has to remove the
            // whole note, the object together with its text.
            Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
            QCOMPARE(Layer()->Count(), 0);
            break;
        }
        case NextThenFirst:
            Key(QKeySequence(Qt::Key_PageDown));
            QVERIFY(View().WaitForPage());
            QVERIFY(Entry() != first);
            Key(QKeySequence(Qt::Key_Home));
            QVERIFY(View().WaitForPage());
            QCOMPARE(Entry(), first);
            break;
        case LastThenPrevious:
        {
            Key(QKeySequence(Qt::Key_End));
            QVERIFY(View().WaitForPage());
            const QString last = Entry();
            Key(QKeySequence(Qt::Key_PageDown)); // the end: nothing
            // No page is waited for, since none should come. The key without effect must not
            // disturb the Page Up that follows it either.
            QCOMPARE(Entry(), last);
            Key(QKeySequence(Qt::Key_PageUp));
            QVERIFY(View().WaitForPage());
            QVERIFY(Entry() != last);
            break;
        }
        case ToolBarTurns:
            Click(ID_NEXT, m_frame->Actions()->NavigationBar());
            QVERIFY(View().WaitForPage());
            QVERIFY(Entry() != first);
            Click(ID_BACK, m_frame->Actions()->NavigationBar());
            QVERIFY(View().WaitForPage());
            QCOMPARE(Entry(), first);
            break;
        case FitPageAfterOpen:
            Key(QKeySequence(Qt::CTRL | Qt::Key_H));
            QVERIFY(View().State().fitPage);
            break;
        case FitWidthTwice:
            // States the start this scenario rests on: fitted to the width, so the first Ctrl+W
            // switches it off and the second on again.
            QVERIFY(View().State().fitWidth);
            Key(QKeySequence(Qt::CTRL | Qt::Key_W));
            QVERIFY(!View().State().fitWidth);
            Key(QKeySequence(Qt::CTRL | Qt::Key_W));
            QVERIFY(View().State().fitWidth);
            break;
        }
        RulesChangeNothing();
    }

    // The rows come from the main window's own actions: every key of every action and every
    // button of the tool bars. A command given a key or a button later has a row that fails
    // until Act() knows how a reader gets to use it.
    void everyKeyAndButtonActsRightAfterItsState_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QKeySequence>("key"); // none: the button
        QTest::addColumn<int>("bar");          // the button's bar in Bars()
        // Qt Test calls a data function before init(), so m_frame does not exist yet and the
        // actions are read from a frame made for this purpose. The locals go in reverse order of
        // declaration, the frame before the manager and the document.
        CScriptedPrompt prompt;
        CReaderDoc doc;
        CReaderDocManager manager(&doc);
        CMainFrame frame(&doc, &manager);
        const QList<QToolBar*> bars = Bars(frame);
        for (const QAction* a : frame.Actions()->All())
        {
            const int id = a->data().toInt();
            // Menu texts carry their key after a tab and their letter after '&'. A text such as
            // "打印(&P)...\tCtrl+P" becomes "打印(P)..." in the row's name.
            const QString name = a->text().section('\t', 0, 0).remove('&');
            // Bar -1 marks a row that presses a key. An action with two shortcuts and a button on
            // one bar gives three rows, and the id in the name tells apart actions with equal
            // texts.
            for (const QKeySequence& key : a->shortcuts())
                QTest::addRow("%s %s (%d)", qPrintable(key.toString()), qPrintable(name), id) << id << key << -1;
            // The position b is what the test later passes to Bars().at(). The const_cast is there
            // because widgetForAction() takes a non-const pointer. An action without a text is
            // named by its button's tool tip.
            for (int b = 0; b < bars.size(); ++b)
                if (const QWidget* button = bars.at(b)->widgetForAction(const_cast<QAction*>(a)))
                    QTest::addRow("%s button %s (%d)", qPrintable(bars.at(b)->windowTitle()),
                                  qPrintable(name.isEmpty() ? button->toolTip() : name), id)
                        << id << QKeySequence() << b;
        }
    }
    void everyKeyAndButtonActsRightAfterItsState()
    {
        QFETCH(int, id);
        QFETCH(QKeySequence, key);
        QFETCH(int, bar);
        // Set up before Act(), so it also records the commands used to bring about the state. The
        // check below therefore looks for this id among the signals and does not count them or
        // take the last.
        QSignalSpy triggered(m_frame->Actions(), &CFrameActions::Triggered);
        Act(id, key, [&] {
            if (bar < 0)
                Key(key);
            else
                Click(id, Bars(*m_frame).at(bar));
        });
        // Checks inside Act() return from Act() alone. Without this question the test would go on
        // from a state that was never fully reached and add misleading failures.
        if (QTest::currentTestFailed())
            return;
        // The colour and width buttons act through their own widgets, never as a command.
        if (id != ID_COLOR_BUTTON && id != ID_LINE_WIDTH)
            QVERIFY(std::any_of(triggered.cbegin(), triggered.cend(),
                                [id](const QList<QVariant>& args) { return args.at(0).toInt() == id; }));
        // Holds after ID_APP_EXIT as well, when the book is gone and Entry() is empty before and
        // after.
        RulesChangeNothing();
    }

    void rulesChangeNothingWithoutABook()
    {
        // Three states are tried in turn: no book opened yet, a book open with a drawing tool
        // chosen, and the book closed again.
        RulesChangeNothing();
        OpenBook();
        Click(ID_NOTES_RECT, m_frame->Actions()->AnnotationBar());
        RulesChangeNothing();
        m_frame->OnCommand(ID_BOOK_CLOSE);
        QVERIFY(!m_doc->HasOpenBook());
        // Taken after the close, so that what closing itself changes in the view is not counted
        // against the rules.
        const ViewState state = View().State();
        for (const CViewCommand& row : CViewCommandTable::Rows())
            View().StateOf(row.id);
        QVERIFY(View().State() == state);
    }

    void bookMarkRowByKeyboard_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::newRow("Menu") << QKeyCombination(Qt::Key_Menu);
        QTest::newRow("Shift+F10") << QKeyCombination(Qt::SHIFT | Qt::Key_F10);
    }
    void bookMarkRowByKeyboard()
    {
        QFETCH(QKeyCombination, key);
        OpenBook();
        // Added through the document, past the name dialog; the list takes it up later, which is
        // why its row is waited for below.
        QVERIFY(m_doc->AddBookMark("第一处") != 0);
        CBookMarkListBox* list = m_frame->BookMarkPanel()->findChild<CBookMarkListBox*>();
        QVERIFY(list);
        QTRY_COMPARE(list->count(), 1);
        // The panel is shown before its list is given the focus, as a hidden widget cannot have
        // it. Then a row is made current, so that the keys have something to act on.
        m_frame->ShowPage(CMainFrame::PageBookMarks);
        list->setFocus();
        list->setCurrentRow(0);
        QStringList items;
        ModalDriver::WhenPopup([&items](QWidget* popup) {
            for (const QAction* a : static_cast<QMenu*>(popup)->actions())
                items.append(a->text());
            // Closing the menu without triggering an item chooses nothing, so the bookmark is
            // still there for the Delete below.
            popup->close();
        });
        QTest::keyClick(list, key.key(), key.keyboardModifiers());
        QTRY_VERIFY(ModalDriver::Ran());
        QCOMPARE(items, (QStringList{"增加", "删除", "清空", "详情"}));
        // Delete on the row: the question, then the row goes.
        m_prompt->Answer(true);
        // The question comes up during this key press, so its answer had to be set beforehand. The
        // count is compared right away: the row must be gone when the key returns.
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->count(), 0);
    }

    void f6MovesBetweenThePageThePageBarAndTheFindBar()
    {
        OpenBook();
        View().setFocus();
        QVERIFY(View().hasFocus());
        QTest::keyClick(m_frame.get(), Qt::Key_F6);
        QWidget* panel = m_frame->PagePanel(m_frame->CurrentPage());
        QVERIFY(HasKeys(panel));
        // From here on a key goes to whichever widget has the focus, as it would reach a reader's
        // panel or field, and that widget is looked up anew for each press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(View().hasFocus());
        // The find bar is in the turn while it has something to type into; on a book of images
        // its field is disabled, so the keys go from the page bar back to the page.
        Key(QKeySequence(Qt::CTRL | Qt::Key_F));
        CFindBar* find = View().FindBar();
        QVERIFY(find && find->isVisible());
        // Puts the keys on the page whatever opening the find bar did with them, so the turn
        // starts from a known stop.
        View().setFocus();
        QTest::keyClick(m_frame.get(), Qt::Key_F6);
        QVERIFY(HasKeys(m_frame->PagePanel(m_frame->CurrentPage())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(View().hasFocus());
        find->findChild<QLineEdit*>()->setEnabled(true); // as for a book with a text layer
        // Now there are three stops: page, page panel, find bar. Two presses lead from the page to
        // the find bar, and two with Shift lead back over the panel to the page.
        QTest::keyClick(m_frame.get(), Qt::Key_F6);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        QVERIFY(HasKeys(find));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(HasKeys(m_frame->PagePanel(m_frame->CurrentPage())));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(View().hasFocus());
    }

    void f10AndAltReachTheMenuBar()
    {
        QTest::keyClick(m_frame.get(), Qt::Key_F10);
        QCOMPARE(m_frame->menuBar()->activeAction(), m_frame->menuBar()->actions().constFirst());
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        // Clears what F10 left active; otherwise the check after Alt would hold without Alt having
        // done anything.
        m_frame->menuBar()->setActiveAction(nullptr);
        View().setFocus();
        // Alt alone means a press and a release with no other key between them, so the two are
        // sent separately. The menu bar may react a little later and is therefore polled.
        QTest::keyPress(&View(), Qt::Key_Alt, Qt::AltModifier);
        QTest::keyRelease(&View(), Qt::Key_Alt);
        QTRY_VERIFY(m_frame->menuBar()->activeAction());
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // Every top menu has its letter.
        for (const QAction* menu : m_frame->menuBar()->actions())
            QVERIFY2(menu->text().contains('&'), qPrintable(menu->text()));
    }

    void escInANoteEndsTheNoteOnly()
    {
        OpenBook();
        Click(ID_NOTES_TEXT, m_frame->Actions()->AnnotationBar());
        QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, OnPage(0.2, 0.2));
        QPlainTextEdit* editor = View().Automation().Editor();
        QVERIFY(editor && editor->hasFocus());
        editor->insertPlainText("笔记");
        QTest::keyClick(editor, Qt::Key_Escape);
        // Outside a note Esc is a key of the full-screen command, so the editor has to keep it to
        // itself. The text typed so far must survive: Esc ends the editing and does not discard
        // the note.
        QVERIFY(!m_frame->IsFullScreenMode());
        QVERIFY(!View().Automation().IsEditing());
        QCOMPARE(Layer()->Object(0)->Text(), QString("笔记"));
        // Esc outside a note still leaves full screen as before.
        m_frame->OnCommand(ID_VIEW_FULLSCREEN);
        QVERIFY(m_frame->IsFullScreenMode());
        Key(QKeySequence(Qt::Key_Escape));
        QVERIFY(!m_frame->IsFullScreenMode());
    }

    // With the find bar open and the keys on the page, the first Esc closes the bar and the
    // second one means full screen, in either mode.
    void escClosesTheFindBarFirst_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }
    void escClosesTheFindBarFirst()
    {
        QFETCH(bool, fullScreen);
        OpenBook();
        if (fullScreen)
            Key(QKeySequence(Qt::Key_F4));
        // Confirms the starting mode, since both later comparisons are made against it.
        QCOMPARE(m_frame->IsFullScreenMode(), fullScreen);
        Key(QKeySequence(Qt::CTRL | Qt::Key_F));
        CFindBar* find = View().FindBar();
        QVERIFY(find && find->isVisible());
        // A book of images: the field is greyed and says why, the keys stay on the page.
        QVERIFY(!find->Edit()->isEnabled());
        QCOMPARE(find->Edit()->placeholderText(), QString("此书无文字层，不能查找"));
        QVERIFY(View().hasFocus());
        // Through the window, as the window system delivers it: to the widget with the keys.
        QTest::keyClick(m_frame->windowHandle(), Qt::Key_Escape);
        QVERIFY(!find->isVisible());
        QVERIFY(!View().State().findOpen);
        // The first Esc leaves the mode alone and the second flips it. In the "window" row full
        // screen reads false, false and then true; in the "full screen" row true, true and then
        // false.
        QCOMPARE(m_frame->IsFullScreenMode(), fullScreen);
        QTest::keyClick(m_frame->windowHandle(), Qt::Key_Escape);
        QCOMPARE(m_frame->IsFullScreenMode(), !fullScreen);
    }

    // Night mode on and off by its key keeps the page's undo steps both ways; a page change
    // ends them: back on the page, Ctrl+Z takes nothing away.
    void undoStepsOutliveARedrawButNotAPageChange()
    {
        OpenBook();
        DrawBox();
        const auto night = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
        const bool before = View().State().night; // the setting is kept from case to case
        Key(night);
        Turned();
        QCOMPARE(View().State().night, !before);
        // The step undone was made before the redraw, and the redo further down reaches over a
        // second redraw. The box count runs 1, 0 and 1 again.
        Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(Layer()->Count(), 0);
        Key(night);
        Turned();
        Key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QCOMPARE(Layer()->Count(), 1);
        Key(QKeySequence(Qt::Key_PageDown));
        Turned();
        Key(QKeySequence(Qt::Key_PageUp));
        Turned();
        // The box is back with its page, so the turn kept the drawing and dropped its undo steps.
        // The disabled action and the Ctrl+Z without effect check that from both sides.
        QCOMPARE(Layer()->Count(), 1);
        QVERIFY(!Action(ID_EDIT_UNDO)->isEnabled());
        Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(Layer()->Count(), 1);
    }

    void altLeftAfterContentsActivationGoesBack()
    {
        OpenBook();
        const QString start = Entry();
        // Runs the timer's work by hand instead of waiting for it, so that the tree has its items
        // when they are used below.
        m_frame->OnTimer(TIMER_CONTENTS);
        CContentsTreeCtrl* contents = m_frame->Contents();
        // The second of the two contents entries that init() writes, the one for T00003_00.WQP.
        QTreeWidgetItem* third = contents->topLevelItem(0)->child(1);
        QVERIFY(third);
        contents->setFocus();
        contents->setCurrentItem(third); // selecting turns to the page
        QVERIFY(View().WaitForPage());
        QCOMPARE(Entry(), QString("T00003_00.WQP"));
        QTest::keyClick(contents, Qt::Key_Return); // activating: the same page, the keys to the page
        QVERIFY(View().WaitForPage());
        QVERIFY(View().hasFocus());
        // Selecting and activating the entry went to the same page, yet one step back must reach
        // the starting page. An activation that recorded a second stop would leave the view on
        // T00003_00.WQP here.
        Key(QKeySequence(Qt::ALT | Qt::Key_Left));
        QVERIFY(View().WaitForPage());
        QCOMPARE(Entry(), start);
    }

    void printPreviewAndPanelKeysInTheMenus()
    {
        QMenu* file = m_frame->menuBar()->actions().at(0)->menu();
        QStringList texts;
        for (const QAction* a : file->actions())
            texts.append(a->text());
        const qsizetype print = texts.indexOf("打印(&P)...\tCtrl+P");
        QVERIFY(print >= 0);
        // The preview has to stand directly below printing, so the item is found by its position
        // and then identified by its id.
        QCOMPARE(file->actions().at(print + 1)->data().toInt(), int(ID_FILE_PRINT_PREVIEW));
        // The keys of the page bar and of "导航区" stand beside their items.
        QMenu* view = m_frame->menuBar()->actions().at(2)->menu();
        bool navigator = false;
        QStringList panels;
        for (const QAction* a : view->actions())
        {
            if (a->data().toInt() == ID_VIEW_NAVIGATOR)
                navigator = a->text().endsWith("\tF3");
            if (a->menu())
                for (const QAction* p : a->menu()->actions())
                    panels.append(p->shortcut().toString());
        }
        QVERIFY(navigator);
        // The loop gathers the shortcuts from each submenu of this menu, in order. A further
        // submenu would lengthen the list and fail the comparison, even if its items had no keys.
        QCOMPARE(panels, (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5"}));
    }

    void selectedObjectTakesTheColourAndWidthChosen()
    {
        OpenBook();
        DrawBox();
        Click(ID_NOTES_ARROW, m_frame->Actions()->AnnotationBar());
        const QRect box = Layer()->ObjectBounds(0);
        QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier, QPoint(box.left() + 3, box.center().y()));
        QCOMPARE(Layer()->Selected(), 0);
        // Triggered with an object selected, the width applies to that object and not just to the
        // next one drawn.
        m_frame->Actions()->Action(ID_LINEWIDTH_FIVE)->trigger();
        QCOMPARE(Layer()->Object(0)->Width(), 5.0);
        View().SetAnnotationColor(qRgb(0, 0, 255));
        QCOMPARE(Layer()->Object(0)->Color(), qRgb(0, 0, 255));
        // Each choice is one step back.
        Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        // Steps come back in reverse order. The first undo takes the colour, chosen last, and
        // leaves the width at 5; the second restores the width of 2 the box was drawn with.
        QVERIFY(Layer()->Object(0)->Color() != qRgb(0, 0, 255));
        QCOMPARE(Layer()->Object(0)->Width(), 5.0);
        Key(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(Layer()->Object(0)->Width(), 2.0);
    }
};

// Supplies main() with a QApplication and runs the private slots. The include after it brings in
// the generated meta-object code, which needs the complete class above it because the class is
// declared in a source file.
QTEST_MAIN(TestCommandKeys)
#include "tst_commandkeys.moc"
