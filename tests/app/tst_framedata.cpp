/*
 * Drives a real main frame over two small generated packages and checks what reaches the view
 * state, the annotation layer, the package archive and the bookshelf. Packages, document, manager
 * and frame are built afresh before a test and torn down after it, so tests share just the
 * temporary folder and a run counter. A typical test opens a book, triggers frame actions or sends
 * mouse and key events to the view, then reads the result from the live objects and again from the
 * stored package. A book has to be open before the layer or archive is used. Replies to dialogs
 * and questions are queued before the command that raises them, since the command does not return
 * until they are answered.
 */
#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QtTest>

#include "app/CFrameActions.h"
#include "app/CMainFrame.h"
#include "app/CReaderDocManager.h"
#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "base/CReaderSettings.h"
#include "kit/CColorButton.h"
#include "kit/CColourPopup.h"
#include "store/CBookMarkStore.h"
#include "store/CBookShelfStore.h"
#include "store/ui/CBookMarkListBox.h"
#include "store/ui/CBookMarkNameDialog.h"
#include "store/ui/CBookMarkPanel.h"
#include "store/ui/CBookShelfListBox.h"
#include "store/ui/CBookShelfPanel.h"
#include "tests/store/ui/ModalDriver.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CAnnotationTool.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "kit/CommandIds.h"

// The reader's own data in the real main frame: the annotation tools, colour and widths, the
// layer following the page, bookmarks added through the frame and books put on their shelves.
// Pages are 600 × 800; reading order A1 T1 T2 T3 Z1.
class TestFrameData : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_plain;  // kind 200
    QString m_first;  // kind 100
    // Raised before use in init(), which Qt Test runs before each data row as well, so the first
    // run gets "books1", the second "books2", and no shelf folder is reused.
    int m_run = 0;
    // Declaration order matters: members are destroyed in reverse, so the frame would go before
    // the manager and document whose raw pointers it was given. cleanup() releases them in the
    // same order.
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CReaderDocManager> m_manager;
    std::unique_ptr<CMainFrame> m_frame;

    CReaderView& View() { return *m_frame->View(); }
    QWidget* Port() { return m_frame->View()->viewport(); }
    CAnnotationTool& Tool() { return View().Automation(); }
    CAnnContainer* Layer() { return View().AnnotationLayer(); }
    // Dereferences the current book and its archive, so it may be called only while a book is
    // open.
    CZipArchive& Archive() { return *m_doc->Book()->PackageArchive(); }
    QAction* Action(int id) { return m_frame->Actions()->Action(id); }
    // A command, and the page it asked for (if any) arrived.
    void Trigger(int id)
    {
        // trigger() does nothing on a disabled action and flips the check mark of a checkable one,
        // so tool tests can send the same command twice to switch a tool on and off.
        Action(id)->trigger();
        QVERIFY(View().WaitForPage());
    }
    void OpenBook(const QString& path)
    {
        // Goes through the manager and not through the frame's OpenLocalBook(), so the book is not
        // yet on the shelf when this returns. The shelf tests depend on that difference.
        m_manager->OpenDocumentFile(path);
        QVERIFY(m_doc->HasOpenBook());
        QVERIFY(View().WaitForPage());
        QVERIFY(View().Core().Shown().pageShown);
    }
    // A point of the page on display, as fractions of its width and height, in window pixels.
    QPoint OnPage(double fx, double fy)
    {
        // The page rectangle is in unscrolled coordinates, so the scroll position is taken off to
        // reach the viewport. With a 600 × 800 page at (0, 0) scrolled down by 120, OnPage(0.25,
        // 0.2) gives (150, 160 − 120) = (150, 40). Call it after any command that moves or scales
        // the page, since the result is not kept up to date.
        const QRect dest = View().State().dest.translated(-View().ScrollPosition());
        return dest.topLeft() + QPoint(int(fx * dest.width()), int(fy * dest.height()));
    }
    void Drag(QPoint from, QPoint to)
    {
        QTest::mousePress(Port(), Qt::LeftButton, Qt::NoModifier, from);
        // Six steps make a path, with the third pushed 12 pixels down so that it is not a straight
        // line. From (60, 80) to (240, 200) the third move lands on (150, 140 + 12), and the sixth
        // is exactly the end point. Multiplying before dividing matters because QPoint rounds to
        // whole pixels.
        for (int i = 1; i <= 6; ++i)
            QTest::mouseMove(Port(), from + (to - from) * i / 6 + QPoint(0, i == 3 ? 12 : 0));
        QTest::mouseRelease(Port(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // The next name dialog gets this name and OK.
    static void NameTheBookmark(const QString& name)
    {
        // Queue this before triggering the command: the dialog's modal loop blocks the caller. The
        // name is captured by value because the handler runs after this function has returned.
        ModalDriver::WhenModal([name](QWidget* w) {
            auto* dialog = qobject_cast<CBookMarkNameDialog*>(w);
            QVERIFY(dialog);
            dialog->Edit()->setText(name);
            dialog->accept();
        });
    }
    QStringList StoredBookMarkNames()
    {
        // Reads the bookmarks out of the package and not from the live store, so it shows what has
        // really been written. A missing entry gives an empty list.
        QByteArray data;
        if (Archive().ExtractFile("BookMark.XML", data) != 1)
            return {};
        return Names(CBookMarkStore(data));
    }
    static QStringList Names(const CBookMarkStore& store)
    {
        QStringList names;
        for (const CBookMarkItem& item : store.Items())
            names.append(item.name + "@" + item.page);
        return names;
    }
    static int BluePixels(const QImage& image, const QRect& area)
    {
        // The area is in image pixels, so callers scale widget rectangles first. QRect's bottom()
        // and right() are inclusive, hence the <= in both loops. The red and green limits keep
        // white out: (0, 0, 255) counts, (255, 255, 255) does not.
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
            {
                const QColor c = image.pixelColor(x, y);
                n += c.blue() > 180 && c.red() < 90 && c.green() < 90;
            }
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // setPath() does not affect QSettings objects that already exist, so the redirection into
        // the temporary folder is done once, before the first frame is built.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
    }
    void init()
    {
        // Each case opens its books afresh, not where an earlier case left them.
        QFile::remove(CReadingPositions::DefaultFile());
        // A book folder of its own for every test: the shelves start empty.
        CReaderSettings::WriteBookFolder(m_home.filePath(QString("books%1").arg(++m_run)));
        // The folder name is new for each run, so the folder has to be made. Reading the path back
        // through BookFolder() also shows that the setting was taken.
        QVERIFY(QDir().mkpath(CReaderSettings::BookFolder()));
        // Every test starts from the packages as written: layers and bookmarks are stored in them.
        m_plain = m_home.filePath("plain.hvx");
        m_first = m_home.filePath("first.qvx");
        // Both packages have the same five-page layout but different ids and titles, so a test can
        // tell which book is open or shelved while using the same page names.
        QVERIFY(CPackageBuilder()
                    .Metadata("红楼梦", "曹雪芹", "人民文学出版社", "7-0200-0001")
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(600, 800))
                    .Write(m_plain));
        QVERIFY(CPackageBuilder()
                    .Metadata("西游记", "吴承恩", "中华书局", "7-0100-0002")
                    .Sections(1, 0, 0, 1, 3, 0, 1, 0)
                    .PageImages(QSize(600, 800))
                    .Write(m_first));
        // The scripted prompt is created first and released last, so it is in place for as long as
        // the document, manager and frame exist.
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_manager = std::make_unique<CReaderDocManager>(m_doc.get());
        m_frame = std::make_unique<CMainFrame>(m_doc.get(), m_manager.get());
        // The manager is built before the frame, so its way back to the frame is connected here,
        // once the frame exists. The lambda looks up m_frame when it is called, not now.
        m_manager->SetCloseBook([this] { m_frame->OnBookClose(); });
        // A page area narrower than a page zoomed in, so the size modes scroll both ways.
        m_frame->resize(1000, 800);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void cleanup()
    {
        // The frame goes first because it was given raw pointers to both the manager and the
        // document, and the manager goes before the document for the same reason.
        m_frame.reset();
        m_manager.reset();
        m_doc.reset();
        m_prompt.reset();
    }

    void dataCommandsFollowTheBook()
    {
        const QList<int> ids{ID_NOTES_ARROW, ID_NOTES_LINE, ID_NOTES_FREELINE, ID_NOTES_TEXT, ID_NOTES_RECT,
                             ID_LINE_WIDTH,  ID_COLOR_BUTTON, ID_ADD_BOOKMARK_TOOL, ID_TOOLS_BOOKMARK};
        // The same list is checked before and after opening, so an action that is permanently
        // enabled or disabled fails one of the two loops. The message carries the command id.
        for (int id : ids)
            QVERIFY2(!Action(id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(!m_frame->Actions()->ColorButton()->isEnabled());
        OpenBook(m_plain);
        for (int id : ids)
            QVERIFY2(Action(id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(m_frame->Actions()->ColorButton()->isEnabled());
        // A page with no stored layer gets an empty one sized to the page.
        QVERIFY(Layer());
        QCOMPARE(Layer()->Count(), 0);
        // The size is in page units, independent of the zoom at which the page is displayed.
        QCOMPARE(Layer()->Rect(), QRectF(0, 0, 600, 800));
        QVERIFY(Tool().HasAutomation());
    }

    void toolsToggleThroughActions_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("codeAfterTurn");
        QTest::newRow("arrow") << int(ID_NOTES_ARROW) << int(TOOL_ARROW) << 0 << 0;
        QTest::newRow("line") << int(ID_NOTES_LINE) << int(TOOL_LINE) << 1 << 1;
        QTest::newRow("free line") << int(ID_NOTES_FREELINE) << int(TOOL_FREELINE) << 7 << 7;
        QTest::newRow("rectangle") << int(ID_NOTES_RECT) << int(TOOL_RECT) << 2 << 2;
        QTest::newRow("note") << int(ID_NOTES_TEXT) << int(TOOL_TEXT) << 11 << 11;
        // The one row whose two codes differ: choosing the cut tool gives 0, and the page turn
        // that follows gives 0x201, the same code that is found after a page turn with no tool
        // chosen.
        QTest::newRow("cut") << int(ID_CUT_TOOL) << int(TOOL_CUT) << 0 << 0x201;
    }
    void toolsToggleThroughActions()
    {
        QFETCH(int, command);
        QFETCH(int, tool);
        QFETCH(int, code);
        QFETCH(int, codeAfterTurn);
        OpenBook(m_plain);
        QCOMPARE(View().State().tool, int(TOOL_NONE));
        QVERIFY(!Tool().IsActive());
        Trigger(command);
        QCOMPARE(View().State().tool, tool);
        QVERIFY(Action(command)->isChecked());
        QVERIFY(Tool().IsActive());
        QCOMPARE(Tool().ToolCodeNow(), code);
        // The tools exclude one another: of the six actions, just the one triggered may be
        // checked.
        for (int other : {ID_NOTES_ARROW, ID_NOTES_LINE, ID_NOTES_FREELINE, ID_NOTES_TEXT, ID_NOTES_RECT, ID_CUT_TOOL})
            QCOMPARE(Action(other)->isChecked(), other == command);
        // The tool survives a page change, with its code after a page change.
        Trigger(ID_NEXT);
        QCOMPARE(View().State().tool, tool);
        QCOMPARE(Tool().ToolCodeNow(), codeAfterTurn);
        QVERIFY(Tool().IsActive());
        // Chosen again: no tool, the automation inactive.
        Trigger(command);
        QCOMPARE(View().State().tool, int(TOOL_NONE));
        QVERIFY(!Action(command)->isChecked());
        QVERIFY(!Tool().IsActive());
        Trigger(ID_NEXT);
        // The code is compared after a page turn, not right after the tool is dropped, because the
        // turn is what sets it to 0x201.
        QCOMPARE(Tool().ToolCodeNow(), 0x201);
        QVERIFY(!Tool().IsActive());
    }

    void handToolSwitchesTheAutomationOff()
    {
        OpenBook(m_plain);
        Trigger(ID_NOTES_RECT);
        Trigger(ID_HAND);
        QVERIFY(View().State().hand);
        QCOMPARE(View().State().tool, int(TOOL_NONE));
        QVERIFY(!Tool().IsActive());
        QVERIFY(!Action(ID_NOTES_RECT)->isChecked());
        // A drag now scrolls the page and draws nothing.
        Drag(OnPage(0.2, 0.1), OnPage(0.5, 0.05));
        QCOMPARE(Layer()->Count(), 0);
        // The exclusion works in both directions: choosing a tool ends hand mode and clears its
        // check mark, just as the hand dropped the tool above.
        Trigger(ID_NOTES_RECT);
        QVERIFY(!View().State().hand);
        QVERIFY(!Action(ID_HAND)->isChecked());
        QVERIFY(Tool().IsActive());
    }

    void colourAndWidthReachNewObjects()
    {
        CColorButton* button = m_frame->Actions()->ColorButton();
        // Without a book the colour changes only the button.
        button->SetColor(QColor(0, 0, 255));
        OpenBook(m_plain);
        // QRgb is laid out as alpha, red, green, blue, so 0xFF00FF00 is opaque green. The blue set
        // on the button before opening must not carry over to the book.
        QCOMPARE(View().State().colour, QRgb(0xFF00FF00));
        // A new book starts drawing in green, and the button shows it.
        QCOMPARE(button->Color(), QColor(0, 255, 0));
        button->SetColor(QColor(255, 0, 0));
        QCOMPARE(View().State().colour, qRgb(255, 0, 0));
        Trigger(ID_LINEWIDTH_FOUR);
        QCOMPARE(View().State().lineWidth, 4);
        QVERIFY(Action(ID_LINEWIDTH_FOUR)->isChecked());
        QVERIFY(!Action(ID_LINEWIDTH_TWO)->isChecked());
        Trigger(ID_NOTES_RECT);
        Drag(OnPage(0.1, 0.1), OnPage(0.4, 0.25));
        // Objects are indexed in drawing order, so 0 remains the rectangle when the line is added
        // later as 1.
        QCOMPARE(Layer()->Count(), 1);
        QCOMPARE(Layer()->Object(0)->GetKind(), CAnnObject::Rectangle);
        QCOMPARE(Layer()->Object(0)->Color(), qRgb(255, 0, 0));
        QCOMPARE(Layer()->Object(0)->Width(), 4.0);

        // Through the popup, and "1pt": the next object takes both, the first keeps its own.
        button->DropDown();
        QVERIFY(button->Popup());
        button->Popup()->Choose(QColor(0, 0, 255));
        QCOMPARE(View().State().colour, qRgb(0, 0, 255));
        // Cancelling the popup puts the colour back, in the button and the view.
        button->DropDown();
        QVERIFY(button->Popup());
        // Blue was chosen just before, so cancelling must leave blue and not fall back to the
        // green or red used earlier.
        button->Popup()->Cancel();
        QCOMPARE(button->Color(), QColor(0, 0, 255));
        QCOMPARE(View().State().colour, qRgb(0, 0, 255));
        Trigger(ID_LINEWIDTH_ONE);
        Trigger(ID_NOTES_LINE);
        Drag(OnPage(0.1, 0.4), OnPage(0.6, 0.45));
        QCOMPARE(Layer()->Count(), 2);
        QCOMPARE(Layer()->Object(1)->Color(), qRgb(0, 0, 255));
        QCOMPARE(Layer()->Object(1)->Width(), 1.0);
        // Colour belongs to the object from the moment it is drawn, so changing the view's colour
        // later leaves the rectangle red.
        QCOMPARE(Layer()->Object(0)->Color(), qRgb(255, 0, 0));
    }

    void layerFollowsEachSizeMode_data()
    {
        QTest::addColumn<QList<int>>("commands");
        // Each value must be reachable in its mode, because the test compares the resulting scroll
        // position with it exactly. A mode that fits the page uses (0, 0), and the 12 across needs
        // a page wider than the page area.
        QTest::addColumn<QPoint>("scroll");
        QTest::addColumn<QList<int>>("after");
        QTest::newRow("fit width") << QList<int>{} << QPoint(0, 120) << QList<int>{};
        QTest::newRow("whole page") << QList<int>{ID_PAGE} << QPoint(0, 0) << QList<int>{};
        QTest::newRow("actual size") << QList<int>{ID_NORMAL} << QPoint(0, 40) << QList<int>{};
        QTest::newRow("zoomed in") << QList<int>{ID_NORMAL, ID_ZOOM_IN, ID_ZOOM_IN} << QPoint(12, 150)
                                   << QList<int>{};
        QTest::newRow("zoomed out") << QList<int>{ID_NORMAL, ID_ZOOM_OUT, ID_ZOOM_OUT} << QPoint(0, 0)
                                    << QList<int>{};
        QTest::newRow("same size") << QList<int>{ID_SAME_SIZE} << QPoint(0, 40) << QList<int>{};
        // Zooming out from the bottom of a page pulls the scroll position back with the page.
        QTest::newRow("zoomed out at the bottom") << QList<int>{ID_NORMAL, ID_ZOOM_IN, ID_ZOOM_IN} << QPoint(12, 300)
                                                  << QList<int>{ID_ZOOM_OUT};
    }
    void layerFollowsEachSizeMode()
    {
        QFETCH(QList<int>, commands);
        QFETCH(QPoint, scroll);
        QFETCH(QList<int>, after);
        OpenBook(m_plain);
        for (int id : commands)
            Trigger(id);
        View().ScrollBy(scroll);
        QCOMPARE(View().ScrollPosition(), scroll); // the mode scrolls that far
        for (int id : after)
            Trigger(id);
        // Nothing painted since: the layer follows the page at once.
        const CAnnContainer& layer = *Layer();
        // The page rectangle in viewport coordinates, which is where the layer's own mapping has
        // to put its corners.
        const QRect dest = View().State().dest.translated(-View().ScrollPosition());
        QVERIFY(View().State().scale > 0);
        QCOMPARE(layer.ScaleX(), double(View().State().scale));
        QCOMPARE(layer.ScaleY(), double(View().State().scale));
        QCOMPARE(layer.MapToWindow(QPointF(0, 0)), QPointF(dest.topLeft()));
        // The corner (600, 800) lies just past the last pixel, while QRect's right() is left +
        // width − 1. A 600-wide page at 0 has right() 599, so 1 is added to compare with 600. One
        // pixel of slack covers rounding of the scaled size.
        const QPointF corner = layer.MapToWindow(QPointF(600, 800));
        QVERIFY2(std::abs(corner.x() - (dest.right() + 1)) <= 1.0 && std::abs(corner.y() - (dest.bottom() + 1)) <= 1.0,
                 qPrintable(QString("%1,%2 for %3,%4").arg(corner.x()).arg(corner.y()).arg(dest.right()).arg(dest.bottom())));
        QCOMPARE(layer.Rect(), QRectF(0, 0, 600, 800));
        // Drawn where the mouse is, whatever the mode.
        Trigger(ID_NOTES_LINE);
        const QPoint from = OnPage(0.25, 0.2), to = OnPage(0.5, 0.25);
        Drag(from, to);
        QCOMPARE(Layer()->Count(), 1);
        // Objects keep their points in page units, so the first point is mapped back to the window
        // before it is compared with the mouse press. Two pixels allow for rounding on the way
        // there and back.
        const QPointF start = Layer()->MapToWindow(Layer()->Object(0)->Points().first());
        QVERIFY2((start - QPointF(from)).manhattanLength() <= 2.0, qPrintable(QString("%1,%2").arg(start.x()).arg(start.y())));
    }

    void rotationFourTimesGivesBackFirstPlacement()
    {
        OpenBook(m_plain);
        Trigger(ID_NOTES_LINE);
        Drag(OnPage(0.2, 0.1), OnPage(0.6, 0.2));
        // A copy taken before turning, because the rotation changes the points held by the object.
        const QList<QPointF> before = Layer()->Object(0)->Points();
        const QRect boundsBefore = Layer()->ObjectBounds(0);
        Trigger(ID_ROTATE); // counter-clockwise: (x, y) on 600 × 800 goes to (y, 600 − x)
        QCOMPARE(Layer()->Rect(), QRectF(0, 0, 800, 600));
        const QPointF turned = Layer()->Object(0)->Points().first();
        QVERIFY(std::abs(turned.x() - before.first().y()) < 1e-6);
        QVERIFY(std::abs(turned.y() - (600 - before.first().x())) < 1e-6);
        // By the same rule, with x taken from the current width, the starting point near (120, 80)
        // goes to (80, 480), then (480, 720), then (720, 120), and back to (120, 80).
        for (int i = 0; i < 3; ++i)
            Trigger(ID_ROTATE);
        QCOMPARE(Layer()->Rect(), QRectF(0, 0, 600, 800));
        const QList<QPointF> after = Layer()->Object(0)->Points();
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i)
            QVERIFY((after[i] - before[i]).manhattanLength() < 1e-6);
        // Bounds are whole pixels and are compared exactly, unlike the points, which may gather
        // tiny floating-point errors over four turns.
        QCOMPARE(Layer()->ObjectBounds(0), boundsBefore);
    }

    void turnedLayerIsStoredInThePagesOrientation()
    {
        OpenBook(m_plain);
        Trigger(ID_NOTES_RECT);
        Drag(OnPage(0.1, 0.05), OnPage(0.3, 0.15));
        const QList<QPointF> drawn = Layer()->Object(0)->Points();
        Trigger(ID_ROTATE);
        Trigger(ID_NEXT); // the turned bitmap is not kept; the layer must not be stored turned
        Trigger(ID_BACK);
        // The page comes back upright, so the reloaded points can be compared directly with those
        // noted before the turn.
        QCOMPARE(View().Core().PageFullSize(), QSize(600, 800));
        QCOMPARE(Layer()->Count(), 1);
        const QList<QPointF> back = Layer()->Object(0)->Points();
        for (int i = 0; i < back.size(); ++i)
            QVERIFY((back[i] - drawn[i]).manhattanLength() < 1e-6);
        // A turn could also be held in the object's angle, so unchanged points alone would not
        // prove that nothing turned was stored.
        QCOMPARE(Layer()->Object(0)->Angle(), 0.0);
    }

    void drawnLayerIsStoredOnPageTurnAndReloaded()
    {
        OpenBook(m_plain);
        // The entry name follows the current page, so it is noted now for looking up this page's
        // layer after leaving it.
        const QString entry = m_doc->Book()->CurrentAnnotationEntry();
        Trigger(ID_NOTES_LINE);
        Drag(OnPage(0.1, 0.05), OnPage(0.5, 0.1));
        Trigger(ID_NOTES_FREELINE);
        Drag(OnPage(0.1, 0.15), OnPage(0.5, 0.15));
        Trigger(ID_NOTES_RECT);
        Drag(OnPage(0.1, 0.2), OnPage(0.3, 0.3));
        Trigger(ID_NOTES_TEXT);
        Drag(OnPage(0.5, 0.2), OnPage(0.8, 0.3));
        QVERIFY(Tool().IsEditing());
        // The text is sent as a single input-method commit, the way composed Chinese text arrives,
        // without key presses. The editor has to be open at this point.
        QInputMethodEvent typing;
        typing.setCommitString("批注文字");
        QApplication::sendEvent(Tool().Editor(), &typing);
        // The note counts as an object while it is still being edited. The page turn below must
        // close the editor and keep its text.
        QCOMPARE(Layer()->Count(), 4);
        Trigger(ID_NEXT);
        QVERIFY(!Tool().IsEditing());
        QCOMPARE(Layer()->Count(), 0);
        QByteArray stored;
        // Leaving the page is what writes the layer; no save command is given. The stored bytes
        // are loaded into a separate container to check them apart from the view.
        QCOMPARE(Archive().ExtractFile(entry, stored), 1);
        QCOMPARE(CAnnContainer::LoadFromMemory(stored)->Count(), 4);
        // A page drawn on nothing gets no entry.
        const QString other = m_doc->Book()->CurrentAnnotationEntry();
        Trigger(ID_NEXT);
        QVERIFY(!Archive().FindFile(other));
        // Two pages were turned, so two steps back are needed to reach the page that was drawn on.
        Trigger(ID_BACK);
        Trigger(ID_BACK);
        QCOMPARE(m_doc->Book()->CurrentAnnotationEntry(), entry);
        QCOMPARE(Layer()->Count(), 4);
        QCOMPARE(Layer()->Object(0)->GetKind(), CAnnObject::Line);
        QCOMPARE(Layer()->Object(1)->GetKind(), CAnnObject::FreeLine);
        QCOMPARE(Layer()->Object(2)->GetKind(), CAnnObject::Rectangle);
        QCOMPARE(Layer()->Object(3)->Text(), QString("批注文字"));
        // Erasing every object with the arrow tool and turning on removes the entry.
        Trigger(ID_NOTES_ARROW);
        // Object 0 is removed each time and the next one moves into its place. The four objects
        // were drawn apart, so clicking the first point of one selects that one. Mouse events go
        // to the viewport, the key to the view itself.
        while (Layer()->Count() > 0)
        {
            const QRect bounds = Layer()->ObjectBounds(0);
            QTest::mouseClick(Port(), Qt::LeftButton, Qt::NoModifier,
                              Layer()->MapToWindow(Layer()->Object(0)->Points().first()).toPoint());
            QVERIFY2(Layer()->Selected() == 0, qPrintable(QString("object at %1,%2").arg(bounds.x()).arg(bounds.y())));
            QTest::keyClick(&View(), Qt::Key_Delete);
        }
        // An emptied layer must delete the entry written earlier; merely skipping the write would
        // bring the old objects back on the next visit.
        Trigger(ID_NEXT);
        QVERIFY(!Archive().FindFile(entry));
    }

    void addBookMarkThroughTheFrame_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("names");
        // Both rows keep two bookmarks in the same order: the answer decides only the name stored
        // for the second page.
        QTest::newRow("keep the old one") << false << QStringList{"封面@A00001_00.WQP", "第一个@T00001_00.WQP"};
        QTest::newRow("replace it") << true << QStringList{"封面@A00001_00.WQP", "第二个@T00001_00.WQP"};
    }
    void addBookMarkThroughTheFrame()
    {
        QFETCH(bool, replace);
        QFETCH(QStringList, names);
        OpenBook(m_plain);
        CBookMarkListBox* list = m_frame->BookMarkPanel()->ListBox();
        NameTheBookmark("封面");
        Trigger(ID_ADD_BOOKMARK_TOOL);
        // Shows that the name dialog really came up. Without this check a command that did nothing
        // would leave the handler waiting unnoticed.
        QVERIFY(ModalDriver::Ran());
        Trigger(ID_NEXT);
        NameTheBookmark("第一个");
        Trigger(ID_TOOLS_BOOKMARK);
        QVERIFY(ModalDriver::Ran());
        QCOMPARE(m_frame->CurrentPage(), int(CDataPanelHost::PageBookMarks));
        QCOMPARE(list->count(), 2);
        QVERIFY(m_doc->IsModified());
        // Stored in the package at once, before the book is closed.
        QCOMPARE(StoredBookMarkNames(), (QStringList{"封面@A00001_00.WQP", "第一个@T00001_00.WQP"}));
        // The two bookmarks are on different pages, so no question about replacing one has been
        // asked so far.
        QVERIFY(m_prompt->Shown().isEmpty());

        m_prompt->Answer(replace);
        // Both the answer and the name have to be queued before the trigger. The current page is
        // still the second one, whose bookmark "第一个" is what raises the question.
        NameTheBookmark("第二个");
        Trigger(ID_TOOLS_BOOKMARK);
        QCOMPARE(m_prompt->Shown(), QStringList{"该页已经有书签了\n名称是:第一个\n是否要替换？"});
        QCOMPARE(Names(*m_doc->Book()->BookMarks()), names);
        QCOMPARE(StoredBookMarkNames(), names);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->RowItem(1).name, names.last().section('@', 0, 0));

        // A double click on a bookmark goes to its page.
        Trigger(ID_FIRST);
        // The book now stands on its first page, so ending on T00001_00.WQP can come only from the
        // double click on the second row.
        list->setCurrentRow(1);
        list->OnDoubleClick();
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("T00001_00.WQP"));
    }

    void bookMarkRemovalsAreStoredAtOnce()
    {
        OpenBook(m_plain);
        // AddBookMark() takes the name directly, so no dialog is involved. It returns 1 when the
        // bookmark was added and 0 when no book is open, as the end of this test checks.
        QCOMPARE(m_doc->AddBookMark("一"), 1);
        Trigger(ID_NEXT);
        QCOMPARE(m_doc->AddBookMark("二"), 1);
        CBookMarkListBox* list = m_frame->BookMarkPanel()->ListBox();
        QCOMPARE(list->count(), 2);
        list->setCurrentRow(0);
        m_prompt->Answer(true);
        list->OnCommand(ID_BOOKMARK_DELETE);
        QCOMPARE(StoredBookMarkNames(), QStringList{"二@T00001_00.WQP"});
        // Two answers are queued for clearing the whole list, against one for deleting a single
        // bookmark.
        m_prompt->Answer(true);
        m_prompt->Answer(true);
        list->OnCommand(ID_BOOKMARK_CLEAR);
        QCOMPARE(list->count(), 0);
        // No bookmarks left: the package carries no bookmark document.
        QVERIFY(!Archive().FindFile("BookMark.XML"));
        // Without a book nothing is added.
        Trigger(ID_BOOK_CLOSE);
        QCOMPARE(m_doc->AddBookMark("三"), 0);
        QVERIFY(!Action(ID_TOOLS_BOOKMARK)->isEnabled());
    }

    void addToBookShelfPlacesAndUpdatesInPlace()
    {
        CBookShelfStore* store = m_doc->OfflineShelf();
        CBookShelfListBox* list = m_frame->ShelfPanel(ShelfOffline)->ListBox();
        // Starts from another page, so that finding the offline shelf in front afterwards is the
        // work of OpenLocalBook().
        m_frame->ShowPage(CDataPanelHost::PageContents);
        m_frame->OpenLocalBook(m_plain, KindLocalPlain);
        QVERIFY(m_doc->HasOpenBook());
        QCOMPARE(m_frame->CurrentPage(), int(CDataPanelHost::PageOfflineShelf));
        QVERIFY(m_doc->IsModified());
        QCOMPARE(store->Items().size(), 1);
        const CBookShelfItem placed = store->Items().first();
        QCOMPARE(placed.bookId, QString("7-0200-0001"));
        QCOMPARE(placed.bookName, QString("红楼梦"));
        QCOMPARE(placed.author, QString("曹雪芹"));
        QCOMPARE(placed.publishHouse, QString("人民文学出版社"));
        QCOMPARE(placed.bookType, int(KindLocalPlain));
        QCOMPARE(placed.path, m_plain);
        // For a local book the title field holds the file path; the readable name is in bookName.
        QCOMPARE(placed.title, m_plain);
        QCOMPARE(placed.type, QString("OffLine"));
        QVERIFY(placed.borrowTime.isEmpty() && placed.deadLine.isEmpty());
        QVERIFY(QFile::exists(store->Path()));
        QCOMPARE(list->count(), 1);
        // The row and the store must hold equal items, since the list shows what the store keeps.
        QCOMPARE(list->RowItem(0), placed);
        QCOMPARE(m_doc->OnlineShelf()->Items().size(), 0);

        m_frame->OpenLocalBook(m_first, KindLocalFirst);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->RowItem(1).bookType, int(KindLocalFirst));
        // Kind 100 is drawn in blue, kind 200 in the list's text colour.
        list->clearSelection();
        list->setCurrentRow(-1);
        // The list lays its rows out later, at a time a loaded machine does not promise.
        const auto blueIn = [&](int row) {
            const QImage shot = list->viewport()->grab().toImage();
            // The grabbed image is in device pixels while the row rectangle is in logical ones. At
            // a ratio of 2, a row at (0, 20) sized 200 × 20 is found at (0, 40) sized 400 × 40.
            const qreal ratio = shot.devicePixelRatio();
            const QRect r = list->visualItemRect(list->item(row));
            return BluePixels(shot, QRect((r.topLeft() * ratio), r.size() * ratio));
        };
        // Retries with a new grab each time until the blue row appears. Row 0 is checked after it,
        // so its zero cannot come from a list that has not been painted yet.
        QTRY_VERIFY(blueIn(1) > 10);
        QCOMPARE(blueIn(0), 0);

        // Opening a shelved book again updates its entry where it stands.
        CBookShelfItem stale = list->RowItem(0);
        stale.bookName = "旧名字";
        list->SetRowItem(0, stale);
        m_frame->OpenLocalBook(m_plain, KindLocalPlain);
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->RowItem(0).bookName, QString("红楼梦"));
        QCOMPARE(store->Items().size(), 2);
        QCOMPARE(store->Items().at(0).bookId, QString("7-0200-0001"));
        // The frame's timer does the same once more and leaves the page bar as it is.
        m_frame->ShowPage(CDataPanelHost::PageContents);
        // The handler is called directly, which avoids waiting for the interval. It must also stop
        // the timer, so that the shelf is not updated over and over.
        m_frame->OnTimer(TIMER_SHELF);
        QCOMPARE(m_frame->CurrentPage(), int(CDataPanelHost::PageContents));
        QCOMPARE(list->count(), 2);
        QVERIFY(!m_frame->TimerActive(TIMER_SHELF));
    }

    void bookOpenedThroughTheManagerReachesTheShelfByTimer()
    {
        OpenBook(m_first);
        QCOMPARE(m_doc->OfflineShelf()->Items().size(), 0);
        // Opening through the manager leaves the shelf empty and the timer running; the entry
        // appears when the timer handler runs.
        QVERIFY(m_frame->TimerActive(TIMER_SHELF));
        m_frame->OnTimer(TIMER_SHELF);
        QCOMPARE(m_doc->OfflineShelf()->Items().size(), 1);
        QCOMPARE(m_doc->OfflineShelf()->Items().first().bookType, int(KindLocalFirst));
        QCOMPARE(m_frame->ShelfPanel(ShelfOffline)->ListBox()->count(), 1);
    }

    void doubleClickOnAShelfRowReopensTheBook()
    {
        m_frame->OpenLocalBook(m_plain, KindLocalPlain);
        m_frame->OpenLocalBook(m_first, KindLocalFirst);
        CBookShelfListBox* list = m_frame->ShelfPanel(ShelfOffline)->ListBox();
        QCOMPARE(list->count(), 2);
        QCOMPARE(m_doc->GetBookLocation(), m_first);
        // Moves the other book off its first page, so that the reopened one must start at
        // A00001_00.WQP by itself and not take over this position.
        Trigger(ID_NEXT);
        QApplication::processEvents(); // the list lays its rows out later
        const QPoint onFirst = list->visualItemRect(list->item(0)).center();
        // A plain click comes before the double click, as it would from a real mouse, and makes
        // the row current.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onFirst);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onFirst);
        QVERIFY(m_doc->HasOpenBook());
        QVERIFY(View().WaitForPage());
        QCOMPARE(m_doc->GetBookLocation(), m_plain);
        QCOMPARE(m_doc->bookKind, int(KindLocalPlain));
        // The title is made from the metadata in the package, so it shows that the frame, and not
        // just the document, has changed books.
        QCOMPARE(m_frame->windowTitle(), QString("红楼梦      作者：曹雪芹      出版社：人民文学出版社"));
        QCOMPARE(m_doc->Book()->CurrentImageEntry(), QString("A00001_00.WQP"));
        QVERIFY(View().Core().Shown().pageShown);
        // With no book open the double click just opens.
        Trigger(ID_BOOK_CLOSE);
        const QPoint onSecond = list->visualItemRect(list->item(1)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onSecond);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, onSecond);
        // The location is already right when the double click returns; the page image arrives
        // later, hence the wait that follows.
        QCOMPARE(m_doc->GetBookLocation(), m_first);
        QVERIFY(View().WaitForPage());
        QVERIFY(View().Core().Shown().pageShown);
        QCOMPARE(list->count(), 2);
        // Neither switching from one book to another nor opening one after a close may ask the
        // user anything.
        QVERIFY(m_prompt->Shown().isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The moc include
// after it is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFrameData)
#include "tst_framedata.moc"
