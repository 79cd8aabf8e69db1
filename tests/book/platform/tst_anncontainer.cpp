/*
 * Checks an annotation layer from end to end: adding and editing objects, turning and placing
 * them, hit testing, painting, printing, and storing them as XML. Most tests build a layer with
 * the Add calls, change it, and compare the objects' points, the painted pixels or the saved
 * bytes. Objects are addressed by their index in the order they were added, which is also the
 * order from bottom to top. Points are in page coordinates; scale and offset only place the page
 * in the window. The loading tests feed hand-written XML and expect either null for a bad document
 * or a layer without the bad objects.
 */
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <cmath>
#include <limits>

#include "book/platform/CAnnContainer.h"

namespace
{
// qRgb() sets the alpha to 255, so these values can be compared directly with pixels read from a
// canvas.
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// One object of every kind, the note with text that needs escaping and keeps its white space.
CAnnContainer SampleLayer()
{
    // Gives index 0 the line, 1 the free line, 2 the rectangle and 3 the note. The fractions such
    // as 7.1 and 4.25 and the note's line break, tab, double spaces and trailing space make
    // storing harder than whole numbers and plain words would.
    CAnnContainer layer;
    layer.AddLine(QPointF(10, 20), QPointF(110.5, 20), kGreen, 2);
    layer.AddFreeLine({QPointF(1, 2), QPointF(3, 4.25), QPointF(5, 6), QPointF(7.1, 8)}, kRed, 1);
    layer.AddRectangle(QPointF(30, 40), QPointF(90, 60), kBlue, 3);
    layer.AddNote(QPointF(5, 70), QPointF(205, 130), "批注 <a&b>\n  two  spaces\tand a tab ",
                  qRgb(255, 255, 0), 1);
    return layer;
}

// A refused save gives an empty array. A layer without objects still gives a document, so empty
// bytes mean failure and nothing else.
QByteArray Saved(const CAnnContainer& layer)
{
    QByteArray bytes;
    if (!layer.SaveToBuffer(bytes))
        return QByteArray();
    return bytes;
}

// Compares objects pairwise by index, so the same objects in another order count as different. Qt
// compares QPointF values approximately, which is why the strict tests compare the saved bytes
// too. Scale, offset and selection are not looked at.
bool SameObjects(const CAnnContainer& a, const CAnnContainer& b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
    {
        const CAnnObject& x = *a.Object(i);
        const CAnnObject& y = *b.Object(i);
        if (x.GetKind() != y.GetKind() || x.Points() != y.Points() || x.Color() != y.Color() ||
            x.Width() != y.Width() || x.Angle() != y.Angle() || x.Text() != y.Text())
            return false;
    }
    return true;
}

// A quarter turn of a W×H page as the page view makes it: about the old centre, then moved so
// the objects sit on the turned page. Returns the new page size.
QSizeF TurnPage(CAnnContainer& layer, QSizeF page, double degrees)
{
    // For a 600×800 page the centre is (300, 400) and the turned page is 800×600, so the objects
    // then move by (100, -100). A clockwise turn takes the corner (0, 0) to (700, 100), and the
    // move takes it on to (800, 0), the top right corner of the turned page.
    const QPointF centre(page.width() * 0.5, page.height() * 0.5);
    const QSizeF turned = page.transposed();
    [[maybe_unused]] const bool rotated = layer.Rotate(degrees, centre);
    [[maybe_unused]] const bool moved = layer.Move(turned.width() * 0.5 - page.width() * 0.5,
                                                   turned.height() * 0.5 - page.height() * 0.5);
    return turned;
}

QImage Canvas(int w, int h)
{
    // The pixels of a new QImage are undefined until it is filled, and the tests take any pixel
    // that is not white as painted.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Wraps XML fragments in the root element that the loader expects. The fragments go in as they
// are, without escaping, so that the tests can hand over malformed objects; another version than
// the default is used to test refusal.
QByteArray Document(const QByteArray& objects, const QByteArray& version = "1.0")
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<Annotations Version=\"" + version + "\">" +
           objects + "</Annotations>\n";
}
} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data is not
// a test: it fills the table for the slot of the same name, which then runs once for each row.
// There are no fields, so each test builds its own layer and none depends on another.
class TestAnnContainer : public QObject
{
    Q_OBJECT

private slots:
    void storedForm();
    void roundTripIsByteIdentical();
    void viewStateIsNotStored();
    void scaleAndOffset_data();
    void scaleAndOffset();
    void paintsThroughScaleAndOffset();
    void paintKeepsToClipAndRect();
    void printMapsRectOntoTarget();
    void quarterTurnIsClockwise();
    void fourTurnsGiveBackFirstPlacement_data();
    void fourTurnsGiveBackFirstPlacement();
    void refusesMovesOutOfRange();
    void hitTest_data();
    void hitTest();
    void moveSelectDelete();
    void noteText();
    void boundsCoverObjects();
    void drawingWithTheMouse();
    void addRefusesBadValues_data();
    void addRefusesBadValues();
    void garbageGivesNull_data();
    void garbageGivesNull();
    void everyTruncationIsSafe();
    void skipsBadObjects_data();
    void skipsBadObjects();
    void capsObjectCount();
    void hugeLayersLoadBounded_data();
    void hugeLayersLoadBounded();
    void keptStrokeFollowsEdits();
};

// Pins the exact bytes, since packages already written depend on them: the order of the
// attributes, tabs and line breaks, colours as upper-case hex, and whole numbers without a decimal
// point. A note carries its Angle even when it is 0, while a line has none.
void TestAnnContainer::storedForm()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(10, 20), QPointF(110.5, 20), kGreen, 2);
    layer.AddNote(QPointF(5, 5), QPointF(205, 65), "a<b", qRgb(255, 255, 0), 1);
    QCOMPARE(Saved(layer), QByteArray("<?xml version='1.0' encoding='UTF-8'?>\n"
                                      "<Annotations Version=\"1.0\">\n"
                                      "\t<Line Color=\"#00FF00\" Width=\"2\" X1=\"10\" Y1=\"20\" "
                                      "X2=\"110.5\" Y2=\"20\"/>\n"
                                      "\t<Note Color=\"#FFFF00\" Width=\"1\" X1=\"5\" Y1=\"5\" "
                                      "X2=\"205\" Y2=\"65\" Angle=\"0\">a&lt;b</Note>\n"
                                      "</Annotations>\n"));
}

void TestAnnContainer::roundTripIsByteIdentical()
{
    CAnnContainer layer = SampleLayer();
    // A turn by an odd angle and a quarter turn leave numbers that are not whole.
    QVERIFY(layer.Rotate(33.3, QPointF(50.5, 60.25)));
    QVERIFY(layer.Rotate(90, QPointF(100, 150)));
    const QByteArray first = Saved(layer);
    QVERIFY(!first.isEmpty());

    std::unique_ptr<CAnnContainer> loaded = CAnnContainer::LoadFromMemory(first);
    QVERIFY(loaded);
    QCOMPARE(loaded->Count(), 4);
    QVERIFY(SameObjects(layer, *loaded));
    // Saving what was loaded must not change a byte; otherwise a layer would drift a little each
    // time it is opened and stored.
    QCOMPARE(Saved(*loaded), first);
    // The same content built anew gives the same bytes.
    CAnnContainer again = SampleLayer();
    QVERIFY(again.Rotate(33.3, QPointF(50.5, 60.25)));
    QVERIFY(again.Rotate(90, QPointF(100, 150)));
    QCOMPARE(Saved(again), first);

    CAnnContainer empty;
    // An empty layer is a valid document and loads as a layer with no objects. Null is kept for
    // data that cannot be read, so callers can tell the two apart.
    std::unique_ptr<CAnnContainer> none = CAnnContainer::LoadFromMemory(Saved(empty));
    QVERIFY(none);
    QCOMPARE(none->Count(), 0);
    QCOMPARE(Saved(*none), Saved(empty));
}

// Scale, offset, resolution, page rectangle and selection belong to the window that shows the
// layer. Setting them must leave the stored bytes alone, and a loaded layer starts at scale 1,
// offset 0 and with -1 for no selection.
void TestAnnContainer::viewStateIsNotStored()
{
    CAnnContainer layer = SampleLayer();
    const QByteArray plain = Saved(layer);
    layer.SetScale(2.5, 2.5);
    layer.SetOffset(-40, 17);
    layer.SetDpi(300, 300);
    layer.SetRect(QRectF(0, 0, 800, 600));
    layer.SetSelected(2);
    QCOMPARE(Saved(layer), plain);
    std::unique_ptr<CAnnContainer> loaded = CAnnContainer::LoadFromMemory(plain);
    QCOMPARE(loaded->ScaleX(), 1.0);
    QCOMPARE(loaded->OffsetX(), 0.0);
    QCOMPARE(loaded->Selected(), -1);
}

void TestAnnContainer::scaleAndOffset_data()
{
    QTest::addColumn<double>("sx");
    QTest::addColumn<double>("sy");
    QTest::addColumn<double>("ox");
    QTest::addColumn<double>("oy");
    QTest::addColumn<QPointF>("page");
    QTest::addColumn<QPointF>("window");
    // The rows follow window = page × scale + offset. For "scrolled" that is 100 × 2 - 50 = 150
    // and 200 × 2 - 300 = 100; for "fit 0.37" it is 1000 × 0.37 + 31 = 401 and 500 × 0.37 = 185.
    QTest::newRow("identity") << 1.0 << 1.0 << 0.0 << 0.0 << QPointF(12, 34) << QPointF(12, 34);
    QTest::newRow("zoom 150%") << 1.5 << 1.5 << 0.0 << 0.0 << QPointF(10, 20) << QPointF(15, 30);
    QTest::newRow("centred page") << 1.0 << 1.0 << 120.0 << 0.0 << QPointF(0, 0) << QPointF(120, 0);
    QTest::newRow("scrolled") << 2.0 << 2.0 << -50.0 << -300.0 << QPointF(100, 200)
                              << QPointF(150, 100);
    QTest::newRow("fit 0.37") << 0.37 << 0.37 << 31.0 << 0.0 << QPointF(1000, 500)
                              << QPointF(401, 185);
}

void TestAnnContainer::scaleAndOffset()
{
    QFETCH(double, sx);
    QFETCH(double, sy);
    QFETCH(double, ox);
    QFETCH(double, oy);
    QFETCH(QPointF, page);
    QFETCH(QPointF, window);
    CAnnContainer layer;
    layer.SetScale(sx, sy);
    layer.SetOffset(ox, oy);
    QCOMPARE(layer.MapToWindow(page), window);
    // The way back must undo the way there, and the transform on the next line must agree with the
    // single-point mapping, or painted objects and mouse positions would drift apart.
    QCOMPARE(layer.MapToPage(window), page);
    QCOMPARE(layer.PageToWindow().map(page), window);
    // Bad values keep the placement.
    layer.SetScale(0, sy);
    // One bad value must refuse the whole call. If the 1 were still taken over here, the vertical
    // scale of the 150% row would fall from 1.5 to 1 and the comparison below would fail.
    layer.SetScale(std::numeric_limits<double>::quiet_NaN(), 1);
    layer.SetOffset(std::numeric_limits<double>::infinity(), 0);
    QCOMPARE(layer.MapToWindow(page), window);
}

void TestAnnContainer::paintsThroughScaleAndOffset()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(5, 5), QPointF(45, 5), kRed, 2);
    layer.SetScale(2, 2);
    layer.SetOffset(10, 20);
    QImage image = Canvas(200, 100);
    {
        // The inner block ends the painter before any pixel is read; the image must not be used
        // while a painter is still active on it.
        QPainter painter(&image);
        layer.Paint(painter, image.rect());
    }
    // Page (25, 5) is window (60, 30); the line is 4 pixels thick there.
    QCOMPARE(image.pixel(60, 30), kRed);
    // The pen of 2 at scale 2 covers the window rows from 28 to 32, so row 28 is its upper edge,
    // while row 36 below is clear of it.
    QCOMPARE(image.pixel(60, 28), kRed);
    QCOMPARE(image.pixel(60, 36), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(25, 5), qRgb(255, 255, 255));   // where it would be unscaled
    QCOMPARE(image.pixel(105, 30), qRgb(255, 255, 255)); // past the end, (45 × 2 + 10) + caps
}

void TestAnnContainer::paintKeepsToClipAndRect()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(0, 10), QPointF(100, 10), kBlue, 4);
    QImage image = Canvas(120, 40);
    {
        QPainter painter(&image);
        // The line runs on to x = 100, but only the area handed to Paint() may be touched, so x =
        // 20 is painted and x = 70 stays white.
        layer.Paint(painter, QRect(0, 0, 50, 40));
    }
    QCOMPARE(image.pixel(20, 10), kBlue);
    QCOMPARE(image.pixel(70, 10), qRgb(255, 255, 255));

    image = Canvas(120, 40);
    // The rectangle is in page coordinates. With the offset of 10 it covers window x from 10 to
    // 40, so 20 lies inside, while 45 and 5 lie beyond its two sides.
    layer.SetRect(QRectF(0, 0, 30, 30));
    layer.SetOffset(10, 0);
    {
        QPainter painter(&image);
        layer.Paint(painter, image.rect());
    }
    QCOMPARE(image.pixel(20, 10), kBlue);
    QCOMPARE(image.pixel(45, 10), qRgb(255, 255, 255)); // beyond the page's rectangle
    QCOMPARE(image.pixel(5, 10), qRgb(255, 255, 255));  // left of the offset page
}

void TestAnnContainer::printMapsRectOntoTarget()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(0, 5), QPointF(100, 5), kGreen, 1);
    layer.SetRect(QRectF(0, 0, 100, 100));
    layer.SetScale(3, 3); // the screen's placement plays no part in printing
    layer.SetOffset(-70, 40);
    QImage image = Canvas(300, 300);
    {
        QPainter painter(&image);
        // The 100×100 page rectangle fills a 200×200 target at (50, 50), so the factor is 2. Page
        // (50, 5) lands on (50 + 100, 50 + 10) = (150, 60), which is the green pixel checked
        // below.
        layer.Print(painter, QRectF(50, 50, 200, 200));
    }
    QCOMPARE(image.pixel(150, 60), kGreen);
    QCOMPARE(image.pixel(150, 10), qRgb(255, 255, 255));
    QCOMPARE(image.pixel(40, 60), qRgb(255, 255, 255));
}

void TestAnnContainer::quarterTurnIsClockwise()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(0, 0), QPointF(10, 0), kGreen, 1);
    layer.AddRectangle(QPointF(0, 0), QPointF(20, 10), kGreen, 1);
    layer.AddNote(QPointF(0, 0), QPointF(20, 10), "n", kGreen, 1);
    QVERIFY(layer.Rotate(90, QPointF(0, 0)));
    // On screen (y downwards) a clockwise quarter turn takes "right" to "down".
    QCOMPARE(layer.Object(0)->Points(), QList<QPointF>({QPointF(0, 0), QPointF(0, 10)}));
    // An upright rectangle stays upright, its sides exchanged.
    QCOMPARE(layer.Object(1)->Points(), QList<QPointF>({QPointF(0, 0), QPointF(-10, 20)}));
    QCOMPARE(layer.Object(1)->Angle(), 0.0);
    // A note turns as a whole: its centre (10, 5) goes to (-5, 10) and its text turns along.
    QCOMPARE(layer.Object(2)->Angle(), 90.0);
    QCOMPARE((layer.Object(2)->Points()[0] + layer.Object(2)->Points()[1]) / 2, QPointF(-5, 10));
    QCOMPARE(layer.Object(2)->PageBounds().center(), QPointF(-5, 10));
    // The 20×10 note now stands 10 wide and 20 high. Its bounds add one pen width, here 1, on
    // either side.
    QCOMPARE(layer.Object(2)->PageBounds().width(), 10.0 + 2 * 1.0);

    // Turning back must restore the points and bring the note's angle to exactly 0, not to some
    // other value for the same direction such as 360.
    QVERIFY(layer.Rotate(-90, QPointF(0, 0)));
    QCOMPARE(layer.Object(0)->Points(), QList<QPointF>({QPointF(0, 0), QPointF(10, 0)}));
    QCOMPARE(layer.Object(2)->Angle(), 0.0);
}

void TestAnnContainer::fourTurnsGiveBackFirstPlacement_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QSizeF>("page");
    QTest::newRow("clockwise, portrait") << 90.0 << QSizeF(600, 800);
    QTest::newRow("counter-clockwise, portrait") << -90.0 << QSizeF(600, 800);
    // Odd sizes put the centre on half pixels, here (618.5, 875.5), where rounding errors would
    // show first.
    QTest::newRow("clockwise, odd sizes") << 90.0 << QSizeF(1237, 1751);
    QTest::newRow("counter-clockwise, landscape") << -90.0 << QSizeF(1024, 333);
}

void TestAnnContainer::fourTurnsGiveBackFirstPlacement()
{
    QFETCH(double, degrees);
    QFETCH(QSizeF, page);
    CAnnContainer layer = SampleLayer();
    // Drawn on a turned page: a box that already carries an angle.
    QVERIFY(layer.Rotate(90, QPointF(300, 400)));
    const int drawn = layer.AddRectangle(QPointF(3.3, 4.7), QPointF(50.2, 20.9), kRed, 5);
    QVERIFY(drawn >= 0);
    // Takes a full copy before turning. It has to be independent of the layer, or the comparisons
    // in the loop would compare the layer with itself.
    const CAnnContainer first = layer;
    const QByteArray firstBytes = Saved(first);

    QSizeF size = page;
    for (int turn = 1; turn <= 4; ++turn)
    {
        // The new size is fed into the next turn because the centre changes with it: a 600×800
        // page turns about (300, 400), then as 800×600 about (400, 300). Using the first centre
        // again would shift the objects.
        size = TurnPage(layer, size, degrees);
        // Checks both ways: after one, two or three turns the layer must differ from the first
        // placement, so a Rotate() that did nothing would fail at turn 1.
        QCOMPARE(SameObjects(layer, first), turn == 4);
    }
    QCOMPARE(size, page);
    QCOMPARE(Saved(layer), firstBytes);
}

// A change that would take an object out of range, or that has a value that is not finite, is
// refused as a whole. The bytes at the end show that no object was moved halfway.
void TestAnnContainer::refusesMovesOutOfRange()
{
    CAnnContainer layer = SampleLayer();
    const QByteArray before = Saved(layer);
    QVERIFY(!layer.Move(2 * CAnnObject::kMaxCoordinate, 0));
    QVERIFY(!layer.Move(std::numeric_limits<double>::quiet_NaN(), 0));
    // The centre itself is at the limit, but the turn throws objects past it: page (10, 20) would
    // come to x = 2 × kMaxCoordinate - 20.
    QVERIFY(!layer.Rotate(90, QPointF(CAnnObject::kMaxCoordinate, CAnnObject::kMaxCoordinate)));
    QVERIFY(!layer.Rotate(std::numeric_limits<double>::infinity(), QPointF(0, 0)));
    QVERIFY(!layer.MoveObject(0, 0, -3 * CAnnObject::kMaxCoordinate));
    QCOMPARE(Saved(layer), before);
}

void TestAnnContainer::hitTest_data()
{
    QTest::addColumn<QPointF>("window");
    QTest::addColumn<int>("expected");
    // Layer at scale 2, offset (100, 50): page x → 2x + 100, page y → 2y + 50.
    QTest::newRow("on the line") << QPointF(140, 90) << 0;      // page (20, 20)
    QTest::newRow("near the line") << QPointF(140, 94) << 0;    // 4 px off: half pen 2 + 3
    QTest::newRow("beside the line") << QPointF(140, 97) << -1; // 7 px off
    // The line ends at page x = 110, which is window x = 320. This point is 10 pixels beyond, more
    // than half the pen and the tolerance together.
    QTest::newRow("past the line's end") << QPointF(330, 90) << -1;
    QTest::newRow("rectangle edge") << QPointF(160, 130) << 1; // page (30, 40)
    // This is page (60, 50), well within the box from (30, 40) to (90, 60). A rectangle is hit on
    // its outline only, so that what lies inside it stays within reach of a click.
    QTest::newRow("inside rectangle") << QPointF(220, 150) << -1;
    // This is page (100, 100). Unlike a rectangle, a note is hit anywhere on its area.
    QTest::newRow("inside note") << QPointF(300, 250) << 3;
    // Page (3, 4.25) gives 3 × 2 + 100 = 106 and 4.25 × 2 + 50 = 58.5, the middle point of the
    // stroke.
    QTest::newRow("free line vertex") << QPointF(106, 58.5) << 2;
    QTest::newRow("nowhere") << QPointF(900, 900) << -1;
}

void TestAnnContainer::hitTest()
{
    QFETCH(QPointF, window);
    QFETCH(int, expected);
    CAnnContainer layer;
    // The order of these four calls fixes the indices 0 to 3 that the table expects; a new object
    // belongs at the end.
    layer.AddLine(QPointF(10, 20), QPointF(110, 20), kGreen, 2);
    layer.AddRectangle(QPointF(30, 40), QPointF(90, 60), kBlue, 2);
    layer.AddFreeLine({QPointF(1, 2), QPointF(3, 4.25), QPointF(5, 6)}, kRed, 1);
    layer.AddNote(QPointF(50, 80), QPointF(150, 130), "x", kGreen, 1);
    layer.SetScale(2, 2);
    layer.SetOffset(100, 50);
    QCOMPARE(layer.HitTest(window), expected);
}

void TestAnnContainer::moveSelectDelete()
{
    CAnnContainer layer;
    layer.AddLine(QPointF(0, 0), QPointF(10, 0), kGreen, 2);
    layer.AddLine(QPointF(0, 0), QPointF(10, 0), kRed, 2); // on top of the first
    layer.AddRectangle(QPointF(20, 20), QPointF(40, 40), kBlue, 1);
    QCOMPARE(layer.HitTest(QPointF(5, 0)), 1); // the topmost wins

    layer.SetSelected(1);
    QVERIFY(layer.MoveObject(1, 0, 100));
    QCOMPARE(layer.Object(1)->Points(), QList<QPointF>({QPointF(0, 100), QPointF(10, 100)}));
    // With the red line moved away, the same click reaches the green line beneath it.
    QCOMPARE(layer.HitTest(QPointF(5, 0)), 0);
    QCOMPARE(layer.HitTest(QPointF(5, 100)), 1);

    // Deleting before the selection keeps the same object selected.
    QVERIFY(layer.RemoveObject(0));
    QCOMPARE(layer.Count(), 2);
    // The indices above a removed object drop by one, so the selection has to go from 1 to 0 to
    // stay on the red line.
    QCOMPARE(layer.Selected(), 0);
    QCOMPARE(layer.Object(0)->Color(), kRed);
    QVERIFY(layer.RemoveObject(0));
    // Removing the selected object clears the selection; it does not pass to the rectangle, which
    // takes over index 0.
    QCOMPARE(layer.Selected(), -1);
    QCOMPARE(layer.Object(0)->GetKind(), CAnnObject::Rectangle);

    // An index out of range is refused without changing anything. Selecting one selects nothing,
    // and asking for one gives a null pointer, which callers have to expect.
    QVERIFY(!layer.RemoveObject(5));
    QVERIFY(!layer.RemoveObject(-1));
    QVERIFY(!layer.MoveObject(3, 1, 1));
    layer.SetSelected(7);
    QCOMPARE(layer.Selected(), -1);
    QCOMPARE(layer.Object(9), nullptr);
    QCOMPARE(layer.Count(), 1);
}

void TestAnnContainer::noteText()
{
    CAnnContainer layer;
    const int note = layer.AddNote(QPointF(0, 0), QPointF(50, 50), "old", kGreen, 1);
    const int line = layer.AddLine(QPointF(0, 0), QPointF(5, 5), kGreen, 1);
    // An XML parser turns "\r\n" and a lone "\r" into "\n", and XML 1.0 has no way to hold the
    // character \x01. Cleaning the text when it is set keeps memory and file the same.
    QVERIFY(layer.SetNoteText(note, "第一行\r\n第二行\rdrei\x01"));
    // Line breaks read back as "\n" and control characters are dropped, so the stored text is the
    // text in memory.
    QCOMPARE(layer.Object(note)->Text(), QString("第一行\n第二行\ndrei"));
    // Only a note takes text. Other kinds refuse it and keep their text empty.
    QVERIFY(!layer.SetNoteText(line, "x"));
    QVERIFY(layer.Object(line)->Text().isEmpty());
    // Text one character over the limit is refused and not cut, so the note keeps what it had, as
    // the loaded copy below shows.
    QVERIFY(!layer.SetNoteText(note, QString(CAnnObject::kMaxTextLength + 1, 'x')));

    std::unique_ptr<CAnnContainer> loaded = CAnnContainer::LoadFromMemory(Saved(layer));
    QVERIFY(loaded);
    QCOMPARE(loaded->Object(note)->Text(), QString("第一行\n第二行\ndrei"));
    // Text made of spaces only is easily dropped by an XML reader as mere layout, so it gets a
    // check of its own.
    QVERIFY(layer.SetNoteText(note, "   "));
    loaded = CAnnContainer::LoadFromMemory(Saved(layer));
    QCOMPARE(loaded->Object(note)->Text(), QString("   "));
}

void TestAnnContainer::boundsCoverObjects()
{
    CAnnContainer layer;
    layer.SetScale(2, 2);
    layer.SetOffset(10, 10);
    // With no objects both calls give a null rectangle, and index 0 is already out of range.
    QCOMPARE(layer.ObjectBounds(0), QRect());
    QCOMPARE(layer.Bounds(), QRect());
    layer.AddLine(QPointF(0, 0), QPointF(50, 0), kGreen, 4);
    layer.AddNote(QPointF(100, 100), QPointF(150, 120), "text", kGreen, 1);
    // What is painted to mark the selection has to lie within the bounds too, or traces of it
    // would stay on the screen when only the bounds are repainted.
    layer.SetSelected(0);

    // Paint everything, then check that nothing was painted outside the bounds.
    QImage image = Canvas(400, 300);
    {
        QPainter painter(&image);
        layer.Paint(painter, image.rect());
    }
    const QRect all = layer.Bounds();
    QCOMPARE(all, layer.ObjectBounds(0) | layer.ObjectBounds(1));
    // The line's ends (0, 0) and (50, 0) are at (10, 10) and (110, 10) in the window: the bounds
    // are in window pixels, not in page units.
    QVERIFY(layer.ObjectBounds(0).contains(QPoint(10, 10)));
    QVERIFY(layer.ObjectBounds(0).contains(QPoint(110, 10)));
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
            {
                ++painted;
                QVERIFY2(all.contains(x, y), qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
    // Without this the loop above would pass on a canvas where nothing was painted at all.
    QVERIFY(painted > 0);

    // After a move the old and the new bounds together are what needs repainting.
    const QRect before = layer.ObjectBounds(1);
    QVERIFY(layer.MoveObject(1, 10, 0));
    // The move is given in page units, so 10 of them at scale 2 shift the window bounds by exactly
    // 20 pixels and leave their size alone.
    QCOMPARE(layer.ObjectBounds(1), before.translated(20, 0));
}

void TestAnnContainer::drawingWithTheMouse()
{
    CAnnContainer layer;
    // A stroke may begin with a single point, as it does when the button goes down; the mouse then
    // adds the others one at a time.
    const int free = layer.AddFreeLine({QPointF(1, 1)}, kGreen, 2);
    // 2.0001 × 256 is about 512.03, which rounds to 512 and gives back exactly 2.
    QVERIFY(layer.AppendPoint(free, QPointF(2.0001, 3)));
    QVERIFY(layer.AppendPoint(free, QPointF(4, 4)));
    // Points are rounded to 1/256 pixel.
    QCOMPARE(layer.Object(free)->Points(),
             QList<QPointF>({QPointF(1, 1), QPointF(2, 3), QPointF(4, 4)}));
    // A box starts with no size, both corners on the point of the press, and must be accepted so
    // that the drag can pull its last corner along.
    const int rect = layer.AddRectangle(QPointF(10, 10), QPointF(10, 10), kGreen, 2);
    // The corner may be dragged above or to the left of the first one. The points are kept as
    // drawn, here with y going from 10 to 5, and not put in order.
    QVERIFY(layer.SetLastPoint(rect, QPointF(30, 5)));
    QCOMPARE(layer.Object(rect)->Points(), QList<QPointF>({QPointF(10, 10), QPointF(30, 5)}));
    QVERIFY(!layer.AppendPoint(7, QPointF(0, 0)));
    QVERIFY(!layer.AppendPoint(free, QPointF(std::nan(""), 0)));
    // A turned box can no longer be dragged by its corner.
    QVERIFY(layer.Rotate(45, QPointF(0, 0)));
    QVERIFY(!layer.SetLastPoint(rect, QPointF(50, 50)));
}

void TestAnnContainer::addRefusesBadValues_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<double>("width");
    QTest::addColumn<bool>("accepted");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("ordinary") << QPointF(10, 10) << 2.0 << true;
    QTest::newRow("negative coordinates") << QPointF(-10, -5) << 5.0 << true;
    QTest::newRow("not a number") << QPointF(nan, 10) << 2.0 << false;
    QTest::newRow("infinite") << QPointF(10, inf) << 2.0 << false;
    // Finite, but past the range of coordinates that a layer accepts.
    QTest::newRow("far away") << QPointF(2e6, 0) << 2.0 << false;
    QTest::newRow("zero width") << QPointF(10, 10) << 0.0 << false;
    QTest::newRow("negative width") << QPointF(10, 10) << -1.0 << false;
    QTest::newRow("huge width") << QPointF(10, 10) << 1000.0 << false;
    QTest::newRow("width not a number") << QPointF(10, 10) << nan << false;
}

void TestAnnContainer::addRefusesBadValues()
{
    QFETCH(QPointF, point);
    QFETCH(double, width);
    QFETCH(bool, accepted);
    CAnnContainer layer;
    // An accepted object returns its index, so the four calls give 0, 1, 2 and 3. A refused one
    // gives -1 and adds nothing, which the count at the end confirms for all four kinds.
    const int expected = accepted ? 0 : -1;
    QCOMPARE(layer.AddLine(QPointF(0, 0), point, kGreen, width), expected);
    QCOMPARE(layer.AddFreeLine({QPointF(0, 0), point}, kGreen, width), accepted ? 1 : -1);
    QCOMPARE(layer.AddRectangle(point, QPointF(0, 0), kGreen, width), accepted ? 2 : -1);
    QCOMPARE(layer.AddNote(point, QPointF(0, 0), "t", kGreen, width), accepted ? 3 : -1);
    QCOMPARE(layer.Count(), accepted ? 4 : 0);
}

void TestAnnContainer::garbageGivesNull_data()
{
    QTest::addColumn<QByteArray>("data");
    const QByteArray valid = Saved(SampleLayer());
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("zero byte") << QByteArray(1, '\0');
    // The length is given because the data holds zero bytes; without it the array would end at the
    // first of them.
    QTest::newRow("binary") << QByteArray("PK\x03\x04\x14\x00\x00\x00\xff\xfe", 10);
    QTest::newRow("text") << QByteArray("just some words");
    QTest::newRow("truncated") << valid.left(valid.size() / 2);
    QTest::newRow("other root") << QByteArray("<BookMark Version=\"1.0\"/>");
    QTest::newRow("no version") << QByteArray("<Annotations><Line/></Annotations>");
    // The object inside is valid, so only the version can be the reason for the refusal.
    QTest::newRow("newer version") << Document("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" "
                                               "Y1=\"0\" X2=\"1\" Y2=\"1\"/>",
                                               "2.0");
    QTest::newRow("unclosed") << QByteArray("<Annotations Version=\"1.0\"><Line ");
    // The spaces alone reach the limit and the root element takes the document past it. Its XML is
    // well formed, so it is the size that counts here.
    QTest::newRow("over the size cap")
        << Document(QByteArray(CAnnContainer::kMaxDocumentBytes, ' '));
}

void TestAnnContainer::garbageGivesNull()
{
    QFETCH(QByteArray, data);
    QVERIFY(!CAnnContainer::LoadFromMemory(data));
}

void TestAnnContainer::everyTruncationIsSafe()
{
    const QByteArray valid = Saved(SampleLayer());
    // Cuts the document at each length from 0 up, so breaks within tags, attribute values,
    // entities and multi-byte characters are all met. With n = size - 1 only the last line break
    // is gone.
    for (qsizetype n = 0; n < valid.size(); ++n)
    {
        std::unique_ptr<CAnnContainer> loaded = CAnnContainer::LoadFromMemory(valid.left(n));
        // Only a cut inside the final line break can leave a well-formed document.
        QVERIFY2(!loaded || n >= valid.size() - 1, qPrintable(QString::number(n)));
    }
    QVERIFY(CAnnContainer::LoadFromMemory(valid));
}

// Each row is well-formed XML with one faulty object, or one of unknown kind. The loader must drop
// that object alone, where garbageGivesNull() expects the whole document to be refused.
void TestAnnContainer::skipsBadObjects_data()
{
    QTest::addColumn<QByteArray>("bad");
    QTest::newRow("not a number") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"nan\" "
                                                "Y1=\"0\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("infinite") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" "
                                            "Y1=\"inf\" X2=\"1\" Y2=\"1\"/>");
    // This parses as a finite number, so a check for infinity would let it pass; the range of
    // coordinates has to stop it.
    QTest::newRow("exponent huge") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" "
                                                 "Y1=\"1e300\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("far away") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" "
                                            "Y1=\"5000000\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("missing end") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" "
                                               "Y1=\"0\" X2=\"1\"/>");
    QTest::newRow("trailing junk") << QByteArray("<Line Color=\"#00FF00\" Width=\"1\" X1=\"0x\" "
                                                 "Y1=\"0\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("bad colour") << QByteArray("<Line Color=\"green\" Width=\"1\" X1=\"0\" "
                                              "Y1=\"0\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("zero width") << QByteArray("<Line Color=\"#00FF00\" Width=\"0\" X1=\"0\" "
                                              "Y1=\"0\" X2=\"1\" Y2=\"1\"/>");
    // A missing Angle is not read as 0: the box is dropped, just as a line without its end point
    // is.
    QTest::newRow("box without angle") << QByteArray("<Rectangle Color=\"#00FF00\" Width=\"1\" "
                                                     "X1=\"0\" Y1=\"0\" X2=\"1\" Y2=\"1\"/>");
    QTest::newRow("empty points") << QByteArray(
        "<FreeLine Color=\"#00FF00\" Width=\"1\" Points=\"\"/>");
    QTest::newRow("odd points") << QByteArray(
        "<FreeLine Color=\"#00FF00\" Width=\"1\" Points=\"1,2 3\"/>");
    QTest::newRow("double space") << QByteArray("<FreeLine Color=\"#00FF00\" Width=\"1\" "
                                                "Points=\"1,2  3,4\"/>");
    // One point here and kMaxPoints more from the loop make a stroke that is exactly one over the
    // limit.
    QByteArray many = "<FreeLine Color=\"#00FF00\" Width=\"1\" Points=\"0,0";
    for (int i = 0; i < CAnnObject::kMaxPoints; ++i)
        many += " 1,1";
    QTest::newRow("too many points") << many + "\"/>";
    QTest::newRow("unknown kind") << QByteArray("<Ellipse Color=\"#00FF00\" Width=\"1\"/>");
}

void TestAnnContainer::skipsBadObjects()
{
    QFETCH(QByteArray, bad);
    const QByteArray good =
        "<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" Y1=\"0\" X2=\"1\" Y2=\"1\"/>";
    // The bad object stands between two good ones, so a count of 2 shows that the loader went on
    // behind it and did not stop there.
    std::unique_ptr<CAnnContainer> loaded =
        CAnnContainer::LoadFromMemory(Document(good + bad + good));
    QVERIFY(loaded);
    QCOMPARE(loaded->Count(), 2);
    QCOMPARE(loaded->Object(1)->Points(), QList<QPointF>({QPointF(0, 0), QPointF(1, 1)}));
}

void TestAnnContainer::capsObjectCount()
{
    QByteArray objects;
    const QByteArray line =
        "<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" Y1=\"0\" X2=\"1\" Y2=\"1\"/>";
    for (int i = 0; i < CAnnContainer::kMaxObjects + 5; ++i)
        objects += line;
    std::unique_ptr<CAnnContainer> loaded = CAnnContainer::LoadFromMemory(Document(objects));
    QVERIFY(loaded);
    QCOMPARE(loaded->Count(), CAnnContainer::kMaxObjects);
    // The limit on objects holds for drawing as well as for loading: a full layer answers with -1.
    QCOMPARE(loaded->AddLine(QPointF(0, 0), QPointF(1, 1), kGreen, 1), -1);
}

namespace
{
// The remainders keep the coordinates between 0 and 999, so no stroke is dropped for its range,
// and l makes the strokes differ. Points are separated by exactly one space, as a double one would
// get the stroke refused.
QByteArray FreeLines(int lines, int points)
{
    QByteArray objects;
    for (int l = 0; l < lines; ++l)
    {
        objects += "<FreeLine Color=\"#FF0000\" Width=\"2\" Points=\"";
        for (int i = 0; i < points; ++i)
        {
            if (i > 0)
                objects += ' ';
            objects += QByteArray::number(i % 1000) + ',' + QByteArray::number((i * 7 + l) % 1000);
        }
        objects += "\"/>";
    }
    return objects;
}
} // namespace

void TestAnnContainer::hugeLayersLoadBounded_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("loaded");
    // Each of these strokes is over the limit for a single stroke, so all of them are dropped
    // whole and none is shortened to fit.
    QTest::newRow("40 strokes of 65,536 points") << 40 << 65536 << 0;
    // Here each stroke is allowed, but all 40 together are not, so loading keeps as many as fit.
    // The line in front takes two points as well, so the plain division is right only while it
    // leaves at least 2 over; keep that in mind when changing either limit.
    QTest::newRow("strokes at the bound, past the layer's") << 40 << CAnnObject::kMaxPoints
                                                           << int(CAnnContainer::kMaxTotalPoints / CAnnObject::kMaxPoints);
}

void TestAnnContainer::hugeLayersLoadBounded()
{
    QFETCH(int, lines);
    QFETCH(int, points);
    QFETCH(int, loaded);
    const QByteArray line = "<Line Color=\"#00FF00\" Width=\"1\" X1=\"0\" Y1=\"0\" X2=\"1\" Y2=\"1\"/>";
    // One line goes before the strokes and one after them, to show that an oversized stroke
    // disturbs neither.
    const std::unique_ptr<CAnnContainer> layer =
        CAnnContainer::LoadFromMemory(Document(line + FreeLines(lines, points) + line));
    QVERIFY(layer);
    // Whatever a package holds, a page's layer stays small enough to paint at every repaint.
    QVERIFY(layer->TotalPoints() <= 100000);
    // Counts the points anew from the objects, so that the total the layer reports is checked and
    // not just believed.
    qsizetype total = 0;
    int strokes = 0;
    for (int i = 0; i < layer->Count(); ++i)
    {
        QVERIFY(layer->Object(i)->Points().size() <= CAnnObject::kMaxPoints);
        total += layer->Object(i)->Points().size();
        strokes += layer->Object(i)->GetKind() == CAnnObject::FreeLine;
    }
    QCOMPARE(total, layer->TotalPoints());
    QCOMPARE(strokes, loaded);
    QCOMPARE(layer->Object(0)->GetKind(), CAnnObject::Line);
    // What fits still loads after what did not; a full layer takes no more.
    QCOMPARE(layer->Count(), loaded + (layer->TotalPoints() + 2 <= CAnnContainer::kMaxTotalPoints ? 2 : 1));
}

void TestAnnContainer::keptStrokeFollowsEdits()
{
    CAnnContainer layer;
    const int index = layer.AddFreeLine({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10)}, kRed, 6);
    // This reference is held through all the edits below, so they have to change the object in
    // place; replacing it in the layer would leave the reference dangling.
    const CAnnObject& stroke = *layer.Object(index);
    const auto same = [&stroke] {
        const QPainterPath& path = stroke.StrokePath();
        // A path of one move and straight lines has one element for each point. Curves would add
        // elements and break this comparison.
        if (path.elementCount() != stroke.Points().size())
            return false;
        for (int i = 0; i < path.elementCount(); ++i)
            if (QPointF(path.elementAt(i)) != stroke.Points()[i])
                return false;
        return true;
    };
    // Asks for the path before the first edit, so that a path which is kept and not renewed shows
    // up after the next change.
    QVERIFY(same());
    QVERIFY(layer.AppendPoint(index, QPointF(20, 15)));
    QVERIFY(same());
    QVERIFY(layer.SetLastPoint(index, QPointF(25, 5)));
    QVERIFY(same());
    QVERIFY(layer.MoveObject(index, 3.5, -2));
    QVERIFY(same());
    QVERIFY(layer.Rotate(90, QPointF(50, 50)));
    QVERIFY(same());
    QVERIFY(layer.Move(1, 1));
    QVERIFY(same());
    // Painting after the edits draws where the points are now.
    QImage image = Canvas(200, 200);
    QPainter painter(&image);
    layer.Paint(painter, image.rect());
    // Ends the painter by hand, because it shares its scope with the pixel check that follows.
    painter.end();
    // The last point goes from (25, 5) to (28.5, 3) by the move, to (97, 28.5) by the turn and to
    // (98, 29.5) by the last move. toPoint() rounds that to (98, 30), still within the 6 wide pen.
    const QPointF end = stroke.Points().last();
    QCOMPARE(image.pixel(end.toPoint()), kRed);
    // The bounds have to follow the edits as the path does; bounds kept from before would no
    // longer hold the points.
    const QRectF bounds = stroke.PageBounds();
    for (const QPointF& p : stroke.Points())
        QVERIFY(bounds.contains(p));
}

QTEST_MAIN(TestAnnContainer)
#include "tst_anncontainer.moc"
