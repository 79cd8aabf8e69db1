#include "view/CPdfBookView.h"

#include "base/ThreadHandOff.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMutexLocker>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QTransform>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "book/CBook.h"
#include "view/CShownPage.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPagewrightImage.h"
#include "book/platform/CWorkScheduler.h"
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

CPdfBookView::~CPdfBookView() = default;

QSize CPdfBookView::PageSize(CPageContext& page)
{
    // The page at 96 dpi, whatever size its rendering is (the display image is the rendering at
    // the size shown; a page over the size limit at 96 dpi is laid out at that size all the
    // same), turned as the image on display is.
    const QImage& display = page.Shown().display;
    const std::shared_ptr<CPdfPageDocument> pdf = page.Book().PdfPage();
    if (!pdf || display.isNull())
        return display.size();
    const QSize size = pdf->PixelSize96();
    // Turned when the display's sides match the page's the other way round better.
    const auto misfit = [&](QSize s)
    { return std::abs(double(display.width()) / s.width() - double(display.height()) / s.height()); };
    return misfit(size.transposed()) < misfit(size) ? size.transposed() : size;
}

float CPdfBookView::MaxScale(CPageContext& page)
{
    // A page is rendered at the scale it is shown at, within the size limit (PageSize is at 96 dpi).
    // A pixel short, for the layout's rounding to whole pixels.
    const std::shared_ptr<CPdfPageDocument> pdf = page.Book().PdfPage();
    if (!pdf)
        return 0.0f;
    const QSizeF pt = pdf->PageSizePoints();
    return static_cast<float>(std::max(0.0, pdf->MaxDpi() - 72.0 / std::max(pt.width(), pt.height())) / 96.0);
}

QSizeF CPdfBookView::PageDpi(CPageContext&)
{
    return QSizeF(96.0, 96.0); // the decoded page is rendered at 96 dpi
}

void CPdfBookView::TurnPage(CPageContext& page, bool clockwise)
{
    QImage& display = page.Shown().display;
    display = display.transformed(QTransform().rotate(clockwise ? 90 : -90));
}

void CPdfBookView::Forget()
{
    m_page.reset();
    m_text.Forget();
    m_renderScale = 0.0f;
    m_renderKey = 0;
    m_renderWanted = false;
}

void CPdfBookView::OnSize(CPageContext& page)
{
    page.Canvas()->update();
}

// ---- rendering ----

void CPdfBookView::Follow(CPageContext& page, QSize unturnedDest)
{
    CBook& book = page.Book();
    CShownPage& shown = page.Shown();
    const std::shared_ptr<CPdfPageDocument> current = book.PdfPage();
    // The same page brought again (display options; from the loader's cache it is the same
    // parsed document) brings its characters at the decoded scale again.
    const quint64 loads = book.PageLoads();
    if (current != m_page || loads != m_pageLoads)
    {
        m_pageLoads = loads;
        m_page = current;
        book.SetTextScale(1.0f);
        m_text.Reset(m_page ? m_page->PixelSize96() : QSize());
        m_renderScale = 0.0f;
        m_renderKey = 0;
        m_textAsked = false;
    }
    m_renderWanted = false;
    if (!m_page)
        return;
    if (!shown.render.isNull() && shown.render.cacheKey() != m_renderKey)
        AdoptRender(page);
    // The loader renders the page at the size it is shown at; until that comes, the rendering
    // there is drawn scaled (also when the size limit keeps it smaller: then it is not asked
    // again).
    if (!unturnedDest.isEmpty() && shown.render.size() != unturnedDest)
        m_renderWanted = page.RenderAt(unturnedDest);
    // A worker takes the page's characters after its rendering, never on the way to it, and
    // only once something on the page needs them: turning pages costs the rendering alone.
    if (!m_textAsked && NeedsText(page))
    {
        m_textAsked = true;
        if (!m_page->TextReady())
            // On the reader's scheduler below the page's own render and beside reading ahead:
            // not Qt's global pool, over which painting spreads smooth scaling.
            CWorkScheduler::Shared()->Submit(CWorkScheduler::ReadAhead, nullptr,
                                             [take = TextTask(page)](const std::atomic<bool>&) { take(); });
    }
}

bool CPdfBookView::NeedsText(CPageContext& page) const
{
    // The tools that work on characters, marks drawn along them, a find hit shown on them.
    const CPdfMarkStore* marks = page.Book().PageMarks();
    return page.Tool() == TOOL_SELECT || page.Tool() == TOOL_LINE || (marks && !marks->Items().isEmpty()) ||
           (!m_hitEntry.isEmpty() && m_hitEntry == page.ShownEntry());
}

void CPdfBookView::AdoptRender(CPageContext& page)
{
    const QImage& render = page.Shown().render;
    const QSize size96 = m_page->PixelSize96();
    const float scale = size96.width() > 0 ? float(render.width()) / float(size96.width()) : 1.0f;
    // The characters follow the rendering's scale (scaled from the page's, never taken again),
    // and the selection with them.
    page.Book().SetTextScale(scale);
    m_text.Rescale(double(scale) / double(m_text.Scale()), render.size());
    m_renderScale = scale;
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
    CImageBookView::MultiplyByPaper(rendering, request.background);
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
        ThreadHandOff::Post(
            [&]
            {
                QMetaObject::invokeMethod(
                    app,
                    ThreadHandOff::Received(
                        [doc, alive, canvas, context]
                        {
                            const std::shared_ptr<CPdfBookView*> view = alive.lock();
                            if (view && canvas)
                                (*view)->TextArrived(*context, doc);
                        }),
                    Qt::QueuedConnection);
            });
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
    CShownPage& shown = page.Shown();
    const QRect dest = page.PageRect();
    const int quarter = Quarter(page.Rotation());
    const QSize unturned = quarter % 2 ? dest.size().transposed() : dest.size();
    Follow(page, unturned);
    const QRect visible = dest.intersected(page.Canvas()->rect());
    if (visible.isEmpty())
        return;
    if (!shown.render.isNull() && quarter == 0 && shown.render.size() == unturned)
    {
        // The sharp rendering at its size, as nearly always: copied straight to the window, only
        // where the paint is due (the painter is clipped to that), with the text's marks over it;
        // clipped to the page, the XOR of the selection meets the page only.
        painter.save();
        painter.setClipRect(visible, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(visible.topLeft(), shown.render, visible.translated(-dest.topLeft()));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setTransform(PageTransform(dest, 0), true);
        m_text.Draw(page, painter, unturned);
        painter.restore();
        m_area = QImage();
        return;
    }
    // Otherwise drawn off screen first (scaled, turned, or darkened for night until the sharp
    // rendering comes), so the XOR of the selection meets the page only. The buffer is kept from
    // paint to paint while it is needed.
    if (m_area.size() != visible.size())
        m_area = QImage(visible.size(), QImage::Format_RGB32);
    QImage& area = m_area;
    QPainter p(&area);
    p.translate(-visible.topLeft());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!shown.render.isNull())
    {
        area.fill(Qt::white);
        p.save();
        p.setTransform(PageTransform(dest, quarter), true);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(unturned)), shown.render);
        p.restore();
    }
    else
    {
        area.fill(Qt::white);
        p.drawImage(QRectF(dest), shown.display);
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
    m_text.Draw(page, p, unturned);
    p.end();
    painter.drawImage(visible.topLeft(), area);
}

void CPdfBookView::SetFindHit(const QString& entry, int first, int count)
{
    m_hitEntry = count > 0 ? entry : QString();
    m_text.SetFindHit(entry, first, count);
}

// ---- mouse ----

void CPdfBookView::OnLButtonDown(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    if (page.Tool() == TOOL_CUT)
    {
        m_region.Begin(page.Canvas(), point);
        return;
    }
    m_text.Press(page, point, page.Shown().pageShown && Quarter(page.Rotation()) == 0);
}

void CPdfBookView::OnMouseMove(CPageContext& page, Qt::KeyboardModifiers, QPoint point)
{
    m_region.Move(point);
    m_text.Move(page, point);
}

void CPdfBookView::Cut(CPageContext& page, QPoint anchor, QPoint moving)
{
    // The cut of a page that forbids copying its text is refused like its text.
    if (!CPdfTextSelection::CopyAllowed(page))
        return;
    QImage part;
    {
        QMutexLocker lock(&page.Book().PageLock());
        const CShownPage& shown = page.Shown();
        // The rendering is kept unturned; the cut is of the page as shown.
        const QImage source = shown.render.isNull()
                                  ? shown.display
                                  : shown.render.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
        if (source.isNull())
            return;
        const QRect rect = CRegionTool::PdfSourceRect(anchor, moving, page.PageRect(), source.size());
        if (rect.isEmpty())
            return;
        part = CRegionTool::Extract(source, rect);
        // A cut is of the page, never of its night look: turning the lightness over twice gives
        // the page's pixels back exactly.
        if (!shown.render.isNull() && (shown.renderOptions & PageRequest::Night))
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
    m_text.Release(page, point);
}

void CPdfBookView::ExtendContextMenu(CPageContext& page, QMenu& menu, QPoint point)
{
    m_text.ExtendContextMenu(page, menu, point);
}

// ---- commands ----

void CPdfBookView::OnCopy(CPageContext& page)
{
    m_text.OnCopy(page);
}

void CPdfBookView::OnUnCopy(CPageContext& page)
{
    m_text.OnUnCopy(page);
}

void CPdfBookView::OnAddToMark(CPageContext& page)
{
    m_text.OnAddToMark(page);
}

bool CPdfBookView::OnBookmarkFromSelection(CPageContext& page)
{
    return m_text.OnBookmarkFromSelection(page);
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
    // A tool that works on characters has just been chosen: the next paint asks for them, and
    // this pass runs again when they arrive (a page without any turns the tool off then).
    if (!m_textAsked && m_page && (page.Tool() == TOOL_SELECT || page.Tool() == TOOL_LINE))
        page.Canvas()->update();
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

bool CPdfBookView::OnPrint(CPageContext& page, QPrinter& printer)
{
    CBook& book = page.Book();
    const std::shared_ptr<CPdfPageDocument> pdf = book.PdfPage();
    if (!pdf || !page.Shown().pageShown)
        return false;
    // Sharp on paper: rendered at the printer's resolution, at most 300 dpi.
    const double dpi = std::min(300, printer.resolution());
    QImage image;
    if (pdf->Render(dpi, dpi, image, nullptr) != 1)
        return false;
    image = image.transformed(QTransform().rotate(90.0 * Quarter(page.Rotation())));
    QPainter p;
    if (!p.begin(&printer))
        return false;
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
    return p.end();
}
