/*
 * Drives CAnnotationTool with mouse, key and input-method events and checks the layer it edits,
 * the tool state it reports and the regions it asks to repaint. Every test starts with a fresh
 * canvas, layer slot and tool; InitAnnotation then fetches or makes the layer in the slot, and the
 * events reach the objects through that layer's scale and offset. Dirty and Changed signals are
 * gathered in the fixture for the tests to inspect. The later tests cover placing a layer over a
 * laid out page, turning it with the bitmap, and storing and reloading it through a book.
 */
#include <QApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include <memory>

#include "book/CLocalHvxBook.h"
#include "book/platform/CAnnContainer.h"
#include "tests/support/CHeldLayer.h"
#include "tests/support/TestPackages.h"
#include "view/CAnnotationTool.h"
#include "view/CPageLayout.h"
#include "kit/CommandIds.h"

namespace
{
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kRed = 0xFFFF0000;
// At scale 2 and offset (10, 20) the page covers (10, 20) to (810, 620) of the window, which
// leaves a margin on all sides for events off the page.
const QSize kPage(400, 300);
const QSize kWindow(1000, 800);

// The saved form serves as a fingerprint: two layers are taken as equal in content when their
// bytes match.
QByteArray Stored(const CAnnContainer& layer)
{
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}

// Everything the layer paints in a window of kWindow, on white.
QImage Render(const CAnnContainer& layer)
{
    // Four bytes per pixel, which ChangedOutside relies on when it reads the lines as QRgb.
    QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    layer.Paint(painter, image.rect());
    return image;
}

// Pixels that differ between two renderings and lie outside region.
int ChangedOutside(const QImage& a, const QImage& b, const QRegion& region)
{
    // Both images need the same size, since b is read with the width and height of a. A result of
    // 0 means that repainting the region alone would have been enough.
    int outside = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (pa[x] != pb[x] && !region.contains(QPoint(x, y)))
                ++outside;
    }
    return outside;
}

// The inverse of choosing a tool: gives the tool that draws a kind, so that one data table of
// kinds can run the same drag. A value without a case ends as TOOL_NONE.
int ToolFor(CAnnObject::Kind kind)
{
    switch (kind)
    {
    case CAnnObject::Line:
        return TOOL_LINE;
    case CAnnObject::FreeLine:
        return TOOL_FREELINE;
    case CAnnObject::Rectangle:
        return TOOL_RECT;
    case CAnnObject::Note:
        return TOOL_TEXT;
    }
    return TOOL_NONE;
}
} // namespace

class TestAnnotationTool : public QObject
{
    Q_OBJECT
    std::unique_ptr<QWidget> m_canvas;
    // Owns the layer on behalf of the view. Tests reset its annotation to play the moment when a
    // page change takes the layer away.
    std::unique_ptr<CHeldLayer> m_slot;
    std::unique_ptr<CAnnotationTool> m_tool;
    // Grows with every Dirty signal; a test that looks at one step has to clear it first.
    QRegion m_dirty;
    int m_changes = 0;

    // Needs a layer in the slot, so it may be used after InitAnnotation but not between a reset of
    // the annotation and the next InitAnnotation.
    CAnnContainer& Layer() { return *m_slot->annotation; }

    // The page on display at scale 2, its top left at (10, 20) of the window.
    void Init(int tool)
    {
        // Comes first because it creates the layer that the next two calls place. From then on a
        // window point w is page point (w - offset) / 2: (30, 60) becomes (10, 20).
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(150, 150), tool, kGreen, 2.0);
        Layer().SetScale(2.0, 2.0);
        Layer().SetOffset(10.0, 20.0);
    }

    // A drag in window coordinates, in steps.
    void Drag(const QPoint& from, const QPoint& to, int steps = 4)
    {
        // A failed QVERIFY leaves this helper but not the calling test, which goes on with the
        // failure recorded. The last of the moves already reaches the end point, so the release
        // happens where the pointer is.
        QVERIFY(m_tool->MousePress(from));
        for (int i = 1; i <= steps; ++i)
            m_tool->MouseMove(from + (to - from) * i / steps);
        QVERIFY(m_tool->MouseRelease(to));
    }

    // Needs an open editor. The text arrives as one commit, which suits Chinese text that key
    // clicks would not produce.
    void Type(const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(m_tool->Editor(), &event);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // QtTest calls this before each test function and again before each data row, so no state
    // passes from row to row.
    void init()
    {
        // Not shown here; tests that depend on the editor's visibility or focus show it
        // themselves.
        m_canvas = std::make_unique<QWidget>();
        m_canvas->resize(kWindow);
        m_slot = std::make_unique<CHeldLayer>();
        // Presses are refused while no page is shown, so this is the normal case and the tests for
        // refusal switch it off.
        m_slot->pageShown = true;
        m_tool = std::make_unique<CAnnotationTool>(m_canvas.get());
        m_dirty = QRegion();
        m_changes = 0;
        connect(m_tool.get(), &CAnnotationTool::Dirty, this,
                [this](const QRegion& r) { m_dirty += r; });
        connect(m_tool.get(), &CAnnotationTool::Changed, this, [this] { ++m_changes; });
    }

    void cleanup()
    {
        // The tool goes before the slot and the canvas it was given, so that it never outlives
        // them here.
        m_tool.reset();
        m_slot.reset();
        m_canvas.reset();
    }

    // The state straight after InitAnnotation, as on a page change. Commands and codes are plain
    // numbers, so a renumbering shows up as failing rows.
    void toolCodeAfterPageChange_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("active");
        QTest::newRow("arrow") << 100 << false << 0 << true;
        QTest::newRow("line") << 101 << false << 1 << true;
        QTest::newRow("free line") << 102 << false << 7 << true;
        QTest::newRow("rectangle") << 103 << false << 2 << true;
        QTest::newRow("text note") << 104 << false << 11 << true;
        // Cut and recognition end with the same code and differ only in whether the tool is
        // active.
        QTest::newRow("cut stays active") << 105 << false << 0x201 << true;
        QTest::newRow("recognition") << 106 << false << 0x201 << false;
        QTest::newRow("none") << 107 << false << 0x201 << false;
        // With the PDF flag a line has no code and the tool is inactive, while the rectangle in
        // the next row works as it does without the flag.
        QTest::newRow("PDF line") << 101 << true << -1 << false;
        QTest::newRow("PDF rectangle") << 103 << true << 2 << true;
        QTest::newRow("PDF text selection") << 106 << true << 0x201 << false;
    }

    void toolCodeAfterPageChange()
    {
        QFETCH(int, tool);
        QFETCH(bool, pdf);
        QFETCH(int, code);
        QFETCH(bool, active);
        // The tool is new for this row, so the code and the active state come from this call
        // alone.
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(96, 96), tool, kGreen, 2.0, pdf);
        QVERIFY(m_tool->HasAutomation());
        QCOMPARE(m_tool->ToolCodeNow(), code);
        QCOMPARE(m_tool->IsActive(), active);
    }

    // The state after a command, given the current tool and whether it was active. It can differ
    // from the state after a page change: cut gives code 0 here but 0x201 there.
    void toolCommands_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("activeBefore");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("active");
        QTest::newRow("rectangle chosen") << 107 << false << 103 << false << 103 << 2 << true;
        // Choosing the current tool again turns it off: the result is 107 and the tool is
        // inactive.
        QTest::newRow("rectangle twice: off") << 103 << true << 103 << false << 107 << 2 << false;
        QTest::newRow("PDF rectangle twice: off")
            << 103 << true << 103 << true << 107 << 2 << false;
        QTest::newRow("line after rectangle") << 103 << true << 101 << false << 101 << 1 << true;
        QTest::newRow("free line") << 100 << true << 102 << false << 102 << 7 << true;
        QTest::newRow("text note") << 107 << false << 104 << false << 104 << 11 << true;
        QTest::newRow("arrow") << 104 << true << 100 << false << 100 << 0 << true;
        QTest::newRow("cut") << 107 << false << 105 << false << 105 << 0 << true;
        // Recognition leaves the active state as it was, hence two rows: inactive stays inactive
        // here, active stays active in the next.
        QTest::newRow("recognition keeps inactive")
            << 107 << false << 106 << false << 106 << 0 << false;
        QTest::newRow("recognition keeps active")
            << 103 << true << 106 << false << 106 << 0 << true;
        QTest::newRow("PDF line: inactive") << 107 << true << 101 << true << 101 << -1 << false;
        QTest::newRow("PDF text selection: inactive")
            << 100 << true << 106 << true << 106 << -1 << false;
    }

    void toolCommands()
    {
        QFETCH(int, current);
        QFETCH(bool, activeBefore);
        QFETCH(int, command);
        QFETCH(bool, pdf);
        QFETCH(int, tool);
        QFETCH(int, code);
        QFETCH(bool, active);
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(96, 96), current, kGreen, 2.0, pdf);
        // Set after InitAnnotation, which decides the active state itself from the tool it is
        // given.
        m_tool->SetActive(activeBefore);
        QCOMPARE(m_tool->OnToolCommand(current, command, pdf), tool);
        // For a tool that was switched off the code is not compared, so the code column of the
        // rows ending in 107 has no effect.
        if (tool != 107)
            QCOMPARE(m_tool->ToolCodeNow(), code);
        QCOMPARE(m_tool->IsActive(), active);
    }

    void withoutAutomationToolCommandsDoNothing()
    {
        QVERIFY(!m_tool->HasAutomation());
        // Without automation the current tool comes back unchanged: choosing 103 does not replace
        // 107, and choosing 103 twice does not switch it off.
        QCOMPARE(m_tool->OnToolCommand(107, 103), 107);
        QCOMPARE(m_tool->OnToolCommand(103, 103), 103);
        QVERIFY(!m_tool->IsActive());
        QVERIFY(!m_tool->MousePress(QPoint(50, 50)));
        // And after Destroy (the book cannot annotate): none either, and the layer stays.
        Init(TOOL_RECT);
        // Ends the automation but leaves the layer alone, as the layer belongs to the slot.
        m_tool->Destroy();
        QVERIFY(m_slot->annotation);
        QCOMPARE(m_tool->OnToolCommand(103, 101), 103);
        QVERIFY(!m_tool->MousePress(QPoint(50, 50)));
        QCOMPARE(Layer().Count(), 0);
    }

    void emptyLayerSizedToThePage()
    {
        QVERIFY(!m_slot->annotation);
        // The two resolutions differ so that swapping them would show.
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(150, 120), TOOL_NONE, kGreen, 2.0);
        QVERIFY(m_slot->annotation);
        QCOMPARE(Layer().Rect(), QRectF(0, 0, 400, 300));
        QCOMPARE(Layer().DpiX(), 150.0);
        QCOMPARE(Layer().DpiY(), 120.0);
        QCOMPARE(Layer().Count(), 0);
    }

    void loadedLayerIsKept()
    {
        auto loaded = std::make_unique<CAnnContainer>();
        loaded->AddLine(QPointF(1, 2), QPointF(30, 40), kRed, 3);
        const QByteArray before = Stored(*loaded);
        // The address is kept because the pointer is moved into the slot; it proves below that the
        // very same layer is used, not a copy.
        CAnnContainer* raw = loaded.get();
        m_slot->annotation = std::move(loaded);
        m_tool->InitAnnotation(*m_slot, QSize(300, 400), QSizeF(96, 96), TOOL_ARROW, kGreen, 2.0);
        QCOMPARE(m_slot->annotation.get(), raw);
        QCOMPARE(m_tool->Layer(), raw);
        QCOMPARE(Stored(Layer()), before);
        // The layer takes the size of the page on display although its objects, compared above
        // through their bytes, stay untouched.
        QCOMPARE(Layer().Rect(), QRectF(0, 0, 300, 400));
    }

    void drawEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<QPointF>>("points");
        // Window (30, 60) is page (10, 20); window (230, 260) is page (110, 120).
        QTest::newRow("line") << int(CAnnObject::Line) << QList<QPointF>{{10, 20}, {110, 120}};
        QTest::newRow("rectangle")
            << int(CAnnObject::Rectangle) << QList<QPointF>{{10, 20}, {110, 120}};
        QTest::newRow("text note") << int(CAnnObject::Note) << QList<QPointF>{{10, 20}, {110, 120}};
        // The press gives the first point and the four moves give the rest, 50 window pixels or 25
        // page units apart. The release at the last point adds no sixth one.
        QTest::newRow("free line")
            << int(CAnnObject::FreeLine)
            << QList<QPointF>{{10, 20}, {35, 45}, {60, 70}, {85, 95}, {110, 120}};
    }

    void drawEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QList<QPointF>, points);
        Init(ToolFor(CAnnObject::Kind(kind)));
        Drag(QPoint(30, 60), QPoint(230, 260));
        QCOMPARE(Layer().Count(), 1);
        const CAnnObject& object = *Layer().Object(0);
        QCOMPARE(int(object.GetKind()), kind);
        QCOMPARE(object.Points(), points);
        QCOMPARE(object.Color(), qRgb(0, 255, 0));
        QCOMPARE(object.Width(), 2.0);
        // How often Changed is sent during a drag is left open; it has to come at least once.
        QVERIFY(m_changes > 0);
        // Drawing a note goes straight on to typing, while the other kinds are finished with the
        // release.
        QCOMPARE(m_tool->IsEditing(), kind == CAnnObject::Note);
    }

    void colourAndWidthReachNewObjects()
    {
        Init(TOOL_LINE);
        Drag(QPoint(30, 60), QPoint(130, 60));
        m_tool->SetColor(kRed);
        m_tool->SetLineWidth(5);
        Drag(QPoint(30, 100), QPoint(130, 100));
        // Changing the tool keeps colour and width: the rectangle drawn next is still red and 5
        // wide.
        m_tool->OnToolCommand(TOOL_LINE, TOOL_RECT);
        Drag(QPoint(30, 140), QPoint(130, 200));
        m_tool->SetLineWidth(0); // out of range: ignored
        m_tool->SetLineWidth(1);
        m_tool->SetColor(0xFF0000FF);
        m_tool->OnToolCommand(TOOL_RECT, TOOL_FREELINE);
        Drag(QPoint(30, 240), QPoint(130, 300));
        QCOMPARE(Layer().Count(), 4);
        // In drawing order: the first line keeps its old green and width 2, so later settings do
        // not reach objects already drawn.
        const QList<std::pair<QRgb, double>> expected{{qRgb(0, 255, 0), 2.0},
                                                      {qRgb(255, 0, 0), 5.0},
                                                      {qRgb(255, 0, 0), 5.0},
                                                      {qRgb(0, 0, 255), 1.0}};
        for (int i = 0; i < 4; ++i)
        {
            QCOMPARE(Layer().Object(i)->Color(), expected[i].first);
            QCOMPARE(Layer().Object(i)->Width(), expected[i].second);
        }
        // Colour and width survive a page change.
        m_slot->annotation.reset();
        // The caller passes the tool's own colour and width back in, which is how they carry over
        // to the new layer.
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(96, 96), TOOL_LINE, m_tool->Color(),
                               m_tool->LineWidth());
        Drag(QPoint(10, 10), QPoint(60, 60));
        QCOMPARE(Layer().Object(0)->Color(), qRgb(0, 0, 255));
        QCOMPARE(Layer().Object(0)->Width(), 1.0);
    }

    // A press and release at one point: shapes without extent are dropped, a free line keeps its
    // single point, and a note gets its two corners from a default size.
    void clickWithoutDrag_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("points");
        QTest::newRow("line") << int(TOOL_LINE) << 0 << 0;
        QTest::newRow("rectangle") << int(TOOL_RECT) << 0 << 0;
        QTest::newRow("free line makes a dot") << int(TOOL_FREELINE) << 1 << 1;
        QTest::newRow("note gets a usable size") << int(TOOL_TEXT) << 1 << 2;
    }

    void clickWithoutDrag()
    {
        QFETCH(int, tool);
        QFETCH(int, count);
        QFETCH(int, points);
        Init(tool);
        // One step still sends a move, but to the same point, so the pointer never leaves the
        // place of the press.
        Drag(QPoint(50, 80), QPoint(50, 80), 1);
        QCOMPARE(Layer().Count(), count);
        if (count == 0)
            return;
        QCOMPARE(Layer().Object(0)->Points().size(), points);
        if (tool == TOOL_TEXT)
        {
            const QList<QPointF>& p = Layer().Object(0)->Points();
            // 160 x 48 window pixels at scale 2.
            QCOMPARE(p[0], QPointF(20, 30));
            // The click at (50, 80) is page point (20, 30). The default size is 80 x 24 page units
            // at scale 2, which gives (100, 54).
            QCOMPARE(p[1], QPointF(100, 54));
            QVERIFY(m_tool->IsEditing());
        }
    }

    void clickNoteNearThePageEdgeStaysOnThePage()
    {
        Init(TOOL_TEXT);
        // Window (800, 610) is page (395, 295), near the bottom right corner.
        Drag(QPoint(800, 610), QPoint(800, 610), 1);
        const QList<QPointF>& p = Layer().Object(0)->Points();
        // The note is shifted and not cut: 400 - 80 = 320 and 300 - 24 = 276 keep its full 80 x 24
        // size on the page.
        QCOMPARE(p[0], QPointF(320, 276));
        QCOMPARE(p[1], QPointF(400, 300));
    }

    void drawingStartsOnlyOnThePage()
    {
        Init(TOOL_LINE);
        // Window (5, 5) is page (-2.5, -7.5). The press reports false and starts no object.
        QVERIFY(!m_tool->MousePress(QPoint(5, 5))); // left of and above the page
        QCOMPARE(Layer().Count(), 0);
        // A drag that leaves the page ends at its edge.
        Drag(QPoint(700, 500), QPoint(990, 790));
        // The end at window (990, 790) would be page (490, 385); both coordinates are held at the
        // page's limits.
        QCOMPARE(Layer().Object(0)->Points().last(), QPointF(400, 300));
    }

    void inactiveOrNoPageDrawsNothing()
    {
        Init(TOOL_RECT);
        // All three mouse calls report false while the tool is inactive, so the caller can see
        // that the event was not used.
        m_tool->SetActive(false);
        QVERIFY(!m_tool->MousePress(QPoint(50, 80)));
        QVERIFY(!m_tool->MouseMove(QPoint(150, 180)));
        QVERIFY(!m_tool->MouseRelease(QPoint(150, 180)));
        m_tool->SetActive(true);
        // The layer is still in the slot; the missing page alone is enough to refuse the press.
        m_slot->pageShown = false;
        QVERIFY(!m_tool->MousePress(QPoint(50, 80)));
        QCOMPARE(Layer().Count(), 0);
    }

    void noteTypedInPlace()
    {
        // The editor can be visible and take the focus only inside a shown window.
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
        Init(TOOL_TEXT);
        Drag(QPoint(30, 60), QPoint(330, 160));
        QVERIFY(m_tool->IsEditing());
        QPlainTextEdit* editor = m_tool->Editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->parentWidget(), m_canvas.get());
        // The note covers page (10, 20) to (160, 70), and the editor lies exactly over it at scale
        // 2: 300 x 100 window pixels.
        QCOMPARE(editor->geometry(), QRect(30, 60, 300, 100));
        Type("第一行");
        // Typed text reaches the layer at once, so a store at any moment keeps it.
        QCOMPARE(Layer().Object(0)->Text(), QString("第一行"));
        // Return adds a line to the note and does not end the edit; Escape does that below.
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, "second");
        QCOMPARE(Layer().Object(0)->Text(), QString("第一行\nsecond"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!m_tool->IsEditing());
        QVERIFY(!editor->isVisible());
        // Escape closes the editor without taking back what was typed.
        QCOMPARE(Layer().Object(0)->Text(), QString("第一行\nsecond"));

        // The arrow tool opens it again with a double click; focus leaving ends the edit.
        QCOMPARE(m_tool->OnToolCommand(TOOL_TEXT, TOOL_ARROW), int(TOOL_ARROW));
        // Window (100, 100) is page (45, 40), inside the note.
        QVERIFY(m_tool->MouseDoubleClick(QPoint(100, 100)));
        QVERIFY(m_tool->IsEditing());
        QCOMPARE(editor->toPlainText(), QString("第一行\nsecond"));
        // The result expected below has the mark at the end, so reopening has to put the cursor
        // behind the existing text and not select it.
        QTest::keyClicks(editor, "!");
        editor->clearFocus();
        QVERIFY(!m_tool->IsEditing());
        QCOMPARE(Layer().Object(0)->Text(), QString("第一行\nsecond!"));
    }

    void noteLeftEmptyIsRemoved()
    {
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
        Init(TOOL_TEXT);
        Drag(QPoint(30, 60), QPoint(330, 160));
        QCOMPARE(Layer().Count(), 1);
        // Nothing was typed, so ending the edit removes the note it was opened for; otherwise an
        // empty frame would stay on the page.
        m_tool->EndEdit();
        QCOMPARE(Layer().Count(), 0);
    }

    void editorGoesWithItsParent()
    {
        // A parent of its own, so that it can be destroyed while the tool lives on. The layer is
        // in m_slot and is not affected.
        auto parent = std::make_unique<QWidget>();
        parent->resize(kWindow);
        parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(parent.get()));
        CAnnotationTool tool(parent.get());
        tool.InitAnnotation(*m_slot, kPage, QSizeF(96, 96), TOOL_TEXT, kGreen, 2.0);
        QVERIFY(tool.MousePress(QPoint(30, 60)));
        QVERIFY(tool.MouseRelease(QPoint(200, 120)));
        QVERIFY(tool.IsEditing());
        QInputMethodEvent typing;
        typing.setCommitString("留下");
        QApplication::sendEvent(tool.Editor(), &typing);
        parent.reset(); // the view goes first
        // Deleting the parent deletes the editor as its child. The tool has to notice this, since
        // a kept pointer would dangle in the calls below.
        QVERIFY(!tool.IsEditing());
        QVERIFY(!tool.Editor());
        // With no editor left this must do nothing; in particular it must not remove the note or
        // empty its text.
        tool.EndEdit();
        QVERIFY(tool.MousePress(QPoint(300, 300))); // drawing goes on, without an editor
        QVERIFY(tool.MouseRelease(QPoint(400, 400)));
        // The second note counts although it is empty: no editor was opened for it, so no edit
        // ended that would remove it.
        QCOMPARE(m_slot->annotation->Count(), 2);
        QCOMPARE(m_slot->annotation->Object(0)->Text(), QString("留下"));
    }

    void editorFollowsTheLayout()
    {
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
        Init(TOOL_TEXT);
        Drag(QPoint(30, 60), QPoint(330, 160));
        Layer().SetScale(1.0, 1.0);
        Layer().SetOffset(0.0, -10.0);
        // Called after the new scale and offset are set, as the editor's place is worked out from
        // them.
        m_tool->LayoutChanged();
        // Page (10, 20) at scale 1 and offset (0, -10) is window (10, 10), and the note's 150 x 50
        // page units are now as many pixels.
        QCOMPARE(m_tool->Editor()->geometry(), QRect(10, 10, 150, 50));
    }

    void pageChangeWhileEditingKeepsTheText()
    {
        m_canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
        Init(TOOL_TEXT);
        Drag(QPoint(30, 60), QPoint(330, 160));
        Type("未完成的批注");
        // The book stores the layer before the page changes.
        QByteArray stored;
        // Saved while the editor is still open, so the text has to be in the layer already.
        QVERIFY(Layer().SaveToBuffer(stored));
        // From here on the edited note no longer exists; starting on the next page has to close
        // the editor without writing to it.
        m_slot->annotation.reset();
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(96, 96), TOOL_TEXT, kGreen, 2.0);
        QVERIFY(!m_tool->IsEditing());
        // The unfinished note must not reappear on the new page's layer.
        QCOMPARE(Layer().Count(), 0);
        const auto reloaded = CAnnContainer::LoadFromMemory(stored);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->Object(0)->Text(), QString("未完成的批注"));
    }

    void arrowSelectsMovesAndDeletes()
    {
        Init(TOOL_RECT);
        // The rectangle becomes page (10, 20) to (110, 120), and the line drawn next runs from
        // (200, 20) to (300, 20).
        Drag(QPoint(30, 60), QPoint(230, 260));
        m_tool->OnToolCommand(TOOL_RECT, TOOL_LINE);
        Drag(QPoint(410, 60), QPoint(610, 60));
        QCOMPARE(m_tool->OnToolCommand(TOOL_LINE, TOOL_ARROW), int(TOOL_ARROW));

        // A click on the rectangle's outline selects it and a drag moves it by page distances.
        QVERIFY(m_tool->MousePress(QPoint(30, 160)));
        QCOMPARE(Layer().Selected(), 0);
        m_tool->MouseMove(QPoint(50, 170));
        QVERIFY(m_tool->MouseRelease(QPoint(70, 200)));
        // The drag from (30, 160) to (70, 200) is 40 pixels each way, or 20 page units, so (10,
        // 20) becomes (30, 40). The stop at (50, 170) on the way must not add to the total.
        QCOMPARE(Layer().Object(0)->Points(), QList<QPointF>({{30, 40}, {130, 140}}));
        QCOMPARE(Layer().Object(1)->Points(), QList<QPointF>({{200, 20}, {300, 20}}));

        // A click on nothing selects nothing; Delete then does nothing.
        QVERIFY(m_tool->MousePress(QPoint(900, 700)));
        QVERIFY(m_tool->MouseRelease(QPoint(900, 700)) == false);
        QCOMPARE(Layer().Selected(), -1);
        QVERIFY(!m_tool->KeyPress(Qt::Key_Delete));

        // Select the line, delete it.
        m_tool->MousePress(QPoint(500, 60));
        m_tool->MouseRelease(QPoint(500, 60));
        QCOMPARE(Layer().Selected(), 1);
        // Backspace is not a delete key here, so the selection has to survive it for the next
        // check.
        QVERIFY(!m_tool->KeyPress(Qt::Key_Backspace));
        QVERIFY(m_tool->KeyPress(Qt::Key_Delete));
        QCOMPARE(Layer().Count(), 1);
        QCOMPARE(int(Layer().Object(0)->GetKind()), int(CAnnObject::Rectangle));
        // The selection is an index, so it has to be cleared with the deletion; index 1 no longer
        // exists.
        QCOMPARE(Layer().Selected(), -1);

        // Other tools neither select nor delete.
        m_tool->MousePress(QPoint(90, 100));
        m_tool->MouseRelease(QPoint(90, 100));
        QCOMPARE(Layer().Selected(), 0);
        m_tool->OnToolCommand(TOOL_ARROW, TOOL_FREELINE);
        QCOMPARE(Layer().Selected(), -1); // a tool change drops the selection
        QVERIFY(!m_tool->KeyPress(Qt::Key_Delete));
        QCOMPARE(Layer().Count(), 1);
    }

    void dirtyRegionCoversEveryChange_data()
    {
        QTest::addColumn<int>("tool");
        QTest::newRow("free line") << int(TOOL_FREELINE);
        QTest::newRow("line") << int(TOOL_LINE);
        QTest::newRow("rectangle") << int(TOOL_RECT);
        QTest::newRow("note") << int(TOOL_TEXT);
        QTest::newRow("moving with the arrow") << int(TOOL_ARROW);
    }

    // Repainting only the reported region leaves the window exactly as a full repaint would.
    void dirtyRegionCoversEveryChange()
    {
        // Works step by step: render, act, render again, and demand that no pixel changed outside
        // the region reported for that step.
        QFETCH(int, tool);
        Init(TOOL_NONE);
        // Added directly to the layer, with window corners (100, 100) and (400, 300), so that the
        // drawing crosses something that has to be repainted correctly.
        Layer().AddRectangle(QPointF(45, 40), QPointF(195, 140), kRed, 3); // under the drawing
        m_tool->OnToolCommand(TOOL_NONE, tool);
        // The path turns back on itself and ends with a small step, so shapes shrink as well as
        // grow and old pixels have to be cleared. Its first point equals the press, which gives
        // one move without distance.
        const QPoint path[] = {{150, 150}, {170, 160}, {230, 200},
                               {300, 350}, {120, 400}, {125, 405}};
        QImage before = Render(Layer());
        m_dirty = QRegion();
        // The arrow needs an object under it: window (100, 200) is page (45, 90), on the
        // rectangle's left edge.
        if (tool == TOOL_ARROW)
            QVERIFY(m_tool->MousePress(QPoint(100, 200)));
        else
            QVERIFY(m_tool->MousePress(path[0]));
        QPoint last = path[0];
        for (const QPoint& p : path)
        {
            // Checks the action before this move: the press in the first round, the previous move
            // in the later ones.
            QImage after = Render(Layer());
            QCOMPARE(ChangedOutside(before, after, m_dirty), 0);
            before = after;
            // Cleared after the check and before the move, so that the region belongs to one step
            // only.
            m_dirty = QRegion();
            m_tool->MouseMove(p);
            if (tool == TOOL_FREELINE && p != last)
            {
                // Only the new piece of the stroke, not the whole stroke, is repainted.
                const QRect r = m_dirty.boundingRect();
                // The 12 pixels leave room for the pen, which is 4 pixels wide at scale 2, and for
                // rounding. The step from (230, 200) to (300, 350) may report at most 82 x 162.
                QVERIFY2(r.width() <= std::abs(p.x() - last.x()) + 12 &&
                             r.height() <= std::abs(p.y() - last.y()) + 12,
                         qPrintable(QString("%1x%2").arg(r.width()).arg(r.height())));
            }
            last = p;
        }
        m_tool->MouseRelease(path[5]);
        // Covers the last move and the release together, because the region was not cleared
        // between them.
        QCOMPARE(ChangedOutside(before, Render(Layer()), m_dirty), 0);
    }

    void rectangleRepaintsItsOutlineOnly()
    {
        Init(TOOL_RECT);
        QVERIFY(m_tool->MousePress(QPoint(100, 100)));
        m_tool->MouseMove(QPoint(700, 700));
        // Drops the regions of the press and the first large move, leaving the small move that
        // follows to be measured alone.
        m_dirty = QRegion();
        m_tool->MouseMove(QPoint(710, 705));
        qint64 area = 0;
        // The rectangles of a QRegion do not overlap, so their areas can simply be added up.
        for (const QRect& r : m_dirty)
            area += qint64(r.width()) * r.height();
        // The limit is 36000 pixels, a tenth of the 600 x 600 shape, which repainting the whole
        // rectangle would far exceed.
        QVERIFY2(area < 600 * 600 / 10, qPrintable(QString::number(area)));
        QVERIFY(!m_dirty.contains(QPoint(400, 400)));
    }

    void pageChangeUnderADrag()
    {
        Init(TOOL_FREELINE);
        QVERIFY(m_tool->MousePress(QPoint(50, 80)));
        m_tool->MouseMove(QPoint(60, 90));
        m_slot->annotation.reset(); // the book stored and dropped the layer
        // The layer the stroke was drawn on is gone. Each event has to look at the slot again and
        // report false, not reach for the old layer.
        QVERIFY(!m_tool->MouseMove(QPoint(70, 100)));
        QVERIFY(!m_tool->MouseRelease(QPoint(70, 100)));
        QVERIFY(!m_tool->KeyPress(Qt::Key_Delete));
        QVERIFY(!m_tool->MousePress(QPoint(50, 80)));
        m_tool->InitAnnotation(*m_slot, kPage, QSizeF(96, 96), TOOL_FREELINE, kGreen, 2.0);
        // The interrupted stroke does not continue on the new layer, and the press below can begin
        // a new one.
        QCOMPARE(Layer().Count(), 0);
        QVERIFY(m_tool->MousePress(QPoint(50, 80)));
    }

    // At most one of the three mode flags is set in a row; with none set, the zoom level decides
    // the size.
    void layerFollowsEachSizeMode_data()
    {
        QTest::addColumn<bool>("fitPage");
        QTest::addColumn<bool>("fitWidth");
        QTest::addColumn<bool>("sameSize");
        QTest::addColumn<int>("level");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QPoint>("scroll");
        QTest::newRow("whole page, wide window")
            << true << false << false << 0 << QSize(1000, 600) << QPoint();
        QTest::newRow("whole page, tall window")
            << true << false << false << 0 << QSize(500, 900) << QPoint();
        QTest::newRow("fit width, scrolled")
            << false << true << false << 0 << QSize(800, 500) << QPoint(0, 140);
        QTest::newRow("fit width, short page")
            << false << true << false << 0 << QSize(800, 2000) << QPoint();
        QTest::newRow("normal 100 %, centred")
            << false << false << false << 0 << QSize(1000, 900) << QPoint();
        // With the step of 20 set in the test, level 10 is 100 + 10 * 20 = 300 %, and level -3 in
        // the next row is 40 %.
        QTest::newRow("normal 300 %, scrolled")
            << false << false << false << 10 << QSize(700, 500) << QPoint(230, 310);
        QTest::newRow("normal 40 %")
            << false << false << false << -3 << QSize(700, 500) << QPoint();
        QTest::newRow("same size")
            << false << false << true << 0 << QSize(900, 700) << QPoint(0, 37);
    }

    // The page's corners on the screen are the layer's page corners in window coordinates.
    void layerFollowsEachSizeMode()
    {
        QFETCH(bool, fitPage);
        QFETCH(bool, fitWidth);
        QFETCH(bool, sameSize);
        QFETCH(int, level);
        QFETCH(QSize, area);
        QFETCH(QPoint, scroll);
        const QSize displayed(600, 800);
        CPageLayout::Input in;
        in.width = displayed.width();
        in.height = displayed.height();
        in.area = area;
        in.barExtent = 16;
        in.fitPage = fitPage;
        in.fitWidth = fitWidth;
        in.sameSize = sameSize;
        in.scale = level;
        in.scaleStep = 20;
        // The reference size differs from the displayed 600 x 800, so a scale taken from the wrong
        // one of the two would show.
        in.reference = QSize(750, 1000);
        in.scrollPos = scroll;
        const CPageLayout::Result r = CPageLayout::Compute(in);
        CAnnContainer layer;
        // Sets the layer's rect, scale and offset together from the layout result; the checks
        // below go through all three.
        CAnnotationTool::PlaceLayer(layer, r, displayed);
        QCOMPARE(layer.Rect(), QRectF(0, 0, 600, 800));
        // The layout's target rectangle does not include the scroll position, so it is subtracted
        // to get window coordinates.
        const QPointF topLeft = QPointF(r.dest.topLeft() - scroll);
        QCOMPARE(layer.MapToWindow(QPointF(0, 0)), topLeft);
        const QPointF bottomRight = layer.MapToWindow(QPointF(600, 800));
        // QRect::right() is the last pixel inside, so 1 is added to get the outer edge. One pixel
        // of difference is allowed because the target has whole pixels while the layer multiplies
        // by a scale.
        QVERIFY2(std::abs(bottomRight.x() - (r.dest.right() + 1 - scroll.x())) <= 1.0 &&
                     std::abs(bottomRight.y() - (r.dest.bottom() + 1 - scroll.y())) <= 1.0,
                 qPrintable(QString("(%1, %2) for dest %3,%4 %5x%6")
                                .arg(bottomRight.x())
                                .arg(bottomRight.y())
                                .arg(r.dest.x())
                                .arg(r.dest.y())
                                .arg(r.dest.width())
                                .arg(r.dest.height())));
        QCOMPARE(layer.ScaleX(), double(r.fScale));

        // Drawing at a window point lands on the page point under it.
        CHeldLayer slot;
        slot.pageShown = true;
        // Made without a parent widget, which is enough for drawing a line.
        CAnnotationTool tool;
        tool.InitAnnotation(slot, displayed, QSizeF(96, 96), TOOL_LINE, kGreen, 2.0);
        // Has to follow InitAnnotation, which puts the layer into the slot.
        CAnnotationTool::PlaceLayer(*slot.annotation, r, displayed);
        // The window point over the middle of the page, (300, 400). Rounding it to a whole pixel
        // moves it by up to half a pixel, or 0.5 / fScale page units, which the tolerance of 1 /
        // fScale below takes in.
        const QPoint from = (topLeft + QPointF(300, 400) * r.fScale).toPoint();
        QVERIFY(tool.MousePress(from));
        tool.MouseMove(from + QPoint(40, 0));
        QVERIFY(tool.MouseRelease(from + QPoint(40, 0)));
        const QPointF start = slot.annotation->Object(0)->Points()[0];
        QVERIFY(std::abs(start.x() - 300) <= 1.0 / r.fScale &&
                std::abs(start.y() - 400) <= 1.0 / r.fScale);
    }

    void rotationFourTimes_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("clockwise") << 90.0;
        QTest::newRow("counter-clockwise") << -90.0;
    }

    void rotationFourTimes()
    {
        QFETCH(double, degrees);
        CAnnContainer layer;
        layer.SetRect(QRectF(0, 0, 400, 300));
        // One object of each kind, with some fractional coordinates, so that a rounding to whole
        // numbers during a turn would change the bytes.
        layer.AddLine(QPointF(10.5, 20), QPointF(110, 125.25), kGreen, 2);
        layer.AddFreeLine({{1, 2}, {3, 4.5}, {399, 299}}, kRed, 1);
        layer.AddRectangle(QPointF(50, 60), QPointF(70, 90), kGreen, 3);
        layer.AddNote(QPointF(200, 100), QPointF(300, 140), "批注", kRed, 1);
        const QByteArray first = Stored(layer);
        QSizeF size(400, 300);
        for (int turn = 0; turn < 4; ++turn)
        {
            // Width and height change places with each quarter turn: 400 x 300, 300 x 400 and so
            // on, ending at 400 x 300 after four.
            const QSizeF turned = size.transposed();
            QVERIFY(CAnnotationTool::RotateLayer(layer, size, turned, degrees));
            QCOMPARE(layer.Rect(), QRectF(QPointF(0, 0), turned));
            size = turned;
            // The first three turns have to change the content; a rotation that did nothing would
            // otherwise pass the final comparison.
            if (turn < 3)
                QVERIFY(Stored(layer) != first);
        }
        // Compared byte for byte, so no error may build up over the four turns.
        QCOMPARE(Stored(layer), first);
        QCOMPARE(layer.Rect(), QRectF(0, 0, 400, 300));
    }

    // An object keeps its place on the page as the view turns the page's bitmap.
    void rotationFollowsTheBitmap_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("clockwise") << 90.0;
        QTest::newRow("counter-clockwise") << -90.0;
    }

    void rotationFollowsTheBitmap()
    {
        QFETCH(double, degrees);
        QImage page(400, 300, QImage::Format_RGB32);
        page.fill(Qt::white);
        // Well away from the centre and the diagonals, so a turn in the wrong direction puts the
        // mark somewhere else.
        page.setPixel(37, 81, qRgb(255, 0, 0));
        // Qt's own rotation of the picture is the reference; positive degrees turn clockwise on
        // the screen.
        const QImage turned = page.transformed(QTransform().rotate(degrees));
        QCOMPARE(turned.size(), QSize(300, 400));
        // Stays at (-1, -1) if the mark is not found, which the check after the loops catches.
        QPoint marked(-1, -1);
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x)
                if (qRed(turned.pixel(x, y)) > 200 && qGreen(turned.pixel(x, y)) < 60)
                    marked = QPoint(x, y);
        QVERIFY(marked.x() >= 0);

        CAnnContainer layer;
        layer.AddFreeLine({QPointF(37.5, 81.5)}, kGreen, 1); // the marked pixel's centre
        QVERIFY(CAnnotationTool::RotateLayer(layer, QSizeF(400, 300), QSizeF(300, 400), degrees));
        // Clockwise, pixel (37, 81) moves to (299 - 81, 37) = (218, 37), and its centre (37.5,
        // 81.5) to (300 - 81.5, 37.5) = (218.5, 37.5). Counter-clockwise the centre moves to
        // (81.5, 362.5).
        QCOMPARE(layer.Object(0)->Points()[0], QPointF(marked) + QPointF(0.5, 0.5));
    }

    void rotationOutOfRangeChangesNothing()
    {
        CAnnContainer layer;
        layer.SetRect(QRectF(0, 0, 400, 300));
        layer.AddLine(QPointF(0, 0), QPointF(-CAnnObject::kMaxCoordinate, 5), kGreen, 2);
        const QByteArray before = Stored(layer);
        QVERIFY(!CAnnotationTool::RotateLayer(layer, QSizeF(400, 300), QSizeF(300, 400), 90.0));
        QCOMPARE(Stored(layer), before);
        QCOMPARE(layer.Rect(), QRectF(0, 0, 400, 300));
    }

    // Drawn on a page of a real book, stored by the page turn, loaded again with the page.
    void storeAndReloadRoundTrip()
    {
        QTemporaryDir dir;
        // Points the state folder into this test's own directory before either book is created, so
        // both share it and nothing from another test is found there.
        qputenv("XDG_STATE_HOME", dir.filePath("state").toUtf8());
        const QString package = dir.filePath("book.hvx");
        QVERIFY(TestPackages::Make(package, TestPackages::Metadata(0, 0, 0, 1, 3, 0, 0, 0),
                                   {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP"}));
        // Outlives the block below, so the reopened book can be compared with what was drawn
        // before the first one was closed.
        QByteArray drawn;
        {
            CHeldLayer held;
            CLocalHvxBook book(package);
            CBookTurns turns;
            // The page view hands the book its layer around every page change.
            const auto turn = [&](int (CBook::*op)())
            {
                // The slot is empty until TakeLayer returns, so the tool must not be used during
                // the operation.
                book.HandLayer(std::move(held.annotation));
                const int r = turns(book, op);
                held.annotation = book.TakeLayer();
                return r;
            };
            QVERIFY(book.IsOpen());
            QCOMPARE(turn(&CBook::GetFirstPage), 1);
            held.pageShown = true;
            const QSize size = turns.Last().image.size();
            CAnnotationTool tool(m_canvas.get());
            // Needs the page size from the turn just made, and has to be repeated after each later
            // turn because the slot then holds another layer.
            tool.InitAnnotation(held, size, QSizeF(96, 96), TOOL_LINE, kRed, 3.0);
            QVERIFY(tool.MousePress(QPoint(5, 5)));
            tool.MouseMove(QPoint(40, 50));
            QVERIFY(tool.MouseRelease(QPoint(40, 50)));
            tool.OnToolCommand(TOOL_LINE, TOOL_RECT);
            QVERIFY(tool.MousePress(QPoint(10, 10)));
            QVERIFY(tool.MouseRelease(QPoint(30, 60)));
            // Taken before the page is turned, as the layer leaves the slot with the next call.
            QVERIFY(held.annotation->SaveToBuffer(drawn));

            QCOMPARE(turn(&CBook::GetNextPage), 1); // stores page 1's layer
            tool.InitAnnotation(held, turns.Last().image.size(), QSizeF(96, 96), TOOL_RECT, kRed, 3.0);
            QCOMPARE(tool.Layer()->Count(), 0); // page 2 has none
            QCOMPARE(turn(&CBook::GetPrePage), 1);
            tool.InitAnnotation(held, turns.Last().image.size(), QSizeF(96, 96), TOOL_RECT, kRed, 3.0);
            // The tool works on the layer that came back with page 1, and its bytes equal those
            // saved before leaving the page.
            QCOMPARE(Stored(*tool.Layer()), drawn);
            // Goes through the same hand over as a page turn, so the book has the layer when it is
            // told to store it. The cast gives the member the parameterless type that the lambda
            // takes.
            QCOMPARE(turn(static_cast<int (CBook::*)()>(&CBook::UpdateAnnotation)), 1);
        }
        // And after the book was closed and opened again.
        CLocalHvxBook book(package);
        CBookTurns turns;
        QCOMPARE(turns(book, &CBook::GetFirstPage), 1);
        // Taken straight from the book with no tool involved, so the objects can only come from
        // what was stored. The test owns the layer from here.
        const std::unique_ptr<CAnnContainer> loaded = book.TakeLayer();
        QVERIFY(loaded);
        QCOMPARE(Stored(*loaded), drawn);
    }
};

QTEST_MAIN(TestAnnotationTool)
#include "tst_annotationtool.moc"
