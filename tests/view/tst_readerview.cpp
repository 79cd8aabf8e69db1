/*
 * Runs the reader view against small real packages written to a temporary folder and checks the
 * book position, the view's state, the frame's panes, the annotation layer and the bytes on disk.
 * Each case gets a fresh document, recording frame and view from init(). Open() then loads a
 * package, and the case sends commands, keys, wheel or mouse events. The position moves at once
 * but the page image arrives later, so checks that need the page come after WaitForPage(). Panes
 * and actions are refreshed by a deferred update, which is why several of those checks poll with
 * QTRY.
 */
#include <QAction>
#include <QCryptographicHash>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QtTest>

#include "book/CBook.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "document/CReaderDoc.h"
#include "document/CReadingPositions.h"
#include "kit/CAutoScroller.h"
#include "tests/support/ViewSettingEdit.h"
#include "tests/support/CPackageBuilder.h"
#include "tests/support/CQuietFrameLink.h"
#include "tests/support/CScriptedPrompt.h"
#include "view/CAnnotationTool.h"
#include "view/CBookView.h"
#include "view/CGoToPageDialog.h"
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"
#include "view/CViewCommandTable.h"

namespace
{
// Records what the view tells the frame.
class CRecordingFrame final : public CQuietFrameLink
{
public:
    // Both maps are keyed by pane id. QHash::value() gives an empty text and false for a pane that
    // was never set, so a "not enabled" check alone does not show that the view reported the pane.
    QHash<int, QString> texts;
    QHash<int, bool> enabled;
    // Starts at -1, which is no slider position, so a later comparison with 0 shows that the view
    // really set it.
    int slider = -1;
    int closes = 0;
    int timerRestarts = 0;
    // Holds the latest message only; an earlier one is overwritten.
    QString message;
    void ShowStatusMessage(const QString& text) override { message = text; }
    void SetPane(int id, const QString& text, bool on) override
    {
        texts[id] = text;
        enabled[id] = on;
    }
    void SetSliderPosition(int position) override { slider = position; }
    // Returns what was recorded, so the view reads back the position it set last.
    int SliderPosition() const override { return slider; }
    void OnBookClose() override { ++closes; }
    void RestartBookTimers() override { ++timerRestarts; }
};
} // namespace

// Routing, enabling, panes, timers, the wheel and the go-to dialog of the reader view over a real
// package: fore cover 1, text pages 1 to 3, back cover 1 (reading order A1 T1 T2 T3 Z1).
class TestReaderView : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    QString m_book;
    // The same five pages as m_book, but written with the image of text page 2 missing.
    QString m_gappy;
    QString m_full; // every section: A1 A2 B1 C1 T1 T2 T3 Y1 Z1 X1
    // init() builds these four in this order because the view takes plain pointers to the document
    // and the frame. Both must exist before the view and outlive it.
    std::unique_ptr<CScriptedPrompt> m_prompt;
    std::unique_ptr<CReaderDoc> m_doc;
    std::unique_ptr<CRecordingFrame> m_frame;
    std::unique_ptr<CReaderView> m_view;

    // Dereferences the document's book unchecked, so call it only after Open().
    CBook& Book() { return *m_doc->Book(); }
    CBookView& PageView() { return *m_view->PageView(); }
    // A failed check in here ends this helper only: Qt Test records the failure, but the case that
    // called it carries on with its next line.
    void Open(const QString& path)
    {
        m_doc->OnOpenDocument(path);
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        QVERIFY(m_view->BookOpen());
    }
    // Tells where the book is, not that a page is on display. In missingPageShowsGap() it names an
    // entry whose image is absent.
    QString Position()
    {
        return Book().CurrentImageEntry();
    }
    // Null when there is no page to draw on, as after Clear(), so cases test the pointer where
    // that can happen.
    CAnnContainer* Layer() { return m_view->AnnotationLayer(); }
    // A point of the page on display, as fractions of its size, in window pixels.
    QPoint OnPage(double fx, double fy)
    {
        // State().dest does not move with scrolling, so the scroll offset is taken off first. With
        // dest at (0, 0), 1000 high and scrolled down by 30, a fraction of 0.1 gives y = -30 + 100
        // = 70.
        const QRect dest = m_view->State().dest.translated(-m_view->ScrollPosition());
        return dest.topLeft() + QPoint(int(fx * dest.width()), int(fy * dest.height()));
    }
    // Moves by way of the middle point, so a tool sees a move on the way as well as one at the
    // end. Points are in viewport pixels, as OnPage() returns them.
    void Drag(QPoint from, QPoint to)
    {
        QWidget* vp = m_view->viewport();
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(vp, (from + to) / 2);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, to);
    }
    // A copy of a package of its own, so what a test stores stays out of the others.
    QString Copy(const QString& package, const QString& name)
    {
        const QString path = m_home.filePath(name);
        // QFile::copy() refuses to overwrite, and data-driven cases ask for the same name once per
        // row, so the previous copy has to go first.
        QFile::remove(path);
        if (!QFile::copy(package, path))
            return QString();
        // The copy takes over the permissions of its source; the owner needs write access for the
        // package to store anything.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    // The archive object the open book itself uses. To see what is on disk,
    // finishedEditReachesTheJournal() opens a second archive instead.
    CZipArchive& Archive() { return *Book().PackageArchive(); }
    // Gives an empty array when the file cannot be opened, just as for an empty file.
    static QByteArray FileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Wheel(int delta)
    {
        // The pixel delta is left empty, so the angle is the only movement given. 120 is one
        // notch: positive turns towards earlier pages, negative towards later ones.
        QWheelEvent event(QPointF(50, 50), m_view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_view->viewport(), &event);
        QVERIFY(m_view->WaitForPage());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must run before the first document or view exists: QSettings::setPath() acts only on
        // settings objects made afterwards. It keeps the cases away from the settings of the user
        // who runs them.
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.filePath("config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_home.filePath("system"));
        m_book = m_home.filePath("book.hvx");
        // Later cases compute with the image size given here: 300 x 400 turns into 400 x 300 when
        // rotated and into 60 x 80 at 20 %. The fifth number is the count of text pages.
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 3, 0, 1, 0).PageImages(QSize(300, 400)).Write(m_book));
        m_full = m_home.filePath("full.hvx");
        // Has at least one page in every section that a navigation command can jump to, so
        // leavingAPageKeepsItsLayer() finds a target for each of them.
        QVERIFY(CPackageBuilder().Sections(2, 1, 1, 1, 3, 1, 1, 1).PageNumber(3).Write(m_full));
        m_gappy = m_home.filePath("gappy.hvx");
        QVERIFY(CPackageBuilder().Sections(1, 0, 0, 1, 3, 0, 1, 0).Missing("T00002_00.WQP").Write(m_gappy));
    }
    void init()
    {
        // Each case opens its books afresh, not where an earlier case left them.
        QFile::remove(CReadingPositions::DefaultFile());
        m_prompt = std::make_unique<CScriptedPrompt>();
        m_doc = std::make_unique<CReaderDoc>();
        m_frame = std::make_unique<CRecordingFrame>();
        m_view = std::make_unique<CReaderView>(m_doc.get(), m_frame.get());
        // Scrolling checks depend on this size. A 300 x 400 page fitted to a width of about 800
        // becomes more than 1000 high and has to be scrolled; fitted as a whole page it leaves
        // nothing to scroll.
        m_view->resize(800, 600);
        m_view->show();
    }
    void cleanup()
    {
        // The view goes first, while the document and the frame it points to are still alive.
        m_view.reset();
        m_doc.reset();
        m_frame.reset();
        m_prompt.reset();
    }

    void withoutBookEverythingIsOff()
    {
        // The result says that the command belongs to the view, not that it had an effect:
        // State().hand is still false further down.
        QVERIFY(m_view->OnCommand(ID_HAND));
        m_doc->UpdateAllViews();
        QVERIFY(m_view->WaitForPage());
        // Walks the command table itself, so a command added there is covered at once and has to
        // be disabled without a book unless alwaysOn names it.
        for (const CViewCommand& row : CViewCommandTable::Rows())
        {
            const CommandState s = m_view->StateOf(row.id);
            // The line widths are matched as a range of ids, so any id placed between the first
            // and the fifth width counts as always enabled too.
            const bool alwaysOn = row.id == ID_HAS_BACKGROUND || row.id == ID_VIEW_NIGHT || row.id == ID_CLEAR_PAGE_MARKS ||
                                  row.id == ID_TOOLS_DELETE_PASSWORD ||
                                  (row.id >= ID_LINEWIDTH_ONE && row.id <= ID_LINEWIDTH_FIVE);
            // Prints the command id, as the source line alone would not tell which row of the
            // table failed.
            QVERIFY2(s.enabled == alwaysOn, qPrintable(QString::number(row.id)));
        }
        QVERIFY(!m_view->State().canZoomOut);
        QVERIFY(!m_view->State().hand);
        QCOMPARE(m_frame->closes, 1); // the update without a book closes it in the frame
        // Panes are set by the deferred command update, so it has to be through before they are
        // read.
        QTRY_VERIFY(!m_view->CommandUpdatePending());
        QVERIFY(!m_frame->enabled.value(PANE_ZOOM));
        QVERIFY(!m_frame->enabled.value(PANE_TOTAL));
        QVERIFY(!m_frame->enabled.value(PANE_PAGE));
        // Also proves that the panes were reported at all, since the three checks before it would
        // pass on an empty map.
        QVERIFY(m_frame->enabled.value(PANE_TIME));
        QCOMPARE(m_frame->slider, 0);
        QVERIFY(m_view->OnCommand(ID_NEXT)); // routed, and does nothing
        QVERIFY(m_view->WaitForPage());
        QVERIFY(!m_view->OnCommand(ID_FILE_OPEN)); // not a view command
    }

    void openShowsFirstPage()
    {
        Open(m_book);
        QCOMPARE(Position(), QString("A00001_00.WQP"));
        QVERIFY(m_view->Core().Shown().pageShown);
        // One opening restarts the timers once; a second restart would mean that the view handled
        // the same book twice.
        QCOMPARE(m_frame->timerRestarts, 1);
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("封面第1页"));
        // Counts all pages, covers included: 1 + 3 + 1 = 5.
        QCOMPARE(m_frame->texts.value(PANE_TOTAL), QString("总页数(5)"));
        // A view that nobody has zoomed starts out fitted to the width; several cases below rely
        // on that.
        QCOMPARE(m_frame->texts.value(PANE_ZOOM), QString("等宽"));
        QCOMPARE(m_frame->slider, 0);
        int w = 0, h = 0;
        m_doc->GetPageSize(w, h);
        QCOMPARE(QSize(w, h), QSize(300, 400)); // the first page is the reference page
    }

    void enablingFollowsPosition_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        // Command 0 means that nothing is sent and the page shown on opening is checked.
        QTest::newRow("first page") << 0 << "A00001_00.WQP" << false << true;
        QTest::newRow("next") << int(ID_NEXT) << "T00001_00.WQP" << true << true;
        QTest::newRow("last") << int(ID_LAST) << "Z00001_00.WQP" << true << false;
        QTest::newRow("text section") << int(ID_NAVIGATOR_TEXT) << "T00001_00.WQP" << true << true;
        QTest::newRow("back cover") << int(ID_NAVIGATOR_BCOVER) << "Z00001_00.WQP" << true << false;
        QTest::newRow("page down") << int(ID_NAVIGATOR_NEXT) << "T00001_00.WQP" << true << true;
    }
    void enablingFollowsPosition()
    {
        QFETCH(int, command);
        QFETCH(QString, page);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        Open(m_book);
        if (command)
        {
            QVERIFY(m_view->OnCommand(command));
            QVERIFY(m_view->WaitForPage());
        }
        QCOMPARE(Position(), page);
        // The three backward commands share one state, and so do the three forward ones below. On
        // the first page the former are off, on the last page the latter, and in between all six
        // are on.
        for (int id : {ID_FIRST, ID_BACK, ID_NAVIGATOR_PRE})
            QCOMPARE(m_view->StateOf(id).enabled, back);
        for (int id : {ID_NEXT, ID_LAST, ID_NAVIGATOR_NEXT})
            QCOMPARE(m_view->StateOf(id).enabled, forward);
        // Section commands depend on whether the section has pages, not on the position: this one
        // stays enabled even in the row where the fore cover is already on display.
        QVERIFY(m_view->StateOf(ID_NAVIGATOR_FCOVER).enabled);
        QVERIFY(!m_view->StateOf(ID_NAVIGATOR_CATALOG).enabled); // no catalog pages
        QVERIFY(!m_view->StateOf(ID_NAVIGATOR_COLOR).enabled);
        QVERIFY(m_view->StateOf(ID_NAVIGATOR_GOTO).enabled);
    }

    void registeredActionsFollowTheirState()
    {
        QAction next;
        // The action carries its command id in its data, which is how the view knows which state
        // to apply to it.
        next.setData(int(ID_NEXT));
        QAction width;
        width.setData(int(ID_WIDTH));
        width.setCheckable(true);
        m_view->RegisterAction(&next);
        m_view->RegisterAction(&width);
        // Registering an action schedules an update too. Once it has run, both actions are off, as
        // no book is open yet.
        QTRY_VERIFY(!m_view->CommandUpdatePending());
        QVERIFY(!next.isEnabled());
        QVERIFY(!width.isEnabled());
        Open(m_book);
        QTRY_VERIFY(next.isEnabled());
        QVERIFY(width.isEnabled() && width.isChecked());
        m_view->OnCommand(ID_PAGE);
        // Choosing the whole page ends the fit to width, and the check mark follows with the next
        // deferred update.
        QTRY_VERIFY(!width.isChecked());
    }

    void zoomPaneText_data()
    {
        QTest::addColumn<bool>("fitPage");
        QTest::addColumn<bool>("sameSize");
        QTest::addColumn<bool>("fitWidth");
        QTest::addColumn<QString>("text");
        // Each row passes a zoom of 140, but the number shows only when no fit mode is set. With
        // several flags set, fit to width is decided first.
        QTest::newRow("normal") << false << false << false << "显示比例(140%)";
        QTest::newRow("page") << true << false << false << "整页";
        QTest::newRow("same size") << false << true << false << "同样大小";
        QTest::newRow("width wins over page") << true << false << true << "等宽";
        QTest::newRow("width wins over same size") << false << true << true << "等宽";
    }
    void zoomPaneText()
    {
        QFETCH(bool, fitPage);
        QFETCH(bool, sameSize);
        QFETCH(bool, fitWidth);
        QFETCH(QString, text);
        QCOMPARE(CReaderView::ZoomPaneText(140, fitPage, sameSize, fitWidth), text);
    }

    void pagePaneText_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("text");
        QTest::newRow("fore cover") << true << 1 << "封面第7页";
        QTest::newRow("preface") << true << 2 << "前言第7页";
        QTest::newRow("catalog") << true << 3 << "目录第7页";
        QTest::newRow("text") << true << 4 << "正文第7页";
        // Section 5 has no text of its own and falls back to the unknown-page text, which carries
        // no page number, unlike the other sections.
        QTest::newRow("insert") << true << 5 << "未知页面";
        QTest::newRow("appendix") << true << 6 << "后附页第7页";
        QTest::newRow("back cover") << true << 7 << "封底第7页";
        QTest::newRow("colour") << true << 8 << "彩页第7页";
        // A page that is not shown gives the gap text whatever its section; section 4 would
        // otherwise read as a text page.
        QTest::newRow("missing") << false << 4 << "缺页";
    }
    void pagePaneText()
    {
        QFETCH(bool, shown);
        QFETCH(int, section);
        QFETCH(QString, text);
        QCOMPARE(CReaderView::PagePaneText(shown, section, 7), text);
    }

    void missingPageShowsGap()
    {
        Open(m_gappy);
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
        QVERIFY(!m_view->Core().Shown().pageShown);
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("缺页"));
        QCOMPARE(Position(), QString("T00002_00.WQP")); // the position stays where it moved
        // Counts on from the missing page, so T2 leads to T3. Counting from the cover, the last
        // page really shown, would have led to T1.
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00003_00.WQP"));
        QCOMPARE(m_frame->texts.value(PANE_PAGE), QString("正文第3页"));
    }

    void timersExcludeEachOther()
    {
        Open(m_book);
        // Each of the two commands toggles its own mode and ends the other. The steps are flip on,
        // scroll on with flip off, flip on with scroll off, then flip again, which leaves both
        // off. Flag and timer are checked together because they must not drift apart.
        QVERIFY(m_view->OnCommand(ID_AUTO_FLIP));
        QVERIFY(m_view->State().autoFlip && m_view->FlipTimerActive());
        QVERIFY(m_view->OnCommand(ID_AUTO_SCROLL));
        QVERIFY(m_view->State().autoScroll && m_view->ScrollTimerActive());
        QVERIFY(!m_view->State().autoFlip && !m_view->FlipTimerActive());
        QVERIFY(m_view->OnCommand(ID_AUTO_FLIP));
        QVERIFY(m_view->FlipTimerActive() && !m_view->ScrollTimerActive() && !m_view->State().autoScroll);
        QVERIFY(m_view->OnCommand(ID_AUTO_FLIP));
        QVERIFY(!m_view->FlipTimerActive() && !m_view->ScrollTimerActive());
        QVERIFY(m_view->OnCommand(ID_AUTO_SCROLL));
        m_view->OnCommand(ID_PAGE); // whole page switches automatic scrolling off
        QVERIFY(!m_view->State().autoScroll && !m_view->ScrollTimerActive());
        // Switched on again so that the document update has a running mode to end.
        m_view->OnCommand(ID_AUTO_FLIP);
        m_doc->UpdateAllViews(); // a document update leaves both off
        QVERIFY(m_view->WaitForPage());
        QVERIFY(!m_view->State().autoFlip && !m_view->FlipTimerActive());
    }

    void autoFlipOnLastPageKeepsRunning()
    {
        Open(m_book);
        m_view->OnCommand(ID_LAST);
        QVERIFY(m_view->WaitForPage());
        m_view->OnCommand(ID_AUTO_FLIP);
        // Calls the timer handler directly, so the case does not have to sit out the flip
        // interval.
        m_view->OnTimer(TIMER_AUTO_FLIP);
        QCOMPARE(Position(), QString("Z00001_00.WQP"));
        // On the last page a tick neither wraps to the first page nor stops the timer, so flipping
        // can go on once the reader moves back.
        QVERIFY(m_view->FlipTimerActive());
        m_view->OnCommand(ID_FIRST);
        QVERIFY(m_view->WaitForPage());
        m_view->OnTimer(TIMER_AUTO_FLIP);
        QCOMPARE(Position(), QString("T00001_00.WQP"));
    }

    void autoScrollTurnsAFittedPage()
    {
        Open(m_book);
        m_view->OnCommand(ID_PAGE); // the whole page fits: nothing to scroll
        m_view->OnCommand(ID_AUTO_SCROLL);
        // One tick is enough: with nothing left to scroll, automatic scrolling goes on to the next
        // page.
        m_view->OnTimer(TIMER_AUTO_SCROLL);
        QCOMPARE(Position(), QString("T00001_00.WQP"));
    }

    void wheelWrapsAround()
    {
        Open(m_book);
        m_view->OnCommand(ID_PAGE); // nothing to scroll, so the wheel turns pages
        Wheel(120);
        QCOMPARE(Position(), QString("Z00001_00.WQP")); // up at the first page: the last
        Wheel(-120);
        QCOMPARE(Position(), QString("A00001_00.WQP")); // down at the last page: the first
        Wheel(-120);
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        Wheel(120);
        QCOMPARE(Position(), QString("A00001_00.WQP"));
    }

    void wheelScrollsBeforeTurning()
    {
        Open(m_book); // fit width: the page is taller than the window
        // Secures the premise of the case. If the page had no height to scroll, the notch would
        // turn it, as in wheelWrapsAround().
        QVERIFY(m_view->ScrollSize().height() > m_view->viewport()->height());
        Wheel(-120);
        QCOMPARE(Position(), QString("A00001_00.WQP"));
        QVERIFY(m_view->ScrollPosition().y() > 0);
    }

    void keysTurnPages()
    {
        Open(m_book);
        // Keys turn the page at once even though this fit-width page is taller than the window;
        // the wheel would scroll it first.
        QTest::keyClick(m_view.get(), Qt::Key_Space);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00001_00.WQP"));
        QTest::keyClick(m_view.get(), Qt::Key_Down);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00002_00.WQP"));
        QTest::keyClick(m_view.get(), Qt::Key_Left);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00001_00.WQP"));
    }

    // "返回上次位置" goes back to the page shown before the last jump, and a second time forth.
    void backToLastAfterAJump()
    {
        Open(m_full);
        // A jump to T2 comes first so that the remembered page differs from the one the book
        // opened on.
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
        m_view->OnCommand(ID_NAVIGATOR_BCOVER);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("Z00001_00.WQP"));
        m_view->OnCommand(ID_NAVIGATOR_BACK_TO_LAST);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00002_00.WQP"));
        m_view->OnCommand(ID_NAVIGATOR_BACK_TO_LAST);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("Z00001_00.WQP"));
    }

    void goToTheSamePageDoesNothing()
    {
        Open(m_book);
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00002_00.WQP"));
        // QImage::cacheKey() identifies the image contents. The same key after the second request
        // means that the page was neither loaded nor scaled again.
        const qint64 shown = m_view->Core().Shown().display.cacheKey();
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_view->Core().Shown().display.cacheKey(), shown);
        // A real jump afterwards, given as a page code instead of an entry name, shows that the
        // ignored request did not block the view.
        m_view->GoToPageCode(MakePageCode(SectionBackCover, 1));
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("Z00001_00.WQP"));
    }

    void sliderGoesToItsPosition()
    {
        Open(m_book);
        // Slider positions count from 0 in reading order: A1 is 0, T1 is 1, T2 is 2, T3 is 3 and
        // Z1 is 4.
        m_view->OnSliderReleased(3);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), QString("T00003_00.WQP"));
        m_view->OnCommand(ID_LAST);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(m_frame->slider, 4);
    }

    void goToDialogClamps_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("go");
        // Choices count the dialog's own options, not the section numbers of pagePaneText_data():
        // text is choice 3 but section 4, and the back cover is choice 5 but section 7.
        QTest::newRow("text within") << 3 << 2 << "T00002_00.WQP" << true;
        // The text limit is the descriptor's page count (5 here), not the last text page.
        QTest::newRow("text clamped to page count") << 3 << 50 << "T00005_00.WQP" << true;
        QTest::newRow("fore cover clamped") << 0 << 9 << "A00001_00.WQP" << true;
        QTest::newRow("back cover") << 5 << 1 << "Z00001_00.WQP" << true;
        // With no pages in the section the limit is 0, so page 1 is clamped to page 0 and the go
        // button stays off.
        QTest::newRow("no catalog pages") << 2 << 1 << "C00000_00.WQP" << false;
    }
    void goToDialogClamps()
    {
        QFETCH(int, choice);
        QFETCH(int, page);
        QFETCH(QString, target);
        QFETCH(bool, go);
        Open(m_book);
        // The dialog is never shown; its setters and getters are enough to check the clamping.
        CGoToPageDialog dialog(Book());
        QCOMPARE(dialog.Choice(), 0); // the fore cover is on display
        QCOMPARE(dialog.PageEdit()->value(), 1);
        dialog.SetChoice(choice);
        dialog.SetPage(page);
        QCOMPARE(dialog.GoButton()->isEnabled(), go);
        QCOMPARE(dialog.TargetEntry(), target);
        // The edit's own maximum is 1000 for every choice, so the limits checked above do not come
        // from the edit.
        QCOMPARE(dialog.PageEdit()->maximum(), 1000);
    }

    void zoomStopsAtItsLimits()
    {
        Open(m_book);
        // Fixes the step so that the limits can be worked out: level n stands for 100 + 20 * n
        // percent, which makes level 10 equal to 300 % and level -4 equal to 20 %.
        SetViewSetting(*m_view, &ViewSettings::scaleStep, 20);
        m_view->OnCommand(ID_NORMAL);
        // Ten steps reach the upper limit; the other two must change nothing.
        for (int i = 0; i < 12; ++i)
            m_view->OnCommand(ID_ZOOM_IN);
        QCOMPARE(m_view->State().zoomLevel, 10);
        QVERIFY(!m_view->State().canZoomIn);
        QVERIFY(!m_view->StateOf(ID_ZOOM_IN).enabled);
        QTRY_COMPARE(m_frame->texts.value(PANE_ZOOM), QString("显示比例(300%)"));
        // Fourteen steps lead from level 10 down to -4, and the remaining six have to be ignored.
        for (int i = 0; i < 20; ++i)
            m_view->OnCommand(ID_ZOOM_OUT);
        QCOMPARE(m_view->State().zoomLevel, -4);
        QVERIFY(!m_view->State().canZoomOut);
        QTRY_COMPARE(m_frame->texts.value(PANE_ZOOM), QString("显示比例(20%)"));
        // 20 % of the 300 x 400 page.
        QCOMPARE(m_view->State().dest.size(), QSize(60, 80));
    }

    void fitWidthLevelContinuesWithZoomIn()
    {
        Open(m_book); // 300 pixels wide in a window wider than that: scale above 1
        const int level = m_view->State().zoomLevel;
        // Fit to width also sets a zoom level, cut down to a whole step, so that zooming goes on
        // from the size on display. A scale of 2.5 would give 1.5 * 100 / 20 = 7.5, hence level 7,
        // and zooming in would lead to level 8.
        QCOMPARE(level, int((m_view->State().scale - 1.0f) * 100.0f / 20.0f));
        m_view->OnCommand(ID_ZOOM_IN);
        QVERIFY(!m_view->State().fitWidth);
        QCOMPARE(m_view->State().zoomLevel, level + 1);
    }

    void repaintUsesTheCachedPage()
    {
        Open(m_book);
        // grab() makes the widget paint itself at once, without waiting for a paint event.
        m_view->viewport()->grab();
        // The first page came scaled for its layout, or was scaled once here.
        const int scaled = PageView().ScaledPages();
        QVERIFY(scaled <= 1);
        m_view->viewport()->grab();
        m_view->ScrollBy(QPoint(0, 30));
        m_view->viewport()->grab();
        // Neither a plain repaint nor a repaint after scrolling may scale the page again; both
        // draw from the image already made.
        QCOMPARE(PageView().ScaledPages(), scaled);
        m_view->OnCommand(ID_ZOOM_IN);
        m_view->viewport()->grab();
        // The page shown at another size is made again at that size, once, off the GUI thread,
        // and then only drawn.
        QTRY_COMPARE(m_view->Core().Shown().display.size(), m_view->State().dest.size());
        const qint64 zoomed = m_view->Core().Shown().display.cacheKey();
        m_view->viewport()->grab();
        m_view->ScrollBy(QPoint(0, 30));
        m_view->viewport()->grab();
        QCOMPARE(m_view->Core().Shown().display.cacheKey(), zoomed);
        // Still the old count: the image for the new size was not made in the paint path, not even
        // by the grab right after zooming.
        QCOMPARE(PageView().ScaledPages(), scaled);
    }

    void fourTurnsRestoreTheOrientation()
    {
        Open(m_book);
        // The copy shares its data with the view's image but keeps the old contents when the view
        // replaces its own, so it serves for the final comparison.
        const QImage before = m_view->Core().Shown().display;
        m_view->OnCommand(ID_ROTATE);
        QCOMPARE(m_view->Core().PageFullSize(), QSize(400, 300));
        QCOMPARE(m_view->Core().Shown().display.size(), before.size().transposed());
        QCOMPARE(m_view->Core().Rotation(), -1); // counter-clockwise by default
        // A different command id from the one above, but it turns the page the same way: one turn
        // plus three make four.
        for (int i = 0; i < 3; ++i)
            m_view->OnCommand(ID_VIEW_ROTATE);
        // The rotation is a running count and is not reduced to a full circle, so four turns read
        // -4 and not 0, although the picture is back as it was.
        QCOMPARE(m_view->Core().Rotation(), -4);
        QCOMPARE(m_view->Core().Shown().display, before);
        m_view->OnCommand(ID_NEXT);
        QVERIFY(m_view->WaitForPage());
        // Rotation belongs to the page on display and starts at 0 again on the next one.
        QCOMPARE(m_view->Core().Rotation(), 0);
    }

    void handNeedsNoWholePage()
    {
        Open(m_book);
        m_view->OnCommand(ID_HAND);
        QVERIFY(m_view->State().hand);
        QVERIFY(m_view->StateOf(ID_HAND).checked);
        m_view->OnCommand(ID_HAND);
        m_view->OnCommand(ID_PAGE);
        // With the whole page on display there is nothing to drag, and the command leaves the hand
        // off.
        m_view->OnCommand(ID_HAND);
        QVERIFY(!m_view->State().hand);
    }

    void handDragScrollsThePage()
    {
        Open(m_book);
        m_view->OnCommand(ID_NORMAL);
        for (int i = 0; i < 10; ++i)
            m_view->OnCommand(ID_ZOOM_IN); // 300 % in steps of 20: 900 x 1200 in 800 x 600
        m_view->OnCommand(ID_HAND);
        QWidget* vp = m_view->viewport();
        // Builds the events by hand so that each carries the buttons held down: a move with the
        // left button is a drag, the same move with no button is not.
        const auto send = [vp](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(at), vp->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(vp, &e);
        };
        send(QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(260, 250), Qt::LeftButton);
        send(QEvent::MouseMove, QPoint(240, 230), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, QPoint(240, 230), Qt::NoButton);
        // From (300, 300) to (240, 230) the mouse went 60 left and 70 up, so the view scrolled 60
        // right and 70 down. Both lie within the roughly 100 and 600 pixels there are to scroll.
        QCOMPARE(m_view->ScrollPosition(), QPoint(60, 70)); // the page followed the mouse
        send(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton);
        QCOMPARE(m_view->ScrollPosition(), QPoint(60, 70)); // released: no more scrolling
    }

    void autoScrollerStep_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QPoint>("step");
        // The rows fit a dead zone of 15 on each axis and a third of the distance beyond it: 75
        // gives (75 - 15) / 3 = 20 and -45 gives -10. At 16 the third is below one pixel, yet the
        // step is 1, so scrolling starts right outside the zone.
        QTest::newRow("inside the dead zone") << QPoint(10, -15) << QPoint(0, 0);
        QTest::newRow("just beyond") << QPoint(0, 16) << QPoint(0, 1);
        QTest::newRow("farther is faster") << QPoint(0, 75) << QPoint(0, 20);
        QTest::newRow("up and left") << QPoint(-45, -30) << QPoint(-10, -5);
    }
    void autoScrollerStep()
    {
        QFETCH(QPoint, offset);
        QFETCH(QPoint, step);
        QCOMPARE(m_view->AutoScroller()->StepFor(offset), step);
    }

    void clearEmptiesTheView()
    {
        Open(m_book);
        // Image, target rectangle, layer and automation have to go together; any one left behind
        // would still refer to a page that is no longer there.
        m_view->Clear();
        QVERIFY(!m_view->Core().Shown().pageShown);
        QVERIFY(m_view->Core().Shown().display.isNull());
        QVERIFY(m_view->State().dest.isNull());
        QVERIFY(!Layer());
        QVERIFY(!m_view->Automation().HasAutomation());
    }

    void cutToolTakesThePress()
    {
        Open(m_book);
        m_view->OnCommand(ID_NOTES_RECT);
        // The rectangle is drawn from this corner, so a later press on the same spot hits an
        // object that a selecting tool would pick up.
        const QPoint corner = OnPage(0.2, 0.1);
        Drag(corner, OnPage(0.6, 0.3));
        QCOMPARE(Layer()->Count(), 1);
        QVERIFY(!m_view->Dragging()); // the automation had the press
        m_view->OnCommand(ID_CUT_TOOL);
        QCOMPARE(m_view->State().tool, int(TOOL_CUT));
        // The cut tool's code would select; the press belongs to the cut's rubber band.
        QTest::mousePress(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        // -1 means that no object is selected.
        QCOMPARE(Layer()->Selected(), -1);
        QVERIFY(m_view->Dragging());
        QCOMPARE(m_view->DragAnchor(), corner);
        QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        QCOMPARE(Layer()->Count(), 1);
    }

    void arrowToolDeletesAndEditsNotes()
    {
        Open(m_book);
        m_view->OnCommand(ID_NOTES_TEXT);
        Drag(OnPage(0.1, 0.1), OnPage(0.7, 0.3));
        // Drawing a note opens its editor straight away, so the typed text goes into the new
        // object.
        QVERIFY(m_view->Automation().IsEditing());
        QTest::keyClicks(m_view->Automation().Editor(), "note");
        // Choosing another tool ends the editing and keeps the text; the check of object 0 below
        // relies on it.
        m_view->OnCommand(ID_NOTES_LINE);
        QVERIFY(!m_view->Automation().IsEditing());
        Drag(OnPage(0.1, 0.6), OnPage(0.8, 0.6));
        QCOMPARE(Layer()->Count(), 2);
        QCOMPARE(Layer()->Object(0)->Text(), QString("note"));
        m_view->OnCommand(ID_NOTES_ARROW);
        // A double click on the note edits it; it does not switch automatic page turning on.
        const QPoint inNote = OnPage(0.4, 0.2);
        // Clicks the middle of the note, which was drawn from (0.1, 0.1) to (0.7, 0.3).
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, inNote);
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, inNote);
        QVERIFY(m_view->Automation().IsEditing());
        QVERIFY(!m_view->State().autoFlip);
        // Ended by hand so that the Delete key below goes to the view and not into the note's
        // text.
        m_view->Automation().EndEdit();
        // Delete removes the selected line; with nothing selected the key does nothing.
        m_view->setFocus();
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, OnPage(0.45, 0.6));
        // Objects are numbered in drawing order: the note is 0, the line is 1.
        QCOMPARE(Layer()->Selected(), 1);
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(Layer()->Count(), 1);
        QCOMPARE(Layer()->Object(0)->GetKind(), CAnnObject::Note);
        QTest::keyClick(m_view.get(), Qt::Key_Delete);
        QCOMPARE(Layer()->Count(), 1);
        // Away from every object a double click still toggles automatic page turning.
        const QPoint empty = OnPage(0.5, 0.9);
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
        QTest::mouseDClick(m_view->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
        QVERIFY(m_view->State().autoFlip);
    }

    void savingKeepsTheLayerToDrawOn()
    {
        Open(m_book);
        SetViewSetting(*m_view, &ViewSettings::rotateDir, 1); // clockwise
        m_view->OnCommand(ID_NOTES_LINE);
        Drag(OnPage(0.1, 0.1), OnPage(0.5, 0.2));
        // Taken before the turn, since rotating the page changes the points held in the layer.
        const QList<QPointF> drawn = Layer()->Object(0)->Points();
        m_view->OnCommand(ID_ROTATE);
        const QList<QPointF> turned = Layer()->Object(0)->Points();
        m_view->SaveAnnotation();
        // Stored in the page's own orientation...
        QByteArray stored;
        CZipArchive& archive = *Book().PackageArchive();
        // ExtractFile() returns 1 when the entry was read.
        QCOMPARE(archive.ExtractFile(Book().CurrentAnnotationEntry(), stored), 1);
        const std::unique_ptr<CAnnContainer> reread = CAnnContainer::LoadFromMemory(stored);
        QCOMPARE(reread->Count(), 1);
        // Compared with a small tolerance, because turning points there and back in floating point
        // need not give exactly the same values.
        for (int i = 0; i < drawn.size(); ++i)
            QVERIFY((reread->Object(0)->Points()[i] - drawn[i]).manhattanLength() < 1e-6);
        // ... while the page on display stays turned, with its layer, and takes more drawing.
        QVERIFY(Layer());
        // The layer is measured in full-size page pixels, so 300 x 400 reads 400 x 300 after the
        // turn, whatever the zoom.
        QCOMPARE(Layer()->Rect(), QRectF(0, 0, 400, 300));
        for (int i = 0; i < turned.size(); ++i)
            QVERIFY((Layer()->Object(0)->Points()[i] - turned[i]).manhattanLength() < 1e-6);
        QVERIFY(m_view->Automation().HasAutomation());
        // The line tool is still chosen after saving, so a drag adds a second object without
        // another command.
        Drag(OnPage(0.2, 0.5), OnPage(0.7, 0.6));
        QCOMPARE(Layer()->Count(), 2);
    }

    // Every way of leaving a page stores its layer under that page's own name: it is there again
    // when the reader comes back, and no other layer entry appears in the package.
    void leavingAPageKeepsItsLayer_data()
    {
        // One number encodes the way of leaving. Above 0 it is a command id and below -10 a
        // negated key code, while -1 and -2 are the wheel down and up, -3 the slider, -4 a page
        // code and -5 an entry name. The smallest key code used is that of Space, 32, so keys
        // cannot collide with the small values.
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("start");
        QTest::newRow("首页 (Home)") << int(ID_FIRST) << "T00002_00.WQP";
        QTest::newRow("末页 (End)") << int(ID_LAST) << "T00002_00.WQP";
        QTest::newRow("后退") << int(ID_BACK) << "T00002_00.WQP";
        QTest::newRow("前进") << int(ID_NEXT) << "T00002_00.WQP";
        QTest::newRow("前页 (Page Up)") << int(ID_NAVIGATOR_PRE) << "T00002_00.WQP";
        QTest::newRow("后页 (Page Down)") << int(ID_NAVIGATOR_NEXT) << "T00002_00.WQP";
        QTest::newRow("封面") << int(ID_NAVIGATOR_FCOVER) << "T00002_00.WQP";
        QTest::newRow("封底") << int(ID_NAVIGATOR_BCOVER) << "T00002_00.WQP";
        QTest::newRow("目录页") << int(ID_NAVIGATOR_CATALOG) << "T00002_00.WQP";
        QTest::newRow("正文页") << int(ID_NAVIGATOR_TEXT) << "T00002_00.WQP";
        QTest::newRow("彩页") << int(ID_NAVIGATOR_COLOR) << "T00002_00.WQP";
        QTest::newRow("前附页") << int(ID_NAVIGATOR_PREPAGE) << "T00002_00.WQP";
        QTest::newRow("后附页") << int(ID_NAVIGATOR_POSTPAGE) << "T00002_00.WQP";
        QTest::newRow("跳转 dialog") << int(ID_NAVIGATOR_GOTO) << "T00002_00.WQP";
        QTest::newRow("首页 from the first text page") << int(ID_FIRST) << "T00001_00.WQP";
        QTest::newRow("末页 from the first page") << int(ID_LAST) << "A00001_00.WQP";
        // In this package the last page is X1, which comes after the back cover Z1.
        QTest::newRow("首页 from the last page") << int(ID_FIRST) << "X00001_00.WQP";
        QTest::newRow("key Right") << -int(Qt::Key_Right) << "T00002_00.WQP";
        QTest::newRow("key Left") << -int(Qt::Key_Left) << "T00002_00.WQP";
        QTest::newRow("key Space") << -int(Qt::Key_Space) << "T00002_00.WQP";
        QTest::newRow("wheel down") << -1 << "T00002_00.WQP";
        QTest::newRow("wheel up") << -2 << "T00002_00.WQP";
        QTest::newRow("wheel down at the last page") << -1 << "X00001_00.WQP";
        QTest::newRow("wheel up at the first page") << -2 << "A00001_00.WQP";
        QTest::newRow("page slider") << -3 << "T00002_00.WQP";
        QTest::newRow("contents entry") << -4 << "T00002_00.WQP";
        QTest::newRow("bookmark") << -5 << "T00002_00.WQP";
    }
    void leavingAPageKeepsItsLayer()
    {
        QFETCH(int, how);
        QFETCH(QString, start);
        const QString path = Copy(m_full, "leave.hvx");
        QVERIFY(!path.isEmpty());
        Open(path);
        m_view->OnCommand(ID_PAGE); // the whole page: the wheel turns at once
        m_view->GoToPage(start);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), start);
        const QString layerEntry = Book().CurrentAnnotationEntry();
        QVERIFY(Layer());
        // Put straight into the layer, with no tool chosen and no mouse event sent, so the page is
        // left with a change that did not come from a stroke.
        QVERIFY(Layer()->AddRectangle(QPointF(10, 10), QPointF(60, 50), qRgb(0, 255, 0), 2) >= 0);

        if (how == ID_NAVIGATOR_GOTO)
        {
            // The dialog is answered with the fore cover as soon as it shows.
            QTimer answer;
            // The dialog is modal and runs inside OnCommand(), so it has to be answered from a
            // timer in its own event loop. The timer repeats until the dialog is the active modal
            // widget, then stops itself before accepting, so it answers once.
            connect(&answer, &QTimer::timeout, this, [&answer] {
                if (auto* dialog = qobject_cast<CGoToPageDialog*>(QApplication::activeModalWidget()))
                {
                    answer.stop();
                    dialog->SetChoice(0);
                    dialog->SetPage(1);
                    dialog->accept();
                }
            });
            answer.start(10);
            QVERIFY(m_view->OnCommand(how));
            QVERIFY(m_view->WaitForPage());
        }
        else if (how > 0)
        {
            QVERIFY(m_view->OnCommand(how));
            QVERIFY(m_view->WaitForPage());
        }
        else if (how < -10)
        {
            // Turns the negated code from the data table back into the key.
            QTest::keyClick(m_view.get(), Qt::Key(-how));
            QVERIFY(m_view->WaitForPage());
        }
        else if (how == -1 || how == -2)
            Wheel(how == -1 ? -120 : 120);
        else if (how == -3)
        {
            m_view->OnSliderReleased(0);
            QVERIFY(m_view->WaitForPage());
        }
        else if (how == -4)
        {
            m_view->GoToPageCode(MakePageCode(SectionBackCover, 1));
            QVERIFY(m_view->WaitForPage());
        }
        else
        {
            m_view->GoToPage("Z00001_00.WQP");
            QVERIFY(m_view->WaitForPage());
        }
        QVERIFY(m_view->Core().Shown().pageShown);
        // Without this the case could pass although the page was never left and the layer never
        // stored.
        QVERIFY(Position() != start);

        // Looks for stray layers, such as one stored under the name of the page arrived at. It
        // would also pass with no layer entry at all; the count after coming back covers that.
        for (const QString& name : Archive().EntryNames())
            if (name.endsWith(".ANN", Qt::CaseInsensitive))
                QCOMPARE(name, layerEntry);
        m_view->GoToPage(start);
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), start);
        QVERIFY(Layer());
        // Exactly one: the object was neither lost nor stored twice.
        QCOMPARE(Layer()->Count(), 1);
        QCOMPARE(Layer()->Object(0)->GetKind(), CAnnObject::Rectangle);
    }

    // A finished stroke reaches the journal a moment later, with no page turn and no rewrite of
    // the package, and the reader goes on drawing on the same layer.
    void finishedEditReachesTheJournal()
    {
        const QString path = Copy(m_book, "journal.hvx");
        QVERIFY(!path.isEmpty());
        // What another process would find now: the package as it is on disk with its journal.
        const auto journaled = [&path](const char* entry) {
            // Opened anew on each call and read-only, so it sees what is on disk at that moment.
            // An entry not there yet gives an empty array, and the polling below simply tries
            // again.
            CZipArchive outside;
            QByteArray bytes;
            if (!outside.Open(path, CZipArchive::OpenMode::ReadOnly) || outside.ExtractFile(entry, bytes) != 1)
                return QByteArray();
            return bytes;
        };
        Open(path);
        m_view->GoToPage("T00002_00.WQP");
        QVERIFY(m_view->WaitForPage());
        // The package before the stroke. That it is unchanged afterwards, while the entry can
        // already be read, shows that the stroke went to the journal alone.
        const QByteArray package = FileBytes(path);
        m_view->OnCommand(ID_NOTES_RECT);
        QVERIFY(!m_view->JournalPending());
        Drag(OnPage(0.2, 0.2), OnPage(0.6, 0.5));
        QCOMPARE(Layer()->Count(), 1);
        // Finishing a stroke only marks the journal as due; the writing follows later, so the
        // state can be seen here before it is over.
        QVERIFY(m_view->JournalPending());
        QTRY_VERIFY_WITH_TIMEOUT(journaled("T00002_00.ANN").contains("<Rectangle"), 10000);
        QCOMPARE(Position(), QString("T00002_00.WQP"));
        QCOMPARE(FileBytes(path), package);
        QVERIFY(Layer());
        QCOMPARE(Layer()->Count(), 1);
        Drag(OnPage(0.1, 0.6), OnPage(0.3, 0.8));
        QCOMPARE(Layer()->Count(), 2);
        // Waits for the second stroke to be written before its entry is counted.
        QTRY_VERIFY_WITH_TIMEOUT(!m_view->JournalPending(), 10000);
        QByteArray stored;
        QCOMPARE(Archive().ExtractFile("T00002_00.ANN", stored), 1);
        // Both readers must agree on two objects: the book's own archive here, and the one opened
        // from outside in the next check.
        QCOMPARE(CAnnContainer::LoadFromMemory(stored)->Count(), 2);
        QCOMPARE(CAnnContainer::LoadFromMemory(journaled("T00002_00.ANN"))->Count(), 2);
    }

    // A key that turns past either end keeps the page and says why; only the wheel wraps.
    void keysAtEitherEndKeepThePage_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("Space on the last page") << int(ID_LAST) << int(Qt::Key_Space) << "已经是最后一页";
        QTest::newRow("Right on the last page") << int(ID_LAST) << int(Qt::Key_Right) << "已经是最后一页";
        QTest::newRow("Down on the last page") << int(ID_LAST) << int(Qt::Key_Down) << "已经是最后一页";
        QTest::newRow("Left on the first page") << int(ID_FIRST) << int(Qt::Key_Left) << "已经是第一页";
        QTest::newRow("Up on the first page") << int(ID_FIRST) << int(Qt::Key_Up) << "已经是第一页";
    }
    void keysAtEitherEndKeepThePage()
    {
        QFETCH(int, end);
        QFETCH(int, key);
        QFETCH(QString, message);
        Open(m_book);
        // Goes to the chosen end first; for ID_FIRST the book is already there after opening.
        m_view->OnCommand(end);
        QVERIFY(m_view->WaitForPage());
        const QString page = Position();
        QTest::keyClick(m_view.get(), Qt::Key(key));
        // Has to return even though no page was turned.
        QVERIFY(m_view->WaitForPage());
        QCOMPARE(Position(), page);
        QVERIFY(m_view->Core().Shown().pageShown);
        QCOMPARE(m_frame->texts.value(PANE_PAGE), end == ID_LAST ? QString("封底第1页") : QString("封面第1页"));
        QCOMPARE(m_frame->message, message);
    }

    // The numeric pad's plus and minus zoom by one step, also where the frame binds them as
    // shortcuts.
    void keypadZooms_data()
    {
        QTest::addColumn<bool>("shortcuts");
        QTest::newRow("view alone") << false;
        QTest::newRow("with the frame's shortcuts") << true;
    }
    void keypadZooms()
    {
        QFETCH(bool, shortcuts);
        Open(m_book);
        QAction in, out;
        if (shortcuts)
        {
            // A matching shortcut takes the key before the view's own key handling sees it. The
            // levels checked below are the same with and without it, so one key press must never
            // zoom twice.
            in.setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
            out.setShortcut(QKeySequence(Qt::KeypadModifier | Qt::Key_Minus));
            connect(&in, &QAction::triggered, m_view.get(), [this] { m_view->OnCommand(ID_ZOOM_IN); });
            connect(&out, &QAction::triggered, m_view.get(), [this] { m_view->OnCommand(ID_ZOOM_OUT); });
            m_view->addAction(&in);
            m_view->addAction(&out);
        }
        // Starts from level 0, so the expected levels simply count the key presses.
        m_view->OnCommand(ID_NORMAL);
        QCOMPARE(m_view->State().zoomLevel, 0);
        QTest::keyClick(m_view.get(), Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(m_view->State().zoomLevel, 1);
        QVERIFY(!m_view->State().fitWidth);
        QTest::keyClick(m_view.get(), Qt::Key_Minus, Qt::KeypadModifier);
        QTest::keyClick(m_view.get(), Qt::Key_Minus, Qt::KeypadModifier);
        // One step up and two down: 1 - 2 = -1.
        QCOMPARE(m_view->State().zoomLevel, -1);
        m_view->removeAction(&in);
        m_view->removeAction(&out);
    }

    // Once a panel entry has opened a page, the arrow keys turn pages again; walking the contents
    // by selection leaves the keys with the contents.
    void openingFromAPanelGivesThePageTheKeys_data()
    {
        // 0 goes by entry name, 1 activates a page code, 2 opens another book and 3 merely goes to
        // a page code.
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("pageHasKeys");
        QTest::newRow("bookmark or go-to") << 0 << true;
        QTest::newRow("contents entry opened") << 1 << true;
        QTest::newRow("shelf entry opened") << 2 << true;
        QTest::newRow("contents entry selected") << 3 << false;
    }
    void openingFromAPanelGivesThePageTheKeys()
    {
        QFETCH(int, how);
        QFETCH(bool, pageHasKeys);
        Open(m_book);
        // Stands in for a side panel that holds the keyboard focus. The view is its parent and
        // would delete it in cleanup() if a failed check skipped the delete at the end.
        auto* panel = new QListWidget(m_view.get());
        panel->addItems({"封面", "正文第2页"});
        panel->show();
        m_view->activateWindow();
        // A widget has the focus only while its window is active, so the focus checks would mean
        // nothing before this.
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        panel->setFocus();
        QVERIFY(panel->hasFocus());
        if (how == 0)
        {
            m_view->GoToPage("T00002_00.WQP");
            QVERIFY(m_view->WaitForPage());
        }
        else if (how == 1)
        {
            m_view->ActivatePageCode(MakePageCode(SectionText, 2));
            QVERIFY(m_view->WaitForPage());
        }
        else if (how == 2)
            Open(m_full);
        else
        {
            // Leads to the same page as ActivatePageCode() above; the difference is that the focus
            // stays where it was.
            m_view->GoToPageCode(MakePageCode(SectionText, 2));
            QVERIFY(m_view->WaitForPage());
        }
        QCOMPARE(m_view->hasFocus(), pageHasKeys);
        QCOMPARE(panel->hasFocus(), !pageHasKeys);
        if (pageHasKeys)
        {
            const QString page = Position();
            // Sent to whichever widget has the focus, so the page turns only if the view really
            // got the keys.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QVERIFY(Position() != page);
        }
        delete panel;
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code has to be
// included at the end, after the class is complete.
QTEST_MAIN(TestReaderView)
#include "tst_readerview.moc"
