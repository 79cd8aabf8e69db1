/*
 * Keeps the selection, underline marks and find hit of a PDF page in text space, the pixel grid of
 * the rendering that the characters follow, and draws them over the page. Reset starts a new page
 * at scale 1, and Rescale carries the rectangles and the anchor over when a rendering of another
 * scale is adopted. A drag runs from Press through Move to Release, which reads the selected text
 * or stores the marks; the copy and bookmark commands then work from that saved text. Move,
 * Release and ExtendContextMenu take the page lock themselves, while Draw takes none.
 */
#include "view/CPdfTextSelection.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <cmath>

#include "book/CBook.h"
#include "view/CShownPage.h"
#include "book/platform/CPagewrightImage.h"
#include "kit/CommandIds.h"
#include "store/CPdfMarkStore.h"
#include "view/CPageContext.h"

namespace
{
int Round(double v)
{
    // Halves go up for coordinates from zero on: 2.5 becomes 3 and 2.4 becomes 2.
    return static_cast<int>(std::trunc(v + 0.5));
}

// The page's characters at the book's text scale. wait: taken from the page now when they are
// not there yet; otherwise null until a worker has taken them.
CPageCharList* CharsOf(CBook& book, bool wait)
{
    return wait ? book.GetCharList() : book.ReadyCharList();
}

// A text-space box (inclusive) in unturned page coordinates.
QRectF Shown(const QRect& box, double fx, double fy)
{
    // QRect counts both edge pixels in width(), so a box from 10 to 19 is 10 wide and at factor 2
    // covers 20 up to 40, with no pixel lost at the right or bottom.
    return QRectF(box.left() * fx, box.top() * fy, (box.width()) * fx, (box.height()) * fy);
}

// The quarter turns of the page mapped onto its rectangle, as the page view draws it.
QTransform PageTransform(const QRect& dest, int rotation)
{
    // The far edges are left plus width and top plus height because QRect::right() and bottom()
    // lie one pixel short of them.
    const qreal l = dest.left(), t = dest.top(), r = dest.left() + dest.width(), b = dest.top() + dest.height();
    // Negative turns are brought into 0..3 first, so -1 becomes 3. With one turn, the unturned
    // point (x, y) lands at (r - y, t + x).
    switch (((rotation % 4) + 4) % 4)
    {
    case 1: return QTransform(0, 1, -1, 0, r, t);
    case 2: return QTransform(-1, 0, 0, -1, r, b);
    case 3: return QTransform(0, -1, 1, 0, l, b);
    default: return QTransform(1, 0, 0, 1, l, t);
    }
}
} // namespace

void CPdfTextSelection::SetSpace(float scale, QSize size)
{
    m_scale = scale;
    m_size = size;
}

void CPdfTextSelection::Reset(QSize size)
{
    // The selected text is not cleared here, only the rectangles, so code that needs a selection
    // on the present page must test m_rcSelect too.
    m_rcSelect = m_rcMark = QRect();
    m_dragging = false;
    SetSpace(1.0f, size);
}

void CPdfTextSelection::Rescale(double k, QSize size)
{
    // k is the new scale over the old one. The edge just past the box is scaled and then stepped
    // back by one, so touching boxes still touch: at k 1.5 a box from 10 to 19 becomes 15 to 29,
    // and its width goes from 10 to 15.
    const auto rescale = [k](QRect& r)
    {
        if (!r.isEmpty())
            r = QRect(QPoint(Round(r.left() * k), Round(r.top() * k)),
                      QPoint(Round((r.right() + 1) * k) - 1, Round((r.bottom() + 1) * k) - 1));
    };
    rescale(m_rcSelect);
    rescale(m_rcMark);
    // The anchor moves along as well, so a drag in progress goes on from the same spot on the page
    // when a new rendering arrives in the middle of it.
    m_anchor = QPoint(Round(m_anchor.x() * k), Round(m_anchor.y() * k));
    SetSpace(float(m_scale * k), size);
}

// ---- drawing ----

void CPdfTextSelection::Draw(CPageContext& page, QPainter& p, QSize unturned)
{
    // An empty text space would make the scale factors below divide by zero.
    if (m_size.isEmpty())
        return;
    // The pen is as wide at every scale as the page is shown at.
    if (page.Book().HasTextLayer())
        WalkMarks(page, &p, unturned, float(unturned.width()) / m_size.width() * m_scale);
    if (!m_hitEntry.isEmpty())
        DrawFindHit(page, p, unturned);
    if (page.Tool() == TOOL_SELECT && !m_rcSelect.isEmpty())
        DrawSelection(page, p, unturned);
}

void CPdfTextSelection::CheckMarks(CPageContext& page)
{
    // Without a painter the walk takes the characters at once if need be and only records which
    // marks cover text.
    WalkMarks(page, nullptr, m_size, m_scale);
}

// The last argument is the scale shown against the page at 96 dpi. A text space 1200 wide at scale
// 1.5, shown 1600 wide, gives 1600 / 1200 * 1.5 = 2.
void CPdfTextSelection::WalkMarks(CPageContext& page, QPainter* painter, QSize unturned, float shownScale)
{
    CPdfMarkStore* store = page.Book().PageMarks();
    if (!store || store->Items().isEmpty() || m_size.isEmpty())
        return;
    // A paint does not wait for the characters: until they are there the marks are not drawn,
    // and nothing is told about what they cover. A stored mark waits for them.
    CPageCharList* chars = CharsOf(page.Book(), !painter);
    if (!chars)
        return;
    const double fx = double(unturned.width()) / m_size.width();
    const double fy = double(unturned.height()) / m_size.height();
    for (qsizetype i = 0; i < store->Items().size(); ++i)
    {
        const CPdfMark mark = store->Items()[i];
        // The size is a divisor below, so a mark without a positive one is passed over and its
        // covers-text state stays as it was.
        if (mark.size <= 0)
            continue;
        // The mark at the scale of the text space.
        const double k = double(m_scale) * 1000000.0 / mark.size;
        // A mark keeps the pixels of the scale it was made at. Made at 1.5 (size 1500000) and
        // walked at scale 2, k is 1.333 and a left edge of 90 becomes 120. The right and bottom
        // limits are exclusive.
        const QVector<CPageCharList::Run> runs =
            chars->RunsIn(Round(mark.left * k), Round(mark.top * k), Round((mark.left + mark.width) * k),
                          Round((mark.top + mark.height) * k));
        store->SetCoversText(i, runs.isEmpty() ? 0 : 1);
        if (!painter || runs.isEmpty())
            continue;
        // Marks hold red in the lowest byte and blue in the third, the reverse of QRgb, so the
        // bytes are taken apart by hand. AddMarkFromDrag packs them in the same order.
        QPen pen(QColor(mark.color & 0xFF, (mark.color >> 8) & 0xFF, (mark.color >> 16) & 0xFF));
        // The stored width belongs to the mark's own scale: 3 at size 1500000, shown at scale 2,
        // is drawn 4 wide. It never goes below one pixel.
        pen.setWidthF(std::max(1.0, mark.pen * double(shownScale) * 1000000.0 / mark.size));
        pen.setCapStyle(Qt::FlatCap);
        painter->setPen(pen);
        // Along the foot of the glyphs, whichever way the line runs.
        for (const CPageCharList::Run& run : runs)
            painter->drawLine(CPageCharList::Underline(Shown(run.box, fx, fy), run.dir));
    }
}

void CPdfTextSelection::DrawSelection(CPageContext& page, QPainter& p, QSize unturned)
{
    CPageCharList* chars = CharsOf(page.Book(), false);
    if (!chars)
        return;
    const double fx = double(unturned.width()) / m_size.width();
    const double fy = double(unturned.height()) / m_size.height();
    // One box along each run of a line; lines set close overlap, so the boxes are united first
    // (an XOR drawn twice would take the highlight off again).
    QRegion region;
    for (const CPageCharList::Run& run : chars->RunsIn(m_rcSelect.left(), m_rcSelect.top(), m_rcSelect.right() + 1,
                                                       m_rcSelect.bottom() + 1))
        region += Shown(run.box, fx, fy).toAlignedRect();
    // White paper shows the drawing colour.
    const QRgb colour = page.AnnotationColor();
    // The brush is the inverse because XOR with white inverts it: for red (255, 0, 0) the brush is
    // (0, 255, 255), and white paper turns red.
    const QColor brush(255 - qRed(colour), 255 - qGreen(colour), 255 - qBlue(colour));
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(Qt::NoPen);
    for (const QRect& r : region)
        p.fillRect(r, brush);
    p.restore();
}

void CPdfTextSelection::SetFindHit(const QString& entry, int first, int count)
{
    m_hitEntry = entry;
    m_hitFirst = first;
    m_hitCount = count;
    // Each new hit may scroll the page once; DrawFindHit clears this on the first paint that has
    // the hit's characters and the page shown.
    m_hitScrollDue = !entry.isEmpty() && count > 0;
}

void CPdfTextSelection::DrawFindHit(CPageContext& page, QPainter& p, QSize unturned)
{
    CPageCharList* chars = CharsOf(page.Book(), false);
    // The page on display, not the one the reader has moved to while it is on its way.
    if (!chars || page.ShownEntry() != m_hitEntry)
        return;
    const double fx = double(unturned.width()) / m_size.width();
    const double fy = double(unturned.height()) / m_size.height();
    const QVector<PDFCHAR>& list = chars->Chars();
    QRectF hit;
    p.save();
    // Multiplying tints the paper but leaves dark glyphs dark, so the hit stays readable.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    // The range is also held to the list's end, as a hit may reach past the characters this page
    // has.
    for (int i = m_hitFirst; i < m_hitFirst + m_hitCount && i < list.size(); ++i)
    {
        const PDFCHAR& c = list[i];
        const QRectF box(c.left * fx, c.top * fy, (c.right - c.left) * fx, (c.bottom - c.top) * fy);
        p.fillRect(box, QColor(0xFF, 0xE0, 0x40));
        hit |= box;
    }
    p.restore();
    if (!m_hitScrollDue || hit.isEmpty() || !page.Shown().pageShown)
        return;
    // The hit's first paint: where it is not wholly in view, the page scrolls to centre it
    // (after this paint, which then comes again).
    m_hitScrollDue = false;
    // The hit was gathered in unturned page coordinates; the canvas test needs it turned and moved
    // to where the page lies.
    const QRect onCanvas = PageTransform(page.PageRect(), page.Rotation()).mapRect(hit).toAlignedRect();
    const QRect client = page.Canvas()->rect();
    if (client.contains(onCanvas))
        return;
    const QPoint delta = onCanvas.center() - client.center();
    QPointer<QWidget> canvas = page.Canvas();
    CPageContext* context = &page;
    // The call is queued, so the canvas may be gone by the time it runs. The raw context pointer
    // is used only while the canvas exists and must therefore live at least as long.
    QMetaObject::invokeMethod(
        canvas,
        [canvas, context, delta]
        {
            if (canvas)
                context->ScrollBy(delta);
        },
        Qt::QueuedConnection);
}

// ---- mouse ----

QPoint CPdfTextSelection::TextPoint(CPageContext& page, QPoint canvas) const
{
    // Page rotation is not taken into account here. For drags this holds because CPdfBookView
    // passes usable as false to Press on a turned page.
    const QRect dest = page.PageRect();
    if (dest.isEmpty() || m_size.isEmpty())
        return {};
    const int pw = dest.width(), ph = dest.height();
    // The far edge itself is allowed, so a drag beyond the page can take in its last pixel;
    // TextRect treats that value as exclusive. With a page 500 wide over a text space of 1000, an
    // offset of 250 gives 500.
    const int xr = std::clamp(canvas.x() - dest.left(), 0, pw);
    const int yr = std::clamp(canvas.y() - dest.top(), 0, ph);
    return QPoint(static_cast<int>(xr * double(m_size.width()) / pw + 0.5),
                  static_cast<int>(yr * double(m_size.height()) / ph + 0.5));
}

QRect CPdfTextSelection::TextRect(QPoint a, QPoint b) const
{
    const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
    const int t = std::min(a.y(), b.y()), bt = std::max(a.y(), b.y());
    // A click, or a drag straight along one axis, encloses nothing and gives an empty rectangle.
    if (l == r || t == bt)
        return {};
    return QRect(QPoint(l, t), QPoint(r - 1, bt - 1));
}

bool CPdfTextSelection::Press(CPageContext& page, QPoint canvas, bool usable)
{
    m_rcSelect = QRect();
    // The tool is remembered for the whole drag, so Move and Release act on the one it began with
    // even if another is chosen meanwhile.
    m_dragTool = page.Tool();
    m_dragging = usable && (m_dragTool == TOOL_SELECT || m_dragTool == TOOL_LINE);
    m_anchor = TextPoint(page, canvas);
    if (m_dragging && m_dragTool == TOOL_SELECT)
        page.Canvas()->update();
    return m_dragging;
}

void CPdfTextSelection::AddMarkFromDrag(CPageContext& page, QPoint canvas)
{
    m_rcMark = TextRect(m_anchor, TextPoint(page, canvas));
    CPdfMarkStore* store = page.Book().PageMarks();
    if (!store || m_rcMark.isEmpty())
        return;
    const QRect dest = page.PageRect();
    CPdfMark mark;
    mark.left = m_rcMark.left();
    mark.top = m_rcMark.top();
    mark.width = m_rcMark.width();
    mark.height = m_rcMark.height();
    // With the rendering at the size shown, a line width of 2 at scale 1.5 is stored as 3. The
    // lower bounds keep the pen visible and the divisor above zero.
    mark.pen = std::max(1, Round(page.LineWidth() * double(m_scale) * m_size.height() / std::max(1, dest.height())));
    const QRgb c = page.AnnotationColor();
    mark.color = qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
    // The scale is kept in millionths, 1.5 as 1500000, which lets WalkMarks bring the mark to any
    // later text space.
    mark.size = static_cast<int>(m_scale * 1000000.0f);
    store->AddMark(mark);
}

void CPdfTextSelection::Move(CPageContext& page, QPoint canvas)
{
    if (!m_dragging)
        return;
    QMutexLocker lock(&page.Book().PageLock());
    if (m_dragTool == TOOL_SELECT)
        m_rcSelect = TextRect(m_anchor, TextPoint(page, canvas));
    else
        AddMarkFromDrag(page, canvas);
    page.Canvas()->update();
}

void CPdfTextSelection::Release(CPageContext& page, QPoint canvas)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    CBook& book = page.Book();
    bool marked = false;
    {
        QMutexLocker lock(&book.PageLock());
        if (m_dragTool == TOOL_SELECT)
        {
            m_rcSelect = TextRect(m_anchor, TextPoint(page, canvas));
            // The text is read once, when the drag ends, as Move updates only the rectangle.
            // Clearing it first means an empty drag leaves nothing to copy.
            m_strSelText.clear();
            if (!m_rcSelect.isEmpty())
                book.GetText(m_strSelText, m_rcSelect.left(), m_rcSelect.top(), m_rcSelect.right() + 1,
                             m_rcSelect.bottom() + 1);
        }
        else
        {
            AddMarkFromDrag(page, canvas);
            // Which marks cover text decides what is stored.
            CheckMarks(page);
            marked = true;
        }
    }
    // The save comes after CheckMarks has settled which marks cover text, and outside the page
    // lock's scope.
    if (marked)
        book.StorePdfMarksNow();
    page.Canvas()->update();
}

void CPdfTextSelection::ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint canvas)
{
    CBook& book = page.Book();
    QMutexLocker lock(&book.PageLock());
    const auto add = [&](const char* text, int id)
    {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
    };
    const bool inSelection = page.Tool() == TOOL_SELECT && m_rcSelect.contains(TextPoint(page, canvas));
    // Unlike a paint, the menu does not settle for characters that are still on their way: it
    // takes them now, so the entry for clearing marks can be decided.
    const CPageCharList* chars = book.GetCharList();
    const bool marks = book.HasTextLayer() && chars && chars->GetCount() > 0 && book.HasPdfMarks();
    if (inSelection || marks)
        menu.addSeparator();
    if (inSelection)
    {
        add("拷贝到剪贴板", ID_COPY_TEXT);
        add("取消选中", ID_UNCOPY);
        add("加入书签", ID_ADD_MARK);
    }
    if (marks)
        add("取消当前页下划线", ID_CLEAR_PAGE_MARKS);
}

// ---- commands ----

bool CPdfTextSelection::CopyAllowed(CPageContext& page)
{
    const std::shared_ptr<CPdfPageDocument> pdf = page.Book().PdfPage();
    // A book without a parsed PDF page has nothing to forbid copying, so it counts as allowed.
    if (!pdf || pdf->CopyAllowed())
        return true;
    page.Notice(QString::fromUtf8("此页不允许拷贝文字"));
    return false;
}

void CPdfTextSelection::OnCopy(CPageContext& page)
{
    // The text is tested first, so the notice about forbidden copying appears only when there was
    // something to copy.
    if (!m_strSelText.isEmpty() && CopyAllowed(page))
        QGuiApplication::clipboard()->setText(m_strSelText);
}

void CPdfTextSelection::OnUnCopy(CPageContext& page)
{
    m_strSelText.clear();
    m_rcSelect = m_rcMark = QRect();
    page.Canvas()->update();
}

void CPdfTextSelection::OnAddToMark(CPageContext& page)
{
    if (!m_strSelText.isEmpty() && CopyAllowed(page))
        page.AddBookMark(m_strSelText);
}

bool CPdfTextSelection::OnBookmarkFromSelection(CPageContext& page)
{
    // After a page change the old text can remain while the rectangle is empty; testing both keeps
    // it from naming a bookmark on the new page.
    if (m_strSelText.isEmpty() || m_rcSelect.isEmpty())
        return false;
    // Refused on a page that forbids copying; the bookmark is then named as any other.
    if (!CopyAllowed(page))
        return false;
    page.AddBookMark(m_strSelText);
    return true;
}
