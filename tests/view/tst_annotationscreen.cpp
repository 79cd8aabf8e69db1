// Drawing every kind of object on a page of a real book with the mouse, turning the page and
// coming back: the page shows what was drawn. With QVX_SCREENSHOT_DIR set, the window is also
// saved as "drawn.png" and "back.png" there (under Xvfb: a grab of the X screen).
#include <QApplication>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include "view/CShownPage.h"

#include "book/CLocalHvxBook.h"
#include "book/CPackageWriter.h"
#include "book/platform/CAnnContainer.h"
#include "tests/support/TestPackages.h"
#include "view/CAnnotationTool.h"
#include "kit/CommandIds.h"

namespace
{
// Used both for drawing the page image and as the layer's offset, so page and objects stay
// aligned. The 560 x 720 test page ends at (590, 740), inside the 620 x 760 canvas.
const QPoint kPageAt(30, 20);

// The part of the reader view that matters here: the page, the layer over it (the view's own),
// the mouse.
class CPageCanvas : public QWidget, public CLayerSite
{
public:
    CAnnContainer* Layer() const override { return m_layer.get(); }
    // A layer that came back with the page is returned as it is; replacing it here would lose the
    // objects stored for that page.
    CAnnContainer& MakeLayer() override
    {
        if (!m_layer)
            m_layer = std::make_unique<CAnnContainer>();
        return *m_layer;
    }
    bool PageShown() const override { return m_slot.pageShown; }
    // A page change: the book stores the layer on display and gives the next page's back.
    int Turn(CBook& book, int (CBook::*op)())
    {
        // The canvas holds no layer from this move until TakeLayer below, so nothing may use
        // m_layer while the operation runs.
        book.HandLayer(std::move(m_layer));
        const int r = m_turns(book, op);
        m_layer = book.TakeLayer();
        // The picture changes only on result 1, while the layer is taken back whatever the result.
        if (r == 1)
            m_slot.display = m_turns.Last().image;
        return r;
    }

    explicit CPageCanvas(CShownPage& slot) : m_slot(slot), m_tool(this)
    {
        resize(620, 760);
        setFocusPolicy(Qt::StrongFocus);
        // A reported region is only scheduled here; the painting follows in paintEvent once events
        // are processed.
        connect(&m_tool, &CAnnotationTool::Dirty, this, [this](const QRegion& r) { update(r); });
    }
    CAnnotationTool& Tool() { return m_tool; }

    // After every page load: the automation, and the layer placed over the page at scale 1.
    void PageLoaded(int tool)
    {
        // Has to run before m_layer is used: it asks for the layer through MakeLayer, and after a
        // turn to a page without objects there may be none yet.
        m_tool.InitAnnotation(*this, m_slot.display.size(), QSizeF(96, 96), tool, m_colour, 3.0);
        m_layer->SetScale(1.0, 1.0);
        m_layer->SetOffset(kPageAt.x(), kPageAt.y());
        update();
    }
    void SetColour(QRgb colour)
    {
        // Kept here as well as in the tool, because PageLoaded passes the colour in again after a
        // page change.
        m_colour = colour;
        m_tool.SetColor(colour);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0xC0, 0xC0, 0xC0));
        if (m_slot.pageShown)
            painter.drawImage(kPageAt, m_slot.display);
        // Painted last so that the objects lie over the page image.
        m_tool.Paint(painter, event->rect());
    }
    void mousePressEvent(QMouseEvent* e) override { m_tool.MousePress(e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* e) override { m_tool.MouseMove(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        m_tool.MouseRelease(e->position().toPoint());
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        m_tool.MouseDoubleClick(e->position().toPoint());
    }
    void keyPressEvent(QKeyEvent* e) override { m_tool.KeyPress(e->key()); }

private:
    // Not owned: the slot has to outlive the canvas, so the test declares it first.
    CShownPage& m_slot;
    CBookTurns m_turns;
    std::unique_ptr<CAnnContainer> m_layer;
    // Declared after m_layer and therefore destroyed before it, so the layer is still there while
    // the tool goes away.
    CAnnotationTool m_tool;
    QRgb m_colour = qRgb(0, 255, 0);
};

// Counts pixels whose red, green and blue each differ by less than 30 from the colour, which lets
// softened edges count too. QRect's right and bottom are inclusive: QRect(80, 70, 420, 100) scans
// x 80 to 499 and y 70 to 169. The area has to lie inside the image.
int CountNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 30 &&
                std::abs(c.green() - colour.green()) < 30 &&
                std::abs(c.blue() - colour.blue()) < 30)
                ++n;
        }
    return n;
}

// The returned image is the widget's own rendering even when the saved file comes from the X
// screen, so the pixel checks do not depend on the environment variable.
QImage Shot(QWidget& widget, const QString& name)
{
    QApplication::processEvents();
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("QVX_SCREENSHOT_DIR");
    if (!dir.isEmpty())
    {
        QImage screen = image;
        if (QGuiApplication::platformName() == "xcb")
            screen = widget.screen()->grabWindow(widget.winId()).toImage();
        screen.save(QDir(dir).filePath(name));
    }
    return image;
}
} // namespace

class TestAnnotationScreen : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Sends eight moves between press and release. With equal start and end heights the path bows:
    // from (80, 260) to (500, 260), step 4 is at (290, 290), and step 8 is back at the end point
    // since the sine is almost 0 there.
    void Drag(QWidget& w, QPoint from, QPoint to)
    {
        QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 8; ++i)
        {
            // A free line gets a curve: the middle points bow downwards.
            const QPoint bow(
                0, (from.y() == to.y()) ? static_cast<int>(30 * std::sin(i * 3.14159 / 8)) : 0);
            QTest::mouseMove(&w, from + (to - from) * i / 8 + bow);
        }
        QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, to);
    }

private slots:
    void drawTurnComeBack()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // Set before the book is created, so that anything reading the variable finds the
        // temporary folder and not the user's own state.
        qputenv("XDG_STATE_HOME", m_dir.filePath("state").toUtf8());
        const QString package = m_dir.filePath("book.hvx");
        QList<CPackageWriter::Entry> pages;
        for (const char* name : {"T00001_00.WQP", "T00002_00.WQP"})
            pages.append({name, TestPackages::PageImage(QString(name).left(6), 560, 720)});
        QVERIFY(
            CPackageWriter::Write(package, TestPackages::Metadata(0, 0, 0, 1, 2, 0, 0, 0), pages));

        CLocalHvxBook book(package);
        QVERIFY(book.IsOpen());
        CShownPage slot;
        slot.pageShown = true;
        CPageCanvas canvas(slot);
        // The first page has to be loaded before PageLoaded, which takes the page size from the
        // slot's image.
        QCOMPARE(canvas.Turn(book, &CBook::GetFirstPage), 1);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        canvas.PageLoaded(TOOL_NONE);
        int tool = TOOL_NONE;
        const auto choose = [&](int next, QRgb colour)
        {
            // The returned tool is fed back as the current one with the next command, and is used
            // again for PageLoaded after the turns.
            tool = canvas.Tool().OnToolCommand(tool, next);
            canvas.SetColour(colour);
        };

        choose(TOOL_LINE, qRgb(255, 0, 0));
        Drag(canvas, QPoint(80, 80), QPoint(500, 160));
        choose(TOOL_FREELINE, qRgb(0, 0, 255));
        Drag(canvas, QPoint(80, 260), QPoint(500, 260));
        choose(TOOL_RECT, qRgb(0, 160, 0));
        Drag(canvas, QPoint(100, 360), QPoint(300, 480));
        choose(TOOL_TEXT, qRgb(255, 140, 0));
        Drag(canvas, QPoint(330, 380), QPoint(560, 470));
        QVERIFY(canvas.Tool().IsEditing());
        QInputMethodEvent typing;
        // A commit string delivers the Chinese text in one piece, as an input method would.
        typing.setCommitString("这一页要再读一遍");
        QApplication::sendEvent(canvas.Tool().Editor(), &typing);
        // Ends the edit, so that the editor is hidden and the note itself is painted when the shot
        // is taken.
        QTest::keyClick(canvas.Tool().Editor(), Qt::Key_Escape);
        QCOMPARE(canvas.Layer()->Count(), 4);
        const QImage drawn = Shot(canvas, "drawn.png");

        QCOMPARE(canvas.Turn(book, &CBook::GetNextPage), 1);
        canvas.PageLoaded(tool);
        QCOMPARE(canvas.Layer()->Count(), 0);
        const QImage other = Shot(canvas, "other.png");
        // No red on the other page shows that the line belongs to its page and that the page image
        // brings no such colour itself.
        QCOMPARE(CountNear(other, other.rect(), QColor(255, 0, 0)), 0);
        QCOMPARE(canvas.Turn(book, &CBook::GetPrePage), 1);
        canvas.PageLoaded(tool);
        const QImage back = Shot(canvas, "back.png");

        QCOMPARE(canvas.Layer()->Count(), 4);
        // Index 3 is the note, the last of the four objects drawn.
        QCOMPARE(canvas.Layer()->Object(3)->Text(), QString("这一页要再读一遍"));
        // Window areas around the four drags, in drawing order. The rectangle dragged from (100,
        // 360) to (300, 480), for example, is searched with a margin of about 5 pixels.
        const struct
        {
            QRect area;
            QColor colour;
        } expected[] = {{QRect(80, 70, 420, 100), QColor(255, 0, 0)},
                        {QRect(80, 250, 420, 45), QColor(0, 0, 255)},
                        {QRect(95, 355, 210, 130), QColor(0, 160, 0)},
                        {QRect(325, 375, 240, 100), QColor(255, 140, 0)}};
        for (const auto& e : expected)
        {
            const int there = CountNear(back, e.area, e.colour);
            // Without this minimum the comparison below would also hold if an object were missing
            // from both shots, as 0 equals 0.
            QVERIFY2(there > 100,
                     qPrintable(QString("%1 pixels of %2").arg(there).arg(e.colour.name())));
            QCOMPARE(there, CountNear(drawn, e.area, e.colour));
        }
        // The note's text is drawn inside it.
        QVERIFY(CountNear(back, QRect(335, 385, 220, 40), QColor(0, 0, 0)) > 30);
    }
};

QTEST_MAIN(TestAnnotationScreen)
#include "tst_annotationscreen.moc"
