#include "view/CPdfBookView.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QThreadPool>
#include <QTransform>
#include <QWidget>
#include <cmath>

#include "book/CBook.h"
#include "book/CLocalPdfBook.h"
#include "book/PageSlot.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPagewrightImage.h"
#include "kit/CommandIds.h"
#include "store/CPdfMarkStore.h"
#include "view/CNightMode.h"
#include "view/CPageContext.h"
#include "view/CImageBookView.h"
#include "view/CScaledPageCache.h"

namespace
{
int Quarter(int rotation)
{
    return ((rotation % 4) + 4) % 4;
}

// Maps the unturned page (0..size) onto dest, turned by quarter clockwise turns.
QTransform PageTransform(const QRect& dest, int quarter)
{
    const qreal l = dest.left(), t = dest.top(), r = dest.left() + dest.width(), b = dest.top() + dest.height();
    switch (quarter)
    {
    case 1: return QTransform(0, 1, -1, 0, r, t);
    case 2: return QTransform(-1, 0, 0, -1, r, b);
    case 3: return QTransform(0, -1, 1, 0, l, b);
    default: return QTransform(1, 0, 0, 1, l, t);
    }
}

int Round(double v)
{
    return static_cast<int>(std::trunc(v + 0.5));
}

// Runs of characters along a line: a character on the run's baseline beyond its right edge
// extends it; any other character ends it.
template <typename Draw> void BuildRuns(CPageCharList& chars, double fx, double fy, Draw draw)
{
    QRect c;
    QRect run;
    bool open = false;
    while (chars.NextInClip(c))
    {
        const QRect d(QPoint(Round(c.left() * fx), Round(c.top() * fy)),
                      QPoint(Round((c.right() + 1) * fx) - 1, Round((c.bottom() + 1) * fy) - 1));
        if (open && d.bottom() == run.bottom() && d.right() > run.right())
        {
            run.setRight(d.right());
            run.setTop(std::min(run.top(), d.top()));
            continue;
        }
        if (open)
            draw(run);
        run = d;
        open = true;
    }
    if (open)
        draw(run);
}
} // namespace

namespace
{
// The page's characters at the book's text scale. wait: taken from the page now when they are
// not there yet; otherwise null until a worker has taken them.
CPageCharList* CharsOf(CBook& book, bool wait)
{
    return wait ? book.GetCharList() : book.ReadyCharList();
}

// Whether the tools that need characters can work on the page: it has some (or they are still
// on their way) and it is not turned.
bool TextToolsUsable(CPageContext& page)
{
    const CPageCharList* chars = CharsOf(page.Book(), false);
    const bool pending = !chars && page.Book().PdfPage();
    return (pending || (chars && chars->GetCount() > 0)) && Quarter(page.Rotation()) == 0;
}
} // namespace

CPdfBookView::CPdfBookView() : m_alive(std::make_shared<CPdfBookView*>(this)) {}

QThreadPool* CPdfBookView::TextPool()
{
    // Not the global pool: Qt's painting spreads smooth scaling over that one and must never
    // wait behind a page's characters.
    static QThreadPool pool;
    return &pool;
}

CPdfBookView::~CPdfBookView() = default;

QSize CPdfBookView::PageSize(CPageContext& page)
{
    // The page at 96 dpi, whatever size its rendering is: the display image is the rendering at
    // the size shown, turned when the page is.
    const QImage& display = page.Slot().display;
    const std::shared_ptr<CPdfPageDocument> pdf = page.Book().PdfPage();
    if (!pdf || display.isNull())
        return display.size();
    const QSize size = pdf->PixelSize96();
    // Turned when the display's sides match the page's the other way round better.
    const auto misfit = [&](QSize s)
    { return std::abs(double(display.width()) / s.width() - double(display.height()) / s.height()); };
    return misfit(size.transposed()) < misfit(size) ? size.transposed() : size;
}

QSizeF CPdfBookView::PageDpi(CPageContext&)
{
    return QSizeF(96.0, 96.0); // the annotation layer measures the page at 96 dpi
}

void CPdfBookView::TurnPage(CPageContext& page, bool clockwise)
{
    QImage& display = page.Slot().display;
    display = display.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

void CPdfBookView::Forget()
{
    m_page.reset();
    m_rcSelect = m_rcMark = QRect();
    m_renderScale = 0.0f;
    m_renderKey = 0;
    m_renderWanted = false;
}

void CPdfBookView::OnSize(CPageContext& page)
{
    page.Canvas()->update();
}

float CPdfBookView::ScaleOf(CPageContext& page, QSize unturnedDest) const
{
    const QImage& display = page.Slot().display;
    const int width = Quarter(page.Rotation()) % 2 ? display.height() : display.width();
    return width > 0 ? float(unturnedDest.width()) / float(width) : 1.0f;
}

// ---- rendering ----

void CPdfBookView::Follow(CPageContext& page, QSize unturnedDest)
{
    CBook& book = page.Book();
    PageSlot& slot = page.Slot();
    const std::shared_ptr<CPdfPageDocument> current = book.PdfPage();
    // The same page brought again (display options; from the loader's cache it is the same
    // parsed document) brings its characters at the decoded scale again.
    const auto* pdfBook = dynamic_cast<const CLocalPdfBook*>(&book);
    const quint64 loads = pdfBook ? pdfBook->PageLoads() : 0;
    if (current != m_page || loads != m_pageLoads)
    {
        m_pageLoads = loads;
        m_page = current;
        m_rcSelect = m_rcMark = QRect();
        m_dragging = false;
        m_textScale = 1.0f;
        book.SetTextScale(1.0f);
        m_textSize = m_page ? m_page->PixelSize96() : QSize();
        m_renderScale = 0.0f;
        m_renderKey = 0;
        m_textAsked = false;
    }
    m_renderWanted = false;
    if (!m_page)
        return;
    if (!slot.render.isNull() && slot.render.cacheKey() != m_renderKey)
        AdoptRender(page);
    // The loader renders the page at the size it is shown at; until that comes, the rendering
    // there is drawn scaled.
    if (!unturnedDest.isEmpty() && slot.render.size() != unturnedDest)
    {
        m_renderWanted = true;
        page.RenderAt(unturnedDest);
    }
    // A worker takes the page's characters after its rendering, never on the way to it.
    if (!m_textAsked)
    {
        m_textAsked = true;
        if (!m_page->TextReady())
            TextPool()->start([take = TextTask(page)] { take(); });
    }
}

void CPdfBookView::AdoptRender(CPageContext& page)
{
    const QImage& render = page.Slot().render;
    const QSize size96 = m_page->PixelSize96();
    const float scale = size96.width() > 0 ? float(render.width()) / float(size96.width()) : 1.0f;
    // The text space moves to the rendering's scale: the selection and the anchor go with it.
    const double k = double(scale) / double(m_textScale);
    const auto rescale = [k](QRect& r)
    {
        if (!r.isEmpty())
            r = QRect(QPoint(Round(r.left() * k), Round(r.top() * k)),
                      QPoint(Round((r.right() + 1) * k) - 1, Round((r.bottom() + 1) * k) - 1));
    };
    rescale(m_rcSelect);
    rescale(m_rcMark);
    m_anchor = QPoint(Round(m_anchor.x() * k), Round(m_anchor.y() * k));
    // The characters follow the rendering's scale (scaled from the page's, never taken again).
    page.Book().SetTextScale(scale);
    m_textScale = m_renderScale = scale;
    m_textSize = render.size();
    m_renderKey = render.cacheKey();
}

CPageLoader::Finisher CPdfBookView::DisplayFinisher() const
{
    return &CPdfBookView::Finish;
}

void CPdfBookView::PrepareFinishing(const PageRequest& request)
{
    CImageBookView::PreparePaper(request.background);
}

void CPdfBookView::Finish(QImage& rendering, const PageRequest& request)
{
    if (rendering.isNull())
        return;
    if (request.options & PageRequest::FavourBlack)
        CScaledPageCache::FavourBlack(rendering);
    if (!request.background.isEmpty())
    {
        const QImage paper = CImageBookView::PaperAt(request.background, rendering.size());
        if (!paper.isNull())
            CScaledPageCache::Multiply(rendering, paper);
    }
    if (request.options & PageRequest::Night)
        CNightMode::Apply(rendering);
}

std::function<void()> CPdfBookView::TextTask(CPageContext& page)
{
    const std::weak_ptr<CPdfBookView*> alive = m_alive;
    const QPointer<QWidget> canvas = page.Canvas();
    CPageContext* context = &page;
    return [doc = m_page, alive, canvas, context]
    {
        if (!doc || doc->TextReady())
            return;
        doc->LoadText();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [doc, alive, canvas, context]
            {
                const std::shared_ptr<CPdfBookView*> view = alive.lock();
                if (view && canvas)
                    (*view)->TextArrived(*context, doc);
            },
            Qt::QueuedConnection);
    };
}

void CPdfBookView::TextArrived(CPageContext& page, const std::shared_ptr<CPdfPageDocument>& doc)
{
    if (doc != m_page)
        return;
    // The tools that need characters may now be on (or off, for a page without any), and the
    // marks are drawn along them.
    page.CommandStatesChanged();
    page.Canvas()->update();
}

void CPdfBookView::DrawPage(CPageContext& page, QPainter& painter)
{
    PageSlot& slot = page.Slot();
    const QRect dest = page.PageRect();
    const int quarter = Quarter(page.Rotation());
    const QSize unturned = quarter % 2 ? dest.size().transposed() : dest.size();
    Follow(page, unturned);
    const QRect visible = dest.intersected(page.Canvas()->rect());
    if (visible.isEmpty())
        return;
    // Drawn off screen first, so the XOR of the selection meets the page only. The buffer is
    // kept from paint to paint.
    if (m_area.size() != visible.size())
        m_area = QImage(visible.size(), QImage::Format_RGB32);
    QImage& area = m_area;
    QPainter p(&area);
    p.translate(-visible.topLeft());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!slot.render.isNull() && quarter == 0 && slot.render.size() == unturned)
    {
        // The sharp rendering at its size: a plain copy.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(visible.topLeft(), slot.render, visible.translated(-dest.topLeft()));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    else if (!slot.render.isNull())
    {
        area.fill(Qt::white);
        p.save();
        p.setTransform(PageTransform(dest, quarter), true);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(unturned)), slot.render);
        p.restore();
    }
    else
    {
        area.fill(Qt::white);
        p.drawImage(QRectF(dest), slot.display);
        if (page.Night())
        {
            // Until the sharp rendering (made for night) arrives.
            p.end();
            CNightMode::Apply(area);
            p.begin(&area);
            p.translate(-visible.topLeft());
        }
    }
    p.setTransform(PageTransform(dest, quarter), true);
    if (page.Book().HasTextLayer())
        WalkMarks(page, &p, unturned);
    if (!m_hitEntry.isEmpty())
        DrawFindHit(page, p, unturned);
    if (page.Tool() == TOOL_SELECT && !m_rcSelect.isEmpty())
        DrawSelection(page, p, unturned);
    p.end();
    painter.drawImage(visible.topLeft(), area);
}

void CPdfBookView::WalkMarks(CPageContext& page, QPainter* painter, QSize unturned)
{
    CPdfMarkStore* store = page.Slot().marks.get();
    if (!store || store->Items().isEmpty() || m_textSize.isEmpty())
        return;
    // A paint does not wait for the characters: until they are there the marks are not drawn,
    // and nothing is told about what they cover. A stored mark waits for them.
    CPageCharList* chars = CharsOf(page.Book(), !painter);
    if (!chars)
        return;
    if (unturned.isEmpty())
        unturned = m_textSize;
    const double fx = double(unturned.width()) / m_textSize.width();
    const double fy = double(unturned.height()) / m_textSize.height();
    const float scale = painter ? ScaleOf(page, unturned) : m_textScale;
    for (qsizetype i = 0; i < store->Items().size(); ++i)
    {
        const CPdfMark mark = store->Items()[i];
        if (mark.size <= 0)
            continue;
        // The mark at the scale of the text space.
        const double k = double(m_textScale) * 1000000.0 / mark.size;
        const int left = Round(mark.left * k), top = Round(mark.top * k);
        chars->SetClip(left, top, Round((mark.left + mark.width) * k), Round((mark.top + mark.height) * k));
        bool found = false;
        const double penWidth = std::max(1.0, mark.pen * double(scale) * 1000000.0 / mark.size);
        QPen pen(QColor(mark.color & 0xFF,
                        (mark.color >> 8) & 0xFF, (mark.color >> 16) & 0xFF));
        pen.setWidthF(penWidth);
        pen.setCapStyle(Qt::FlatCap);
        BuildRuns(*chars, fx, fy,
                  [&](const QRect& run)
                  {
                      found = true;
                      if (!painter)
                          return;
                      painter->setPen(pen);
                      painter->drawLine(QPointF(run.left(), run.bottom() + 1), QPointF(run.right() + 1, run.bottom() + 1));
                  });
        store->SetCoversText(i, found ? 1 : 0);
    }
}

void CPdfBookView::DrawSelection(CPageContext& page, QPainter& p, QSize unturned)
{
    CPageCharList* chars = CharsOf(page.Book(), false);
    if (!chars || m_textSize.isEmpty())
        return;
    const double fx = double(unturned.width()) / m_textSize.width();
    const double fy = double(unturned.height()) / m_textSize.height();
    chars->SetClip(m_rcSelect.left(), m_rcSelect.top(), m_rcSelect.right() + 1, m_rcSelect.bottom() + 1);
    // White paper shows the drawing colour.
    const QRgb colour = page.AnnotationColor();
    const QColor brush(255 - qRed(colour), 255 - qGreen(colour), 255 - qBlue(colour));
    p.save();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(Qt::NoPen);
    QVector<QRect> runs;
    // Each character widened a little, so the boxes of a line touch.
    CPageCharList& list = *chars;
    QRect c;
    QRect run;
    bool open = false;
    const auto finish = [&] { if (open) runs.append(run); };
    while (list.NextInClip(c))
    {
        QRect d(QPoint(Round(c.left() * fx), Round(c.top() * fy)),
                QPoint(Round((c.right() + 1) * fx) - 1, Round((c.bottom() + 1) * fy) - 1));
        d.setRight(d.left() + (d.width()) * 105 / 100 - 1);
        d.setBottom(d.top() + (d.height()) * 110 / 100 - 1);
        if (open && d.bottom() == run.bottom() && d.right() > run.right())
        {
            run.setRight(d.right());
            run.setTop(std::min(run.top(), d.top()));
            continue;
        }
        finish();
        run = d;
        open = true;
    }
    finish();
    for (const QRect& r : runs)
        p.fillRect(r, brush);
    p.restore();
}

void CPdfBookView::SetFindHit(const QString& entry, int first, int count)
{
    m_hitEntry = entry;
    m_hitFirst = first;
    m_hitCount = count;
}

void CPdfBookView::DrawFindHit(CPageContext& page, QPainter& p, QSize unturned)
{
    CPageCharList* chars = CharsOf(page.Book(), false);
    if (!chars || m_textSize.isEmpty() || page.Book().CurrentImageEntry() != m_hitEntry)
        return;
    const double fx = double(unturned.width()) / m_textSize.width();
    const double fy = double(unturned.height()) / m_textSize.height();
    const QVector<PDFCHAR>& list = chars->Chars();
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (int i = m_hitFirst; i < m_hitFirst + m_hitCount && i < list.size(); ++i)
    {
        const PDFCHAR& c = list[i];
        p.fillRect(QRectF(c.left * fx, c.top * fy, (c.right - c.left) * fx, (c.bottom - c.top) * fy),
                   QColor(0xFF, 0xE0, 0x40));
    }
    p.restore();
}

// ---- mouse ----

QPoint CPdfBookView::TextPoint(CPageContext& page, QPoint canvas) const
{
    const QRect dest = page.PageRect();
    if (dest.isEmpty() || m_textSize.isEmpty())
        return {};
    const int pw = dest.width(), ph = dest.height();
    const int xr = std::clamp(canvas.x() - dest.left(), 0, pw);
    const int yr = std::clamp(canvas.y() - dest.top(), 0, ph);
    return QPoint(static_cast<int>(xr * double(m_textSize.width()) / pw + 0.5),
                  static_cast<int>(yr * double(m_textSize.height()) / ph + 0.5));
}

QRect CPdfBookView::TextRect(QPoint a, QPoint b) const
{
    const int l = std::min(a.x(), b.x()), r = std::max(a.x(), b.x());
    const int t = std::min(a.y(), b.y()), bt = std::max(a.y(), b.y());
    if (l == r || t == bt)
        return {};
    return QRect(QPoint(l, t), QPoint(r - 1, bt - 1));
}

void CPdfBookView::OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    if (page.Tool() == TOOL_CUT)
    {
        m_region.Begin(page.Canvas(), point);
        return;
    }
    m_rcSelect = QRect();
    m_dragTool = page.Tool();
    m_dragging = page.Slot().pageShown && (m_dragTool == TOOL_SELECT || m_dragTool == TOOL_LINE) &&
                 Quarter(page.Rotation()) == 0;
    m_anchor = TextPoint(page, point);
    if (m_dragging && m_dragTool == TOOL_SELECT)
        page.Canvas()->update();
}

void CPdfBookView::AddMarkFromDrag(CPageContext& page, QPoint point)
{
    m_rcMark = TextRect(m_anchor, TextPoint(page, point));
    CPdfMarkStore* store = page.Slot().marks.get();
    if (!store || m_rcMark.isEmpty())
        return;
    const QRect dest = page.PageRect();
    CPdfMark mark;
    mark.left = m_rcMark.left();
    mark.top = m_rcMark.top();
    mark.width = m_rcMark.width();
    mark.height = m_rcMark.height();
    mark.pen = std::max(1, Round(page.LineWidth() * double(m_textScale) * m_textSize.height() /
                                 std::max(1, dest.height())));
    const QRgb c = page.AnnotationColor();
    mark.color = qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
    mark.size = static_cast<int>(m_textScale * 1000000.0f);
    store->AddMark(mark);
}

void CPdfBookView::OnMouseMove(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    m_region.Move(point);
    if (!m_dragging)
        return;
    QMutexLocker lock(&page.Book().PageLock());
    if (m_dragTool == TOOL_SELECT)
        m_rcSelect = TextRect(m_anchor, TextPoint(page, point));
    else
        AddMarkFromDrag(page, point);
    page.Canvas()->update();
}

void CPdfBookView::Cut(CPageContext& page, QPoint anchor, QPoint moving)
{
    QImage part;
    {
        QMutexLocker lock(&page.Book().PageLock());
        const PageSlot& slot = page.Slot();
        // The rendering is kept unturned; the cut is of the page as shown.
        const QImage source = slot.render.isNull()
                                  ? slot.display
                                  : slot.render.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
        if (source.isNull())
            return;
        const QRect rect = CRegionTool::PdfSourceRect(anchor, moving, page.PageRect(), source.size());
        if (rect.isEmpty())
            return;
        part = CRegionTool::Extract(source, rect);
        // A cut is of the page, never of its night look: turning the lightness over twice gives
        // the page's pixels back exactly.
        if (!slot.render.isNull() && (slot.renderOptions & PageRequest::Night))
            CNightMode::Apply(part);
    }
    if (!part.isNull())
        page.Notice(CRegionTool::CopyToClipboard(part));
}

void CPdfBookView::OnLButtonUp(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    const QPoint cutAnchor = m_region.Anchor();
    if (m_region.End())
    {
        if (page.Tool() == TOOL_CUT)
            Cut(page, cutAnchor, point);
        page.Canvas()->update();
        return;
    }
    if (!m_dragging)
        return;
    m_dragging = false;
    CBook& book = page.Book();
    bool marked = false;
    {
        QMutexLocker lock(&book.PageLock());
        if (m_dragTool == TOOL_SELECT)
        {
            m_rcSelect = TextRect(m_anchor, TextPoint(page, point));
            m_strSelText.clear();
            if (!m_rcSelect.isEmpty())
                book.GetText(m_strSelText, m_rcSelect.left(), m_rcSelect.top(), m_rcSelect.right() + 1,
                             m_rcSelect.bottom() + 1);
        }
        else
        {
            AddMarkFromDrag(page, point);
            // Which marks cover text decides what is stored.
            WalkMarks(page, nullptr, QSize());
            marked = true;
        }
    }
    if (marked)
        book.StorePdfMarksNow();
    page.Canvas()->update();
}

void CPdfBookView::ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint point)
{
    CBook& book = page.Book();
    QMutexLocker lock(&book.PageLock());
    const auto add = [&](const char* text, int id)
    {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setData(id);
    };
    const bool inSelection = page.Tool() == TOOL_SELECT && m_rcSelect.contains(TextPoint(page, point));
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

void CPdfBookView::OnCopy(CPageContext&)
{
    if (!m_strSelText.isEmpty())
        QGuiApplication::clipboard()->setText(m_strSelText);
}

void CPdfBookView::OnUnCopy(CPageContext& page)
{
    m_strSelText.clear();
    m_rcSelect = m_rcMark = QRect();
    page.Canvas()->update();
}

void CPdfBookView::OnAddToMark(CPageContext& page)
{
    if (!m_strSelText.isEmpty())
        page.AddBookMark(m_strSelText);
}

bool CPdfBookView::OnBookmarkFromSelection(CPageContext& page)
{
    if (m_strSelText.isEmpty() || m_rcSelect.isEmpty())
        return false;
    page.AddBookMark(m_strSelText);
    return true;
}

void CPdfBookView::OnClearPageMarks(CPageContext& page)
{
    page.Book().ClearPdfMarks();
    page.Canvas()->update();
}

// ---- enabling ----

// Until the page's characters are there the tools that need them stay as they are; the pass
// runs again when they arrive.
bool CPdfBookView::OnUpdateOcr(CPageContext& page)
{
    const bool enabled = TextToolsUsable(page);
    if (!enabled && page.Tool() == TOOL_SELECT)
        page.SetTool(TOOL_NONE);
    return enabled;
}

bool CPdfBookView::OnUpdateNotesLine(CPageContext& page)
{
    const bool enabled = page.Book().HasTextLayer() && TextToolsUsable(page);
    if (!enabled && page.Tool() == TOOL_LINE)
        page.SetTool(TOOL_NONE);
    return enabled;
}

// ---- printing ----

void CPdfBookView::OnPrint(CPageContext& page, QPrinter& printer)
{
    CBook& book = page.Book();
    const std::shared_ptr<CPdfPageDocument> pdf = book.PdfPage();
    if (!pdf || !page.Slot().pageShown)
        return;
    // Sharp on paper: rendered at the printer's resolution, at most 300 dpi.
    const double dpi = std::min(300, printer.resolution());
    QImage image;
    if (pdf->Render(dpi, dpi, image, nullptr) != 1)
        return;
    image = image.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
    QPainter p(&printer);
    const QRect area = p.viewport();
    QSize size = image.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    p.setViewport(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
                  size.width(), size.height());
    p.setWindow(image.rect());
    p.drawImage(0, 0, image);
    QMutexLocker lock(&book.PageLock());
    if (const CAnnContainer* layer = page.AnnotationLayer(); layer && book.CanAnnotate())
        layer->Print(p, QRectF(image.rect()));
}
